/*
 * Lays out a modal dialog and routes the remote's keys and the pointer to whichever part is
 * active. DialogButton keeps the bar's focus in one status that hover and keys both change, and
 * reports an answer or a focus that leaves the bar. BaseDialog connects those signals to virtual
 * slots, so derived dialogs decide what they mean, and it switches focusArea between the page and
 * the bar. The keyboard, message box and context menu share one cover, and a click on the cover
 * closes them all. The cover exists only after createLayout(), which is why its users check for
 * null.
 */
#include "widgets/BaseDialog.h"

#include <QMouseEvent>

#include "INIUtility.h"
#include "core/MachineProperties.h"
#include "widgets/StyleSheet.h"

namespace {
QString headerImage() {
  return Machine.image_path + QLatin1String(kImageBackgroundFolder) +
         QStringLiteral("search_cam_headerbg.png");
}
}  // namespace

// ---- DialogButton ----

DialogButton::DialogButton(QWidget* parent)
    : QFrame(parent),
      firstButton(new BaseButton(this, 0, DIALOG_RESULT_ACCEPT, BUTTON_TYPE_DIALOG, QString(), QString())),
      secondButton(new BaseButton(this, 1, DIALOG_RESULT_REJECT, BUTTON_TYPE_DIALOG, QString(), QString())),
      messageLabel(new QLabel(this)) {
  // The QFrame selector also matches messageLabel, since QLabel derives from QFrame. A later
  // setStyleSheet() on the bar, as in BaseDialog::changeThemeType(), replaces this sheet.
  setStyleSheet(QStringLiteral("QFrame { border-style: outset; border-width: 0px; }"));
  for (BaseButton* b : {firstButton, secondButton}) {
    b->updateButtonStyleSheet(CONTROL_NORMAL);
    connect(b, SIGNAL(onMouseClicked(BaseButtonAttr)), this, SLOT(onButtonClickEvent(BaseButtonAttr)));
    connect(b, SIGNAL(onFocusIn(BaseButtonAttr)), this, SLOT(onButtonFocusInEvent(BaseButtonAttr)));
  }
}

// Places both buttons from the right edge, 20 pixels apart with 40 left over. On a large screen
// with w = 1920 they span 1300 to 1580 and 1600 to 1880; a bar 90 high puts them at y = 25.
void DialogButton::setLayout(int x, int y, int w, int h) {
  setGeometry(x, y, w, h);
  if (smallScreen()) {
    firstButton->setGeometry(w - 420, (h - 32) / 2, 180, 32);
    secondButton->setGeometry(w - 220, (h - 32) / 2, 180, 32);
  } else {
    firstButton->setGeometry(w - 620, (h - 40) / 2, 280, 40);
    secondButton->setGeometry(w - 320, (h - 40) / 2, 280, 40);
  }
}

void DialogButton::setButtonText(const QString& first, const QString& second) {
  // The second button is hidden in this mode, so both given texts are ignored. setFirstLoginMode()
  // changes no text itself, so it has to run before this method.
  if (firstLoginMode) {
    firstButton->setText(QStringLiteral("save"));
    return;
  }
  firstButton->setText(first);
  secondButton->setText(second);
}

void DialogButton::changeImagePath() {
  for (BaseButton* b : {firstButton, secondButton}) {
    b->sourcePath = Machine.image_path + QLatin1String(kImageButtonFolder);
    b->updateButtonStyleSheet(CONTROL_NORMAL);
  }
  // Focus ends on the second button, so OK on the remote rejects unless the user moves first.
  // Calling this after setYesNoStatus(true) takes the focus away from the first button. No signal
  // is sent.
  status = DIALOG_STATUS_SECOND_BUTTON;
  secondButton->updateButtonStyleSheet(CONTROL_FOCUSED);
}

void DialogButton::setFirstLoginMode() {
  firstLoginMode = true;
  secondButton->hide();
  // Uses the sizes that setLayout() gave, so it must run after it: with a bar of 1920 and a button
  // of 280 the button moves to x = 1476. A later setLayout() puts it back in its two-button place.
  firstButton->move((9 * (width() - firstButton->width())) / 10, firstButton->y());
  messageLabel->setGeometry(40, firstButton->y(), width() - firstButton->width() - 60,
                            firstButton->height());
  set_label_font_style(messageLabel, QStringLiteral("#FF0000"),
                       getFontSytle(getSmallFontSize(Machine.resolution)));
  messageLabel->raise();
}

