/*
 * Shows the box account and the operation lock as rows of a settings page and moves their values
 * between the widgets and the global Machine record. The constructor creates the rows, setLanguage
 * fills in the texts, and setLayout places everything with default values. LoadData then replaces
 * those defaults with the record's, so it has to run after setLayout. One check box opens or
 * closes the group of lock rows through a slot, and updateData copies the widgets back into
 * Machine.
 */
#include "settings/AccountContent.h"

#include "INIUtility.h"
#include "core/MachineProperties.h"
#include "core/gui_settings.h"
#include "settings/SettingsPage.h"
#include "widgets/LanguageText.h"
#include "widgets/StyleSheet.h"

using settings_page::smallScreen;

namespace {
// Lower limit LoadData applies to a stored idle time. The same 30 appears in the tooltip and in
// the input range of the row, so the three have to change together.
constexpr int kMinimumWaitTime = 30;
}

// Rows of the lock group are children of grpLoginScreen, so their coordinates are relative to the
// group. Members are initialised in declaration order, so the header must keep grpLoginScreen
// ahead of the rows that take it as parent.
AccountContent::AccountContent(QWidget* parent)
    : BaseWidget(parent, true),
      mLineEditUserName(new LineEditCollection(this)),
      mLineEditPassword(new LineEditCollection(this)),
      grpLoginScreen(settings_page::createGroup(this, "grpLoginScreen", QStringLiteral("Login Screen"))),
      mCheckBoxLoginScreen(new CheckBoxCollection(grpLoginScreen)),
      mLineEditWaitTime(new LineEditCollection(grpLoginScreen)),
      mCheckBoxLoopPlay(new CheckBoxCollection(grpLoginScreen)),
      mCheckBoxPtzControl(new CheckBoxCollection(grpLoginScreen)),
      mCheckBoxAudio(new CheckBoxCollection(grpLoginScreen)),
      mCheckBoxFullScreen(new CheckBoxCollection(grpLoginScreen)),
      mCheckBoxScreenShot(new CheckBoxCollection(grpLoginScreen)),
      mCheckBoxVideoRotate(new CheckBoxCollection(grpLoginScreen)),
      mCheckBoxVideoFlip(new CheckBoxCollection(grpLoginScreen)),
      mLblPwdError(new QLabel(QStringLiteral("X"), this)),
      m_passwordRule(new QLabel(this)) {
  set_label_font_style(mLblPwdError, QStringLiteral("#FF0000"),
                       getFontSytle(getNormalFontSize(Machine.resolution)));
  mLblPwdError->setAlignment(Qt::AlignCenter);
  mLblPwdError->hide();
  m_passwordRule->setWordWrap(true);
  m_passwordRule->setLineWidth(2);
  set_label_font_style(m_passwordRule, QStringLiteral("#999900"),
                       getFontSytle(getSmallFontSize(Machine.resolution)));
  m_passwordRule->setText(QStringLiteral(
      "Password must include at least 8 characters, and 3 type of upper character, lower "
      "character, number or special character."));
  // String-based connections are matched at run time: renaming a slot or changing its argument
  // still compiles, but the connection then fails with only a warning.
  connect(mCheckBoxLoginScreen, SIGNAL(onCurrentIndexChanged(bool)), this,
          SLOT(onLoginStatusChangeEvent(bool)));
  connect(mLineEditPassword, SIGNAL(textChange(QString)), this, SLOT(onPasswordChange(QString)));
}

// The rows that the login check box opens and closes. Their order here is also their order on the
// page, because setLayout derives position and number from the list index. The video flip row is
// left out and placed separately.
QList<BaseFrame*> AccountContent::lockRows() const {
  return {mLineEditWaitTime,  mCheckBoxLoopPlay,   mCheckBoxPtzControl, mCheckBoxAudio,
          mCheckBoxFullScreen, mCheckBoxScreenShot, mCheckBoxVideoRotate};
}

