/*
 * Runs the camera setup area: a search table listing the known cameras beside up to kWindowTables
 * window tables holding the assigned ones, with two message boxes for moving a row and for
 * sorting. The search table sits at index 0 of tableList and window n at index n, so one number
 * serves for focus, drops and the remote. Assignment, by drag or through the channel box, gives a
 * row a tag that is also sent out by signal, and that tag follows the row through moves, layout
 * changes and deletion. splitType decides both which window tables are visible and which neighbour
 * table steers the arrow keys. Rows are changed here, while the camera records are handed in by
 * pointer and kept in step by the receiver of the signals.
 */
#include "camera/CameraSearchContent.h"

#include <QCursor>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QToolTip>

#include "INIUtility.h"
#include "camera/MsgBoxDataSort.h"
#include "camera/MsgBoxEditChannel.h"
#include "core/CameraListSender.h"
#include "core/MachineProperties.h"
#include "widgets/BaseDialog.h"
#include "widgets/StyleSheet.h"

namespace {


// Short names for the two markers that stand in the table below instead of an index;
// changeFocusWidget() takes them to mean that the focus leaves this widget upwards or downwards.
constexpr int U = CameraSearchContent::kUpOut;
constexpr int D = CameraSearchContent::kDownOut;

// Left, right, up, down of each table (index 0 the search table), per layout.
struct Neighbours {
  int left, right, up, down;
};
// The outer order must follow the GRID_TYPE values, because changeFocusWidget() indexes it with
// splitType, and the inner order follows tableList. In the four-window layout, window 1 is {0, 2,
// U, 3}: left goes to the search table, right to window 2, down to window 3, and up leaves the
// widget.
const QList<QList<Neighbours>>& neighbourTable() {
  static const QList<QList<Neighbours>> table = {
      // GRID_TYPE_1
      {{1, 1, U, D}, {0, 0, U, D}},
      // GRID_TYPE_4
      {{2, 1, U, D}, {0, 2, U, 3}, {1, 0, U, 4}, {0, 4, 1, D}, {3, 0, 2, D}},
      // GRID_TYPE_1_3
      {{1, 1, 2, D}, {0, 0, U, 2}, {0, 3, 1, D}, {2, 4, 1, D}, {3, 0, 1, D}},
      // GRID_TYPE_3_2
      {{2, 1, U, D}, {0, 2, U, 3}, {1, 0, U, 4}, {0, 4, 1, 5}, {3, 0, 2, 6}, {0, 6, 3, D}, {5, 0, 4, D}},
      // GRID_TYPE_2_3
      {{3, 1, U, D}, {0, 2, U, 4}, {1, 3, U, 5}, {2, 0, U, 6}, {0, 5, 1, D}, {4, 6, 2, D}, {5, 0, 3, D}},
      // GRID_TYPE_1_7
      {{2, 1, U, D},
       {0, 2, U, 5},
       {1, 0, U, 3},
       {1, 0, 2, 4},
       {1, 0, 3, 8},
       {0, 6, 1, D},
       {5, 7, 1, D},
       {6, 8, 1, D},
       {7, 0, 4, D}},
      // GRID_TYPE_9
      {{3, 1, U, D},
       {0, 2, U, 4},
       {1, 3, U, 5},
       {2, 0, U, 6},
       {0, 5, 1, 7},
       {4, 6, 2, 8},
       {5, 4, 3, 9},
       {0, 8, 4, D},
       {7, 9, 5, D},
       {8, 7, 6, D}},
  };
  return table;
}


}  // namespace

