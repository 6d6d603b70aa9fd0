/*
 * Puts up the login dialogs and the reboot question. A page holds the entry rows with their red
 * error marks, while the dialog around it holds the buttons, routes remote keys and judges the
 * entries. updateGeometry() sizes the page and makes the connections; initial() resets the rows,
 * and exec() then blocks in a local event loop. The loop ends when onDialogCloseEvent() calls
 * finish(), which happens on a cancel or once the entries pass, so a rejected entry leaves the
 * dialog open. The outcome is left in the shared result member.
 */
#include "dialogs/LoginDialogs.h"

#include "INIUtility.h"
#include "core/MachineProperties.h"
#include "widgets/KeyboardDialog.h"
#include "widgets/StyleSheet.h"

namespace {


// The mark belongs to the parent widget, which deletes it. It starts hidden and without a place;
// layoutRows() sets its geometry later.
QLabel* errorMark(QWidget* parent) {
  auto* mark = new QLabel(QStringLiteral("X"), parent);
  set_label_font_style(mark, QStringLiteral("#FF0000"), getFontSytle(getNormalFontSize(Machine.resolution)));
  mark->setAlignment(Qt::AlignCenter);
  mark->hide();
  return mark;
}

// Rows from x 50, as wide as the page minus 100, at the page's pitch; each
// mark a square as high as its row, 5 pixels right of it.
void layoutRows(BaseWidget* page, const QList<QPair<BaseFrame*, QLabel*>>& rows) {
  page->updateLayoutInformation();
  const QPoint at = page->getLocationPoint();
  // On a page 900 wide the rows are 800 wide and the marks start at 50 + 800 + 5 = 855. That
  // leaves 45 pixels, so a mark stays on the page as long as a row is at most 45 high.
  const int w = page->width() - 100;
  for (int i = 0; i < rows.size(); ++i) {
    // With a top margin of 20 and a pitch of 60, row 2 starts 20 + 2 * 60 = 140 below the page's
    // location point.
    const int y = at.y() + page->topMargin + i * page->rowPitch;
    rows[i].first->setLayout(50, y, w, page->rowHeight, CONTEXT_SHOWN, ALIGNMENT_SIDE_BY_SIDE, i);
    rows[i].second->setGeometry(50 + w + 5, y, page->rowHeight, page->rowHeight);
  }
}

// Used by the login dialogs and the reboot question, whose changeThemeType() does not call the
// base version. The picture path is put together from Machine.image_path on each call, so a new
// theme folder shows only after this has run again.
void themeFrame(BaseDialog* dialog) {
  set_frame_border_image(dialog->titleFrame,
                         QStringLiteral("%1%2%3").arg(Machine.image_path, QLatin1String(kImageBackgroundFolder),
                                                      QStringLiteral("search_cam_headerbg.png")));
  set_container_style(dialog->bodyFrame);
  dialog->buttonBar->changeImagePath();
}

}  // namespace

// ---- Login page -----------------------------------------------------------

LoginContent::LoginContent(QWidget* parent)
    : BaseWidget(parent, false),
      mLineEditUserName(new LineEditCollection(this)),
      mLineEditPassword(new LineEditCollection(this)),
      mLblUserNameError(errorMark(this)),
      mLblPasswordError(errorMark(this)) {}

void LoginContent::setLanguage(INIUtility* ini) {
  mLineEditUserName->label->setText(ini->getStringValueByKey(QStringLiteral("Account_UserName")));
  mLineEditPassword->label->setText(ini->getStringValueByKey(QStringLiteral("Account_Password")));
}

// Needs the page's final size, because layoutRows() works from width();
// LoginDialogBase::updateGeometry() therefore sizes the page before calling this.
void LoginContent::setLayout() {
  layoutRows(this, {{mLineEditUserName, mLblUserNameError}, {mLineEditPassword, mLblPasswordError}});
  mLineEditUserName->setInputFormat(LINE_EDIT_TEXT, QString(), 31);
  mLineEditPassword->setInputFormat(LINE_EDIT_PASSWORD, QString(), 31);
  createEventFilter();
  updateObjectList();
}

// Offers the stored user name but empties the password row, so an earlier attempt is not carried
// over to the next opening.
void LoginContent::initial() {
  setUserNameError(false);
  setPasswordError(false);
  mLineEditUserName->updateItem(Machine.username);
  mLineEditPassword->updateItem(QString());
  findFirstObject();
}

// ---- First-login page -----------------------------------------------------

