#pragma once
// The system-setting dialog: a page menu of six settings pages, Save and
// Cancel, the time box, the configuration export and import dialogs and the
// reboot question. Save copies every page into Machine, writes System.ini
// and brings the network, the clock, the window-control file and the
// hardware clock up to date.

#include <QList>
#include <QScrollArea>
#include <QString>

#include "widgets/BaseDialog.h"
#include "widgets/ButtonController.h"
#include "widgets/GuiTypes.h"

class AccountContent;
class CameraContent;
class DateContent;
class DisplayContent;
class ExportConfDialog;
class ImportConfDialog;
class MsgBoxTimeControl;
class NetworkContent;
class SystemContent;

class SysSettingDialog : public BaseDialog {
  Q_OBJECT
 public:
  explicit SysSettingDialog(QWidget* parent);

  void initial() override;
  void updateGeometry(int x, int y, int w, int h) override;
  void setLanguage(INIUtility* ini) override;
  void closing() override;
  void recvIrPressEvent(KeyStatus key) override;
  void changeThemeType() override;

  void updateClockTime();
  void updateExtStorage();
  void setupBufferingTime();
  void restoreDefaultSetting() { emit onDefualtButtonClicked(); }
  void write_RTC() { emit onRtcWrited(); }

  ButtonMenu* pageMenu;
  SystemContent* systemPage;
  NetworkContent* networkPage;
  DateContent* datePage;
  AccountContent* accountPage;
  DisplayContent* displayPage;
  CameraContent* cameraPage;
  QScrollArea* accountArea;
  QScrollArea* displayArea;
  MsgBoxTimeControl* timeControl;
  ExportConfDialog* exportDialog;
  ImportConfDialog* importDialog;
  AskDialog* askDialog;

  bool busy = false;
  bool importPending = false;
  bool errorShown = false;
  bool errorKeyPressed = false;  // a press came after the error was raised
  // Change flags of the last save, read by the main window after a close
  // with result 0.
  bool isNetworkChanged = false;
  bool isWndCtrlChanged = false;
  bool isThemeChanged = false;
  bool isLooptimeChanged = false;

 signals:
  void onRtcWrited();
  void onDefualtButtonClicked();
  void onNtpServerEnable(QString server);

 public slots:
  void onContextMenuPageChangeEvent(int index) override;
  void changeDialogStatusEvent(eDialogStatusDefine status, eDialogLayoutDefine layout) override;
  void onDialogCloseEvent(eDialogResultDefine result) override;
  void onDialogEnterEvent() override;
  void onMessageBoxCloseEvent(int result) override;

  void onCurrentPageChangeEvent(int index);
  void onTimeControlCloseEvent(int result);
  void onExportConfClosing(eDialogResultDefine result);
  void onImportConfClosing(eDialogResultDefine result);
  void onButtonPressEvent(int id);
  void onMousePressEvent(int kind, QString text, int current);
  void onLockScreenCloseEvent();
  void onResumnEvent();
  void onCancelEvent(eDialogResultDefine result);
  void onTimeItemClickEvent(eLineEditType type);
  void onErrorMessage(QString text);

 private:
  BaseWidget* currentPage() const;
  void showPage(int index);
  void resumn();
  void runImport();
  void showQuestion();

  QString textSaving, textNotTurnOff, textLoadDefault, textDateSetting, textTimeSetting,
      textLowPwd, textSelectExport, textExportError, textExportFinish, textSelectImport,
      textWaitImport, textImportError, textImportFinish, textImportVerErr, textExtendScreenError;
};