CameraSearchContent::CameraSearchContent(QWidget* parent) : QFrame(parent) {
  setAcceptDrops(true);
  setStyleSheet(QStringLiteral("QToolTip { background-color: #FEFFD9; color:black; %1 }")
                    .arg(getFontSytle(getSmallFontSize(Machine.resolution))));

  // The string form of connect is matched at run time, so a changed signal or slot signature still
  // compiles and only logs a warning. Keep these texts in step with the declarations.
  auto* search = new SearchTableWidget(this);
  search->createHeader(getSearchTableHeaderItem());
  // selectedCamera() and selectAllItem() work out the rows of a page from this number, so it has
  // to agree with how the table really pages.
  search->rowsPerPage = smallScreen() ? 20 : 24;
  search->verticalHeader()->setDefaultSectionSize(smallScreen() ? 27 : 34);
  connect(search, SIGNAL(onSliderChanged(int,int)), this, SLOT(onCurrentPageChangeEvent(int,int)));
  connect(search, SIGNAL(onItemDeleted(QString,QString,QString,QString)), this,
          SLOT(onCameraDeleteEvent(QString,QString,QString,QString)));
  connect(search, SIGNAL(onItemEdited(eTableWidgetType,QString,QString,QString)), this,
          SLOT(onCameraEditEvent(eTableWidgetType,QString,QString,QString)));
  connect(search, SIGNAL(onMouseClicked(int)), this, SLOT(onMouseClickEvent(int)));
  connect(search, SIGNAL(onContextMenuOpened()), this, SLOT(onContextMenuOpenEvent()));
  connect(search, SIGNAL(onToolTips(QString)), this, SLOT(onSearchTableToolTips(QString)));
  // The search table has to be appended before the windows; otherwise no index in tableList would
  // match its window number.
  tableList.append(search);

  for (int i = 1; i <= kWindowTables; ++i) {
    auto* window = new SelectTableWidget(this, i);
    window->createHeader({gridText + QString::number(i)});
    connect(window, SIGNAL(onItemDeselected(QString,quint32)), this, SLOT(onCameraDeselectEvent(QString,quint32)));
    connect(window, SIGNAL(onItemEdited(eTableWidgetType,QString,QString,QString)), this,
            SLOT(onCameraEditEvent(eTableWidgetType,QString,QString,QString)));
    connect(window, SIGNAL(onMouseClicked(int)), this, SLOT(onMouseClickEvent(int)));
    connect(window, SIGNAL(onContextMenuOpened()), this, SLOT(onContextMenuOpenEvent()));
    // layoutWindowTables() shows as many of them as the layout has cells.
    window->hide();
    tableList.append(window);
  }

  // Turns the static table into one move list per layout; i is the table the focus comes from, so
  // moves.at(i) holds the targets for table i.
  for (const QList<Neighbours>& layout : neighbourTable()) {
    QList<IR_MOVE_STATUS> moves;
    for (int i = 0; i < layout.size(); ++i) {
      const Neighbours& n = layout.at(i);
      moves.append(create_screen_move_status(i, n.left, n.right, n.up, n.down));
    }
    irMoveList.append(moves);
  }

  const QSize channelSize = smallScreen() ? QSize(600, 210) : QSize(850, 320);
  msgEditChannel = new MsgBoxEditChannel(this);
  msgEditChannel->setGeometry((Machine.screen_width - channelSize.width()) / 2,
                              (Machine.screen_height - channelSize.height()) / 2, channelSize.width(),
                              channelSize.height());
  msgEditChannel->updateLayout();
  msgEditChannel->hide();
  connect(msgEditChannel, SIGNAL(onButtonClicked(int)), this, SLOT(onChannelChangeEvent(int)));

  const QSize sortSize = smallScreen() ? QSize(700, 320) : QSize(1100, 450);
  msgDataSort = new MsgBoxDataSort(this);
  msgDataSort->setGeometry((Machine.screen_width - sortSize.width()) / 2,
                           (Machine.screen_height - sortSize.height()) / 2, sortSize.width(), sortSize.height());
  msgDataSort->updateLayout();
  msgDataSort->hide();
  connect(msgDataSort, SIGNAL(onButtonClicked(int)), this, SLOT(onDataSortChangeEvent(int)));

  // Four thin bars form the focus frame; setLayout() places them by index as top, right, bottom
  // and left.
  for (int i = 0; i < 4; ++i) {
    auto* bar = new QFrame(this);
    set_frame_background_color(bar, QStringLiteral("#2894FF"));
    bar->hide();
    focusFrameList.append(bar);
  }
}

CameraSearchContent::~CameraSearchContent() {
  // Both boxes are also children of this widget. Deleting a QObject removes it from its parent, so
  // the parent's own clean-up does not delete them a second time.
  delete msgEditChannel;
  delete msgDataSort;
}

// Null when no table is current, as after onMouseClickEvent(-1), so callers have to test the
// result.
BaseTableWidget* CameraSearchContent::current() const {
  return currentTable >= 0 && currentTable < tableList.size() ? tableList.at(currentTable) : nullptr;
}

// ---- layout and texts ----

void CameraSearchContent::setLayout(int x, int y, int w, int h) {
  setGeometry(x, y, w, h);
  // The search table takes a third of the width: with w = 1204 it gets (1204 - 4) / 3 = 400
  // pixels. It must be placed before layoutWindowTables() runs, which reads its width and height
  // to find the space left for the windows.
  searchTable()->setGeometry(0, 0, (w - 4) / 3, h - 1);
  searchTable()->createHeader(getSearchTableHeaderItem());
  layoutWindowTables();
  focusFrameList[0]->setGeometry(0, 0, w, 3);
  focusFrameList[1]->setGeometry(w - 3, 0, 3, h);
  focusFrameList[2]->setGeometry(0, h - 3, w, 3);
  focusFrameList[3]->setGeometry(0, 0, 3, h);
}