// Only draws both buttons unfocused; status keeps its value, so the next key still starts from the
// old position.
void DialogButton::initStatus() { showButtonPairFocus(firstButton, secondButton, DIALOG_STATUS_LEAVE_UP); }

// Changes status and drawing together, so the two stay in step. A leave status also tells the
// dialog, which can then hand the focus to its page.
void DialogButton::updateStyleSheet(eDialogStatusDefine s) {
  status = s;
  showButtonPairFocus(firstButton, secondButton, s);
  if (s == DIALOG_STATUS_LEAVE_UP || s == DIALOG_STATUS_LEAVE_DOWN) emit onDialogFocusOut(s, DIALOG_LAYOUT_BUTTONS);
}

// With two buttons the step wraps: first to second, second to first. Entering by LEAVE_UP lands on
// the first button, while LEAVE_DOWN is ignored here and served by findPreviousStatus().
void DialogButton::findNextStatus(eDialogStatusDefine s) {
  switch (s) {
    case DIALOG_STATUS_LEAVE_UP:
    case DIALOG_STATUS_SECOND_BUTTON:
      updateStyleSheet(DIALOG_STATUS_FIRST_BUTTON);
      break;
    case DIALOG_STATUS_FIRST_BUTTON:
      updateStyleSheet(DIALOG_STATUS_SECOND_BUTTON);
      break;
    default:
      break;
  }
}

void DialogButton::findPreviousStatus(eDialogStatusDefine s) {
  switch (s) {
    case DIALOG_STATUS_FIRST_BUTTON:
    case DIALOG_STATUS_LEAVE_DOWN:
      updateStyleSheet(DIALOG_STATUS_SECOND_BUTTON);
      break;
    case DIALOG_STATUS_SECOND_BUTTON:
      updateStyleSheet(DIALOG_STATUS_FIRST_BUTTON);
      break;
    default:
      break;
  }
}

// Takes the focus into the bar: LEAVE_UP selects the first button, LEAVE_DOWN the second. Other
// values change nothing.
void DialogButton::setCurrentStatus(eDialogStatusDefine s) {
  if (s == DIALOG_STATUS_LEAVE_UP) {
    findNextStatus(DIALOG_STATUS_LEAVE_UP);
  } else if (s == DIALOG_STATUS_LEAVE_DOWN) {
    findPreviousStatus(DIALOG_STATUS_LEAVE_DOWN);
  }
}

void DialogButton::setYesNoStatus(bool yesNo) {
  yesNoMode = yesNo;
  // False only clears the flag; the present focus stays.
  if (yesNo) updateStyleSheet(DIALOG_STATUS_FIRST_BUTTON);
}

void DialogButton::recvKeyPress(eKeyIdentity key) {
  switch (key) {
    case KEY_UP:
      updateStyleSheet(DIALOG_STATUS_LEAVE_UP);
      break;
    case KEY_DOWN:
      updateStyleSheet(DIALOG_STATUS_LEAVE_DOWN);
      break;
    case KEY_RIGHT:
      // The second button is hidden in first-login mode, so sideways keys must not move the focus
      // there.
      if (!firstLoginMode) findNextStatus(status);
      break;
    case KEY_LEFT:
      if (!firstLoginMode) findPreviousStatus(status);
      break;
    case KEY_OK:
      // In a leave status neither button has the focus, and OK gives no answer.
      if (status == DIALOG_STATUS_FIRST_BUTTON) {
        emit onButtonClicked(DIALOG_RESULT_ACCEPT);
      } else if (status == DIALOG_STATUS_SECOND_BUTTON) {
        emit onButtonClicked(DIALOG_RESULT_REJECT);
      }
      break;
    default:
      break;
  }
}

void DialogButton::onButtonClickEvent(BaseButtonAttr attr) { emit onButtonClicked(attr.result); }

