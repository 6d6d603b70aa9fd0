/*
 * Runs a page of rows, with a title, a tool tip and a focus that moves by remote keys or mouse.
 * Once the rows are laid out, createEventFilter ties their signals to the page and
 * updateObjectList sorts them by order. The up and down keys and mouse entry end in
 * updateSelectItem, which restyles the rows, records currentRow and announces the choice. Left,
 * right and OK act on the row at currentRow, and requests for an editor are relayed as signals of
 * the page.
 */
#include "widgets/BaseWidget.h"

#include <algorithm>

#include "core/MachineProperties.h"
#include "core/text_length.h"
#include "widgets/StyleSheet.h"

namespace {
}  // namespace

BaseWidget::BaseWidget(QWidget* parent, bool hasTitle_)
    : QWidget(parent),
      titleLabel(new QLabel(this)),
      separator(new QFrame(this)),
      toolTipLabel(new QLabel(this)),
      hasTitle(hasTitle_) {
  setFocusPolicy(Qt::NoFocus);
  set_label_font_style(titleLabel, QStringLiteral("#000000"),
                       getFontSytle(getTitleFontSize(Machine.resolution)));
  separator->setFrameShape(QFrame::HLine);
  separator->setFrameShadow(QFrame::Sunken);
  set_tooltip_style(toolTipLabel);
  toolTipLabel->setGeometry(10, 10, 400, 34);
  toolTipLabel->hide();
}

void BaseWidget::updateGeometry(int x, int y, int w, int h) {
  setGeometry(x, y, w, h);
  if (!hasTitle) {
    titleLabel->hide();
    separator->hide();
    return;
  }
  if (smallScreen()) {
    titleLabel->setGeometry(35, 0, 550, 40);
    separator->setGeometry(35, titleLabel->y() + 43, w - 50, 2);
  } else {
    titleLabel->setGeometry(35, 0, 550, 80);
    separator->setGeometry(35, titleLabel->y() + 80, w - 90, 2);
  }
}

// Where content may start, relative to the page. With a title it is the lower left end of the
// separator, so updateGeometry must have run: (35, 45) on a small screen, (35, 82) otherwise.
QPoint BaseWidget::getLocationPoint() const {
  if (!hasTitle) return QPoint(20, 10);
  return QPoint(separator->x(), separator->y() + separator->height());
}

// Reads width(), so the page needs its size first. rowPitch comes to 34 + 14 = 48 on a small
// screen and 50 + 20 = 70 otherwise.
void BaseWidget::updateLayoutInformation() {
  if (smallScreen()) {
    topMargin = 20;
    rowHeight = 34;
    rowGap = 14;
    rowWidth = width() - 90;
    leftMargin = 40;
  } else {
    topMargin = 30;
    rowHeight = 50;
    rowGap = 20;
    rowWidth = width() - 180;
    leftMargin = 60;
  }
  rowPitch = rowHeight + rowGap;
}

// Key movement treats a list position as an order, so the orders must run from 0 to n - 1 with no
// gap or repeat. A row numbered n or higher is left out of the list.
void BaseWidget::updateObjectList() {
  rows.clear();
  // The search goes through nested children too, so rows inside group boxes are found.
  const QList<BaseFrame*> found = findChildren<BaseFrame*>();
  const int n = found.size();
  for (int i = 0; i < n; ++i) {
    for (BaseFrame* row : found) {
      if (row->orderIndex == i) rows.append(row);
    }
  }
}

// May run again after more rows are added: Qt::UniqueConnection rejects a connection that already
// exists.
void BaseWidget::createEventFilter() {
  // Pages call this before updateObjectList: every row found is connected.
  for (BaseFrame* row : findChildren<BaseFrame*>()) {
    switch (row->itemKind) {
      case BaseFrame::TEXT_ROW:
        initialLineEdit(row);
        break;
      case BaseFrame::CHOICE_ROW:
        initialComboBox(row);
        break;
      case BaseFrame::ONOFF_ROW:
        initialCheckBox(row);
        break;
      case BaseFrame::BUTTON_ROW:
        initialButton(row);
        break;
      default:
        break;
    }
  }
}

namespace {
// The mouse connections every row but the button row shares.
void connectRowMouse(BaseFrame* row, BaseWidget* page) {
  QObject::connect(row, SIGNAL(onMouseClicked(int,QString,int,int)), page,
                   SLOT(onItemClickEvent(int,QString,int,int)), Qt::UniqueConnection);
  QObject::connect(row, SIGNAL(onMouseEnter(int)), page, SLOT(onItemMouseEnter(int)),
                   Qt::UniqueConnection);
  QObject::connect(row, SIGNAL(onMouseLeave()), page, SLOT(onToolTipHide()), Qt::UniqueConnection);
}
}  // namespace