void CameraSearchContent::layoutWindowTables() {
  const int ax = searchTable()->width();
  const int aw = width() - ax;
  const int ah = searchTable()->height();
  // Cells are listed in window order, so cells.at(i - 1) belongs to window i. Sizes are
  // whole-number divisions, and the remainder stays unused at the right and bottom: 800 pixels in
  // three columns give 266 each and leave 2.
  QList<QRect> cells;
  auto grid = [&](int cols, int rows) {
    const int cw = aw / cols, ch = ah / rows;
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) cells.append(QRect(ax + c * cw, r * ch, cw, ch));
  };
  switch (splitType) {
    case GRID_TYPE_4:
      grid(2, 2);
      break;
    case GRID_TYPE_1_3: {
      // Window 1 takes the upper two thirds and windows 2 to 4 share the rest. Subtracting top
      // from ah gives the rounding remainder to the lower row instead of losing it.
      const int top = ah * 2 / 3, cw = aw / 3;
      cells.append(QRect(ax, 0, aw, top));
      for (int c = 0; c < 3; ++c) cells.append(QRect(ax + c * cw, top, cw, ah - top));
      break;
    }
    case GRID_TYPE_3_2:
      grid(2, 3);
      break;
    case GRID_TYPE_2_3:
      grid(3, 2);
      break;
    case GRID_TYPE_1_7: {
      // Window 1 covers three quarters each way, windows 2 to 4 run down the right edge and 5 to 8
      // along the bottom. The 2 extra pixels take up part of the rounding loss: with ah = 899, qh
      // is 224 and the bottom row ends at 898 instead of 896.
      const int qw = aw / 4, qh = ah / 4;
      cells.append(QRect(ax, 0, 3 * qw, 3 * qh));
      for (int r = 0; r < 3; ++r) cells.append(QRect(ax + 3 * qw, r * qh, qw, qh));
      for (int c = 0; c < 4; ++c) cells.append(QRect(ax + c * qw, 3 * qh, qw, qh + 2));
      break;
    }
    case GRID_TYPE_9:
      grid(3, 3);
      break;
    // The single-window layout and any unknown type end here, so window 1 is always laid out.
    default:
      grid(1, 1);
      break;
  }
  for (int i = 1; i <= kWindowTables; ++i) {
    if (i <= cells.size()) {
      tableList[i]->setGeometry(cells.at(i - 1));
      tableList[i]->show();
    } else {
      // Hiding does not empty a table; changeSplitType() moves its rows out separately.
      tableList[i]->hide();
    }
  }
}

void CameraSearchContent::setLanguage(INIUtility* language) {
  // The header texts and gridText are members that the calls further down read, so they must be
  // set before the headers are rebuilt. gridText carries its own trailing space, and window
  // numbers are appended straight to it.
  headerName = language->getStringValueByKey(QStringLiteral("lbl_CameraName"));
  headerIp = QStringLiteral("IP");
  headerMac = QStringLiteral("MAC");
  headerIndex = QStringLiteral("index");
  gridText = language->getStringValueByKey(QStringLiteral("Camera_Grid")) + QLatin1Char(' ');
  onDeviceNameChangeEvent();
  searchTable()->setLanguage(language);
  for (int i = 1; i <= kWindowTables; ++i) {
    windowTable(i)->createHeader({QStringLiteral("%1%2").arg(gridText).arg(i)});
    windowTable(i)->setLanguage(language);
  }
  msgEditChannel->setLanguage(language);
  msgDataSort->setLanguage(language);
}

void CameraSearchContent::onDeviceNameChangeEvent() { searchTable()->createHeader(getSearchTableHeaderItem()); }

void CameraSearchContent::changeThemeType() {
  for (BaseTableWidget* t : tableList) t->changeThemeType();
}

// ---- state ----

void CameraSearchContent::initial() {
  tableFocused = false;
  for (BaseTableWidget* t : tableList) t->clearAllItem();
  releaseAllSelection();
}

void CameraSearchContent::closing() {
  msgEditChannel->hide();
  msgDataSort->hide();
}

// The frame marks that the area as a whole has the focus, not one of its tables, so turning it on
// clears tableFocused. Turning it off leaves tableFocused alone; the caller sets it when a table
// takes over.
void CameraSearchContent::focus(bool on) {
  for (QFrame* bar : focusFrameList) {
    bar->setVisible(on);
    if (on) bar->raise();
  }
  if (on) tableFocused = false;
}

void CameraSearchContent::setSelectMode() {
  currentTable = 0;
  tableFocused = true;
  searchTable()->setFocusMode(true);
  searchTable()->raise();
}

// 0 without a current table. As the key handling uses the states, 1 means the table has the focus
// and arrows move between tables, and 2 means arrows move between its rows.
int CameraSearchContent::currentWidgetStatus() const {
  const BaseTableWidget* t = current();
  return t ? t->tableState : 0;
}

