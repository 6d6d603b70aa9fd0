/*
 * Lets the user choose how cameras are named and sorted, through three rows that each hold a
 * "/"-joined list of choices and a current index. A click or the OK key on a row opens one shared
 * list above a grey cover, and listRow remembers which row gets the answer. The texts are built by
 * setLanguage, then updateLayout fills the rows and rowList, which init, focus and key handling
 * rely on. Saving and cancelling by key are only reported through onButtonClicked; nothing is
 * stored here.
 */
#include "camera/MsgBoxDataSort.h"

#include "INIUtility.h"
#include "core/MachineProperties.h"
#include "core/system_helpers.h"
#include "widgets/LanguageText.h"

namespace {
}  // namespace

MsgBoxDataSort::MsgBoxDataSort(QWidget* parent)
    : BaseMessageBox(parent, MESSAGE_BOX_QUESTION),
      settleWait(system_sleep),
      nameRow(new ComboBoxCollection(bodyFrame)),
      keyRow(new ComboBoxCollection(bodyFrame)),
      orderRow(new ComboBoxCollection(bodyFrame)) {
  setFocusPolicy(Qt::NoFocus);
  for (ComboBoxCollection* row : {nameRow, keyRow, orderRow}) {
    // String-based connects are checked at run time, so a changed signature on either side still
    // compiles but leaves the row dead.
    connect(row, SIGNAL(onMouseClicked(int, QString, int, int)), this,
            SLOT(onMousePressEvent(int, QString, int, int)));
  }
  nameRow->label->setText(QStringLiteral("Display Name"));
  keyRow->label->setText(QStringLiteral("Sort Order"));
  firstButton->setText(QStringLiteral("Save"));
  secondButton->setText(QStringLiteral("Cancel"));
  listMenu = new ContextMenu(this);
  connect(listMenu, SIGNAL(onSelectIndexChanged(int)), this, SLOT(onContextMenuPageChangeEvent(int)));
  boxCover = new LockScreenWidget(this, LOCK_SCREEN_GREY, width(), height());
  connect(boxCover, SIGNAL(onMouseClicked()), this, SLOT(onLockScreenCloseEvent()));
  boxCover->hide();
  listMenu->hide();
}

void MsgBoxDataSort::setLanguage(INIUtility* ini) {
  setTitelText(languageText(ini, languageKey("Camera_SortMode")));
  nameRow->label->setText(languageText(ini, languageKey("Display_Name_Tip")));
  keyRow->label->setText(languageText(ini, languageKey("Camera_SortMode")));
  orderRow->label->clear();
  for (ComboBoxCollection* row : {nameRow, keyRow, orderRow}) row->toolTipText.clear();
  firstButton->setText(languageText(ini, languageKey("Btn_Save")));
  secondButton->setText(languageText(ini, languageKey("Btn_Cancel")));
  const QString slash = QStringLiteral("/");
  // The slash is the separator that onMousePressEvent splits on, so a translated text holding "/"
  // would show up as two entries.
  nameItems = QStringLiteral("%1%2%3").arg(languageText(ini, languageKey("lbl_CameraName")), slash,
                                           languageText(ini, languageKey("lbl_CustomName")));
  keyItems = QStringLiteral("%1%2%3%4%5%6%7")
                 .arg(languageText(ini, languageKey("Camera")), slash, languageText(ini, languageKey("Net_IP")), slash,
                      languageText(ini, languageKey("Net_MAC")), slash,
                      languageText(ini, languageKey("Camera_CameraIndex")));
  orderItems = QStringLiteral("%1%2%3").arg(languageText(ini, languageKey("Camera_SortFormAtoZ")), slash,
                                            languageText(ini, languageKey("Camera_SortFormZtoA")));
  const QString items[] = {nameItems, keyItems, orderItems};
  ComboBoxCollection* rows[] = {nameRow, keyRow, orderRow};
  for (int i = 0; i < 3; ++i) {
    // The row keeps its item across the new texts.
    const int current = rows[i]->currentIndex;
    rows[i]->clearItem();
    rows[i]->addItem(items[i]);
    // The index was read before clearItem. With two items, 1 stays 1, while -1 or 2 falls back to
    // 0.
    rows[i]->setCurrentIndex(current >= 0 && current < rows[i]->comboBox->items.size() ? current : 0);
  }
}

// Puts every row back to its first item, so updataData has to run after this for its choice to
// show. It also needs the item texts from setLanguage.
void MsgBoxDataSort::updateLayout() {
  const bool small = smallScreen();
  initialTitle(MESSAGE_BOX_QUESTION);
  bodyFrame->setGeometry(0, 0, width(), height());
  boxCover->changeSize(0, 0, width(), height());
  const int w = small ? 560 : 960;
  const int h = small ? 35 : 50;
  // QRect::bottom() is the last row of pixels inside the title, hence the + 1 before the gap.
  int y = titleLabel->geometry().bottom() + 1 + (small ? 20 : 30);
  const QString items[] = {nameItems, keyItems, orderItems};
  ComboBoxCollection* rows[] = {nameRow, keyRow, orderRow};
  rowList.clear();
  for (int i = 0; i < 3; ++i) {
    rows[i]->setLayout(70, y, w, h, CONTEXT_SHOWN, ALIGNMENT_SIDE_BY_SIDE, i);
    rows[i]->clearItem();
    rows[i]->addItem(items[i]);
    rows[i]->setAllowInput(true);
    rows[i]->setCurrentIndex(0);
    rowList.append(rows[i]);
    y += h + 20;
  }
}

