/*
 * Implements the paged, sortable table of found and hand-entered cameras and the one-column table
 * of a window's cameras, both on a shared base that handles selection, deleting, reordering and
 * drags. A search row spreads a camera over four cells, while a window row holds one joined text
 * plus a hidden tag that tells equal cameras apart. The tables only show cameras: deletes, edits
 * and clicks go out as signals, and the owner of the lists refills the search table through
 * updateData. Row numbers are valid only until the next refill, removal or sort, so marks and the
 * active row are cleared, moved or translated along with the rows.
 */
#include "camera/CameraTables.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>
#include <cstdio>
#include <cstring>

#include "INIUtility.h"
#include "core/MachineProperties.h"
#include "core/system_helpers.h"
#include "widgets/StyleSheet.h"

namespace {


// One runner is shared by all tables. It starts empty, which makes runDrag carry out a real drag.
BaseTableWidget::DragRunner& dragRunner() {
  static BaseTableWidget::DragRunner runner;
  return runner;
}

// A fixed-size field that is completely full has no terminating zero, so the length is capped at
// the field's size.
QString latin1Field(const char* text, size_t size) {
  return QString::fromLatin1(text, static_cast<int>(strnlen(text, size)));
}

// Where a window-table row keeps its camera's tag.
constexpr int kTagRole = Qt::UserRole;

// A missing cell and a cell without a tag both read as 0, the value that means no tag.
quint32 cellTag(const QTableWidgetItem* cell) {
  return cell != nullptr ? cell->data(kTagRole).toUInt() : 0;
}

}  // namespace

// This joined form is the text of a window row and of a drag; splitCameraRowText takes it apart
// again, so the field order and the dash must change in both.
QString cameraRowText(const QString& name, const QString& ip, const QString& mac, const QString& camera) {
  return QStringLiteral("%1-%2-%3-%4").arg(name, ip, mac, camera);
}

quint32 newCameraRowTag() {
  static quint32 last = 0;
  // Zero is reserved for no tag, so the counter steps over it when it wraps: after 4294967295
  // comes 1.
  if (++last == 0) ++last;
  return last;
}

// Fields are taken from the right because a name may itself contain dashes: "a-b-IP-MAC-Camera 1"
// has five parts, and the address is part 2. This holds only while the last three fields have no
// dash. An empty text still splits into one empty part, so the last access is valid.
void splitCameraRowText(const QString& text, QString* ip, QString* mac, QString* camera) {
  const QStringList parts = text.split(QLatin1Char('-'));
  const int n = parts.size();
  *ip = n >= 3 ? parts.at(n - 3) : QString();
  *mac = n >= 2 ? parts.at(n - 2) : QString();
  *camera = parts.at(n - 1);
}

// ---- header ----

QSpreadsheetHeaderView::QSpreadsheetHeaderView(Qt::Orientation orientation, QWidget* parent,
                                               eTableWidgetType type)
    : QHeaderView(orientation, parent), tableType(type) {
  setMouseTracking(true);
  setAttribute(Qt::WA_Hover, true);
}

