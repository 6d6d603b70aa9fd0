#pragma once
// Stand-ins for the settings and system dialogs that the main window opens,
// with the operations and signals the window uses. Each is a plain, empty
// page until the real dialog replaces it.

#include <QString>

#include "BaseDialog.h"

class StandinDialog : public BaseDialog {
  Q_OBJECT
 public:
  explicit StandinDialog(QWidget* parent) : BaseDialog(parent, false) { hide(); }
  void initial() override {}
  void updateGeometry(int x, int y, int w, int h) override { createLayout(x, y, w, h); }
  void setLanguage(INIUtility*) override {}
  void recvIrPressEvent(KeyStatus) override {}

 public slots:
  void onContextMenuPageChangeEvent(int) override {}
  void changeDialogStatusEvent(eDialogStatusDefine, eDialogLayoutDefine) override {}
  void onDialogCloseEvent(eDialogResultDefine result) override {
    hide();
    emit onDialogClosing(result);
  }
  void onDialogEnterEvent() override {}
};

// The reboot question is the toolkit's own.
class RebootDialog : public AskDialog {
  Q_OBJECT
 public:
  explicit RebootDialog(QWidget* parent) : AskDialog(parent) { hide(); }
};

class SysSettingDialog : public StandinDialog {
  Q_OBJECT
 public:
  explicit SysSettingDialog(QWidget* parent) : StandinDialog(parent) {}
  void setupBufferingTime() {}
  void updateClockTime() {}
  void updateExtStorage() {}
  bool themeChanged = false;
  bool networkChanged = false;
  bool aspectRatioChanged = false;
  bool loopTimeChanged = false;

 signals:
  void onRtcWrited();
  void onDefualtButtonClicked();
  void onNtpServerEnable(QString server);
};

class CameraSearchDialog : public StandinDialog {
  Q_OBJECT
 public:
  explicit CameraSearchDialog(QWidget* parent) : StandinDialog(parent) {}
};

class FwUpdateDialog : public StandinDialog {
  Q_OBJECT
 public:
  explicit FwUpdateDialog(QWidget* parent) : StandinDialog(parent) {}
  void updateExtStorage() {}
};

// Until the real dialog lands, exec() closes at once without saving (result
// 1): the account stays unset and the box stays in first login.
class LoginDialog : public StandinDialog {
  Q_OBJECT
 public:
  explicit LoginDialog(QWidget* parent) : StandinDialog(parent) {}
  int exec();
  void closeDialog() {}
};

class FirstLoginDialog : public LoginDialog {
  Q_OBJECT
 public:
  explicit FirstLoginDialog(QWidget* parent) : LoginDialog(parent) {}
  QString getUserName() const { return QString(); }
  QString getPassword() const { return QString(); }
};

class UpdateProgressDialog : public QWidget {
  Q_OBJECT
 public:
  explicit UpdateProgressDialog(QWidget* parent) : QWidget(parent) {
    resize(600, 200);
    hide();
  }
  void setLanguage(INIUtility*) {}
  void start() {}
  void stop() {}

 signals:
  void finish();
};