void DialogButton::onButtonFocusInEvent(BaseButtonAttr attr) {
  // The pointer moves the same status the keys use, so a following arrow or OK continues from the
  // hovered button.
  updateStyleSheet(buttonPairStatusOf(attr));
  emit onButtonFocusIn();
}

// ---- LockScreenWidget ----

LockScreenWidget::LockScreenWidget(QWidget* parent, eLockScreenColorType type, int width, int height)
    : QWidget(parent), backgroundFrame(new QFrame(this)), coverWidth(width), coverHeight(height) {
  backgroundFrame->setGeometry(0, 0, width, height);
  switch (type) {
    case LOCK_SCREEN_BLACK:
      set_frame_background_color(backgroundFrame, QStringLiteral("#000000"));
      break;
    case LOCK_SCREEN_GREY:
      // The last number is the opacity out of 255: 180 covers about 71 percent, and the 30 of the
      // faint cover about 12 percent.
      set_frame_background_color(backgroundFrame, QStringLiteral("rgba(90, 90, 90, 180)"));
      break;
    case LOCK_SCREEN_FAINT:
      set_frame_background_color(backgroundFrame, QStringLiteral("rgba(0, 0, 0, 30)"));
      break;
    default:
      break;
  }
}

// Returns to the remembered size but does not raise the cover; callers do that themselves to place
// it above the dialog's other children.
void LockScreenWidget::display() {
  resize(coverWidth, coverHeight);
  show();
}

void LockScreenWidget::changeSize(int x, int y, int w, int h) {
  setGeometry(x, y, w, h);
  backgroundFrame->setGeometry(0, 0, w, h);
  coverWidth = w;
  coverHeight = h;
}

// A press lands on backgroundFrame first; a plain QFrame ignores it, so Qt passes it up to this
// widget.
void LockScreenWidget::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) emit onMouseClicked();
}

// ---- BaseDialog ----

BaseDialog::BaseDialog(QWidget* parent, bool withKeyboard)
    : QWidget(parent, Qt::Dialog | Qt::FramelessWindowHint),
      titleFrame(new QFrame(this)),
      bodyFrame(new QFrame(this)),
      buttonBar(new DialogButton(bodyFrame)),
      contextMenu(new ContextMenu(this)),
      messageBox(new MessageBox(this)),
      hasKeyboard(withKeyboard) {
  // Applies to close() only: hide(), which closing() uses, keeps the dialog alive for another
  // showing.
  setAttribute(Qt::WA_DeleteOnClose, true);
  setFocusPolicy(Qt::NoFocus);
  // These slots are virtual and resolved when the signal arrives, so connecting them in the base
  // constructor still reaches the derived dialog.
  connect(contextMenu, SIGNAL(onSelectIndexChanged(int)), this, SLOT(onContextMenuPageChangeEvent(int)));
  connect(messageBox, SIGNAL(onButtonClicked(int)), this, SLOT(onMessageBoxCloseEvent(int)));
}

// Can run again for a new size. On a large screen with h = 700 the body starts at 50 and is 650
// high, and the bar takes its last 90 pixels, from y = 560 within the body.
void BaseDialog::createLayout(int x, int y, int w, int h) {
  setGeometry(x, y, w, h);
  set_frame_border_image(titleFrame, headerImage());
  const int titleHeight = smallScreen() ? 28 : 50;
  titleFrame->setGeometry(0, 0, w, titleHeight);
  if (titleVisible) {
    bodyFrame->setGeometry(0, titleHeight, w, h - titleHeight);
  } else {
    bodyFrame->setGeometry(0, 0, w, h);
  }
  const int b = smallScreen() ? 60 : 90;
  buttonBar->setLayout(0, bodyFrame->height() - b, bodyFrame->width(), b);
  // UniqueConnection keeps a second layout from connecting again, which would make one click
  // answer twice.
  connect(buttonBar, SIGNAL(onButtonFocusIn()), this, SLOT(onDialogEnterEvent()), Qt::UniqueConnection);
  connect(buttonBar, SIGNAL(onButtonClicked(eDialogResultDefine)), this,
          SLOT(onDialogCloseEvent(eDialogResultDefine)), Qt::UniqueConnection);
  connect(buttonBar, SIGNAL(onDialogFocusOut(eDialogStatusDefine,eDialogLayoutDefine)), this,
          SLOT(changeDialogStatusEvent(eDialogStatusDefine,eDialogLayoutDefine)), Qt::UniqueConnection);
  // The keyboard itself is built when a row first opens it.
  if (keyboard) placeKeyboard();
  // Built once: a later layout only resizes the cover.
  if (!cover) {
    cover = new LockScreenWidget(this, LOCK_SCREEN_GREY, w, h);
    connect(cover, SIGNAL(onMouseClicked()), this, SLOT(onLockScreenCloseEvent()));
  } else {
    cover->changeSize(0, 0, w, h);
  }
  cover->hide();
}