void CameraSearchContent::onMouseClickEvent(int index) {
  // An index of -1 is accepted: current() then returns null, each table is reset and tableFocused
  // keeps its value.
  currentTable = index;
  focus(false);
  for (int i = 0; i < tableList.size(); ++i) {
    // -1 releases every table: there is no table to style.
    if (i == index)
      set_table_widget_style(tableList[i], 2);
    else
      tableList[i]->initial();
  }
  if (index != -1) tableFocused = true;
  emit onMouseClicked();
}

// Sets the starting point for isDataChange(). Index 0 is left out in both, so paging or sorting
// the search table does not count as a change.
void CameraSearchContent::initDataChange() {
  for (int i = 1; i <= kWindowTables; ++i) tableList[i]->rowsChanged = false;
}

bool CameraSearchContent::isDataChange() const {
  for (int i = 1; i <= kWindowTables; ++i)
    if (tableList[i]->rowsChanged) return true;
  return false;
}

bool CameraSearchContent::isMsgEditChannelVisible() const { return msgEditChannel->isVisible(); }
bool CameraSearchContent::isMsgDataSortVisible() const { return msgDataSort->isVisible(); }

// ---- the tables' requests ----

void CameraSearchContent::onCameraEditEvent(eTableWidgetType type, QString ip, QString mac, QString cameraIdx) {
  emit onCameraEdited(type, ip, mac, cameraIdx);
}

void CameraSearchContent::onCameraDeleteEvent(QString devName, QString ip, QString mac, QString cameraIdx) {
  emit onCameraDeleted(devName, ip, mac, cameraIdx);
}

void CameraSearchContent::onContextMenuOpenEvent() {
  if (const BaseTableWidget* t = current()) emit onContextMenuOpened(t->tableType);
}

void CameraSearchContent::onCurrentPageChangeEvent(int page, int pages) {
  // Pages count from 1. The values are kept because the row ranges in selectedCamera() and
  // selectAllItem(), and the loops in setCurrentPage(), depend on them.
  currentPage = page;
  totalPage = pages;
  emit onCurrentPageChanged(QStringLiteral("%1%2%3").arg(page).arg(QStringLiteral(" / ")).arg(pages));
}

void CameraSearchContent::editCameraInformation() {
  if (BaseTableWidget* t = current()) t->editItem();
}

void CameraSearchContent::cancelCameraSelect() {
  BaseTableWidget* t = current();
  // Only a table in row selection has a row to remove. The removal comes first, while select mode
  // is still on.
  if (!t || t->tableState != 2) return;
  t->removeItem();
  t->setSelectMode(false);
}

void CameraSearchContent::onCameraDeselectEvent(QString data, quint32 tag) {
  // The row is known only by its text, which is split back into its keys. The search below also
  // reads the table that sent the signal, so the row must already be gone from it, or it would
  // count as still shown and keep the camera locked.
  QString ip, mac, camera;
  splitCameraRowText(data, &ip, &mac, &camera);
  // The found camera stays locked while another window row still shows a
  // camera with its keys.
  bool shownElsewhere = false;
  for (int i = 1; i <= kWindowTables && !shownElsewhere; ++i) {
    for (const QString& row : windowRows(i)) {
      QString rowIp, rowMac, rowCamera;
      splitCameraRowText(row, &rowIp, &rowMac, &rowCamera);
      if (rowIp == ip && rowMac == mac && rowCamera == camera) {
        shownElsewhere = true;
        break;
      }
    }
  }
  if (!shownElsewhere) searchTable()->unLockStatus(ip, mac, camera);
  // The receiver gets the camera index counted from 0 (\"Camera 2\" becomes 1) and the tag, which
  // tells apart rows with equal keys.
  emit onCameraDeselected(ip, mac, cameraIndexOf(camera), tag);
}

// ---- assigning ----

