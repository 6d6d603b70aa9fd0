/*
 * Builds a list of buttons and keeps one of them current. Clicks, focus and arrow keys end in
 * setCurrentButton, which moves currentIndex and the highlight; the key and click handlers then
 * emit a signal chosen by menuType. A button's index is its place in the list, fixed when it is
 * added, so the list may grow and shrink only at its end. The subclasses' setLayout and
 * setLanguage act on the buttons already present, so insert the buttons first.
 */
#include "widgets/ButtonController.h"

#include "INIUtility.h"
#include "core/MachineProperties.h"
#include "widgets/StyleSheet.h"

ButtonController::ButtonController(QWidget* parent, eMenuType kind)
    : QFrame(parent), menuType(kind) {}

QString ButtonController::getSourcePath(int kind) {
  const char* folder = kind == MENU_TYPE_PTZ                                   ? kImagePtzFolder
                       : (kind == MENU_TYPE_PAGE || kind == MENU_TYPE_BAR) ? kImageButtonFolder
                                                                             : kImageIconFolder;
  return QStringLiteral("%1%2").arg(Machine.image_path, QLatin1String(folder));
}

BaseButton* ButtonController::addButton(const QString& image, const QString& text,
                                        eBaseButtonType type, eTextAlignment alignment,
                                        eControlScreenAction action) {
  // The index passed here is the position that append gives the button below; the click and focus
  // slots hand it back to setCurrentButton.
  auto* button = new BaseButton(this, buttons.size(), DIALOG_RESULT_NONE, type,
                                getSourcePath(menuType), image);
  button->screenAction = action;
  button->alignment = alignment;
  button->updateButtonStyleSheet(CONTROL_NORMAL);
  if (menuType == MENU_TYPE_PAGE || menuType == MENU_TYPE_CONTEXT) {
    button->setText(text);
  } else {
    // Bars and the PTZ bar carry the text as a tooltip, which setCurrentButton sends out with the
    // button's geometry.
    button->toolTipText = text;
  }
  connect(button, SIGNAL(onMouseClicked(BaseButtonAttr)), this,
          SLOT(onButtonClickEvent(BaseButtonAttr)));
  connect(button, SIGNAL(onFocusIn(BaseButtonAttr)), this, SLOT(onButtonFocusInEvent(BaseButtonAttr)));
  connect(button, SIGNAL(onFocusOut()), this, SLOT(onButtonFocusOutEvent()));
  buttons.append(button);
  return button;
}

void ButtonController::insertButton(const QString& image, const QString& text,
                                    eBaseButtonType type, eTextAlignment alignment) {
  addButton(image, text, type, alignment, SCREEN_ACTION_NONE);
}

void ButtonController::insertControlScreenButton(const QString& image, const QString& text,
                                                 eBaseButtonType type, eTextAlignment alignment,
                                                 eControlScreenAction action) {
  addButton(image, text, type, alignment, action);
}

void ButtonController::resetLook(int i) {
  buttons[i]->updateButtonStyleSheet(CONTROL_NORMAL);
  buttons[i]->pressed = false;
}

// An index outside a non-empty list leaves currentIndex alone but still resets looks below; in
// every kind but the context menu that clears all the buttons.
void ButtonController::setCurrentButton(int i) {
  const int n = buttons.size();
  if (n == 0) return;
  if (i >= 0 && i < n) {
    BaseButton* b = buttons[i];
    currentIndex = i;
    b->updateButtonStyleSheet(CONTROL_FOCUSED);
    b->pressed = true;
    emit onToolTipDisplay(b->toolTipText, b->x(), b->y(), b->width(), b->height());
  }
  if (menuType == MENU_TYPE_CONTEXT) {
    // For i = 10 this resets items 2 to 18. An old highlight farther away is not reached, so a
    // longer jump needs initialization first, which resets the whole list.
    for (int j = i - kContextNeighbours; j <= i + kContextNeighbours; ++j) {
      if (j != i && j >= 0 && j < n) resetLook(j);
    }
  } else {
    for (int j = 0; j < n; ++j) {
      if (j != i) resetLook(j);
    }
  }
}

void ButtonController::releaseFocus(int i) {
  if (i >= 0 && i < buttons.size()) buttons[i]->updateButtonStyleSheet(CONTROL_NORMAL);
}

bool ButtonController::skipped(int i) const {
  return i == storageButton_ && !Machine.mount_enable;
}

// Wraps past the end, then steps once more off a hidden button; one extra step is enough because
// only one index can be skipped. With 7 buttons and 6 hidden, 5 leads to 6 and on to 0. A k of -1
// gives 0, which setCurrentIndex relies on.
int ButtonController::nextIndex(int k) const {
  const int n = buttons.size();
  int j = k + 1 >= n ? 0 : k + 1;
  if (skipped(j)) j = j + 1 >= n ? 0 : j + 1;
  return j;
}

// Mirrors nextIndex: with 7 buttons and 6 hidden, 0 wraps to 6 and goes on to 5.
int ButtonController::previousIndex(int k) const {
  const int n = buttons.size();
  int j = k <= 0 ? n - 1 : k - 1;
  if (skipped(j)) j = j <= 0 ? n - 1 : j - 1;
  return j;
}