void MsgBoxDataSort::init() {
  focusItem = 0;
  for (int i = 0; i < rowList.size(); ++i) rowList[i]->setFocus(i == 0);
  setFocusItem(0);
  closeList();
}

// Only paints the focus: 0 to 2 are the rows, 3 is Save, 4 is Cancel, and another value leaves
// nothing marked. Callers keep focusItem in step themselves.
void MsgBoxDataSort::setFocusItem(int i) {
  for (ComboBoxCollection* row : rowList) row->setFocus(false);
  firstButton->updateButtonStyleSheet(CONTROL_NORMAL);
  secondButton->updateButtonStyleSheet(CONTROL_NORMAL);
  if (i == 3) {
    firstButton->updateButtonStyleSheet(CONTROL_FOCUSED);
  } else if (i == 4) {
    secondButton->updateButtonStyleSheet(CONTROL_FOCUSED);
  } else if (i >= 0 && i < rowList.size()) {
    rowList[i]->setFocus(true);
  }
}

void MsgBoxDataSort::updataData(int order, int key) {
  keyRow->setCurrentIndex(key);
  orderRow->setCurrentIndex(order);
}

void MsgBoxDataSort::onMousePressEvent(int kind, QString items, int row, int current) {
  Q_UNUSED(kind);
  boxCover->display();
  // The order of raising matters: the cover goes over the rows and buttons first, then the list
  // goes over the cover.
  boxCover->raise();
  listMenu->clear();
  if (settleWait) settleWait(200);
  for (const QString& part : items.split(QLatin1Char('/'))) listMenu->insertTextItem(part, QString(), TEXT_ALIGN_CENTER);
  const bool small = smallScreen();
  const int w = small ? 357 : 600;
  const int h = small ? 427 : 700;
  listMenu->setLayout((width() - w) / 2, (height() - h) / 2, w, h);
  listMenu->raise();
  listMenu->show();
  listMenu->setCurrentIndex(current);
  listRow = row;
}

void MsgBoxDataSort::closeList() {
  listMenu->hide();
  boxCover->hide();
  listRow = -1;
}

void MsgBoxDataSort::onContextMenuPageChangeEvent(int index) {
  // Taken before closeList, which resets listRow to -1; otherwise the range check below would drop
  // the chosen index.
  const int row = listRow;
  closeList();
  if (row >= 0 && row < rowList.size()) rowList[row]->setCurrentIndex(index);
}

void MsgBoxDataSort::onLockScreenCloseEvent() { closeList(); }

void MsgBoxDataSort::recvIrPressEvent(KeyStatus key) {
  // An open list takes all keys, so focus behind it can't move. Cancel and Back close it whatever
  // the key status.
  if (listMenu->isVisibleTo(this) || listRow >= 0) {
    if (key.key == KEY_CANCEL || key.key == KEY_BACK) {
      closeList();
    } else {
      listMenu->recvIrPressEvent(key);
    }
    return;
  }
  const bool notReleased = key.status != KEY_STATE_RELEASED;
  const bool pressed = key.status == KEY_STATE_PRESSED;
  switch (key.key) {
    case KEY_UP: {
      if (!notReleased) return;
      // Indexed by the current focus. Both buttons lead up to row 2, and up from row 0 goes to
      // Save (3); Cancel is reached with left or right.
      static const int up[] = {3, 0, 1, 2, 2};
      focusItem = up[qBound(0, focusItem, 4)];
      setFocusItem(focusItem);
      break;
    }
    case KEY_DOWN: {
      if (!notReleased) return;
      static const int down[] = {1, 2, 3, 0, 0};
      focusItem = down[qBound(0, focusItem, 4)];
      setFocusItem(focusItem);
      break;
    }
    case KEY_LEFT:
    case KEY_RIGHT:
      if (!notReleased) return;
      if (focusItem == 3 || focusItem == 4) {
        focusItem = focusItem == 3 ? 4 : 3;
        setFocusItem(focusItem);
      } else if (focusItem >= 0 && focusItem < rowList.size()) {
        if (key.key == KEY_LEFT) {
          // Left and right step through the row's items in place, without opening the list.
          rowList[focusItem]->findPreviousItem();
        } else {
          rowList[focusItem]->findNextItem();
        }
      }
      break;
    case KEY_OK:
      if (!pressed) return;
      if (focusItem == 3) {
        emit onButtonClicked(DIALOG_RESULT_ACCEPT);
      } else if (focusItem == 4) {
        emit onButtonClicked(DIALOG_RESULT_REJECT);
      } else if (focusItem >= 0 && focusItem < rowList.size()) {
        ComboBoxCollection* row = rowList[focusItem];
        // Feeds the row's own values into the slot that mouse clicks use, so both ways open the
        // same list.
        onMousePressEvent(row->itemKind, row->itemsText, row->orderIndex, row->currentIndex);
      }
      break;
    case KEY_CANCEL:
    case KEY_BACK:
      // Only a fresh press counts, so letting go of the Back key that just closed the list doesn't
      // move the focus. The press itself only focuses Cancel; OK is then needed to reject.
      if (!pressed) return;
      focusItem = 4;
      setFocusItem(4);
      break;
    default:
      break;
  }
}
