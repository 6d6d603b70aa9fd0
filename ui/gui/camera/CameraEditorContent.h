#pragma once
// The page of the camera editor: twelve rows (name, address, port, play time,
// login, stream mode, camera index, MAC, protocol, two RTSP commands) that
// keep protocol, stream mode and RTSP commands consistent while the user
// types, check the input on a save and keep the values the camera setup
// dialog reads back.

#include <QFrame>
#include <QLabel>
#include <QString>
#include <cstdint>
#include <string>

#include "oxa/records/camera_records.h"
#include "widgets/BaseFrame.h"
#include "widgets/BaseWidget.h"
#include "widgets/GuiTypes.h"

class INIUtility;

// The rows of the page, built in code.
class Ui_CameraEditorContent {
 public:
  void setupUi(QWidget* form);

  LineEditCollection* mEditCameraName;
  LineEditCollection* mEditIpAddress;
  LineEditCollection* mEditPort;
  LineEditCollection* mEditLoopTime;
  LineEditCollection* mEditUserName;
  LineEditCollection* mEditPassword;
  ComboBoxCollection* mCBoxStreamMode;
  LineEditCollection* mEditCameraIdx;
  LineEditCollection* mEditMac;
  ComboBoxCollection* mCBoxProtocol;
  LineEditCollection* mEditCommand_1;
  LineEditCollection* mEditCommand_2;
  QFrame* mSplitUp;
  QFrame* mSplitDown;
  QLabel* mLoginInfo;
  QLabel* mLblPwdError;
};

// The account a form starts from: Camera.Username and Camera.Password of the
// factory System.ini, or the build settings of the same values when the
// factory file has none.
QString cameraFormUser();
QString cameraFormPassword();
// The same from a factory file of the System.ini form.
QString cameraFormCredential(const std::string& factoryFile, const char* key, const char* fallback);

class CameraEditorContent : public BaseWidget {
  Q_OBJECT
 public:
  static const char kKorvane[];
  static const char kOnvif[];
  static const char kRtspUdp[];
  static const char kRtspTcp[];
  static const char kRtspHttp[];

  explicit CameraEditorContent(QWidget* parent);
  ~CameraEditorContent() override;

  void setLanguage(INIUtility* language) override;
  void setLayout() override;
  void LoadData() override {}
  void updateData() override {}

  void initialItem();
  void setCameraInfo(const _SEL_NODE_& node, const QString& mac, const QString& cameraText,
                     int camIdx, const QString& rtspCmd2);
  void updatCameraData();

  void setKorProtocol();
  void setOnvifProtocol();
  void setRtspProtocol(int index);
  void setRtspCmd(const QString& text);
  void setComboBoxIndex(int index);
  static bool isRtspCmd(const QString& protocol);
  static bool isDualStream(int index) { return index == 2; }

  void combine_rtsp_cmd(LineEditCollection* row);
  void combineRTSPCommand(LineEditCollection* row);
  bool checkRtspCmdLength(LineEditCollection* row, const QString& text);
  static bool checkRtspCmdPreFix(const QString& text);
  bool checkRtspCmdIpFormat(LineEditCollection* row, const QString& host);
  bool checkRtspCmdPortFormat(LineEditCollection* row, const QString& port);

  uint32_t actionType = USER_ACTION_ADD;
  Ui_CameraEditorContent* ui;
  bool guard = false;
  int clickedRow = -1;

  // Values handed to the camera setup dialog.
  QString cameraName;
  QString ip;
  QString port;
  QString playTime;
  QString userName;
  QString password;
  int camIdx = 1;
  QString cameraIdx;
  QString mac;
  uint32_t protocolType = 0;
  int32_t rtspMode = 0;
  QString rtspCmd1;
  QString lastProtocol;
  uint32_t streamMode = 0;
  QString rtspCmd2;

  // The keys of the camera loaded for an edit; the camera setup dialog finds
  // the camera by these, whatever the rows say after the edit.
  QString originalIp;
  QString originalMac;
  int originalCamIdx = -1;
  // Codes of a loaded record that the protocol row cannot show: a transport
  // outside 1..3 (shown as TCP) and an RTSP-like protocol other than 1 (shown
  // as RTSP). Both are kept on a save until the user picks another item.
  bool transportKept = false;
  int32_t keptTransport = 0;
  bool protocolKept = false;
  uint32_t keptProtocol = 0;
  QString loadedItem;

 signals:
  void onErrorOccur(eErrorEvent value);
  void onScrollBarPosChange(int value);

 public slots:
  void onProtocolChangeEvent(QString protocol);
  void onProtocolClicked(int kind, QString items, int order, int index);
  void onStreamModeChangeEvent(QString mode);
  void onStreamModeClicked(int kind, QString items, int order, int index);
  void onIpChangeEvent(QString text);
  void onPortChangeEvent(QString text);
  void onCmd1TextChange(QString text);
  void onCmd2TextChange(QString text);
  void onPasswordChange(QString) {}
  void onScrollBarChange(int order);

 private:
  int streamIndex() const { return ui->mCBoxStreamMode->currentIndex; }
  bool showsRtsp() const { return isRtspCmd(ui->mCBoxProtocol->item()); }
  // Steps shared by both command rows: checks, prefix, address and port
  // taken over. False when a check failed (the row is rewritten then).
  bool takeTypedCommand(LineEditCollection* row, QString text);
  void rewriteFailedCommand(LineEditCollection* row);
  void setRowUse(BaseFrame* row, bool input, bool focusable);
};
