#pragma once
// Account page of the settings dialog: the box account with its password
// meter, and the operation lock (idle time and the locked operations).

#include <QGroupBox>
#include <QLabel>

#include "widgets/BaseFrame.h"
#include "widgets/BaseWidget.h"

class AccountContent : public BaseWidget {
  Q_OBJECT
 public:
  explicit AccountContent(QWidget* parent);

  void setLanguage(INIUtility* ini) override;
  void setLayout() override;
  void LoadData() override;
  void updateData() override;

  int getPwdStrongLevel() const { return mLineEditPassword->pwdLevel; }

  LineEditCollection* mLineEditUserName;
  LineEditCollection* mLineEditPassword;
  QGroupBox* grpLoginScreen;
  CheckBoxCollection* mCheckBoxLoginScreen;
  LineEditCollection* mLineEditWaitTime;
  CheckBoxCollection* mCheckBoxLoopPlay;
  CheckBoxCollection* mCheckBoxPtzControl;
  CheckBoxCollection* mCheckBoxAudio;
  CheckBoxCollection* mCheckBoxFullScreen;
  CheckBoxCollection* mCheckBoxScreenShot;
  CheckBoxCollection* mCheckBoxVideoRotate;
  CheckBoxCollection* mCheckBoxVideoFlip;  // hidden; never loaded or saved
  QLabel* mLblPwdError;
  QLabel* m_passwordRule;

 public slots:
  void onLoginStatusChangeEvent(bool isEnable);
  void onPasswordChange(QString message);

 private:
  QList<BaseFrame*> lockRows() const;
};