void QSpreadsheetHeaderView::sortModel(int column, int order) {
  if (model() != nullptr) model()->sort(column, order != 0 ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void QSpreadsheetHeaderView::setDataOrderMode(int order, int column) {
  sortOrder = order;
  keyColumn = column;
  sortModel(column, order);
}

void QSpreadsheetHeaderView::setSortOrderType(int column) {
  // Only a repeated press on the column that is now ascending gives descending; another column, or
  // a third press, starts again with ascending.
  const int order = column == keyColumn && sortOrder == 0 ? 1 : 0;
  sortModel(column, order);
  keyColumn = column;
  sortOrder = order;
}

QRect QSpreadsheetHeaderView::sectionRect(int section) const {
  if (isSectionHidden(section)) return QRect();
  return QRect(sectionViewportPosition(section), 0, sectionSize(section), height());
}

QRect QSpreadsheetHeaderView::buttonMenuRect(int section) const {
  const QRect r = sectionRect(section);
  if (r.isEmpty()) return QRect();
  const int mid = r.center().y();
  // Both corners belong to the rectangle, so the area is 13 pixels square, ending 6 pixels before
  // the section's right edge. A hidden section gives an empty rectangle, which contains no point.
  return QRect(QPoint(r.right() - 18, mid - 6), QPoint(r.right() - 6, mid + 6));
}

QRect QSpreadsheetHeaderView::prevRect(int section) const {
  const QRect r = sectionRect(section);
  if (r.isEmpty()) return QRect();
  const int mid = r.center().y();
  return QRect(QPoint(r.left() + 1, mid - 6), QPoint(r.left() + 13, mid + 6));
}

QRect QSpreadsheetHeaderView::nextRect(int section) const {
  const QRect r = sectionRect(section);
  if (r.isEmpty()) return QRect();
  const int mid = r.center().y();
  return QRect(QPoint(r.right() - 13, mid - 6), QPoint(r.right() - 1, mid + 6));
}

void QSpreadsheetHeaderView::mousePressEvent(QMouseEvent* e) {
  // A window table keeps the order the user gave its rows, so a press on its header is dropped and
  // never sorts.
  if (tableType == TABLE_SELECT) return;
  // Listeners hear of the press before the rows move; the search table uses this to reset its
  // mouse flags.
  emit onMouseClicked();
  QHeaderView::mousePressEvent(e);
  const int section = logicalIndexAt(orientation() == Qt::Horizontal ? e->x() : e->y());
  if (section < 0) return;
  // A press on the menu area at the right end of a section must not sort the column.
  if (buttonMenuRect(section).contains(e->pos())) return;
  setSortOrderType(section);
}

// ---- base table ----

void BaseTableWidget::setDragRunner(DragRunner runner) { dragRunner() = std::move(runner); }

Qt::DropAction BaseTableWidget::runDrag(QDrag* drag) {
  const DragRunner& runner = dragRunner();
  // Qt 5: QDrag::start is exec.
  const Qt::DropAction action = runner ? runner(drag) : drag->exec(Qt::MoveAction);
  // Deletion waits for the event loop, so the drag object outlives the code that is still
  // finishing the drag.
  drag->deleteLater();
  return action;
}

// A type other than TABLE_SELECT is treated as the search table. Cells cannot be edited in place;
// their texts change only through code.
BaseTableWidget::BaseTableWidget(QWidget* parent, int type)
    : QTableWidget(parent), tableType(type == TABLE_SELECT ? TABLE_SELECT : TABLE_SEARCH) {
  setContextMenuPolicy(Qt::NoContextMenu);
  setFocusPolicy(Qt::NoFocus);
  setFrameShape(QFrame::Panel);
  setFrameShadow(QFrame::Plain);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setWordWrap(false);
  set_table_widget_style(this, 0);
}

void BaseTableWidget::createHeader(const QList<QString>& titles) {
  setColumnCount(titles.size());
  for (int i = 0; i < titles.size(); ++i) setHorizontalHeaderItem(i, new QTableWidgetItem(titles.at(i)));
  // A single title needs no widths here: the window table stretches its last section over the
  // whole width.
  if (titles.size() <= 1) return;
  static const int smallWidths[] = {152, 100, 100};
  static const int bigWidths[] = {235, 145, 145};
  const int* widths = smallScreen() ? smallWidths : bigWidths;
  // The fourth column gets what the first three leave, less 2 pixels: 152 + 100 + 100 = 352 on a
  // small screen, so 354 is taken off. It uses the width at the time of the call, so the table
  // should have its size before.
  const int rest = width() - (smallScreen() ? 354 : 527);
  for (int i = 0; i < titles.size() && i < 3; ++i) setColumnWidth(i, widths[i]);
  if (titles.size() > 3) setColumnWidth(3, rest);
}

void BaseTableWidget::setLanguage(INIUtility* ini) {
  editText = ini->getStringValueByKey(QStringLiteral("btn_Edit"));
  deleteText = ini->getStringValueByKey(QStringLiteral("btn_Delete"));
  moveDownText = ini->getStringValueByKey(QStringLiteral("btn_MoveDown"));
  moveUpText = ini->getStringValueByKey(QStringLiteral("btn_MoveUp"));
}

void BaseTableWidget::changeThemeType() {
  set_header_view_style(horizontalHeader());
  set_table_widget_style(this, 0);
}

// Rows that only pad the last page have no cells; they read as empty text.
QString BaseTableWidget::cellText(int row, int column) const {
  const QTableWidgetItem* cell = item(row, column);
  return cell != nullptr ? cell->text() : QString();
}

void BaseTableWidget::setItemSelection(int row) {
  for (int c = 0; c < columnsOfRow(); ++c) {
    if (QTableWidgetItem* cell = item(row, c)) cell->setSelected(true);
  }
}

void BaseTableWidget::clearItemSelection(int row) {
  for (int c = 0; c < columnsOfRow(); ++c) {
    if (QTableWidgetItem* cell = item(row, c)) cell->setSelected(false);
  }
}

// tableState is 0 without focus, 1 when the table has the focus and 2 when a row in it is chosen.
// Losing the focus also drops the selection, the active row and the marks.
void BaseTableWidget::setFocusMode(bool on) {
  if (on) {
    tableState = 1;
    set_table_widget_style(this, 1);
  } else {
    initial();
    set_table_widget_style(this, 0);
  }
}

void BaseTableWidget::setSelectMode(bool on) {
  // Leaving select mode goes back one level, to the focused table, not to the unfocused state.
  if (!on) {
    tableState = 1;
    set_table_widget_style(this, 1);
    clearSelection();
    activeRow = -1;
    return;
  }
  tableState = 2;
  set_table_widget_style(this, 2);
  // A row picked with the mouse is kept. Otherwise selection starts at the first row of a window
  // table, or at the first row of the shown page: with 10 rows a page, page 3 starts at row 20.
  const bool pointer = mouseHeld || pointerDriven;
  if (tableType == TABLE_SELECT) {
    if (!pointer || activeRow == -1) activeRow = 0;
  } else if (!pointer) {
    // An empty table has no page: no row rather than a negative one.
    activeRow = shownPage > 0 ? rowsPerPage * (shownPage - 1) : -1;
  }
  // With activeRow at -1 this finds no cells and selects nothing.
  setItemSelection(activeRow);
}

void BaseTableWidget::initial() {
  clearSelection();
  tableState = 0;
  set_table_widget_style(this, 0);
  activeRow = -1;
  chosenRows.clear();
}

void BaseTableWidget::clearAllItem() {
  // Removing from the bottom up keeps the numbers of the remaining rows valid.
  for (int r = rowCount() - 1; r >= 0; --r) removeRow(r);
  if (tableType == TABLE_SELECT) dataCount = 0;
}

QString BaseTableWidget::getItem(int row) const {
  if (tableType == TABLE_SELECT) return cellText(row, 0);
  QString text;
  const int current = currentRow();
  for (int c = 0; c < 4; ++c) text += cellText(current, c) + QLatin1Char('-');
  return text;
}

// Both kinds report address, MAC and camera text in the same order; the window table first has to
// split them out of its joined text.
void BaseTableWidget::editItem(int row) {
  if (tableType == TABLE_SELECT) {
    QString ip, mac, camera;
    splitCameraRowText(cellText(row, 0), &ip, &mac, &camera);
    emit onItemEdited(TABLE_SELECT, ip, mac, camera);
  } else {
    emit onItemEdited(TABLE_SEARCH, cellText(row, 1), cellText(row, 2), cellText(row, 3));
  }
}

// The two kinds differ in who removes the row: a window table removes it and then reports, while
// the search table only reports and keeps the row until its owner refills it.
void BaseTableWidget::deleteItem(int row) {
  // This also catches row -1, when no row is active, and the padding rows.
  if (item(row, 0) == nullptr) return;
  if (tableType == TABLE_SELECT) {
    rowsChanged = true;
    --dataCount;
    // Text and tag must be copied before removeRow, which destroys the cell they live in.
    const QString text = cellText(row, 0);
    const quint32 tag = cellTag(item(row, 0));
    removeRow(row);
    emit onItemDeselected(text, tag);
  } else {
    --dataCount;
    emit onItemDeleted(cellText(row, 0), cellText(row, 1), cellText(row, 2), cellText(row, 3));
  }
}

void BaseTableWidget::removeItem() {
  if (tableType == TABLE_SEARCH && multiSelect) {
    // Each delete may refill the table before the next one: take the marked
    // cameras' texts first, then report them.
    QList<QStringList> marked;
    for (int row : qAsConst(chosenRows)) {
      if (item(row, 0) == nullptr) continue;
      marked.append({cellText(row, 0), cellText(row, 1), cellText(row, 2), cellText(row, 3)});
    }
    // The row numbers are dropped before the first signal, since a refill in answer to it makes
    // them meaningless.
    chosenRows.clear();
    for (const QStringList& texts : qAsConst(marked)) {
      // The count goes down before the signal, so a refill made in answer can replace it with the
      // true number.
      --dataCount;
      emit onItemDeleted(texts.at(0), texts.at(1), texts.at(2), texts.at(3));
    }
    return;
  }
  deleteItem(activeRow);
}

// Moves text and tag together while the cell objects stay in place. A text that moved without its
// tag would leave the row pointing to another camera. Both cells must exist; the callers check
// that.
void BaseTableWidget::swapRowCells(int a, int b) {
  QTableWidgetItem* first = item(a, 0);
  QTableWidgetItem* second = item(b, 0);
  const QString text = first->text();
  const QVariant tag = first->data(kTagRole);
  first->setText(second->text());
  first->setData(kTagRole, second->data(kTagRole));
  second->setText(text);
  second->setData(kTagRole, tag);
}

void BaseTableWidget::bringFoward(int row) {
  // The top row cannot move up, and a row without a cell on either side of the swap is left alone.
  if (row <= 0 || item(row, 0) == nullptr || item(row - 1, 0) == nullptr) return;
  swapRowCells(row, row - 1);
  clearItemSelection(row);
  setItemSelection(row - 1);
  // The active row follows the moved camera, so repeated calls carry the same one on: row 3 goes
  // to 2, then to 1.
  activeRow = row - 1;
  rowsChanged = true;
}

void BaseTableWidget::sendBackward(int row) {
  // The mirror of bringFoward: the bottom row stays where it is.
  if (row < 0 || row + 1 >= rowCount() || item(row, 0) == nullptr || item(row + 1, 0) == nullptr) return;
  swapRowCells(row, row + 1);
  clearItemSelection(row);
  setItemSelection(row + 1);
  activeRow = row + 1;
  rowsChanged = true;
}

void BaseTableWidget::mousePressEvent(QMouseEvent* e) {
  if (rowCount() == 0) {
    tableState = 1;
    return;
  }
  pressPos = e->pos();
  // Set before onMouseClicked goes out, because a listener that calls setSelectMode in answer must
  // find the mouse flag to keep the pressed row.
  mouseHeld = true;
  QTableWidget::mousePressEvent(e);
  // The base handler has to run first, as it is what makes the pressed row the current one.
  activeRow = currentRow();
  tableState = activeRow >= 0 ? 2 : 1;
  emit onMouseClicked(channelNumber());
}

void BaseTableWidget::mouseReleaseEvent(QMouseEvent* e) {
  if (rowCount() == 0 || currentItem() == nullptr) return;
  // A right release opens the menu and leaves mouseHeld set, so a setSelectMode that follows keeps
  // the row under the pointer.
  if (e->button() == Qt::RightButton) {
    emit onContextMenuOpened();
    return;
  }
  mouseHeld = false;
  QTableWidget::mouseReleaseEvent(e);
}

// Small movements during a click must not start a drag. The distance is horizontal plus vertical
// travel since the press.
bool BaseTableWidget::dragDistanceReached(const QMouseEvent* e) const {
  return (e->pos() - pressPos).manhattanLength() >= QApplication::startDragDistance();
}

// ---- search table ----

SearchTableWidget::SearchTableWidget(QWidget* parent) : BaseTableWidget(parent, TABLE_SEARCH) {
  setAutoScroll(false);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Scrolling by item makes the scroll bar's value a row number, which scrollToRow relies on. The
  // bar itself is hidden; users move by pages.
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  scrollBar = verticalScrollBar();
  scrollBar->setContextMenuPolicy(Qt::NoContextMenu);
  headerView = new QSpreadsheetHeaderView(Qt::Horizontal, this, TABLE_SEARCH);
  headerView->setSectionsClickable(false);  // Qt 5: setClickable
  headerView->setHighlightSections(true);
  setHorizontalHeader(headerView);
  verticalHeader()->hide();
  connect(headerView, SIGNAL(onMouseClicked()), this, SLOT(onHeaderViewClickEvent()));
  headerView->setSectionResizeMode(QHeaderView::Fixed);  // Qt 5: setResizeMode
  set_header_view_style(headerView);
  setMouseTracking(true);
  connect(this, SIGNAL(cellEntered(int, int)), this, SLOT(mycellEntered(int, int)));
  headerView->setDataOrderMode(0, 0);
  // A sort moves cells to other rows, so the marks and the active row are held as cells before it
  // and turned back into row numbers after it.
  connect(model(), &QAbstractItemModel::layoutAboutToBeChanged, this, [this] { holdRowsForSort(); });
  connect(model(), &QAbstractItemModel::layoutChanged, this, [this] { followRowsAfterSort(); });
}

// The pointers are borrowed for the length of one sort, which moves the cells without recreating
// them.
void SearchTableWidget::holdRowsForSort() {
  sortMarked.clear();
  for (int row : qAsConst(chosenRows)) sortMarked.append(item(row, 0));
  sortActive = activeRow >= 0 ? item(activeRow, 0) : nullptr;
}

void SearchTableWidget::followRowsAfterSort() {
  chosenRows.clear();
  for (QTableWidgetItem* cell : qAsConst(sortMarked)) {
    // A mark whose row had no cell, or whose cell is no longer in the table, is dropped.
    const int at = cell != nullptr ? row(cell) : -1;
    if (at >= 0) chosenRows.append(at);
  }
  if (sortActive != nullptr) activeRow = row(sortActive);
  sortMarked.clear();
  sortActive = nullptr;
}

// The header view and the scroll bar are children of the table.
SearchTableWidget::~SearchTableWidget() = default;

void SearchTableWidget::updateData(QList<_SEL_EXTRA_NODE_>* found, QList<_SEL_EXTRA_NODE_>* manual,
                                   QList<_SEL_EXTRA_NODE_>* selected) {
  // The refill drops the marks with the cells: row numbers kept would name
  // other cameras.
  chosenRows.clear();
  clearContents();
  // A null list counts as empty.
  const int foundCount = found != nullptr ? found->size() : 0;
  const int manualCount = manual != nullptr ? manual->size() : 0;
  dataCount = foundCount + manualCount;
  const int perPage = rowsPerPage > 0 ? rowsPerPage : 1;
  // A started page counts as a whole one: 25 cameras at 10 a page give 2 + 1 = 3 pages and 30
  // rows. The padding lets the last page scroll to its own first row; without it the range would
  // end early and show rows of the page before. The padding rows get no cells, which is how other
  // loops find the end of the data.
  pageCount = dataCount / perPage + (dataCount % perPage != 0 ? 1 : 0);
  tableRows = perPage * pageCount;
  setRowCount(tableRows);
  for (int row = 0; row < dataCount; ++row) {
    // Found cameras come first, then those entered by hand: with 20 found, row 22 shows manual
    // entry 2.
    const _SEL_EXTRA_NODE_& node = row < foundCount ? found->at(row) : manual->at(row - foundCount);
    const CameraConnectDataST& connect = node.node.connect;
    QString name = latin1Field(connect.name, sizeof connect.name);
    const QString ip = latin1Field(connect.ip, sizeof connect.ip);
    bool locked = false;
    if (selected != nullptr) {
      for (const _SEL_EXTRA_NODE_& chosen : *selected) {
        // Address and camera index decide whether a camera is already assigned; the MAC is not
        // compared. Such a row takes the assigned entry's name and is shown as locked.
        if (latin1Field(chosen.node.connect.ip, sizeof chosen.node.connect.ip) == ip &&
            chosen.node.connect.camera_index == connect.camera_index) {
          name = latin1Field(chosen.node.connect.name, sizeof chosen.node.connect.name);
          locked = true;
          break;
        }
      }
    }
    const QString texts[] = {name, ip, get_mac_to_string(node.node.camera.mac),
                             QStringLiteral("Camera %1").arg(connect.camera_index + 1)};
    for (int c = 0; c < 4; ++c) setItem(row, c, new QTableWidgetItem(texts[c]));
    // Locking colours existing cells, so it must come after they are set.
    if (locked) lockStatus(row);
  }
  // Page 0 stands for an empty table; paging and the arrow keys test for it.
  shownPage = dataCount > 0 ? 1 : 0;
  scrollToRow(0);
  emit onSliderChanged(shownPage, pageCount);
}

int SearchTableWidget::scrollPosition() const { return shownPage > 0 ? rowsPerPage * (shownPage - 1) : 0; }

void SearchTableWidget::scrollToRow(int row) {
  // The row count may have changed in this same turn of the event loop: lay
  // the rows out first, or the scroll range is still the old one.
  executeDelayedItemsLayout();
  updateGeometries();
  scrollBar->setValue(row);
}

// Compares the shown texts, so the camera must be passed as "Camera 1", not as an index. Returns
// the first match, or -1.
int SearchTableWidget::findDataRow(const QString& ip, const QString& mac, const QString& camera) const {
  // Deleted rows stay until the owner refills the table: every row with
  // cells is searched, not only the first dataCount.
  for (int row = 0; row < rowCount() && item(row, 0) != nullptr; ++row) {
    if (cellText(row, 1) == ip && cellText(row, 2) == mac && cellText(row, 3) == camera) return row;
  }
  return -1;
}

// The address, MAC and camera find the row, so in effect only the name changes. Note that the MAC
// comes before the address here but after it in findDataRow; all are strings, so a swap would
// compile.
void SearchTableWidget::replaceItem(const QString& name, const QString& mac, const QString& ip,
                                    const QString& camera) {
  const int row = findDataRow(ip, mac, camera);
  if (row < 0) return;
  const QString texts[] = {name, ip, mac, camera};
  for (int c = 0; c < 4; ++c) item(row, c)->setText(texts[c]);
}

void SearchTableWidget::setRowColor(int row, const QColor& background, const QColor& text) {
  for (int c = 0; c < 4; ++c) {
    if (QTableWidgetItem* cell = item(row, c)) {
      cell->setBackground(background);
      cell->setForeground(text);
    }
  }
}

// The locked state lives only in the text colour, which isLockStatus reads back. Recolouring a
// locked row therefore unlocks it.
void SearchTableWidget::lockStatus(int row) {
  setRowColor(row, plainBackground, lockedText);
  clearItemSelection(row);
}

void SearchTableWidget::unLockStatus(const QString& ip, const QString& mac, const QString& camera) {
  const int row = findDataRow(ip, mac, camera);
  if (row < 0) return;
  for (int c = 0; c < 4; ++c) item(row, c)->setForeground(plainText);
}

bool SearchTableWidget::isLockStatus(int row) const {
  const QTableWidgetItem* cell = item(row, 0);
  return cell != nullptr && cell->foreground().color() == lockedText;
}

bool SearchTableWidget::isMarked(int row) const {
  const QTableWidgetItem* cell = item(row, 0);
  // A cell that was never coloured still reports a colour for its empty brush, so the brush style
  // is checked too.
  return cell != nullptr && cell->foreground().color() == markedText &&
         cell->background().color() == markedBackground && cell->background().style() != Qt::NoBrush;
}

void SearchTableWidget::restoreFontColor(int row) {
  const QTableWidgetItem* cell = item(row, 0);
  if (cell == nullptr) return;
  // An empty brush is not taken for the plain colour; such a row gets both colours set. Rows that
  // already have plain text are left alone.
  if (cell->foreground().style() != Qt::NoBrush && cell->foreground().color() == plainText) return;
  setRowColor(row, plainBackground, plainText);
}

bool SearchTableWidget::isRowFocus(int row) const {
  // In multi-select mode a row's focus is its mark; otherwise it is the table's ordinary
  // selection.
  if (multiSelect) return isMarked(row);
  const QTableWidgetItem* cell = item(row, 0);
  return cell != nullptr && cell->isSelected();
}

// Toggles the mark of a row in multi-select mode; locked rows cannot be marked. The colours and
// chosenRows have to change together, since isMarked reads the colours and removeItem reads the
// list.
void SearchTableWidget::setRowFocus(int row) {
  if (!multiSelect || item(row, 0) == nullptr || isLockStatus(row)) return;
  if (chosenRows.contains(row)) {
    setRowColor(row, plainBackground, plainText);
    chosenRows.removeAll(row);
    return;
  }
  clearSelection();
  setRowColor(row, markedBackground, markedText);
  chosenRows.append(row);
}

void SearchTableWidget::initialRowColor() {
  chosenRows.clear();
  for (int row = 0; row < rowCount() && item(row, 0) != nullptr; ++row) {
    // Only marked rows are recoloured, so locked rows keep their state.
    if (isMarked(row)) setRowColor(row, plainBackground, plainText);
  }
}

void SearchTableWidget::pageUp() {
  if (dataCount <= 0) return;
  // The marks go even when the first page is already shown and nothing scrolls, so marks never
  // span pages.
  initialRowColor();
  if (scrollPosition() < 1) return;
  --shownPage;
  scrollToRow(scrollPosition());
  emit onSliderChanged(shownPage, pageCount);
}

void SearchTableWidget::pageDown() {
  if (dataCount <= 0) return;
  initialRowColor();
  // With 3 pages of 10 rows the last page starts at row 20; at that position there is nothing
  // further down.
  if (scrollPosition() >= rowsPerPage * (pageCount - 1)) return;
  if (shownPage < pageCount) ++shownPage;
  scrollToRow(scrollPosition());
  emit onSliderChanged(shownPage, pageCount);
}

void SearchTableWidget::pageBottom() {
  if (dataCount > 0 && scrollPosition() < rowsPerPage * (pageCount - 1)) {
    shownPage = pageCount;
    scrollToRow(scrollPosition());
  }
  // The page is reported even when the table did not move. Unlike pageUp and pageDown, this keeps
  // the marks.
  emit onSliderChanged(shownPage, pageCount);
}

void SearchTableWidget::nextItem() {
  const int c = activeRow;
  const int p = shownPage;
  if (p <= 0) return;
  // The active row stays within the shown page and wraps at its end: on page 2 of 10 rows, row 19
  // goes to row 10. On a partly filled last page it stops at the last camera.
  if (c + 1 >= rowsPerPage * p) {
    clearItemSelection(c);
    activeRow = rowsPerPage * (p - 1);
    setItemSelection(activeRow);
  } else if (c + 1 < dataCount) {
    clearItemSelection(c);
    activeRow = c + 1;
    setItemSelection(activeRow);
  }
}

void SearchTableWidget::previousItem() {
  const int c = activeRow;
  const int p = shownPage;
  if (p <= 0) return;
  const int first = rowsPerPage * (p - 1);
  if (c - 1 >= first && c - 1 >= 0) {
    clearItemSelection(c);
    activeRow = c - 1;
    setItemSelection(activeRow);
  } else if (c == first && rowsPerPage * p <= dataCount) {
    clearItemSelection(c);
    activeRow = rowsPerPage * p - 1;
    setItemSelection(activeRow);
  }
}

void SearchTableWidget::setLanguage(INIUtility* ini) {
  headerView->setLanguage(ini);
  BaseTableWidget::setLanguage(ini);
}

void SearchTableWidget::onHeaderViewClickEvent() {
  // The mouse flags are reset so that a later setSelectMode starts at the top of the page instead
  // of keeping the old row.
  mouseHeld = false;
  pointerDriven = false;
  emit onMouseClicked(0);
}

void SearchTableWidget::mycellEntered(int row, int column) {
  Q_UNUSED(column);
  if (row < 0 || row >= dataCount || item(row, 0) == nullptr) return;
  emit onToolTips(cameraRowText(cellText(row, 0), cellText(row, 1), cellText(row, 2), cellText(row, 3)));
}

void SearchTableWidget::mousePressEvent(QMouseEvent* e) { BaseTableWidget::mousePressEvent(e); }

void SearchTableWidget::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    if (!multiSelect) {
      chosenRows.clear();
    } else if (rowCount() > 0 && currentItem() != nullptr) {
      // Marking waits for the release, so a press that begins a drag does not toggle the row
      // first.
      setRowFocus(activeRow);
    }
  }
  BaseTableWidget::mouseReleaseEvent(e);
  emit onMouseClicked(0);
}