void AccountContent::setLanguage(INIUtility* ini) {
  setTitleText(languageText(ini, languageKey("Account")));
  mLineEditUserName->label->setText(languageText(ini, languageKey("Account_UserName")));
  mLineEditPassword->label->setText(languageText(ini, languageKey("Account_Password")));
  mCheckBoxLoginScreen->label->setText(languageText(ini, languageKey("lbl_Enable")));
  mLineEditWaitTime->label->setText(languageText(ini, languageKey("Account_IdleTime")));
  mLineEditWaitTime->toolTipText = QStringLiteral("30 ~ 300 sec");
  // One entry per lock check box, pairing its label with its tip. A new lock option needs an entry
  // here as well as in lockRows, LoadData and updateData.
  const struct {
    CheckBoxCollection* row;
    LanguageKey label;
    LanguageKey tip;
  } flags[] = {
      {mCheckBoxLoopPlay, languageKey("Accountl_SwitchCamera"), languageKey("Account_LockSwitchCamera")},
      {mCheckBoxPtzControl, languageKey("Account_Ptz"), languageKey("Account_LockPtz")},
      {mCheckBoxAudio, languageKey("Account_Audio"), languageKey("Account_LockAudio")},
      {mCheckBoxFullScreen, languageKey("Account_Screen"), languageKey("Account_LockScreen")},
      {mCheckBoxScreenShot, languageKey("Account_Screenshot"), languageKey("Account_LockScreenshot")},
      {mCheckBoxVideoRotate, languageKey("Display_VideoRotate"), languageKey("Account_LockVideoRotate")}};
  for (const auto& f : flags) {
    f.row->label->setText(languageText(ini, f.label));
    f.row->toolTipText = languageText(ini, f.tip);
  }
  m_passwordRule->setText(languageText(ini, languageKey("Msg_PasswordRule")));
  grpLoginScreen->setTitle(languageText(ini, languageKey("Account_LockOperation")));
}

void AccountContent::setLayout() {
  updateLayoutInformation();
  const bool small = smallScreen();
  const QPoint at = getLocationPoint();
  int y = at.y() + topMargin;
  mLineEditUserName->setLayout(leftMargin, y, rowWidth, rowHeight, CONTEXT_SHOWN, ALIGNMENT_SIDE_BY_SIDE, 0);
  y += rowPitch;
  mLineEditPassword->setLayout(leftMargin, y, rowWidth, rowHeight, CONTEXT_SHOWN, ALIGNMENT_SIDE_BY_SIDE, 1);
  mLblPwdError->setGeometry(leftMargin + rowWidth + 5, y, rowHeight, rowHeight);
  // The rule text sits under the right part of the password row. With rowWidth 1000 it starts 440
  // px from the margin and is 550 wide, ending 10 px before the row does.
  m_passwordRule->setGeometry(leftMargin + 2 * rowWidth / 5 + 40, y + rowHeight, 3 * rowWidth / 5 - 50,
                              rowHeight);
  // QRect::bottom() is the last pixel inside the rectangle, so adding 1 gives the first free line
  // below the rule text.
  grpLoginScreen->setGeometry(leftMargin, m_passwordRule->geometry().bottom() + 1, rowWidth,
                              small ? 432 : 630);
  const int gx = small ? 30 : 60;
  const int gy = small ? 40 : 60;
  // Twice gx is taken off the width, which leaves equal margins on both sides of the rows.
  const int gw = grpLoginScreen->width() - (small ? 60 : 120);
  mCheckBoxLoginScreen->setLayout(gx, gy, gw, rowHeight, CONTEXT_SHOWN, ALIGNMENT_SIDE_BY_SIDE, 2);
  const QList<BaseFrame*> lock = lockRows();
  for (int i = 0; i < lock.size(); ++i) {
    lock[i]->setLayout(gx, gy + (i + 1) * rowPitch, gw, rowHeight, CONTEXT_SHOWN_ALSO,
                       ALIGNMENT_SIDE_BY_SIDE, 3 + i);
    // Lock rows start closed; onLoginStatusChangeEvent opens them once the check box is on.
    lock[i]->setAllowInput(false);
    lock[i]->selectable = false;
  }
  mCheckBoxVideoFlip->setLayout(gx, gy + 8 * rowPitch, gw, rowHeight, CONTEXT_SHOWN_ALSO,
                                ALIGNMENT_SIDE_BY_SIDE, 10);
  mCheckBoxVideoFlip->hide();
  mCheckBoxVideoFlip->selectable = false;
  resize(width(), grpLoginScreen->geometry().bottom() + 1 + 11);

  const QString user = QString::fromUtf8(GuiDefaultAccountName());
  const QString password = QString::fromUtf8(GuiDefaultAccountPassword());
  mLineEditUserName->setInputFormat(LINE_EDIT_TEXT, user, 31);
  mLineEditUserName->updateItem(user);
  mLineEditPassword->setInputFormat(LINE_EDIT_PASSWORD, password, 31);
  mLineEditPassword->setPwdStrong();
  mLineEditPassword->updateItem(password);
  mLineEditWaitTime->setInputFormat(LINE_EDIT_NUMBER, 30, 300, 3);
  mLineEditWaitTime->updateItem(QStringLiteral("30"));
  mCheckBoxLoginScreen->setAllowInput(true);
  createEventFilter();
  updateObjectList();
}