void BaseDialog::setTitleVisible(bool visible) {
  setAttribute(Qt::WA_TranslucentBackground, true);
  titleFrame->setVisible(visible);
  // Only the body is resized; the bar keeps its old place until createLayout() runs, which also
  // reads titleVisible to choose the body's area.
  bodyFrame->setGeometry(0, 0, width(), height());
  bodyFrame->setObjectName(QStringLiteral("BodyContainer"));
  changeThemeType();
  titleVisible = visible;
}

void BaseDialog::changeThemeType() {
  set_frame_border_image(titleFrame, headerImage());
  buttonBar->setStyleSheet(Machine.theme_color == QLatin1String("light_orange")
                               ? QStringLiteral("QFrame { background-color: #E5E1DB; }")
                               : QStringLiteral("QFrame { background-color: #B7BABE; }"));
  set_container_style(bodyFrame);
}

void BaseDialog::closing() {
  if (keyboard) {
    keyboard->hide();
    if (cover) cover->hide();
  }
  contextMenu->hide();
  messageBox->hide();
  // Hides instead of closing, so WA_DeleteOnClose does not delete the dialog.
  hide();
}

void BaseDialog::placeKeyboard() {
  // Leaves two thirds of the spare height above the keyboard. For a 1920 x 1080 screen and a
  // keyboard of 800 x 480 this gives x = 560 and y = 400.
  keyboard->move((Machine.screen_width - keyboard->width()) / 2,
                 (2 * (Machine.screen_height - keyboard->height())) / 3);
  keyboard->hide();
}

// Prepares an edit and returns true when the caller may go on to set up the keyboard. False means
// the dialog was made without one or there is no edit; nothing has changed then.
bool BaseDialog::openKeyboard(BaseLineEdit* edit) {
  if (!hasKeyboard || !edit) return false;
  if (!keyboard) {
    keyboard = new KeyboardDialog(this);
    connect(keyboard, SIGNAL(onKeyboardClosing(QString)), this, SLOT(onKeyboardCloseEvent(QString)));
    connect(keyboard, SIGNAL(onKeyboardClosing()), this, SLOT(onKeyboardCloseEvent()));
    // Signal to signal: key presses are passed on as the dialog's own onKeyboardPress.
    connect(keyboard, SIGNAL(onKeyboardPress()), this, SIGNAL(onKeyboardPress()));
    placeKeyboard();
  }
  if (cover) {
    cover->display();
    cover->raise();
  }
  // A QPointer, so it turns null if the row's edit is destroyed while the keyboard is open, and
  // onKeyboardCloseEvent(QString) then writes nothing.
  editedLineEdit = edit;
  return true;
}

void BaseDialog::onTextItemClickEvent(BaseLineEdit* edit, int length, bool masked) {
  if (openKeyboard(edit)) set_text_keyboard_style(edit, length, keyboard, masked);
}

void BaseDialog::onIpaddressItemClickEvent(BaseLineEdit* edit, QString defaultText) {
  if (openKeyboard(edit)) set_ip_keyboard_style(edit, keyboard, defaultText);
}

void BaseDialog::onNumberItemClickEvent(BaseLineEdit* edit, int minimum, int maximum, int length) {
  if (openKeyboard(edit)) set_number_keyboard_style(edit, minimum, maximum, length, keyboard);
}

void BaseDialog::onKeyboardCloseEvent(QString result) {
  if (cover) cover->hide();
  if (editedLineEdit) editedLineEdit->setText(result);
}