void SearchTableWidget::mouseMoveEvent(QMouseEvent* e) {
  // With the left button held the base handler is skipped, which keeps it from extending the
  // selection while a drag is building up.
  if (!(e->buttons() & Qt::LeftButton)) {
    QTableWidget::mouseMoveEvent(e);
    return;
  }
  if (dragDistanceReached(e)) performDrag();
}

void SearchTableWidget::wheelEvent(QWheelEvent* e) {
  mouseHeld = false;
  pointerDriven = false;
  emit onMouseClicked(0);
  // One wheel event turns one page, however large its step.
  if (e->angleDelta().y() > 0) {
    pageUp();
  } else {
    pageDown();
  }
  e->accept();
}

void SearchTableWidget::performDrag() {
  if (rowCount() == 0 || currentItem() == nullptr) return;
  const int row = currentRow();
  // An assigned camera cannot be dragged a second time on its own. In multi-select mode the check
  // is skipped, as setRowFocus already keeps locked rows out of the marks.
  if (!multiSelect && isLockStatus(row)) return;
  auto* mime = new QMimeData;
  mime->setText(cameraRowText(cellText(row, 0), cellText(row, 1), cellText(row, 2), cellText(row, 3)));
  auto* drag = new QDrag(this);
  drag->setMimeData(mime);
  // A cancelled drag, or a drop that ends in another action, leaves the selection and marks as
  // they were.
  if (runDrag(drag) != Qt::MoveAction) return;
  printf("%s ### [SearchTableWidget] performDrag Success! ----------%s\n", "\033[36m", "\033[0m");
  fflush(stdout);
  clearSelection();
  chosenRows.clear();
  tableState = 1;
  // Without a current item, another drag or a base release is ignored until a row is pressed
  // again.
  setCurrentItem(nullptr);
}

