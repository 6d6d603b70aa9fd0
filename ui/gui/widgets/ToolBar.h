#pragma once
// The strip at the bottom of the main window: four page buttons, the clock,
// and on the right the network, mouse and volume icons and up to five icons
// of the plugged storage devices and joysticks.

#include <QLabel>
#include <QList>
#include <QRect>
#include <functional>

#include "core/MachineProperties.h"
#include "widgets/BaseControls.h"
#include "widgets/ButtonController.h"

class ToolBar : public ButtonController {
  Q_OBJECT
 public:
  static constexpr int kDeviceIcons = 5;

  explicit ToolBar(QWidget* parent);

  void setLayout(int x, int y, int width, int height);
  void createClock();
  void updateClock(const QString& text);
  // 0 link up (restarts the DHCP client on eth0 with DHCP on), 1 link down.
  void updateNetworkIcon(int state);
  void updateMouseIcon(bool present);
  void updateVolumnIcon(int level);
  void updateStorageIcon(const QList<HOTPLUG_MSG>& list);
  void disableStorageIcon(int from);
  void setBtnUpdateEnable(bool on);
  void selectFirstPage();
  void selectPreviousPage();
  void selectNextPage();
  void setDisplay(bool on);

  void setLanguage(INIUtility* ini) override;
  void changeThemeType() override;

  // The wait between the DHCP client's start and the reload of the network
  // information (system_sleep); tests hand in their own.
  std::function<void(int ms)> settleWait;

  QLabel* clock = nullptr;
  QRect clockPlace;  // where createClock puts the label; it grows left from there
  BaseIcon* networkIcon = nullptr;
  BaseIcon* mouseIcon = nullptr;
  BaseIcon* volumeIcon = nullptr;
  QList<BaseIcon*> deviceIcons;

 signals:
  void onVolumnPressEvent();
  void onToolBarHiding();

 public slots:
  void onVolumnPressd();
  void onButtonFocusOutEvent() override;
};