// These signals belong to LineEditCollection, yet a BaseFrame pointer is enough, because
// string-based connect looks them up by name at run time. A wrong argument list would show as a
// failed connection, not as a compile error.
void BaseWidget::initialLineEdit(BaseFrame* row) {
  connect(row, SIGNAL(onIpaddressInputed(BaseLineEdit*,QString)), this,
          SLOT(onIpaddressInputEvent(BaseLineEdit*,QString)), Qt::UniqueConnection);
  connect(row, SIGNAL(onNumberInputed(BaseLineEdit*,int,int,int)), this,
          SLOT(onNumberInputEvent(BaseLineEdit*,int,int,int)), Qt::UniqueConnection);
  connect(row, SIGNAL(onTextInputed(BaseLineEdit*,int,bool)), this,
          SLOT(onTextInputEvent(BaseLineEdit*,int,bool)), Qt::UniqueConnection);
  connect(row, SIGNAL(onTimeInputed(eLineEditType)), this, SLOT(onTimeInputEvent(eLineEditType)),
          Qt::UniqueConnection);
  connectRowMouse(row, this);
}

void BaseWidget::initialButton(BaseFrame* row) {
  connect(row, SIGNAL(onMouseClicked(int)), this, SLOT(onButtonClickEvent(int)), Qt::UniqueConnection);
  connect(row, SIGNAL(onMouseEnter(int)), this, SLOT(onItemMouseEnter(int)), Qt::UniqueConnection);
}

void BaseWidget::initialComboBox(BaseFrame* row) { connectRowMouse(row, this); }

void BaseWidget::initialCheckBox(BaseFrame* row) { connectRowMouse(row, this); }

void BaseWidget::recvKeyPress(eKeyIdentity key) {
  switch (key) {
    case KEY_UP:
      pressKeyUp();
      break;
    case KEY_DOWN:
      pressKeyDown();
      break;
    case KEY_LEFT:
      pressKeyLeft();
      break;
    case KEY_RIGHT:
      pressKeyRight();
      break;
    case KEY_OK:
      pressKeyEnter();
      break;
    default:
      break;
  }
}

// i must be a valid position. isVisible() is also false while a parent is hidden, so no row
// qualifies on a page that is not shown.
bool BaseWidget::focusable(int i) const { return rows[i]->selectable && rows[i]->isVisible(); }

// Searches after i without wrapping. A negative i starts the search at row 0.
int BaseWidget::findNextObject(int i) const {
  for (int j = std::max(i + 1, 0); j < rows.size(); ++j) {
    if (focusable(j)) return j;
  }
  return kNoRow;
}

// Searches before i without wrapping. A position past the end is pulled back to the last row, and
// an i of 0 or less finds nothing.
int BaseWidget::findPreviousObject(int i) const {
  for (int j = std::min(i - 1, int(rows.size()) - 1); j >= 0; --j) {
    if (focusable(j)) return j;
  }
  return kNoRow;
}

int BaseWidget::findFirstObject() {
  int found = kNoRow;
  if (!rows.isEmpty()) found = rows.first()->selectable ? 0 : findNextObject(0);
  updateSelectItem(found);
  return found;
}

int BaseWidget::findLastObject() {
  int found = kNoRow;
  const int n = rows.size();
  if (n > 0) found = rows.last()->selectable ? n - 1 : findPreviousObject(n - 1);
  updateSelectItem(found);
  return found;
}

// currentRow changes on a match, so an order that no row has clears the focus look and leaves
// currentRow as it was.
void BaseWidget::updateSelectItem(int order) {
  for (int i = 0; i < rows.size(); ++i) {
    BaseFrame* row = rows[i];
    if (row->orderIndex != order) {
      row->setFocus(false);
      continue;
    }
    currentRow = order;
    row->setFocus(true);
    onToolBarFocusEvent(row->toolTipText, row->x(), row->y(), row->width(), row->height(), i);
    emit onSelectIndexChanged(order);
  }
}

// Moves to target, or hands the focus out of the page when there is none. The tip is hidden first,
// because updateSelectItem may show it again for the new row.
void BaseWidget::leaveEdge(int target) {
  toolTipLabel->hide();
  if (rows.size() < 2) {
    updateSelectItem(kNoRow);
    emit onWidgetFocusChanged(DIALOG_STATUS_LEAVE_UP, DIALOG_LAYOUT_CONTENT);
    return;
  }
  updateSelectItem(target);
  if (target == kNoRow) emit onWidgetFocusChanged(DIALOG_STATUS_LEAVE_UP, DIALOG_LAYOUT_CONTENT);
}

void BaseWidget::pressKeyUp() { leaveEdge(rows.size() < 2 ? kNoRow : findPreviousObject(currentRow)); }

void BaseWidget::pressKeyDown() { leaveEdge(rows.size() < 2 ? kNoRow : findNextObject(currentRow)); }

// Gives null when currentRow lies outside the list; callers test for that before casting.
BaseFrame* BaseWidget::currentObject() const {
  if (currentRow < 0 || currentRow >= rows.size()) return nullptr;
  return rows[currentRow];
}

