/*
 * Lays out and updates a bar of page buttons, a clock and status icons. setLayout does the
 * placing: it sizes the bar, applies the theme, creates the clock and icons on the first call and
 * moves them on later ones. The update methods then change single images or texts from values
 * handed in, and they skip widgets that do not exist yet. Machine supplies the theme and network
 * settings and receives the mouse state. Clicks on the volume icon and the hiding of the bar leave
 * as signals for the owner.
 */
#include "widgets/ToolBar.h"

#include <algorithm>

#include "INIUtility.h"
#include "core/system_helpers.h"
#include "widgets/LanguageText.h"
#include "widgets/StyleSheet.h"

namespace {

// The language keys of the four page buttons' tips, in button order.
const LanguageKey kButtonKeys[] = {languageKey("Btn_Reboot"), languageKey("Btn_SysSetting"),
                                  languageKey("Btn_CameraSearch"), languageKey("Btn_Update")};
}  // namespace

ToolBar::ToolBar(QWidget* parent) : ButtonController(parent, MENU_TYPE_BAR), settleWait(system_sleep) {
  // The firmware page is hidden while mount_enable is off.
  setStorageButton(3);
}

void ToolBar::setLayout(int x, int y, int width, int height) {
  // The size must be set first, because createClock reads it back through width() and height().
  setGeometry(x, y, width, height);
  changeThemeType();
  barX = x;
  barY = y;
  const int g = smallScreen() ? 4 : 10;
  for (int i = 0; i < buttons.size(); ++i) {
    if (smallScreen())
      buttons[i]->setGeometry(50 * i, 0, 50, 54);
    else
      buttons[i]->setGeometry(30 + 80 * i, 0, 50, 88);
  }
  createClock();

  const int s = smallScreen() ? 24 : 32;
  // Icons are placed from the right edge leftwards, and ix steps by s + g after each. With a width
  // of 1920 on a large screen, the network icon starts at 1878, the mouse icon at 1836 and the
  // volume icon at 1794.
  int ix = width - s - g;
  auto place = [&](BaseIcon*& icon, const char* image) {
    if (!icon) icon = new BaseIcon(this, ix, g, s);
    icon->setGeometry(ix, g, s, s);
    icon->setIconPath(QLatin1String(image));
    ix -= s + g;
  };
  place(networkIcon, "icon24_web.png");
  place(mouseIcon, "icon24_mouse_disable.png");
  // Read before place() creates the icon. A second connect on a later layout would make one click
  // emit the signal twice.
  const bool connectVolume = volumeIcon == nullptr;
  place(volumeIcon, "volume-high_24.png");
  volumeIcon->clickable = true;
  if (connectVolume) connect(volumeIcon, SIGNAL(onMousePressed()), this, SLOT(onVolumnPressd()));
  for (int i = 0; i < kDeviceIcons; ++i) {
    if (deviceIcons.size() <= i) deviceIcons.append(new BaseIcon(this, ix, g, s));
    deviceIcons[i]->setGeometry(ix, g, s, s);
    ix -= s + g;
  }
  // Device icons stay hidden after each layout until updateStorageIcon shows those in use.
  disableStorageIcon(0);
}

void ToolBar::createClock() {
  const int w = width();
  const int h = height();
  if (!clock) clock = new QLabel(this);
  clock->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  clock->setAttribute(Qt::WA_TranslucentBackground);
  set_label_font_style(clock, QStringLiteral("#FFFF7F"), getFontSytle(getSmallFontSize(Machine.resolution)));
  if (smallScreen())
    clockPlace = QRect(w - 275, h - 24, 260, 24);
  else
    clockPlace = QRect(w - 275, h - 32, 260, 32);
  clock->setGeometry(clockPlace);
}

void ToolBar::updateClock(const QString& text) {
  if (!clock) return;
  clock->setText(text);
  // A text wider than the place (a screen of more dots per inch) would lose
  // its year on the left: the label grows to the left, its right edge kept.
  clock->ensurePolished();
  const QMargins m = clock->contentsMargins();
  const int needed = clock->fontMetrics().horizontalAdvance(text) + m.left() + m.right() + 2;
  const int w = qMax(clockPlace.width(), needed);
  // QRect::right() is x + width - 1, hence the + 1. For a bar 1920 wide the place is 1645 to 1905;
  // a needed width of 300 gives x = 1605 and the same right edge.
  clock->setGeometry(clockPlace.right() + 1 - w, clockPlace.y(), w, clockPlace.height());
}