FirstLoginContent::FirstLoginContent(QWidget* parent)
    : BaseWidget(parent, false),
      mLineEditUserName(new LineEditCollection(this)),
      mLineEditPassword(new LineEditCollection(this)),
      mLineEditConfirm(new LineEditCollection(this)),
      mLblUserNameError(errorMark(this)),
      mLblPasswordError(errorMark(this)),
      mLblConfirmError(errorMark(this)),
      mLblPasswordRule(new QLabel(this)) {
  // With wrapping on, heightForWidth() in placePasswordRule() grows with the text; without it a
  // long hint would stay one line, cut off at the label's edge.
  mLblPasswordRule->setWordWrap(true);
  set_label_font_style(mLblPasswordRule, QStringLiteral("#999900"),
                       getFontSytle(getSmallFontSize(Machine.resolution)));
  connect(mLineEditUserName, SIGNAL(textChange(QString)), this, SLOT(onUserNameChange(QString)));
  connect(mLineEditPassword, SIGNAL(textChange(QString)), this, SLOT(onPasswordChange(QString)));
  connect(mLineEditConfirm, SIGNAL(textChange(QString)), this, SLOT(onConfirmPwdChange(QString)));
}

void FirstLoginContent::setLanguage(INIUtility* ini) {
  mLineEditUserName->label->setText(ini->getStringValueByKey(QStringLiteral("Account_UserName")));
  mLineEditPassword->label->setText(ini->getStringValueByKey(QStringLiteral("Account_Password")));
  mLineEditConfirm->label->setText(ini->getStringValueByKey(QStringLiteral("Account_ConfirmLable")));
  mLblPasswordRule->setText(ini->getStringValueByKey(QStringLiteral("Msg_PasswordRule")));
  // A new text may wrap to another number of lines, so the hint's height and place are worked out
  // again.
  placePasswordRule();
}

// As wide as the rows, 20 pixels under the confirmation row and at least one
// row high; a hint that wraps gets the height of its lines, moving up into
// the gap when the page would cut its last line off.
void FirstLoginContent::placePasswordRule() {
  // QRect::bottom() is the last pixel row inside the rectangle, so one more is the first free one.
  const int top = mLineEditConfirm->geometry().bottom() + 1;
  const int w = width() - 100;
  // Applies the style sheet's font first; a label that was never shown could otherwise be measured
  // with the default font.
  mLblPasswordRule->ensurePolished();
  const int h = qMax(rowHeight, mLblPasswordRule->heightForWidth(w));
  // Say the row above ends at 380 on a page 500 high. A hint of 110 would like to start at 400,
  // but 500 - 110 allows 390, so the gap shrinks to 10. A hint of 150 would have to start at 350;
  // there top wins and it starts at 380, so it does not cover the confirmation row.
  const int y = qMax(top, qMin(top + 20, height() - h));
  mLblPasswordRule->setGeometry(50, y, w, h);
}

void FirstLoginContent::setLayout() {
  layoutRows(this, {{mLineEditUserName, mLblUserNameError},
                    {mLineEditPassword, mLblPasswordError},
                    {mLineEditConfirm, mLblConfirmError}});
  // Comes after layoutRows(), because it reads the geometry of the confirmation row.
  placePasswordRule();
  mLineEditUserName->setInputFormat(LINE_EDIT_TEXT, QString(), 31);
  mLineEditPassword->setInputFormat(LINE_EDIT_PASSWORD, QString(), 31);
  // The login page does without this call: it compares texts and does not read pwdLevel.
  mLineEditPassword->setPwdStrong();
  mLineEditConfirm->setInputFormat(LINE_EDIT_PASSWORD, QString(), 31);
  mLineEditConfirm->setPwdStrong();
  createEventFilter();
  updateObjectList();
}

void FirstLoginContent::initial() {
  for (LineEditCollection* row : {mLineEditUserName, mLineEditPassword, mLineEditConfirm}) {
    row->updateItem(QString());
  }
  // Set after the rows are emptied, so this starting state holds whatever the textChange slots did
  // meanwhile. An untouched name carries no mark, while both password rows are marked until their
  // level reaches 1.
  mLblUserNameError->hide();
  mLblPasswordError->show();
  mLblConfirmError->show();
  findFirstObject();
}

void FirstLoginContent::onUserNameChange(QString text) { mLblUserNameError->setVisible(text.isEmpty()); }

// The text is ignored: the mark follows the row's pwdLevel, which must be up to date before
// textChange is emitted. Level 1 is the lowest that passes, as in
// FirstLoginDialog::onDialogCloseEvent().
void FirstLoginContent::onPasswordChange(QString) {
  mLblPasswordError->setVisible(mLineEditPassword->pwdLevel < 1);
}

// Judges the strength of this row alone. Whether it equals the password is checked only on save.
void FirstLoginContent::onConfirmPwdChange(QString) {
  mLblConfirmError->setVisible(mLineEditConfirm->pwdLevel < 1);
}