// ---- window table ----

SelectTableWidget::SelectTableWidget(QWidget* parent, int window)
    : BaseTableWidget(parent, TABLE_SELECT), windowNumber(window) {
  headerView = new QSpreadsheetHeaderView(Qt::Horizontal, this, TABLE_SELECT);
  headerView->setSectionsClickable(false);
  headerView->setHighlightSections(true);
  setHorizontalHeader(headerView);
  verticalHeader()->hide();
  setSelectionMode(QAbstractItemView::SingleSelection);
  // Without tracking, cellEntered would come only while a button is held, and the hint would not
  // show on hovering.
  setMouseTracking(true);
  connect(this, SIGNAL(cellEntered(int, int)), this, SLOT(mycellEntered(int, int)));
  headerView->setStretchLastSection(true);
  set_header_view_style(headerView);
  dataCount = 0;
}

SelectTableWidget::~SelectTableWidget() = default;

// Appends at the bottom. The column is made if no header was created yet, as the cell would
// otherwise have no place. A tag of 0 is not stored and reads back as 0.
void SelectTableWidget::addItem(const QString& text, quint32 tag) {
  const int row = rowCount();
  if (columnCount() < 1) setColumnCount(1);
  insertRow(row);
  auto* cell = new QTableWidgetItem(text);
  if (tag != 0) cell->setData(kTagRole, tag);
  setItem(row, 0, cell);
  rowsChanged = true;
  ++dataCount;
}