// The overload without a text: the edit keeps what it had before the keyboard opened.
void BaseDialog::onKeyboardCloseEvent() {
  if (cover) cover->hide();
}

void BaseDialog::showCover() {
  if (!cover) return;
  cover->display();
  cover->raise();
}

void BaseDialog::insertContextMenuItems(const QString& text) {
  // Items are appended without clearing the menu first. "A/B" adds two items, and an empty text
  // still adds one empty item, because split() keeps empty parts.
  for (const QString& item : text.split(QLatin1Char('/'))) {
    contextMenu->insertTextItem(item, QString(), TEXT_ALIGN_CENTER);
  }
}

void BaseDialog::showContextMenu(int current, QSize size720, QSize size) {
  const QSize shown = smallScreen() ? size720 : size;
  // Centres in the dialog's own coordinates: 600 x 700 in a dialog of 1920 x 1080 lands at 660,
  // 190. The menu is raised here, so showCover() belongs before this call or the cover would be
  // raised over it.
  contextMenu->setLayout((width() - shown.width()) / 2, (height() - shown.height()) / 2, shown.width(),
                         shown.height());
  contextMenu->raise();
  contextMenu->show();
  contextMenu->setCurrentIndex(current);
}

bool BaseDialog::contextMenuTakesKey(KeyStatus key) {
  if (!contextMenu->isVisible()) return false;
  const auto k = static_cast<eKeyIdentity>(key.key);
  // Only the press closes the menu. The release that follows finds it hidden and gets false, and
  // recvFocusAreaKey() then drops it.
  if ((k == KEY_CANCEL || k == KEY_BACK) && key.status == KEY_STATE_PRESSED) {
    contextMenu->hide();
    if (cover) cover->hide();
  } else {
    contextMenu->recvIrPressEvent(key);
  }
  return true;
}

// Closes every overlay at once without touching the edited text, so typing that was not confirmed
// is lost.
void BaseDialog::onLockScreenCloseEvent() {
  contextMenu->hide();
  if (keyboard) keyboard->hide();
  if (cover) cover->hide();
  messageBox->hide();
}

void BaseDialog::displayMessageBox(eMessageBoxType type, const QString& title,
                                   const QString& description) {
  messageBox->initialTitle(type);
  messageBox->setTitelText(title);
  messageBox->setDescription(description);
  // The cover goes up before the box is displayed, so that it does not end up raised above the
  // box.
  if (cover) {
    cover->display();
    cover->raise();
  }
  messageBox->display();
}

// Whatever the answer, the overlays close; a derived dialog that needs the answer overrides this
// slot.
void BaseDialog::onMessageBoxCloseEvent(int) { onLockScreenCloseEvent(); }

// LEAVE_DOWN from the page focuses the bar's second button; LEAVE_DOWN from the bar then returns
// to the page's first row. Upwards it runs from the page to the first button and from the bar to
// the last row. Without a page, focusArea stays on the bar.
void BaseDialog::cycleFocusArea(BaseWidget* page, eDialogStatusDefine status, eDialogLayoutDefine layout) {
  if (layout == DIALOG_LAYOUT_CONTENT) {
    focusArea = DIALOG_LAYOUT_BUTTONS;
    buttonBar->setCurrentStatus(status);
  } else if (layout == DIALOG_LAYOUT_BUTTONS && page) {
    if (status == DIALOG_STATUS_LEAVE_UP) {
      page->findLastObject();
    } else if (status == DIALOG_STATUS_LEAVE_DOWN) {
      page->findFirstObject();
    }
    focusArea = DIALOG_LAYOUT_CONTENT;
  }
}

// Cancel and Back get no special treatment here, even for the context menu; contextMenuTakesKey()
// is the variant that closes the menu and the cover itself.
bool BaseDialog::recvOverlayKey(KeyStatus key) {
  if (keyboard && keyboard->isVisible()) {
    keyboard->recvIrPressEvent(key);
  } else if (messageBox->isVisible()) {
    messageBox->recvIrPressEvent(key);
  } else if (contextMenu->isVisible()) {
    contextMenu->recvIrPressEvent(key);
  } else {
    return false;
  }
  return true;
}