void ToolBar::updateNetworkIcon(int state) {
  if (!networkIcon) return;
  if (state == 0) {
    networkIcon->setIconPath(QStringLiteral("icon24_web.png"));
    if (Machine.net_interface == QLatin1String("eth0") && Machine.dhcp_enable) {
      // The newest running client is killed before another is started. The wait gives the new
      // client time to obtain a lease before Machine is reloaded, and it holds up the caller
      // meanwhile.
      run_program(QStringList{QStringLiteral("pkill"), QStringLiteral("-9"), QStringLiteral("-n"),
                              QStringLiteral("udhcpc")});
      run_process(QStringList{QStringLiteral("udhcpc")});
      if (settleWait) settleWait(500);
      get_network_information(&Machine);
    }
  } else if (state == 1) {
    networkIcon->setIconPath(QStringLiteral("icon24_web_disable.png"));
  }
}

void ToolBar::updateMouseIcon(bool present) {
  // Stored before the icon is checked, so the state is kept even when no layout has been made.
  Machine.mouse_present = present;
  if (mouseIcon)
    mouseIcon->setIconPath(present ? QStringLiteral("icon24_mouse.png")
                                   : QStringLiteral("icon24_mouse_disable.png"));
}

void ToolBar::updateVolumnIcon(int level) {
  static const char* const kImages[] = {"volume-muted_24.png", "volume-low-zero_24.png",
                                        "volume-low_24.png", "volume-medium_24.png",
                                        "volume-high_24.png"};
  // The level indexes the five images directly; anything outside 0 to 4 leaves the icon as it is.
  if (!volumeIcon || level < 0 || level > 4) return;
  volumeIcon->setIconPath(QLatin1String(kImages[level]));
}

void ToolBar::updateStorageIcon(const QList<HOTPLUG_MSG>& list) {
  // Entry i of the list uses icon i, and entries beyond the icons created are dropped.
  const int n = std::min<int>(list.size(), deviceIcons.size());
  for (int i = 0; i < n; ++i) {
    BaseIcon* icon = deviceIcons[i];
    switch (list[i].dev_type) {
      case 0:
        icon->setIconPath(Machine.mount_enable ? QStringLiteral("icon24_HD.png")
                                               : QStringLiteral("icon24_HD_disable.png"));
        break;
      case 1:
        icon->setIconPath(Machine.mount_enable ? QStringLiteral("icon24_SD.png")
                                               : QStringLiteral("icon24_SD_disable.png"));
        break;
      case 3:
      case 4:
        icon->setIconPath(QStringLiteral("icon24_joystick.png"));
        break;
      default:
        break;
    }
    icon->show();
  }
  disableStorageIcon(n);
}

void ToolBar::disableStorageIcon(int from) {
  // A negative start counts as 0, and a start at or past the end hides nothing.
  for (int i = std::max(from, 0); i < deviceIcons.size(); ++i) deviceIcons[i]->hide();
}

void ToolBar::setBtnUpdateEnable(bool on) {
  if (buttons.size() > 3) buttons[3]->setVisible(on);
}

void ToolBar::selectFirstPage() { setCurrentButton(0); }

void ToolBar::selectPreviousPage() { recvKeyPress(KEY_PAGEUP); }

void ToolBar::selectNextPage() { recvKeyPress(KEY_PAGEDOWN); }

void ToolBar::setDisplay(bool on) {
  if (on) {
    raise();
    show();
    return;
  }
  // Focus is given up and the owner told while the bar is still shown; hide() comes last.
  for (int i = 0; i < buttons.size(); ++i) releaseFocus(i);
  clearFocus();
  emit onToolBarHiding();
  hide();
}

void ToolBar::onVolumnPressd() { emit onVolumnPressEvent(); }

void ToolBar::onButtonFocusOutEvent() { emit onToolBarHiding(); }

void ToolBar::changeThemeType() {
  set_frame_border_image(this, QStringLiteral("%1%2%3").arg(Machine.image_path,
                                                            QLatin1String(kImageBackgroundFolder),
                                                            QStringLiteral("main_bg.png")));
  for (BaseButton* b : buttons) {
    b->sourcePath = getSourcePath(MENU_TYPE_BAR);
    b->updateButtonStyleSheet(CONTROL_NORMAL);
  }
}

void ToolBar::setLanguage(INIUtility* ini) {
  const int n = std::min<int>(buttons.size(), 4);
  for (int i = 0; i < n; ++i) buttons[i]->toolTipText = languageText(ini, kButtonKeys[i]);
}
