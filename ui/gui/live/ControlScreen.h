#pragma once
// The live-view tile of one window: shows the window's display status and
// turns mouse, wheel, remote and menu actions on it into commands to the
// event service, with the window number as value.

#include <QPoint>

#include "ipc_message/DisplayStatusTag.h"
#include "live/BaseScreen.h"
#include "live/PtzMoveSender.h"

class INIUtility;

enum eDewarpMountType : int32_t { DEWARP_MOUNT_CEILING = 1, DEWARP_MOUNT_WALL = 2, DEWARP_MOUNT_GROUND = 3 };
enum eDewarpLensMode : int32_t {
  DEWARP_VIEW_RENDER = 0,
  DEWARP_VIEW_QUAD = 1,
  DEWARP_VIEW_360 = 2,
  DEWARP_VIEW_180 = 3,
  DEWARP_VIEW_PTZ = 4,
};

class ControlScreen : public BaseScreen {
  Q_OBJECT
 public:
  static constexpr int kMaxPipZoom = 4;

  ControlScreen(QWidget* parent, int window);

  void initial(bool reset);
  void updateCameraStatus(const _DisplayStatusTag& record);
  void updateLoopPlayStatus(bool on);
  void updateAudioStatus(bool on);
  void setLoopPlayEnable(bool on);
  void turnOnAudio(bool on);
  void setPtzEnable(bool on);
  void setVisualPtzEnable(bool on);
  void setDewarpEnable(bool on);
  void onScreenShotEvent();
  void setScreenSheetIcon(bool ok);
  void onFullScreenEvent();
  void changeContent(int position);
  void recvIrPressEvent(KeyStatus key);
  void resetPipControl();
  void setLanguage(INIUtility* ini);

  bool isLoopEnable() const { return loopIcon->isUse(); }
  bool isAudioEnable() const { return audioIcon->isUse(); }
  bool isPtzEnable() const { return ptzIcon->isUse(); }
  bool isDewarpEnable() const { return dewarpIcon->isUse(); }
  bool isPtzSupport() const { return ptzIcon->isSupport(); }
  bool isDewarpSupport() const { return dewarpIcon->isSupport(); }
  bool isVisualPtzEnable() const { return !ptzBar->isHidden(); }
  bool isHasVideo() const { return connectionStatus == 0xC00E; }
  bool checkStorageDevice() const;

  void setCeilingMount();
  void setWallMount();
  void setGroundMount();
  void setFilterView();
  void setQuadViewMode();
  void set360ViewMode();
  void set180ViewMode();
  void setPtzViewMode();
  void resetDewarp();
  bool checkDewarpMountType(eDewarpMountType type) const { return mountType == type; }
  bool checkDewarpViewMode(eDewarpLensMode mode) const { return viewMode == mode; }

  int getPtzSpeed(int x1, int y1, int x2, int y2) const;
  int getPtzDirection(int x1, int y1, int x2, int y2) const;

  _DisplayStatusTag lastStatus{};
  int loopPosition = 0;
  int cameraCount = 0;
  int connectionStatus = 0xC000;
  bool hasStatus = false;
  bool fullScreen = false;
  QPoint pressPos;
  QPoint dragStart;
  QPoint dragEnd;
  bool dragging = false;
  int pipZoom = 0;
  eDewarpMountType mountType = DEWARP_MOUNT_CEILING;
  eDewarpLensMode viewMode = DEWARP_VIEW_QUAD;
  PtzMoveSender* const ptzMoves;

 signals:
  void channelChange(int id);
  void mousePressed(int id);
  void fullScreenClicked(int id);
  void sendMousePos(int id, QPoint pos);
  // To the main window: switch PTZ off on another window (before this one
  // takes it); hide the volume box and focus this tile; open the tile's
  // context menu; the login of the tile menu.
  void ptzDisableRequest(int id);
  void focusRequest(int id);
  void contextMenuRequest(int id);
  void loginRequest();

 public slots:
  void onActCommandTriggerEvent(int cmd);
  void onActChannelTriggerEvent(int channel);
  void onTimeOutEvent() override;
  void onPtzControlBarChangeEvent(int idx) override;

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  // A shown PTZ bar moves with the tile (full screen, a new layout).
  void onGeometryChanged() override;

 private:
  void command(unsigned code);
  void leftRelease(const QPoint& globalPos);
  void setMount(eDewarpMountType type, unsigned code);
  void setView(eDewarpLensMode mode, unsigned code);
  bool cursorInside(const QPoint& globalPos) const;
};