void BaseDialog::recvFocusAreaKey(BaseWidget* page, KeyStatus key) {
  const auto k = static_cast<eKeyIdentity>(key.key);
  if (k == KEY_CANCEL || k == KEY_BACK) {
    if (key.status != KEY_STATE_PRESSED) return;
    // Cancel does not close the dialog: it clears the page's selection and focuses the second
    // button, so a following OK rejects.
    if (page) page->clearSelect();
    focusArea = DIALOG_LAYOUT_BUTTONS;
    buttonBar->setCurrentStatus(DIALOG_STATUS_LEAVE_DOWN);
    return;
  }
  const bool arrow = k == KEY_UP || k == KEY_DOWN || k == KEY_LEFT || k == KEY_RIGHT;
  // Arrows act on every state but the release, while OK acts on the press alone, so holding it
  // cannot answer repeatedly.
  if (arrow && key.status == KEY_STATE_RELEASED) return;
  if (k == KEY_OK && key.status != KEY_STATE_PRESSED) return;
  if (!arrow && k != KEY_OK) return;
  if (focusArea == DIALOG_LAYOUT_CONTENT) {
    if (page) page->recvKeyPress(k);
  } else {
    buttonBar->recvKeyPress(k);
  }
}

// ---- RebootQuestionDialog ----

RebootQuestionDialog::RebootQuestionDialog(QWidget* parent)
    : BaseDialog(parent, false), questionLabel(new QLabel(bodyFrame)) {}

void RebootQuestionDialog::updateGeometry(int x, int y, int w, int h) {
  createLayout(x, y, w, h);
  set_label_font_style(questionLabel, QStringLiteral("#000000"),
                       getFontSytle(getBigFontBigSize(Machine.resolution)));
  // The height left above the bar. On a small screen with h = 300 the body has 272, the bar takes
  // 60, and the label sits at (212 - 40) / 2 = 86.
  const int free = bodyFrame->height() - buttonBar->height();
  if (smallScreen()) {
    questionLabel->setGeometry(0, (free - 40) / 2, w, 40);
  } else {
    questionLabel->setGeometry(0, (free - 20) / 2, w, 60);
  }
  questionLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  // Without a mouse the remote needs a button in focus.
  if (!Machine.mouse_present) buttonBar->setYesNoStatus(true);
}

void RebootQuestionDialog::recvIrPressEvent(KeyStatus key) {
  // Up and Down are not passed on, so the remote cannot move the focus out of the bar; this dialog
  // has no page to receive it.
  if ((key.key == KEY_LEFT || key.key == KEY_RIGHT) && key.status != KEY_STATE_RELEASED) {
    buttonBar->recvKeyPress(static_cast<eKeyIdentity>(key.key));
  } else if (key.key == KEY_OK && key.status == KEY_STATE_PRESSED) {
    buttonBar->recvKeyPress(KEY_OK);
  }
}

void RebootQuestionDialog::onDialogCloseEvent(eDialogResultDefine result) {
  if (result == DIALOG_RESULT_ACCEPT) {
    // Only Yes hides the dialog here; after No it stays visible until the receiver of
    // onDialogClosing closes it.
    hide();
    emit onRebooting();
  } else {
    emit onDialogClosing(result);
  }
}

// ---- AskDialog ----

void AskDialog::initial() { buttonBar->changeImagePath(); }

void AskDialog::setLanguage(INIUtility* ini) {
  questionLabel->setText(QStringLiteral("%1. %2").arg(
      ini->getStringValueByKey(QStringLiteral("Msg_SystemNeedReboot")),
      ini->getStringValueByKey(QStringLiteral("Msg_WantToContinue"))));
  buttonBar->setButtonText(ini->getStringValueByKey(QStringLiteral("Btn_Yes")),
                           ini->getStringValueByKey(QStringLiteral("Btn_No")));
}

void AskDialog::changeThemeType() {
  set_frame_border_image(titleFrame, Machine.image_path + QLatin1String(kImageBackgroundFolder) +
                                         QStringLiteral("search_cam_headerbg.png"));
  set_container_style(bodyFrame);
  // Also resets the focus to No, so a theme change discards a choice the user had moved to.
  buttonBar->changeImagePath();
}