void CameraSearchContent::selectedCamera(int window) {
  // Window 0 is the search table and cannot be assigned to.
  if (window < 1 || window > kWindowTables) return;
  if (limitReached()) {
    emit onErrorOccur(ERROR_CAMERA_LIST_OVERFLOW);
    return;
  }
  SearchTableWidget* search = searchTable();
  const int perPage = search->rowsPerPage;
  // Only the page on view is scanned: with 24 rows per page, page 2 covers rows 24 to 47. Should
  // currentPage be 0, last is -1 and the loop does nothing.
  const int first = (currentPage - 1) * perPage;
  const int last = currentPage * perPage - 1;
  for (int row = qMax(0, first); row <= last && row < search->rowCount(); ++row) {
    // A locked row is already assigned to a window, so skipping it keeps a camera from being
    // assigned twice from this table.
    if (!search->isRowFocus(row) || search->isLockStatus(row)) continue;
    // Tested again for each row, because a multiple selection can reach the limit part way. Rows
    // assigned before that stay assigned.
    if (limitReached()) {
      emit onErrorOccur(ERROR_CAMERA_LIST_OVERFLOW);
      return;
    }
    const QString camera = search->getCameraIdx(row);
    // One tag goes both to the signal's receiver and to the window row. Later moves, edits and
    // deletions rely on it to pair the row with its record, even when two cameras share all their
    // keys.
    const quint32 tag = newCameraRowTag();
    emit onCameraSelected(window, search->getIpaddress(row), search->getMac(row), cameraIndexOf(camera), tag);
    QStringList texts;
    // A missing cell adds an empty text, so the joined row keeps its four parts in place for
    // splitCameraRowText().
    for (int c = 0; c < 4; ++c) texts << (search->item(row, c) ? search->item(row, c)->text() : QString());
    windowTable(window)->addItem(texts.join(QLatin1Char('-')), tag);
    search->lockStatus(row);
    search->chosenRows.clear();
  }
}

// The point is in this widget's coordinates, as are the tables' geometries. The result 0 means
// that no visible window was hit, and dropCamera() uses it as the index of the search table.
int CameraSearchContent::getGridIdx(int x, int y) const {
  const int windows = getSplitCount(splitType);
  for (int i = 1; i <= windows && i <= kWindowTables; ++i)
    if (tableList[i]->geometry().contains(x, y)) return i;
  return 0;
}

bool CameraSearchContent::isCameraDragSource(QObject* source) {
  // qobject_cast gives null for a null source, which is what Qt reports for a drag from another
  // application, so such drags are refused.
  return qobject_cast<SearchTableWidget*>(source) != nullptr || qobject_cast<SelectTableWidget*>(source) != nullptr;
}

void CameraSearchContent::dragEnterEvent(QDragEnterEvent* e) {
  if (isCameraDragSource(e->source())) {
    // accept() keeps the action set here; acceptProposedAction() would put the proposed one back.
    e->setDropAction(Qt::MoveAction);
    e->accept();
  } else {
    e->ignore();
  }
}

void CameraSearchContent::dragMoveEvent(QDragMoveEvent* e) {
  if (isCameraDragSource(e->source())) {
    e->setDropAction(Qt::MoveAction);
    e->accept();
  } else {
    e->ignore();
  }
}

void CameraSearchContent::dropEvent(QDropEvent* e) {
  if (!dropCamera(e->source(), e->pos(), e->mimeData()->text())) {
    e->ignore();
    return;
  }
  e->setDropAction(Qt::MoveAction);
  e->accept();
}

bool CameraSearchContent::dropCamera(QObject* source, const QPoint& pos, const QString& text) {
  if (!isCameraDragSource(source)) return false;
  auto* fromWindow = qobject_cast<SelectTableWidget*>(source);
  // A drop outside the visible windows gives target 0, so the lookup below still finds a table.
  const int target = getGridIdx(pos.x(), pos.y());
  BaseTableWidget* under = tableList.at(target);
  // Set only while the drop is handled; it must be cleared on every path out, so an early return
  // added in between would leave it on.
  under->pointerDriven = true;
  if (fromWindow) {
    if (target != 0 && target != fromWindow->windowNumber) {
      // The dragged row is the source's current one: its tag goes along.
      windowTable(target)->addItem(text, fromWindow->rowTag(fromWindow->currentRow()));
      windowTable(target)->setStatus();
    } else {
      // A drop on the row's own window or outside the windows adds no row anywhere, yet is still
      // accepted as a move. Clearing the flag tells the source to keep its row.
      fromWindow->removeOnMove = false;
    }
  } else if (target != 0) {
    // The dragged text is not used here: the focused rows of the current search page are assigned,
    // which may be several.
    selectedCamera(target);
  }
  under->pointerDriven = false;
  return true;
}

// ---- the boxes ----

void CameraSearchContent::selectChannel() {
  BaseTableWidget* t = current();
  if (!t || t->tableState != 2) return;
  emit onCoverCreateOpened(true);
  // The row's text and tag are taken when the box opens, so onChannelChangeEvent() later moves
  // this same row. From the search table they stay empty and 0, since selectedCamera() makes a new
  // tag for each row.
  msgEditChannel->currentChannel = currentTable;
  msgEditChannel->itemText = currentTable > 0 ? windowTable(currentTable)->getCurrentItem() : QString();
  channelRowTag = currentTable > 0 ? windowTable(currentTable)->getCurrentTag() : 0;
  msgEditChannel->init(splitType);
  msgEditChannel->show();
  msgEditChannel->raise();
}