// With a tag, exactly that row goes; without one, the first row with the same text. It stops after
// one row, so equal cameras further down stay, and it emits no signal.
void SelectTableWidget::deleteItem(const QString& text, quint32 tag) {
  for (int row = 0; row < rowCount(); ++row) {
    if (tag != 0 ? rowTag(row) == tag : cellText(row, 0) == text) {
      removeRow(row);
      rowsChanged = true;
      --dataCount;
      return;
    }
  }
}

quint32 SelectTableWidget::rowTag(int row) const { return row >= 0 ? cellTag(item(row, 0)) : 0; }

QList<quint32> SelectTableWidget::rowTags() const {
  // One entry for each row, top to bottom, with 0 for an untagged row, so positions match the row
  // numbers.
  QList<quint32> tags;
  for (int row = 0; row < rowCount(); ++row) tags << rowTag(row);
  return tags;
}

bool SelectTableWidget::replaceTaggedItem(quint32 tag, const QString& text) {
  // Tag 0 is refused outright, since untagged rows read as 0 too and the first of them would be
  // overwritten.
  for (int row = 0; row < rowCount() && tag != 0; ++row) {
    if (rowTag(row) != tag) continue;
    item(row, 0)->setText(text);
    return true;
  }
  return false;
}

bool SelectTableWidget::isItemExist(const QString& text) const {
  for (int row = 0; row < rowCount(); ++row) {
    // The whole text must match, including the name, so a renamed camera counts as a different
    // one.
    if (cellText(row, 0) == text) return true;
  }
  return false;
}

