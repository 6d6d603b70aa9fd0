#pragma once
// The one full-screen window of the gui: tool bar, sixteen live-view tiles,
// page dialogs, menus, cover, the four receivers and the one-second timer.
// Built in a fixed order; lives until the box reboots.

#include <QByteArray>
#include <QList>
#include <QMainWindow>
#include <QPoint>
#include <QRect>
#include <QStringList>

#include "core/LiveViewStart.h"
#include "core/WndCtrlFile.h"
#include "core/system_helpers.h"
#include "main/TileLayout.h"
#include "main/WindowClock.h"
#include "widgets/GuiTypes.h"

class BaseDialog;
class CameraReceiver;
class CameraSearchDialog;
class ContextMenu;
class ControlScreen;
class FirstLoginDialog;
class FwUpdateDialog;
class HotplugReceiver;
class INIUtility;
class InputNumberWidget;
class IrReceiver;
class LockScreenWidget;
class LoginDialog;
class MessageBox;
class MyProcress;
class QLabel;
class QLocalSocket;
class QTimer;
class RebootDialog;
class SysSettingDialog;
class ToolBar;
class UpdateProgressDialog;
class VolumnControl;
class WebReceiver;
struct _UI_HOTPLUG_DEV_STATUS_;

extern const char kUserSystemIni[];     // /opt/user/conf/System.ini
extern const char kFactorySystemIni[];  // /opt/box/config/System.ini

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  // Builders, called once by the constructor in this order.
  void initFolderStatus();
  void initMachineProperties();
  void importDeviceInfo();
  void createToolBar();
  void createControlScreen();
  void createDialog();
  void createIpcServer();
  void createTimer();
  void updateExtraINI();

  // Layouts.
  void changeScreenLayout(int type);
  void setFullScreen(int tile, bool full);
  void changeFocusScreen(int tile);
  // The focused tile becomes `tile`, its frame shown when the focus is.
  void moveFocusTo(int tile);
  void setFocusScreenVisible(bool visible);
  void initControlScreenInfo(int count, bool reset);
  void initialCameraList(bool first);
  void updateVideoRotate(int tile, int rotation);
  void updateVideoFlip(int tile, int flip);
  void setVideoFlip(int flip);
  void setCurrentChannel(int index);

  // Menus.
  void openContextMenu(int tile);
  void setSubpageMenuSize(const QString& text);
  // The login of a locked operation: true when allowed.
  bool lockedOperationAllowed(bool lock_flag);

  // Display status of one window (0xC0001 payload).
  void applyDisplayStatus(const QByteArray& payload);

  // Messages and procedures
  // Hides every page dialog.
  void closeAllPage();
  // Waits rebootDelayMs (events served), tells the IO daemon, then reboots.
  void onDeviceReboot();
  // Factory reset: the record's defaults, the user files removed, reboot.
  void setupLoadDefault();
  void updateExtDeviceStatus(const _UI_HOTPLUG_DEV_STATUS_& entry);
  void queryPanelStatus();
  void setAmpEnable(bool on);
  // The wait before a reboot (tests shorten it).
  int rebootDelayMs = 6000;
  // The check and flash of an image the PC utility uploaded.
  MyProcress* utilityUpdate = nullptr;

  INIUtility* languageFile = nullptr;
  ToolBar* toolBar = nullptr;
  QRect toolBarArea;
  QPoint lastCursorPos;
  QLabel* toolTip = nullptr;
  bool focusShown = false;
  int focusedTile = 0;
  QList<QList<IR_MOVE_STATUS>> moveTables;
  int dhcpTick = 0;
  int relockCount = 0;
  int idleCount = 0;
  int ntpCount = 0;
  QList<ControlScreen*> tiles;
  int pageStatus = 4;
  QList<BaseDialog*> pages;
  RebootDialog* rebootDialog = nullptr;
  SysSettingDialog* settingDialog = nullptr;
  CameraSearchDialog* cameraDialog = nullptr;
  FwUpdateDialog* updateDialog = nullptr;
  FirstLoginDialog* firstLoginDialog = nullptr;
  LoginDialog* loginDialog = nullptr;
  ContextMenu* tileMenu = nullptr;
  ContextMenu* subMenu = nullptr;
  HotplugReceiver* hotplugReceiver = nullptr;
  CameraReceiver* cameraReceiver = nullptr;
  WebReceiver* webReceiver = nullptr;
  IrReceiver* irReceiver = nullptr;
  LockScreenWidget* cover = nullptr;
  MessageBox* messageBox = nullptr;
  VolumnControl* volumeBox = nullptr;
  InputNumberWidget* numberInput = nullptr;
  UpdateProgressDialog* progressDialog = nullptr;
  QStringList menuTexts;
  QList<VIDEO_WINDOW_CONTROL> windowControls;
  int menuTile = 0;
  int subMenuKind = 0;
  LiveViewStart liveView;

 signals:
  // After each record a dispatcher has taken (tests wait on it).
  void recordHandled(uint code);

 public slots:
  // Also called by name by the settings dialog after a language change.
  void setLanguage();
  void onTimerCount();
  void onVolumnControlLoad();
  void onVolumnChange(int level);
  void onCurrentPageChangeEvent(int page);
  void onDialogCloseEvent(eDialogResultDefine result);
  void onContextMenuClick(int action);
  void onSubpageMenuClick(int index);
  void onLockScreenCloseEvent();
  void onControlScreenStatusChange(int tile);
  void onControlScreenPressEvent(int tile);
  void onFullScreenClickEvent(int tile);
  void onContrlScreenMouseMove(int tile, QPoint pos);
  void onToolBarFocusEvent(QString item, int x, int y, int width, int height);
  void onToolTipHide();
  void onFirmwareRebootEvent();
  void onInputNumberScuessEvent(int index);
  void onCameraEvent(QByteArray message, uint code, QLocalSocket* socket);
  void onHotplugEvent(QByteArray record);
  void onWebEvent(QByteArray header, uint code);
  void onIrEvent(QByteArray key);
  void onRtcWriteEvent();
  void onLoadDefaultEvent();
  void onRebootEvent();
  void onNtpServerStart(QString server);
  void onMouseWheelEvent();
  void onKeyboardPressEvent();
  void onFwUpdateFinish();
  void onUpdateComplete(int result);

  // Keys, timer and pages
 public:
  // The remote outside the page dialogs (page status 4 to 7), on the tool
  // bar, and on the live view, the volume box or the focused tile.
  void recvIrPressEvent(KeyStatus key);
  void onToolBarIrEvent(KeyStatus key);
  void onControlScreenIrEvent(KeyStatus key);
  // Moves to page status 4 (live view), 5 (tool bar), 6 (volume box) or 7
  // (tile focus).
  void changeMainwindowPageStatus(int status, bool on);
  void setVolumnControlVisible(bool visible);
  // Shows or hides the pointer; any input restarts the idle count.
  void initScreenSaverCount(bool visible);
  // One-step operations: the live network values read again (when
  // `refresh`); wnd_ctrl.ini read into windowControls; a tile placed (when
  // shown) and shown or hidden; the focused window's rotation sent (overlays
  // closed first); a tile's audio switched off.
  void getDhcpConnInformation(bool refresh);
  void updateVideoWindowSetting();
  void resizeControlScreen(ControlScreen* tile, bool visible, int x, int y, int w, int h, eControlScreenSize size);
  void setVideoRotate(int rotation);
  void setMute(int tile);
  // Ticks, local time and pointer of the one-second timer.
  WindowClock* clock = nullptr;

 public slots:
  // The login of a locked operation: true means refused (the caller does not
  // carry the operation out).
  bool loginAccount();
  void setPtzDisable(int tile);
  // A mouse press on a tile: the volume box closes, the tile is the focused one.
  void onControlScreenFocusRequest(int tile);

 protected:
  void paintEvent(QPaintEvent* e) override;
  // Any key, button, wheel or touch of the user restarts the idle count.
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  // Messages and procedures
  void onUtilityRequest(const QByteArray& message, uint code, QLocalSocket* socket);
  void answerUtility(QLocalSocket* socket, const QByteArray& message, const QByteArray& payload);
  void startUtilityFirmware();
  void onMessageBoxCloseEvent(int result);

  void openChangeCameraMenu();
  void openRotationMenu();
  void openFlipMenu();
  void showSubMenu(int kind, const QStringList& texts, int checked);
  QList<INIUtility*> languageFiles_;
};