void CameraSearchContent::onChannelChangeEvent(int result) {
  const int chosen = msgEditChannel->channel();
  // A result of 0 is the confirmation. Choosing the table the row is already in changes nothing,
  // and the box is closed in either case.
  if (result == 0 && chosen != currentTable && current()) {
    if (currentTable > 0) {
      const QString text = msgEditChannel->itemText;
      // A move is a deletion and an addition with the same tag, so the row still belongs to the
      // same record in its new window.
      windowTable(currentTable)->deleteItem(text, channelRowTag);
      current()->setSelectMode(false);
      windowTable(chosen)->addItem(text, channelRowTag);
    } else {
      selectedCamera(chosen);
      current()->setSelectMode(false);
    }
  }
  msgEditChannel->hide();
  emit onCoverCreateOpened(false);
}

void CameraSearchContent::onDataSortChangeEvent(int result) {
  if (result == 0) searchTable()->setDataOrderMode(msgDataSort->sortOrderType(), msgDataSort->keyValue());
  emit onCoverCreateOpened(false);
  msgDataSort->hide();
}

// ---- split layouts ----

void CameraSearchContent::changeSplitType(int type) {
  // The tables are laid out first, then rows of windows that the new layout lacks go to the end of
  // window 1. Going from nine windows to four, the rows of windows 5 to 9 move there in window
  // order, so no assigned camera is left in a hidden table.
  splitType = type;
  layoutWindowTables();
  const int shown = getSplitCount(type);
  for (int i = 2; i <= kWindowTables; ++i) {
    if (i <= shown || windowTable(i)->rowCount() == 0) continue;
    // Texts and tags are copied before the table is cleared. The records' own window numbers are
    // not changed here, which is why deleteCameraSelectData() looks for a tag in every window.
    const QStringList texts = windowRows(i);
    const QList<quint32> tags = windowRowTags(i);
    for (int r = 0; r < texts.size(); ++r) windowTable(1)->addItem(texts.at(r), tags.value(r));
    windowTable(i)->clearAllItem();
  }
}

void CameraSearchContent::resetSplitType() {
  // The change to one window gathers the rows in window 1, so clearing that table empties them
  // all.
  changeSplitType(GRID_TYPE_1);
  windowTable(1)->clearAllItem();
}

// Rows in table order, matching windowRowTags() entry for entry; the pair has the shape of the
// callbacks that exportCameraList() takes. An unknown window gives an empty list.
QStringList CameraSearchContent::windowRows(int window) const {
  QStringList rows;
  if (window < 1 || window > kWindowTables) return rows;
  for (int r = 0; r < tableList[window]->rowCount(); ++r) rows << tableList[window]->getItem(r);
  return rows;
}

QList<quint32> CameraSearchContent::windowRowTags(int window) const {
  if (window < 1 || window > kWindowTables) return {};
  return windowTable(window)->rowTags();
}

// ---- the search table ----

void CameraSearchContent::allowMultiSelect(bool on) {
  SearchTableWidget* search = searchTable();
  search->allowMultiSelect(on);
  // Leaving multiple selection also drops the rows chosen so far, and repaints only when there is
  // data.
  if (!on) {
    search->clearSelection();
    if (search->dataCount > 0) search->initialRowColor();
  }
}

void CameraSearchContent::selectAllItem() {
  SearchTableWidget* search = searchTable();
  if (search->dataCount <= 0) return;
  allowMultiSelect(true);
  search->initialRowColor();
  const int perPage = search->rowsPerPage;
  // Only the page on view is selected: with 24 rows per page and 30 cameras, page 2 selects rows
  // 24 to 29. Marked rows are passed over.
  for (int row = (currentPage - 1) * perPage; row < currentPage * perPage && row < search->dataCount; ++row) {
    if (row >= 0 && !search->isMarked(row)) search->setRowFocus(row);
  }
}

void CameraSearchContent::initialSearchItem() {
  SearchTableWidget* search = searchTable();
  for (int row = 0; row < search->rowCount(); ++row) search->restoreFontColor(row);
}

void CameraSearchContent::setCurrentPage(int page) {
  SearchTableWidget* search = searchTable();
  // currentPage is not changed here but by onCurrentPageChangeEvent(), when the table reports its
  // new page. Counting the steps against totalPage ends the loop even if the wanted page does not
  // exist: asking for page 9 of 5 makes at most five calls.
  for (int steps = 0; currentPage < page && steps < totalPage; ++steps) search->pageDown();
  for (int steps = 0; currentPage > page && steps < totalPage; ++steps) search->pageUp();
}

void CameraSearchContent::setupSortOrder() {
  searchTable()->setDataOrderMode(searchTable()->sortOrderType(), searchTable()->keyValue());
}

void CameraSearchContent::updateCameraSearchData(QList<_SEL_EXTRA_NODE_>* found, QList<_SEL_EXTRA_NODE_>* manual,
                                                 QList<_SEL_EXTRA_NODE_>* selected) {
  searchTable()->updateData(found, manual, selected);
}