// Choices step back with wrap-around and on/off rows flip; text and button rows ignore the key.
void BaseWidget::pressKeyLeft() {
  BaseFrame* row = currentObject();
  if (!row) return;
  if (row->itemKind == BaseFrame::CHOICE_ROW) {
    static_cast<ComboBoxCollection*>(row)->findPreviousItem();
  } else if (row->itemKind == BaseFrame::ONOFF_ROW) {
    static_cast<CheckBoxCollection*>(row)->changeStatus();
  }
}

void BaseWidget::pressKeyRight() {
  BaseFrame* row = currentObject();
  if (!row) return;
  if (row->itemKind == BaseFrame::CHOICE_ROW) {
    static_cast<ComboBoxCollection*>(row)->findNextItem();
  } else if (row->itemKind == BaseFrame::ONOFF_ROW) {
    static_cast<CheckBoxCollection*>(row)->changeStatus();
  }
}

void BaseWidget::pressKeyEnter() {
  BaseFrame* row = currentObject();
  if (!row) return;
  switch (row->itemKind) {
    case BaseFrame::TEXT_ROW:
      static_cast<LineEditCollection*>(row)->selectInputFormat();
      break;
    case BaseFrame::BUTTON_ROW:
      static_cast<ButtonCollection*>(row)->press();
      break;
    case BaseFrame::CHOICE_ROW: {
      auto* choice = static_cast<ComboBoxCollection*>(row);
      // The same signal a mouse click leads to, sent straight from the page since the row is
      // already current.
      emit onItemClicked(BaseFrame::CHOICE_ROW, choice->itemsText, choice->currentIndex);
      break;
    }
    case BaseFrame::ONOFF_ROW: {
      auto* onoff = static_cast<CheckBoxCollection*>(row);
      emit onItemClicked(BaseFrame::ONOFF_ROW, onoff->itemsText, onoff->shownIndex);
      break;
    }
    default:
      break;
  }
}

// An on/off row accepts 0 and 1 alone and flips when its state differs, so index 1 on a row
// already on does nothing.
void BaseWidget::setSelectIndex(int index) {
  BaseFrame* row = currentObject();
  if (!row) return;
  if (row->itemKind == BaseFrame::CHOICE_ROW) {
    static_cast<ComboBoxCollection*>(row)->setCurrentIndex(index);
  } else if (row->itemKind == BaseFrame::ONOFF_ROW && (index == 0 || index == 1)) {
    auto* onoff = static_cast<CheckBoxCollection*>(row);
    if (onoff->checkStatus != (index == 1)) onoff->changeStatus();
  }
}

void BaseWidget::cancelFocus() {
  toolTipLabel->hide();
  updateSelectItem(kCancelRow);
}

void BaseWidget::clearSelect() {
  toolTipLabel->hide();
  updateSelectItem(kNoRow);
}

void BaseWidget::onItemClickEvent(int kind, QString text, int order, int value) {
  // Set here as well, so currentRow follows the click even when updateSelectItem finds no row with
  // this order. The selection is announced before the click.
  currentRow = order;
  updateSelectItem(order);
  emit onItemClicked(kind, text, value);
}

void BaseWidget::onItemMouseEnter(int order) { updateSelectItem(order); }

void BaseWidget::onButtonClickEvent(int order) {
  currentRow = order;
  emit onButtonClicked(order);
}

// Places the tip below the row with its right edge on the row's. For x = 60, w = 400 and a text
// 100 wide it starts at 360.
void BaseWidget::onToolBarFocusEvent(QString text, int x, int y, int w, int h, int listIndex) {
  if (text.isEmpty()) return;
  const QString padded = QStringLiteral(" %1 ").arg(text);
  toolTipLabel->setText(padded);
  const int t = get_text_length(getNormalFontSize(Machine.resolution), padded);
  int tx = x + w - t;
  int ty = y + h;
  if (listIndex >= 0 && listIndex < rows.size()) {
    // Row coordinates are relative to the parent, so a row in a box named "grp..." needs the box's
    // offset added: with the box at (20, 30), a tip at (360, 150) moves to (380, 180).
    QWidget* group = rows[listIndex]->parentWidget();
    if (group && group->objectName().startsWith(QLatin1String("grp"))) {
      tx += group->x();
      ty += group->y();
    }
  }
  toolTipLabel->setGeometry(tx, ty, t, toolTipLabel->height());
  toolTipLabel->raise();
  toolTipLabel->show();
}

// Editor requests are relayed under the page's own signals, so a listener can connect to the page
// and not to its rows.
void BaseWidget::onIpaddressInputEvent(BaseLineEdit* edit, QString defaultText) {
  emit onIpaddressItemClicked(edit, defaultText);
}

void BaseWidget::onNumberInputEvent(BaseLineEdit* edit, int minimum, int maximum, int length) {
  emit onNumberItemClicked(edit, minimum, maximum, length);
}

void BaseWidget::onTextInputEvent(BaseLineEdit* edit, int length, bool masked) {
  emit onTextItemClicked(edit, length, masked);
}

void BaseWidget::onTimeInputEvent(eLineEditType type) { emit onTimeItemClicked(type); }