// Renames every row with these keys, whatever its tag; replaceTaggedItem changes a single row.
// Here too the MAC comes before the address.
void SelectTableWidget::replaceItem(const QString& name, const QString& mac, const QString& ip,
                                    const QString& camera) {
  for (int row = 0; row < rowCount(); ++row) {
    QTableWidgetItem* cell = item(row, 0);
    if (cell == nullptr) continue;
    QString rowIp, rowMac, rowCamera;
    splitCameraRowText(cell->text(), &rowIp, &rowMac, &rowCamera);
    if (rowIp == ip && rowMac == mac && rowCamera == camera) cell->setText(cameraRowText(name, ip, mac, camera));
  }
}

void SelectTableWidget::setStatus() {
  tableState = 1;
  emit onMouseClicked(windowNumber);
}

void SelectTableWidget::nextItem() {
  const int rows = rowCount();
  if (rows == 0) return;
  clearItemSelection(activeRow);
  // From -1, with no active row, this lands on row 0.
  ++activeRow;
  if (activeRow >= rows) {
    activeRow = 0;
    scrollToTop();
    setItemSelection(activeRow);
    return;
  }
  setItemSelection(activeRow);
  const int firstShown = qMax(0, rowAt(0));
  // Counts 45 pixels for each row: at a height of 450, a row 10 below the first shown one needs no
  // scrolling, while row 11 gives 495 and scrolls on.
  if ((activeRow - firstShown) * 45 > height()) verticalScrollBar()->setValue(verticalScrollBar()->value() + 5);
}

