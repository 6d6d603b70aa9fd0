#pragma once
// The camera editor: a dialog around the scrolling editor page, opened by the
// camera setup dialog to add a camera by hand or to edit a listed one. A save
// without error emits onDialogClosing(0); the caller then reads the values
// back (accessors) and writes them into its nodes (storeEdit, newCamera).

#include <QScrollArea>
#include <QString>

#include "camera/CameraEditorContent.h"
#include "oxa/records/camera_records.h"
#include "widgets/BaseDialog.h"
#include "widgets/GuiTypes.h"

class INIUtility;

class CameraEditorDialog : public BaseDialog {
  Q_OBJECT
 public:
  explicit CameraEditorDialog(QWidget* parent);
  ~CameraEditorDialog() override;

  void setActionType(eUserAction action) { page->actionType = static_cast<uint32_t>(action); }
  eUserAction getActionType() const { return static_cast<eUserAction>(page->actionType); }
  void setCameraInfo(const _SEL_NODE_& node, const QString& mac, const QString& cameraText,
                     int camIdx, const QString& rtspCmd2);

  QString cameraName() const { return page->cameraName; }
  QString ip() const { return page->ip; }
  QString port() const { return page->port; }
  QString playTime() const { return page->playTime; }
  QString userName() const { return page->userName; }
  QString password() const { return page->password; }
  QString cameraIdx() const { return page->cameraIdx; }
  QString mac() const { return page->mac; }
  QString rtspCmd1() const { return page->rtspCmd1; }
  QString rtspCmd2() const { return page->rtspCmd2; }
  int camIdx() const { return page->camIdx; }
  uint32_t protocolType() const { return page->protocolType; }
  int32_t rtspMode() const { return page->rtspMode; }
  uint32_t streamMode() const { return page->streamMode; }

  // The keys of the camera loaded by setCameraInfo (address, MAC text, camera
  // index from 0). An edit is found by these: an RTSP command typed with
  // another host changes the address the editor hands back.
  QString originalIp() const { return page->originalIp; }
  QString originalMac() const { return page->originalMac; }
  int originalCamIdx() const { return page->originalCamIdx; }
  bool isEditedCamera(const _SEL_EXTRA_NODE_& node) const;
  // Writes a saved edit into a node: user name, password, port, protocol,
  // play time, transport, URL, stream mode, the extra record's URL, the
  // address (connect and list record), and the name when asked.
  void storeEdit(_SEL_EXTRA_NODE_* node, bool replaceName) const;
  // A node for a saved add, its list record filled from its connect record.
  _SEL_EXTRA_NODE_ newCamera() const;

  void initial() override;
  void updateGeometry(int x, int y, int w, int h) override;
  void setLanguage(INIUtility* language) override;
  void recvIrPressEvent(KeyStatus key) override;
  void changeThemeType() override;
  void displayLockScreen(bool shown);
  void passIrCommand(int area, eKeyIdentity key);

  bool errorFlag = false;
  CameraEditorContent* page;
  eTableWidgetType sourceTable = TABLE_SEARCH;
  QScrollArea* scrollArea;

 signals:
  void onErrorOccur(eErrorEvent value);
  void closeMsgBoxError();

 public slots:
  void onContextMenuPageChangeEvent(int index) override;
  void changeDialogStatusEvent(eDialogStatusDefine status, eDialogLayoutDefine layout) override;
  void onDialogCloseEvent(eDialogResultDefine result) override;
  void onDialogEnterEvent() override {}
  void onErrorOccurEvent(eErrorEvent value);
  void onContentPressEvent(int type, QString data, int currentIdx);
  void onScrollBarEvent(int value);
  void onLockScreenCloseEvent();
};