void AccountContent::LoadData() {
  mLineEditUserName->updateItem(Machine.username);
  mLineEditPassword->updateItem(Machine.password);
  mCheckBoxLoginScreen->updateStatus(Machine.lock_enable);  // runs the change handler
  // Raises a short stored time for display: 10 is shown as 30, while 45 stays 45. The record
  // itself changes only when updateData runs.
  mLineEditWaitTime->updateItem(QString::number(
      Machine.lock_wait_time >= kMinimumWaitTime ? Machine.lock_wait_time : kMinimumWaitTime));
  mCheckBoxLoopPlay->updateStatus(Machine.lock_loop_play);
  mCheckBoxPtzControl->updateStatus(Machine.lock_ptz);
  mCheckBoxAudio->updateStatus(Machine.lock_audio);
  mCheckBoxFullScreen->updateStatus(Machine.lock_full_screen);
  mCheckBoxScreenShot->updateStatus(Machine.lock_screenshot);
  mCheckBoxVideoRotate->updateStatus(Machine.lock_image_rotate);
  // Evaluated after the password row has been filled, because the level is read from that row.
  mLblPwdError->setVisible(getPwdStrongLevel() < 1);
}

void AccountContent::updateData() {
  Machine.username = mLineEditUserName->item();
  Machine.password = mLineEditPassword->item();
  Machine.lock_enable = mCheckBoxLoginScreen->checkStatus;
  Machine.lock_wait_time = settings_page::textToInt(mLineEditWaitTime->item(), Machine.lock_wait_time);
  Machine.lock_audio = mCheckBoxAudio->checkStatus;
  Machine.lock_loop_play = mCheckBoxLoopPlay->checkStatus;
  Machine.lock_ptz = mCheckBoxPtzControl->checkStatus;
  Machine.lock_full_screen = mCheckBoxFullScreen->checkStatus;
  Machine.lock_screenshot = mCheckBoxScreenShot->checkStatus;
  Machine.lock_image_rotate = mCheckBoxVideoRotate->checkStatus;
}

// Input and selection are switched together so that a closed row can be neither edited nor
// reached. Closing keeps the check marks, and updateData still saves them.
void AccountContent::onLoginStatusChangeEvent(bool isEnable) {
  for (BaseFrame* row : lockRows()) {
    row->setAllowInput(isEnable);
    row->selectable = isEnable;
  }
  updateObjectList();
}

// The text argument is ignored and the level is read from the row, so the row must have updated
// pwdLevel before it emits textChange.
void AccountContent::onPasswordChange(QString) { mLblPwdError->setVisible(getPwdStrongLevel() < 1); }