void SelectTableWidget::previousItem() {
  const int rows = rowCount();
  if (rows == 0) return;
  clearItemSelection(activeRow);
  --activeRow;
  // Both row 0 and no active row wrap to the last row.
  if (activeRow < 0) {
    activeRow = rows - 1;
    scrollToBottom();
    setItemSelection(activeRow);
    return;
  }
  setItemSelection(activeRow);
  if (activeRow <= qMax(0, rowAt(0))) verticalScrollBar()->setValue(verticalScrollBar()->value() - 5);
}

void SelectTableWidget::mycellEntered(int row, int column) {
  const QTableWidgetItem* cell = item(row, column);
  if (cell == nullptr) return;
  QToolTip::showText(QCursor::pos(), cell->text(), this);
}

void SelectTableWidget::mousePressEvent(QMouseEvent* e) { BaseTableWidget::mousePressEvent(e); }

void SelectTableWidget::mouseMoveEvent(QMouseEvent* e) {
  if (!(e->buttons() & Qt::LeftButton)) {
    QTableWidget::mouseMoveEvent(e);
    return;
  }
  if (dragDistanceReached(e)) performDrag();
}

void SelectTableWidget::performDrag() {
  QTableWidgetItem* current = currentItem();
  if (current != nullptr) {
    auto* mime = new QMimeData;
    mime->setText(current->text());
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    // The drag runs before removeOnMove is read, so a drop handler can clear the flag to keep the
    // row. It is set again at the end, so the exception lasts for one drag.
    if (runDrag(drag) == Qt::MoveAction && removeOnMove) {
      removeRow(currentRow());
      --dataCount;
      // After the removal the old row number would name the next camera, so the active row and
      // selection are cleared.
      initial();
      setCurrentItem(nullptr);
    }
  }
  removeOnMove = true;
}