void CameraSearchContent::updateCameraSelectData(QList<_SEL_EXTRA_NODE_>* selected, const QList<quint32>* tags) {
  // An empty list returns before any clearing, so rows already shown remain; emptying the windows
  // needs initial() or resetSplitType().
  if (!selected || selected->isEmpty()) return;
  const int windows = getSplitCount(splitType);
  for (int i = 1; i <= windows && i <= kWindowTables; ++i) {
    windowTable(i)->clearAllItem();
    for (int at = 0; at < selected->size(); ++at) {
      const _SEL_EXTRA_NODE_& n = selected->at(at);
      const CameraConnectDataST& d = n.node.connect;
      // Records count windows from 0 and tables from 1, so a record with window 0 goes to window
      // 1. A record whose window lies outside the current layout is not shown.
      if (d.window + 1 != i) continue;
      // The length is bounded by the field, so a name or address that fills it without a closing
      // zero is not read past its end.
      const QString name = QString::fromLatin1(d.name, static_cast<int>(strnlen(d.name, sizeof d.name)));
      const QString ip = QString::fromLatin1(d.ip, static_cast<int>(strnlen(d.ip, sizeof d.ip)));
      // camera_index counts from 0 and the text from 1, the reverse of cameraIndexOf(). A missing
      // tag becomes 0, which means a row without one.
      windowTable(i)->addItem(cameraRowText(name, ip, get_mac_to_string(n.node.camera.mac),
                                            QStringLiteral("Camera %1").arg(d.camera_index + 1)),
                              tags != nullptr ? tags->value(at) : 0);
    }
  }
}

void CameraSearchContent::deleteCameraSelectData(int window, const QString& text, quint32 tag) {
  if (tag != 0) {
    // The row may have moved to another window since the node was made.
    for (int i = 1; i <= kWindowTables; ++i) {
      if (!windowTable(i)->rowTags().contains(tag)) continue;
      windowTable(i)->deleteItem(text, tag);
      return;
    }
  }
  // Reached without a tag, or when no window carries it; the row is then found by its text alone.
  // Here window counts from 0, unlike in selectedCamera() and windowRows().
  if (window < 0 || window >= kWindowTables) return;
  windowTable(window + 1)->deleteItem(text);
}

bool CameraSearchContent::replaceCameraRow(quint32 tag, const QString& text) {
  // Stops at the first window that holds the tag; false tells the caller that none did.
  for (int i = 1; i <= kWindowTables; ++i)
    if (windowTable(i)->replaceTaggedItem(tag, text)) return true;
  return false;
}

quint32 CameraSearchContent::currentRowTag() const {
  return currentTable > 0 && currentTable <= kWindowTables ? windowTable(currentTable)->getCurrentTag() : 0;
}

// Works by keys, not by tag, and goes through every window that has rows, so it can change more
// than one. The MAC comes before the address here, the other way round from the signals, and since
// all are strings a swap would compile.
void CameraSearchContent::replaceCameraItem(const QString& name, const QString& mac, const QString& ip,
                                            const QString& cameraIdx) {
  for (int i = 1; i <= kWindowTables; ++i)
    if (windowTable(i)->rowCount() > 0) windowTable(i)->replaceItem(name, mac, ip, cameraIdx);
}

QString CameraSearchContent::getItem(int table, int row) const {
  if (table < 0 || table >= tableList.size()) return QString();
  return tableList[table]->getItem(row);
}

int CameraSearchContent::dtaAmount(int table) const {
  if (table < 0 || table >= tableList.size()) return 0;
  // The search table's number of cameras is its dataCount, which is kept apart from its row count;
  // window tables hold one camera per row.
  return table == 0 ? searchTable()->dataCount : tableList[table]->rowCount();
}

void CameraSearchContent::onSearchTableToolTips(QString text) {
  // When several windows hold the text, the one with the highest number is named; a text found in
  // none is shown unchanged.
  int found = 0;
  for (int i = 1; i <= kWindowTables; ++i)
    if (windowTable(i)->isItemExist(text)) found = i;
  lastToolTip = found > 0 ? QStringLiteral("%1-%2 %3").arg(text, gridText).arg(found) : text;
  QToolTip::showText(QCursor::pos(), lastToolTip, this);
}

// ---- the remote ----