// ---- Shared frame ---------------------------------------------------------

LoginDialogBase::LoginDialogBase(QWidget* parent, BaseWidget* content_)
    : BaseDialog(parent, true), content(content_) {
  // The derived constructors create the page without a parent, because bodyFrame exists only once
  // BaseDialog is built. From here on bodyFrame owns it.
  content->setParent(bodyFrame);
}

void LoginDialogBase::initialFrame() {
  focusArea = DIALOG_LAYOUT_CONTENT;
  if (cover) cover->hide();
  buttonBar->initStatus();
}

void LoginDialogBase::updateGeometry(int x, int y, int w, int h) {
  createLayout(x, y, w, h);
  // createLayout() has to run before this, since the page takes what the bar leaves of the body:
  // 600 less a bar of 80 gives 520.
  content->updateGeometry(0, 0, bodyFrame->width(), bodyFrame->height() - buttonBar->height());
  content->setLayout();
  // A new size brings the code here again; Qt::UniqueConnection keeps the slot from running twice
  // per signal.
  connect(content, SIGNAL(onWidgetFocusChanged(eDialogStatusDefine,eDialogLayoutDefine)), this,
          SLOT(changeDialogStatusEvent(eDialogStatusDefine,eDialogLayoutDefine)), Qt::UniqueConnection);
  connect(content, SIGNAL(onTextItemClicked(BaseLineEdit*,int,bool)), this,
          SLOT(onTextPressEvent(BaseLineEdit*,int,bool)), Qt::UniqueConnection);
  buttonBar->show();
  content->findFirstObject();
  focusArea = DIALOG_LAYOUT_CONTENT;
  changeThemeType();
}

void LoginDialogBase::changeThemeType() {
  themeFrame(this);
  buttonBar->initStatus();
}

void LoginDialogBase::onTextPressEvent(BaseLineEdit* edit, int maxLength, bool password) {
  onTextItemClickEvent(edit, maxLength, password);
}

void LoginDialogBase::recvIrPressEvent(KeyStatus key) {
  // An open keyboard takes every key, so the page and the buttons behind it do not react to the
  // same press.
  if (keyboard && keyboard->isVisible()) {
    keyboard->recvIrPressEvent(key);
    return;
  }
  recvFocusAreaKey(content, key);
}

void LoginDialogBase::changeDialogStatusEvent(eDialogStatusDefine status, eDialogLayoutDefine layout) {
  cycleFocusArea(content, status, layout);
}

// Blocks the caller until finish() ends the loop. The dialog is then hidden but still alive, so
// the typed entries can be read afterwards. loop points to an object on the stack and is cleared
// before that object goes.
int LoginDialogBase::exec() {
  // Qt takes modality into account when the window is shown, so this must be set before show().
  setAttribute(Qt::WA_ShowModal, true);
  show();
  raise();
  QEventLoop local;
  loop = &local;
  local.exec(QEventLoop::DialogExec);
  loop = nullptr;
  return result;
}

// quit() only asks the loop to end, so hide() still runs before exec() returns. When the dialog
// was shown without exec(), loop is null and it is just hidden.
void LoginDialogBase::finish() {
  if (loop) loop->quit();
  hide();
}

// Ends the dialog from outside by the same path as Cancel: the derived class stores the rejection
// and a waiting exec() returns.
void LoginDialogBase::closeDialog() {
  closing();
  onDialogCloseEvent(DIALOG_RESULT_REJECT);
}

// ---- Login ----------------------------------------------------------------

LoginDialog::LoginDialog(QWidget* parent)
    : LoginDialogBase(parent, new LoginContent(nullptr)), page(static_cast<LoginContent*>(content)) {}

void LoginDialog::initial() {
  initialFrame();
  page->initial();
}

void LoginDialog::setLanguage(INIUtility* ini) {
  buttonBar->setButtonText(ini->getStringValueByKey(QStringLiteral("Btn_Yes")),
                           ini->getStringValueByKey(QStringLiteral("Btn_Cancel")));
  page->setLanguage(ini);
}

void LoginDialog::onDialogCloseEvent(eDialogResultDefine r) {
  result = r;
  if (r == DIALOG_RESULT_ACCEPT) {
    // Exact, case-sensitive comparison of both fields. An account always has
    // a password: an empty one is an unreadable account and opens nothing.
    const bool passwordOk = !Machine.password.isEmpty() && page->getPassword() == Machine.password;
    const bool userOk = page->getUserName() == Machine.username;
    if (passwordOk && userOk) {
      finish();
      return;
    }
    // Both marks are set anew on each failed try. With the right name and a wrong password, the
    // password is marked and a mark left on the name goes away.
    page->setPasswordError(!passwordOk);
    page->setUserNameError(!userOk);
  } else if (r == DIALOG_RESULT_REJECT) {
    finish();
  }
}

