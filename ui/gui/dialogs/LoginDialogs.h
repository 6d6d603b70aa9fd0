#pragma once
// The login of the operation lock, the first login that creates the box
// account, and the reboot question of the main menu.

#include <QEventLoop>
#include <QLabel>
#include <QPointer>

#include "widgets/BaseDialog.h"
#include "widgets/BaseFrame.h"
#include "widgets/BaseWidget.h"

class LoginContent : public BaseWidget {
  Q_OBJECT
 public:
  explicit LoginContent(QWidget* parent);

  void setLanguage(INIUtility* ini) override;
  void setLayout() override;
  void LoadData() override {}
  void updateData() override {}

  void initial();
  void setUserNameError(bool shown) { mLblUserNameError->setVisible(shown); }
  void setPasswordError(bool shown) { mLblPasswordError->setVisible(shown); }
  QString getUserName() const { return mLineEditUserName->item(); }
  QString getPassword() const { return mLineEditPassword->item(); }

  LineEditCollection* mLineEditUserName;
  LineEditCollection* mLineEditPassword;
  QLabel* mLblUserNameError;
  QLabel* mLblPasswordError;
};

class FirstLoginContent : public BaseWidget {
  Q_OBJECT
 public:
  explicit FirstLoginContent(QWidget* parent);

  void setLanguage(INIUtility* ini) override;
  void setLayout() override;
  void LoadData() override {}
  void updateData() override {}

  void initial();
  QString getUserName() const { return mLineEditUserName->item(); }
  QString getPassword() const { return mLineEditPassword->item(); }
  QString getConfirmPwd() const { return mLineEditConfirm->item(); }
  int getPwdStrongLevel() const { return mLineEditPassword->pwdLevel; }
  void placePasswordRule();

  LineEditCollection* mLineEditUserName;
  LineEditCollection* mLineEditPassword;
  LineEditCollection* mLineEditConfirm;
  QLabel* mLblUserNameError;
  QLabel* mLblPasswordError;
  QLabel* mLblConfirmError;
  QLabel* mLblPasswordRule;

 public slots:
  void onUserNameChange(QString text);
  void onPasswordChange(QString text);
  void onConfirmPwdChange(QString text);
};

// The part both login dialogs share: page, keys, keyboard and the local
// event loop of exec().
class LoginDialogBase : public BaseDialog {
  Q_OBJECT
 public:
  LoginDialogBase(QWidget* parent, BaseWidget* content);

  void updateGeometry(int x, int y, int w, int h) override;
  void recvIrPressEvent(KeyStatus key) override;
  void changeThemeType() override;

  // Shows the dialog and runs a local event loop until it ends; the result
  // of the close (0 accepted, 1 cancelled or closed from outside).
  int exec();
  void closeDialog();

  eDialogResultDefine result = DIALOG_RESULT_REJECT;

 public slots:
  void onContextMenuPageChangeEvent(int) override {}
  void changeDialogStatusEvent(eDialogStatusDefine status, eDialogLayoutDefine layout) override;
  void onDialogEnterEvent() override {}
  void onTextPressEvent(BaseLineEdit* edit, int maxLength, bool password);

 protected:
  void finish();
  void initialFrame();

  BaseWidget* const content;
  QPointer<QEventLoop> loop;
};

class LoginDialog : public LoginDialogBase {
  Q_OBJECT
 public:
  explicit LoginDialog(QWidget* parent);

  void initial() override;
  void setLanguage(INIUtility* ini) override;

  LoginContent* page;

 public slots:
  void onDialogCloseEvent(eDialogResultDefine result) override;
};

class FirstLoginDialog : public LoginDialogBase {
  Q_OBJECT
 public:
  explicit FirstLoginDialog(QWidget* parent);

  void initial() override;
  void setLanguage(INIUtility* ini) override;
  void recvIrPressEvent(KeyStatus key) override;
  QString getUserName() const { return page->getUserName(); }
  QString getPassword() const { return page->getPassword(); }

  FirstLoginContent* page;
  QString textConfirmError;
  QString textLowPwd;

 public slots:
  void onDialogCloseEvent(eDialogResultDefine result) override;
  // A password message goes once the typed rows no longer earn it.
  void onPasswordRowsChange();
};

// The reboot question of the main window: "Msg_WantToReboot", Yes / No.
class RebootDialog : public RebootQuestionDialog {
  Q_OBJECT
 public:
  explicit RebootDialog(QWidget* parent) : RebootQuestionDialog(parent) {}

  void initial() override;
  void setLanguage(INIUtility* ini) override;
  void changeThemeType() override;
};