void CameraSearchContent::changeFocusWidget(int table, eKeyIdentity key) {
  // irMoveList has one entry per layout and one move per table of that layout, so both indexes are
  // checked before use.
  if (splitType < 0 || splitType >= irMoveList.size()) return;
  const QList<IR_MOVE_STATUS>& moves = irMoveList.at(splitType);
  if (table < 0 || table >= moves.size()) return;
  const IR_MOVE_STATUS& m = moves.at(table);
  int next;
  switch (key) {
    case KEY_LEFT:
      next = m.left;
      break;
    case KEY_RIGHT:
      next = m.right;
      break;
    case KEY_UP:
      next = m.up;
      break;
    case KEY_DOWN:
      next = m.down;
      break;
    default:
      return;
  }
  if (next == kUpOut || next == kDownOut) {
    // Called with the table in state 1, where KEY_BACK resets it and shows the focus frame. The
    // arrow is then passed to the dialog, which can move on from this area; in the other order the
    // dialog would act while a table still had the focus.
    recvIrPressEvent(KeyStatus{KEY_BACK, KEY_STATE_PRESSED});
    if (auto* dialog = qobject_cast<BaseDialog*>(window()))
      dialog->recvIrPressEvent(KeyStatus{next == kUpOut ? KEY_UP : KEY_DOWN, KEY_STATE_PRESSED});
    return;
  }
  if (next < 0 || next >= tableList.size()) return;
  BaseTableWidget* old = tableList.at(table);
  // currentTable changes before the focus modes, so anything that asks for the current table
  // during the switch gets the new one.
  currentTable = next;
  old->setFocusMode(false);
  tableList.at(next)->setFocusMode(true);
  tableList.at(next)->raise();
}

void CameraSearchContent::recvIrPressEvent(KeyStatus key) {
  // An open box takes all keys, so the tables behind it do not react.
  if (msgDataSort->isVisible()) {
    msgDataSort->recvIrPressEvent(key);
    return;
  }
  if (msgEditChannel->isVisible()) {
    msgEditChannel->recvIrPressEvent(key);
    return;
  }
  // No current table: nothing to act on.
  BaseTableWidget* t = current();
  if (!t) return;
  const auto k = static_cast<eKeyIdentity>(key.key);
  const bool pressed = key.status == KEY_STATE_PRESSED;
  // True for a press and for repeats while the key stays down. Moving and paging use it, whereas
  // OK, Back and Ctrl act on the first press only, so that holding them does not run through
  // several states.
  const bool held = key.status != KEY_STATE_RELEASED;
  const int state = t->tableState;
  const bool isSearch = currentTable == 0;
  const int rows = isSearch ? searchTable()->dataCount : t->rowCount();
  switch (k) {
    case KEY_PAGEUP:
    case KEY_PAGEDOWN:
      if (!held) return;
      // In a window table the page keys move the selected row up or down in the order, which is
      // also the order windowRows() returns.
      if (!isSearch && state == 2) {
        if (k == KEY_PAGEUP)
          t->bringFoward();
        else
          t->sendBackward();
      } else if (isSearch && (state == 1 || state == 2) && rows > 0) {
        // Makes the search table current and resets the others before paging; select mode is then
        // set again on the page now shown.
        onMouseClickEvent(0);
        if (k == KEY_PAGEUP)
          searchTable()->pageUp();
        else
          searchTable()->pageDown();
        t->setSelectMode(true);
      }
      return;
    case KEY_UP:
    case KEY_DOWN:
      if (!held) return;
      if (state == 1) {
        changeFocusWidget(currentTable, k);
      } else if (state == 2) {
        if (k == KEY_UP)
          t->previousItem();
        else
          t->nextItem();
      }
      return;
    case KEY_LEFT:
    case KEY_RIGHT:
      if (held && state == 1) changeFocusWidget(currentTable, k);
      return;
    case KEY_OK:
      if (!pressed) return;
      // An empty table has no row to select, so it only takes the focus. Otherwise the first OK
      // enters row selection and the next opens the context menu.
      if (rows == 0) {
        t->setFocusMode(true);
      } else if (state == 1) {
        t->setSelectMode(true);
      } else if (state == 2) {
        emit onContextMenuOpened(t->tableType);
      }
      return;
    case KEY_CANCEL:
    case KEY_BACK:
      if (!pressed) return;
      // Back undoes one level at a time: from row selection to the table, then from the table to
      // the frame around the whole area.
      if (state == 1) {
        t->initial();
        focus(true);
      } else if (state == 2) {
        t->setSelectMode(false);
        if (isSearch) searchTable()->initialRowColor();
      }
      return;
    case KEY_LEFTCTRL:
      if (pressed && isSearch && state == 2 && searchTable()->multiSelect)
        searchTable()->setRowFocus(searchTable()->activeRow);
      return;
    default:
      return;
  }
}

int CameraSearchContent::cameraIndexOf(const QString& camera) {
  // \"Camera 3\" gives 2. A text without a second word, or whose second word is not a number,
  // gives 0 - 1 = -1, so -1 stands for no valid index.
  const QStringList parts = camera.split(QLatin1Char(' '));
  return (parts.size() >= 2 ? parts.at(1).toInt() : 0) - 1;
}
