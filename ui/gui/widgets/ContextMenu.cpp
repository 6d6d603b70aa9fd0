/*
 * Wraps a BaseContextMenu in a scroll area without visible scroll bars and scrolls it by hand.
 * Keys go to the menu first; its onLocateUpdated signal sets a rough scroll position, the key
 * handler adjusts it, and keepCurrentInView has the last word. Insert the items before setLayout,
 * which sizes the column from their number.
 */
#include "widgets/ContextMenu.h"

#include <QPalette>
#include <QScrollBar>

#include "core/MachineProperties.h"

ContextMenu::ContextMenu(QWidget* parent) : QScrollArea(parent), menu(new BaseContextMenu(this)) {
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  connect(menu, SIGNAL(onSelectIndexChanged(int)), this, SLOT(onSelectIndexChangeEvent(int)));
  connect(menu, SIGNAL(onLocateUpdated(int,QString)), this, SLOT(onLocateUpdatedEvent(int,QString)));
  setObjectName(QStringLiteral("myContextMenu"));
  changeThemeType();
  rowHeight = Machine.resolution == QLatin1String("HD 720P") ? 54 : 88;
  hide();
}

void ContextMenu::changeThemeType() {
  if (Machine.theme_color == QLatin1String("light_orange")) {
    setStyleSheet(QStringLiteral(
        "QScrollArea#myContextMenu { background-color: #F5F0E9;border-width: 16px; "
        "border-style:solid; border-color:#CDC2B3; border-radius: 20px;}"));
  } else {
    setStyleSheet(QStringLiteral(
        "QScrollArea#myContextMenu { background-color: #CECECE;border-width: 16px; "
        "border-style:solid; border-color:#B7BABE; border-radius: 20px;}"));
  }
  menu->changeThemeType();
}

void ContextMenu::insertTextItem(const QString& text, const QString& image,
                                 eTextAlignment alignment) {
  menu->insertButton(image, text, BUTTON_TYPE_CONTEXT_MENU, alignment);
}

void ContextMenu::insertControlScreenItem(const QString& text, const QString& image,
                                          eTextAlignment alignment, eControlScreenAction action) {
  menu->insertControlScreenButton(image, text, BUTTON_TYPE_CONTEXT_MENU, alignment, action);
}

void ContextMenu::insertColorItem(const QString& colours) {
  for (const QString& colour : colours.split(QLatin1Char('/'), Qt::KeepEmptyParts)) {
    menu->insertButton(QString(), colour, BUTTON_TYPE_COLOR, TEXT_ALIGN_CENTER);
  }
}

void ContextMenu::setLayout(int x, int y, int w, int h) {
  const int n = menu->buttons.size();
  // Items overlap by 8 pixels, so each one after the first adds rowHeight - 8. Three rows of 88
  // give 88 + 2 * 80 = 248, and the box adds 32 for the 16-pixel border on both sides. Short lists
  // ignore y and h.
  const int e = rowHeight + (rowHeight - 8) * (n - 1);
  if (n < kScrollingItems) {
    const int parentHeight = parentWidget() ? parentWidget()->height() : 0;
    setGeometry(x, (parentHeight - e) / 2, w, e + 32);
  } else {
    setGeometry(x, y, w, h - 22);
  }
  menu->setLayout(0, 0, w - 32, e);
  setBackgroundRole(QPalette::Dark);
  // The column has its size by now, which the scroll area uses for its range. Setting the same
  // widget again does nothing in Qt.
  setWidget(menu);
}

void ContextMenu::setCurrentIndex(int i) {
  // Clears all highlights first, because moving the current item restyles only its near
  // neighbours.
  menu->initialization();
  verticalScrollBar()->setValue(0);
  menu->setCurrentIndex(i);
  // Equals (i - 3) * (rowHeight - 8), three rows above the item: 560 for i = 10 and rows of 88.
  // The scroll bar clamps negative results to 0.
  if (i != 0) verticalScrollBar()->setValue(rowHeight + (i - 4) * (rowHeight - 8) - 8);
  keepCurrentInView();
}

void ContextMenu::keepCurrentInView() {
  // The fixed scroll steps suit the large rows; with the small ones they can
  // move the current item out of the view, which is then corrected.
  QScrollBar* bar = verticalScrollBar();
  const int top = menu->currentIndex * (rowHeight - 8);
  const int bottom = top + rowHeight;
  const int view = viewport()->height();
  if (top < bar->value()) {
    bar->setValue(top);
  } else if (bottom > bar->value() + view) {
    bar->setValue(bottom - view);
  }
}

void ContextMenu::recvIrPressEvent(KeyStatus key) {
  QScrollBar* bar = verticalScrollBar();
  const int n = menu->buttons.size();
  if (n == 0) return;
  if (key.key == KEY_UP && key.status != KEY_STATE_RELEASED) {
    // The menu does not handle Up and Down, so they are passed on as Page Up and Page Down. The
    // scroll value is read afterwards, since the call has already moved it through
    // onLocateUpdatedEvent.
    menu->recvKeyPress(KEY_PAGEUP);
    const int k = menu->currentIndex;
    const int v = bar->value();
    // Reaching the last item by Up means the selection wrapped, so the view jumps to the end.
    if (k == n - 1) {
      bar->setValue(bar->maximum());
    } else if (rowHeight * k < v + height() / 2) {
      bar->setValue(v - kScrollStep);
    }
  } else if (key.key == KEY_DOWN && key.status != KEY_STATE_RELEASED) {
    menu->recvKeyPress(KEY_PAGEDOWN);
    const int k = menu->currentIndex;
    const int v = bar->value();
    if (k == 0) {
      bar->setValue(0);
    } else if (rowHeight * k > v + height() / 2) {
      bar->setValue(v + kScrollStep >= bar->maximum() ? bar->maximum() : v + kScrollStep);
    }
  } else if (key.key == KEY_OK && key.status == KEY_STATE_PRESSED) {
    menu->recvKeyPress(KEY_OK);
    return;
  } else {
    return;
  }
  keepCurrentInView();
}

void ContextMenu::onSelectIndexChangeEvent(int status) {
  emit onSelectIndexChanged(status);
  // The action is looked up after the first signal; if a directly connected slot has emptied the
  // list, it is SCREEN_ACTION_NONE.
  emit onScreenActionClicked(menu->getScreenAction(status));
}

void ContextMenu::onLocateUpdatedEvent(int index, QString type) {
  if (index == 0) return;
  const int step = rowHeight - 8;
  // Leaves about three rows above the item when moving up and seven when moving down: with rows of
  // 88, index 9 gives 472 or 152.
  verticalScrollBar()->setValue(type == QLatin1String("-") ? (index - 3) * step - 8
                                                           : (index - 7) * step - 8);
}