void ButtonController::recvKeyPress(eKeyIdentity key) {
  if (menuType == MENU_TYPE_PTZ) return;
  // An empty controller has no current button to report or move.
  if (buttons.isEmpty()) return;
  bool forward;
  switch (key) {
    case KEY_OK:
      emit onSelectIndexChanged(currentIndex);
      return;
    case KEY_LEFT:
    case KEY_PAGEUP:
      forward = false;
      break;
    case KEY_RIGHT:
    case KEY_PAGEDOWN:
      forward = true;
      break;
    default:
      return;
  }
  // After the move a page menu reports the new page at once and a context menu reports position
  // and direction for scrolling; a bar waits for OK.
  const int k = forward ? nextIndex(currentIndex) : previousIndex(currentIndex);
  setCurrentButton(k);
  if (menuType == MENU_TYPE_PAGE) {
    emit onSelectIndexChanged(k);
  } else if (menuType == MENU_TYPE_CONTEXT) {
    emit onLocateUpdated(k, forward ? QStringLiteral("+") : QStringLiteral("-"));
  }
}

void ButtonController::initialization() {
  for (int i = 0; i < buttons.size(); ++i) resetLook(i);
  // Standing on the last button makes the simulated Page Down wrap to the first one, with the same
  // signals as a real key.
  currentIndex = buttons.size() - 1;
  recvKeyPress(KEY_PAGEDOWN);
}

void ButtonController::setCurrentIndex(int i) {
  // Stepping onto i from i - 1 passes over a hidden button; i = 0 starts from -1, and an i past
  // the end wraps to 0.
  currentIndex = i - 1;
  recvKeyPress(KEY_PAGEDOWN);
}

eControlScreenAction ButtonController::getScreenAction(int i) const {
  if (i < 0 || i >= buttons.size()) return SCREEN_ACTION_NONE;
  return buttons[i]->screenAction;
}

void ButtonController::clear() {
  while (!buttons.isEmpty()) delete buttons.takeLast();
}

void ButtonController::onButtonClickEvent(BaseButtonAttr attr) {
  setCurrentButton(attr.index);
  // A mouse click on a bar has its own signal, while OK on the same bar goes out as
  // onSelectIndexChanged.
  if (menuType == MENU_TYPE_BAR) {
    emit onButtonClicked(currentIndex);
  } else {
    emit onSelectIndexChanged(currentIndex);
  }
}

void ButtonController::onButtonFocusInEvent(BaseButtonAttr attr) { setCurrentButton(attr.index); }

namespace {
}  // namespace

ButtonMenu::ButtonMenu(QWidget* parent) : ButtonController(parent, MENU_TYPE_PAGE) {
  changeThemeType();
}

void ButtonMenu::changeThemeType() {
  set_frame_background_color(this, orangeTheme() ? QStringLiteral("#E5E1DB") : QStringLiteral("#CECECE"));
  for (BaseButton* b : buttons) {
    b->sourcePath = getSourcePath(MENU_TYPE_PAGE);
    b->updateButtonStyleSheet(CONTROL_NORMAL);
  }
}

void ButtonMenu::setLayout(int x, int y, int w, int h) {
  setGeometry(x, y, w, h);
  // Buttons are 10 pixels taller than the step, so neighbours overlap: in the large layout button
  // 0 covers -10 to 70 and button 1 covers 60 to 140. The offsets push the outer edges outside the
  // frame, where Qt clips them.
  const int b = smallScreen() ? 55 : 80;
  const int step = smallScreen() ? 45 : 70;
  for (int i = 0; i < buttons.size(); ++i) buttons[i]->setGeometry(-5, -10 + i * step, w + 10, b);
}

void ButtonMenu::setLanguage(INIUtility* ini) {
  const QString blanks(11, QLatin1Char(' '));
  // The captions follow the page order, so the buttons must have been inserted in this order.
  const QString captions[] = {
      ini->getStringValueByKey(QStringLiteral("System")),
      ini->getStringValueByKey(QStringLiteral("Net")),
      QStringLiteral("%1%2%3").arg(ini->getStringValueByKey(QStringLiteral("Date")),
                                   QStringLiteral(" && "),
                                   ini->getStringValueByKey(QStringLiteral("Time"))),
      ini->getStringValueByKey(QStringLiteral("Account")),
      ini->getStringValueByKey(QStringLiteral("Display")),
      ini->getStringValueByKey(QStringLiteral("Camera")),
  };
  // A menu with fewer than six pages gets no texts.
  if (buttons.size() < 6) return;
  for (int i = 0; i < 6; ++i) buttons[i]->setText(blanks + captions[i]);
}

BaseContextMenu::BaseContextMenu(QWidget* parent) : ButtonController(parent, MENU_TYPE_CONTEXT) {}

void BaseContextMenu::changeThemeType() {
  set_frame_background_color(this, orangeTheme() ? QStringLiteral("#F5F0E9") : QStringLiteral("#CECECE"));
}

void BaseContextMenu::setLayout(int x, int y, int w, int h) {
  setGeometry(x, y, w, h);
  // Height minus step is 8 in both sizes. ContextMenu derives its scroll positions from the same
  // heights and the same 8, so change them together.
  const int r = smallScreen() ? 54 : 88;
  const int step = smallScreen() ? 46 : 80;
  for (int i = 0; i < buttons.size(); ++i) buttons[i]->setGeometry(0, i * step, w, r);
}