// ---- First login ----------------------------------------------------------

FirstLoginDialog::FirstLoginDialog(QWidget* parent)
    : LoginDialogBase(parent, new FirstLoginContent(nullptr)), page(static_cast<FirstLoginContent*>(content)) {
  // Both rows feed one slot, because a message about differing passwords can be settled by editing
  // either of them.
  connect(page->mLineEditPassword, SIGNAL(textChange(QString)), this, SLOT(onPasswordRowsChange()));
  connect(page->mLineEditConfirm, SIGNAL(textChange(QString)), this, SLOT(onPasswordRowsChange()));
}

void FirstLoginDialog::onPasswordRowsChange() {
  const QString shown = buttonBar->messageLabel->text();
  if (shown.isEmpty()) return;
  // The bar holds only a text, so the kind of message is told by comparing it. The strength
  // message goes at level 1 even if the rows still differ; the other goes once they are equal.
  if ((shown == textLowPwd && page->getPwdStrongLevel() >= 1) ||
      (shown == textConfirmError && page->getPassword() == page->getConfirmPwd())) {
    buttonBar->setMessage(QString());
  }
}

void FirstLoginDialog::initial() {
  initialFrame();
  buttonBar->setMessage(QString());
  page->initial();
}

void FirstLoginDialog::setLanguage(INIUtility* ini) {
  buttonBar->setButtonText(ini->getStringValueByKey(QStringLiteral("Btn_Yes")),
                           ini->getStringValueByKey(QStringLiteral("Btn_Cancel")));
  page->setLanguage(ini);
  // Kept for later: onDialogCloseEvent() shows these texts and onPasswordRowsChange() recognises
  // them in the bar.
  textConfirmError = ini->getStringValueByKey(QStringLiteral("Msg_ConfirmPwdError"));
  textLowPwd = ini->getStringValueByKey(QStringLiteral("Msg_LowPwdStrong"));
}

void FirstLoginDialog::recvIrPressEvent(KeyStatus key) {
  // The bar's one button is "save": Cancel and Back focus it rather than
  // the hidden second button, which would close without an account.
  if (buttonBar->firstLoginMode && (key.key == KEY_CANCEL || key.key == KEY_BACK) &&
      !(keyboard && keyboard->isVisible())) {
    // Other records of these two keys are swallowed too, so the base class does not get a release
    // without its press.
    if (key.status != KEY_STATE_PRESSED) return;
    // The page gives up its selection before the button takes the focus, or both would look
    // selected.
    page->clearSelect();
    focusArea = DIALOG_LAYOUT_BUTTONS;
    buttonBar->updateStyleSheet(DIALOG_STATUS_FIRST_BUTTON);
    return;
  }
  LoginDialogBase::recvIrPressEvent(key);
}

void FirstLoginDialog::onDialogCloseEvent(eDialogResultDefine r) {
  result = r;
  if (r == DIALOG_RESULT_ACCEPT) {
    // The checks go from missing to weak to differing entries and stop at the first that fails. A
    // weak password that also differs from its confirmation gets only the strength message; an
    // empty field gets none. Accepting stores nothing here: the entries are read through
    // getUserName() and getPassword().
    if (page->getUserName().isEmpty() || page->getPassword().isEmpty() || page->getConfirmPwd().isEmpty()) {
      return;
    }
    if (page->getPwdStrongLevel() < 1) {
      buttonBar->setMessage(textLowPwd);
    } else if (page->getPassword() == page->getConfirmPwd()) {
      finish();
    } else {
      buttonBar->setMessage(textConfirmError);
    }
  } else if (r == DIALOG_RESULT_REJECT) {
    finish();
  }
}

// ---- Reboot question ------------------------------------------------------

void RebootDialog::initial() {
  buttonBar->changeImagePath();
  // With a mouse neither button has the focus when the question opens.
  if (buttonBar->yesNoMode) {
    buttonBar->setYesNoStatus(true);
  } else {
    buttonBar->initStatus();
  }
}

void RebootDialog::setLanguage(INIUtility* ini) {
  questionLabel->setText(ini->getStringValueByKey(QStringLiteral("Msg_WantToReboot")));
  buttonBar->setButtonText(ini->getStringValueByKey(QStringLiteral("Btn_Yes")),
                           ini->getStringValueByKey(QStringLiteral("Btn_No")));
}

// Puts the Yes / No bar back to its opening state as well, whichever button was selected before.
void RebootDialog::changeThemeType() {
  themeFrame(this);
  if (buttonBar->yesNoMode) buttonBar->setYesNoStatus(true);
}

