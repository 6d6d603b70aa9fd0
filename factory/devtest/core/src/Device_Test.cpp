/*
 * Runs the main test window: icon buttons around a central area of status panels, fed by hotplug
 * records and by a repeating audio and countdown cycle. The constructor lays out the window, opens
 * the hotplug server, starts the side programs and sets up the timer or signal that drives the
 * cycle. A storage or network record updates ctx_.Device, rebuilds the panel concerned and
 * recolours its icon from ctx_.Pass. AUDIO_CHECKED opens the countdown window once both audio
 * tests have passed; on a bare board TIPS_CHECKED opens it by tick count.
 */
#include "devtest/Device_Test.h"

#include <QDebug>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <cstring>

#include "devtest/AudioPanels.h"
#include "devtest/DeviceTips.h"
#include "devtest/HotplugIpcServer.h"
#include "devtest/NetworkInfo.h"
#include "devtest/Styles.h"

namespace devtest {

namespace {
const char kNetworkPicture[] = ":/images/network.png";
const char kHddPicture[] = ":/images/hard-drive.png";
const char kUsbPicture[] = ":/images/usb_connect.png";
const char kMicrophonePicture[] = ":/images/microphone.png";
const char kSpeakerPicture[] = ":/images/speaker.png";

QPushButton* MakeIcon(QWidget* parent, const char* name, const char* picture) {
  auto* b = new QPushButton(parent);
  b->setObjectName(QLatin1String(name));
  b->setFocusPolicy(Qt::NoFocus);
  b->setContextMenuPolicy(Qt::NoContextMenu);
  b->setText(QString());
  b->setStyleSheet(RedButtonStyle(QLatin1String(picture)));
  return b;
}
}  // namespace

void Ui_Device_Test::setupUi(QMainWindow* window, const char* background) {
  window->setObjectName(QStringLiteral("Device_Test"));
  window->resize(1200, 750);
  window->setWindowTitle(QStringLiteral("Device_Test"));
  centralWidget = new QWidget(window);
  centralWidget->setObjectName(QStringLiteral("centralWidget"));
  centralWidget->setStyleSheet(QLatin1String(background));
  device_widget = new QWidget(centralWidget);
  device_widget->setObjectName(QStringLiteral("device_widget"));
  device_widget->setStyleSheet(QLatin1String(kBlackBackground));
  RJ45_Button = MakeIcon(centralWidget, "RJ45_Button", kNetworkPicture);
  HDD_Button = MakeIcon(centralWidget, "HDD_Button", kHddPicture);
  USB1_Button = MakeIcon(centralWidget, "USB1_Button", kUsbPicture);
  USB2_Button = MakeIcon(centralWidget, "USB2_Button", kUsbPicture);
  USB3_Button = MakeIcon(centralWidget, "USB3_Button", kUsbPicture);
  USB4_Button = MakeIcon(centralWidget, "USB4_Button", kUsbPicture);
  AudioIn_Button = MakeIcon(centralWidget, "AudioIn_Button", kMicrophonePicture);
  AudioOut_Button = MakeIcon(centralWidget, "AudioOut_Button", kSpeakerPicture);
  window->setCentralWidget(centralWidget);
}

Device_Test::Device_Test(DeviceTestContext& ctx, QWidget* parent) : QMainWindow(parent), ctx_(ctx) {
  const DeviceTestProfile& p = ctx_.profile;
  // Restyling centralWidget once its children exist does not repaint it in
  // Qt 5: the build's background is set when it is made.
  ui.setupUi(this, p.background == Background::grey_gradient ? kGreyBackground : kBlackBackground);
  setWindowState(Qt::WindowFullScreen);
  setWindowFlags(Qt::FramelessWindowHint);
  // Qt 5 has no QWS server background; a full-screen window gets the screen's
  // size only when shown, so it is taken from the screen here.
  if (QScreen* screen = QGuiApplication::primaryScreen()) setGeometry(screen->geometry());

  // The record must be cleared after setGeometry has fixed the size it stores, and before events
  // arrive. With line_b set, GENERAL_SETTINGS does the clearing instead, so it happens once either
  // way.
  if (!p.line_b) PARAMETER_SETTINGS();
  GENERAL_SETTINGS();
  if (p.form_first) FORM_SETTINGS();

  // A leftover hotplug process and its socket file go first: on Unix, QLocalServer creates the
  // name "hotplug" as a file in the temp directory, normally /tmp, and listening fails if that
  // file is already there.
  ctx_.host.Run({QStringLiteral("pkill"), QStringLiteral("-9"), QStringLiteral("-n"), QStringLiteral("hotplug")});
  ctx_.host.Run({QStringLiteral("rm"), QStringLiteral("/tmp/hotplug")});
  if (p.kill_dhcp)
    ctx_.host.Run({QStringLiteral("pkill"), QStringLiteral("-9"), QStringLiteral("-n"), QStringLiteral("udhcpc")});

  server_ = new HotplugIpcServer(QStringLiteral("hotplug"), this);
  // The pointer leads into the server's own record buffer, which the next record overwrites. A
  // direct connection handles it before the emit returns, so the slot reads the record it was
  // called for.
  connect(server_, SIGNAL(messageReceived(void*)), this, SLOT(mReceived_Hotplug(void*)), Qt::DirectConnection);

  for (int i = 0; i < p.side_count; ++i) StartSideProgram(p.side_programs[i]);
  if (p.log_cwd) qDebug() << "CURRENT PATH IS >>>" << QDir::currentPath() << "<<< CURRENT PATH IS";

  if (!p.form_first) FORM_SETTINGS();
  if (p.startup_delay == StartupDelay::usleep_after_form) ctx_.RunText("usleep 500000");
  if (p.line_b) {
    audio_timer_ = new QTimer(this);
    connect(audio_timer_, SIGNAL(timeout()), this, SLOT(AUDIO_CHECKED()));
    ctx_.StartTimer(audio_timer_, p.check_period_ms);
  } else {
    TIPS_SETTINGS();
  }
}

void Device_Test::StartProgram(const QStringList& argv) {
  if (ctx_.profile.start_mode == StartMode::detached)
    ctx_.host.StartDetached(argv);
  else
    ctx_.host.Start(argv);
}

// Detached programs leave no handle here; in the other start mode the dhcp, hotplug and keyprobe
// processes are kept in members. ledlight is detached in both modes.
void Device_Test::StartSideProgram(SideProgram which) {
  const DeviceTestProfile& p = ctx_.profile;
  switch (which) {
    case SideProgram::dhcp:
      // The "&" of "udhcpc &" is the shell's background mark; without a shell
      // starting without waiting does the same, so it is not passed on.
      if (p.start_mode == StartMode::detached)
        ctx_.host.StartDetached({QStringLiteral("udhcpc")});
      else
        dhcp_proc_ = ctx_.host.Start({QStringLiteral("udhcpc")});
      break;
    case SideProgram::hotplug:
      if (p.startup_delay == StartupDelay::sleep_before_hotplug) ctx_.RunText("sleep 1");
      if (p.start_mode == StartMode::detached)
        ctx_.host.StartDetached({QLatin1String(p.hotplug_path)});
      else
        hotplug_proc_ = ctx_.host.Start({QLatin1String(p.hotplug_path)});
      break;
    case SideProgram::ledlight:
      ctx_.host.StartDetached({QLatin1String(p.ledlight_path)});
      break;
    case SideProgram::keyprobe:
      if (p.start_mode == StartMode::detached)
        ctx_.host.StartDetached({QLatin1String(p.keyprobe_path)});
      else
        keyprobe_proc_ = ctx_.host.Start({QLatin1String(p.keyprobe_path)});
      break;
  }
}

// box_mode is an input set by the selection dialog, so it is carried across the memset. The other
// fields and the Pass flags start from zero, which FORM_SETTINGS reads as no state yet. Width and
// height come from the window's geometry, and the layout is computed from them.
void Device_Test::PARAMETER_SETTINGS() {
  const uint8_t box_mode = ctx_.Device.box_mode;
  std::memset(&ctx_.Device, 0, sizeof ctx_.Device);
  std::memset(ctx_.Pass, 0, sizeof ctx_.Pass);
  ctx_.Device.box_mode = box_mode;
  ctx_.Device.width = geometry().width();
  ctx_.Device.height = geometry().height();
  tips_ticks_ = 0;
}

void Device_Test::GENERAL_SETTINGS() {
  if (ctx_.profile.line_b) PARAMETER_SETTINGS();
  const int W = ctx_.Device.width, H = ctx_.Device.height;
  // Four square icons of side u fill a column with small gaps. For 1920 x 1080, u is 259, the rows
  // start at y = 13, 278, 543 and 808, and the central area is 1382 x 1060 at x = 269. It ends at
  // 1651, just short of the right icon column at 1656.
  const int u = (H - 44) / 4;
  pw_ = W - ((H - 44) / 2 + 20);
  ph_ = H - 20;
  ui.device_widget->setGeometry(u + 10, 10, pw_, ph_);
  const int row1 = u + 19, row2 = (H - 44) / 2 + 25, row3 = (3 * H - 132) / 4 + 31;
  const int right = W - u - 5;
  if (ctx_.BareBoard()) {
    ui.RJ45_Button->setGeometry(5, 13, u, u);
    ui.HDD_Button->setGeometry(5, row3, u, u);
    ui.USB1_Button->setGeometry(right, 13, u, u);
    ui.USB2_Button->setGeometry(right, row3, u, u);
    for (QPushButton* b : {ui.AudioIn_Button, ui.AudioOut_Button, ui.USB3_Button, ui.USB4_Button}) b->hide();
    return;
  }
  ui.RJ45_Button->setGeometry(5, 13, u, u);
  ui.HDD_Button->setGeometry(5, row1, u, u);
  ui.USB1_Button->setGeometry(5, row2, u, u);
  ui.USB2_Button->setGeometry(5, row3, u, u);
  ui.USB3_Button->setGeometry(right, 13, u, u);
  ui.AudioOut_Button->setGeometry(right, row1, u, u);
  ui.AudioIn_Button->setGeometry(right, row2, u, u);
  ui.USB4_Button->setGeometry(right, row3, u, u);
}

void Device_Test::FORM_SETTINGS() {
  // Zero means that no event has set a state, so the initial panel is built here only where an
  // event has not already produced one.
  if (ctx_.Device.rj45 == 0) RJ45_SHOW(NetTexts{});
  if (ctx_.Device.hdd == 0) HDD_SHOW();
  const int ports = ctx_.BareBoard() ? 2 : 4;
  for (int port = 0; port < ports; ++port)
    if (ctx_.Device.usb[port] == 0) USB_SHOW(port);
}

// Picks what drives the cycle after start-up. A bare board skips the audio step and counts timer
// ticks in TIPS_CHECKED. Signal-driven profiles call AUDIO_CHECKED once here and then rely on the
// signals of the audio panels and the countdown window; the remaining profiles poll it with a
// timer.
void Device_Test::TIPS_SETTINGS() {
  const DeviceTestProfile& p = ctx_.profile;
  if (ctx_.BareBoard()) {
    tips_check_timer_ = new QTimer(this);
    connect(tips_check_timer_, SIGNAL(timeout()), this, SLOT(TIPS_CHECKED()));
    ctx_.StartTimer(tips_check_timer_, 1300);
    return;
  }
  if (p.audio_drive == AudioDrive::signal_driven) {
    if (p.tips_start_delay) ctx_.RunText(p.tips_start_delay);
    connect(this, SIGNAL(STARTUP_AUDIO_RUN()), this, SLOT(AUDIO_CHECKED()), Qt::UniqueConnection);
    emit STARTUP_AUDIO_RUN();
    return;
  }
  if (p.check_initial_sleep) ctx_.RunText("sleep 1");
  audio_timer_ = new QTimer(this);
  connect(audio_timer_, SIGNAL(timeout()), this, SLOT(AUDIO_CHECKED()));
  ctx_.StartTimer(audio_timer_, p.check_period_ms);
}

// ---- panels ---------------------------------------------------------------

void Device_Test::PlacePanel(QWidget* panel, int x, int y) {
  panel->move(x, y);
  panel->show();
}

// Callers set Device.rj45 first: 0 builds the initial panel, 1 and 2 close the current panel and
// build a fresh one, and other values do nothing. The panel takes half the width of the central
// area and a quarter of its height, or half the height on a bare board, which has two rows instead
// of four.
void Device_Test::RJ45_SHOW(const NetTexts& texts) {
  const int state = ctx_.Device.rj45;
  if (state < 0 || state > 2) return;
  if (state != 0 && rj45_) rj45_->close();
  const bool bare = ctx_.BareBoard();
  rj45_ = new device_rj45(ctx_, ui.device_widget);
  rj45_->general_settings(pw_ / 2, bare ? ph_ / 2 : ph_ / 4, texts);
  PlacePanel(rj45_, 0, 0);
}

void Device_Test::HDD_SHOW() {
  const int state = ctx_.Device.hdd;
  if (state < 0 || state > 1) return;
  if (state != 0 && hdd_) hdd_->close();
  const bool bare = ctx_.BareBoard();
  hdd_ = new device_hdd(ctx_, ui.device_widget);
  hdd_->general_settings(pw_ / 2, bare ? ph_ / 2 : ph_ / 4);
  PlacePanel(hdd_, 0, bare ? ph_ / 2 : ph_ / 4);
}

void Device_Test::USB_SHOW(int port) {
  const int state = ctx_.Device.usb[port];
  if (state < 0 || state > 2) return;
  if (state != 0 && usb_[port]) usb_[port]->close();
  const bool bare = ctx_.BareBoard() && port < 2;
  usb_[port] = new device_usb(ctx_, port, ui.device_widget);
  usb_[port]->general_settings(pw_ / 2, bare ? ph_ / 2 : ph_ / 4);
  // Column and row of each port in the four-row grid: ports 0 and 1 sit on the left below network
  // and disk, ports 2 and 3 take the top and bottom of the right column, leaving its middle rows
  // to the audio panels. In a 1382 x 1060 area, port 3 goes to x = 691, y = 795.
  static const int kX[4] = {0, 0, 1, 1};
  static const int kRow[4] = {2, 3, 0, 3};
  if (bare)
    PlacePanel(usb_[port], pw_ / 2, port * ph_ / 2);
  else
    PlacePanel(usb_[port], kX[port] * pw_ / 2, kRow[port] * ph_ / 4);
}

// A set audio_done means the countdown window is due, so no new panel is started. The signal is
// connected before general_settings, so one emitted during set-up still reaches AUDIO_CHECKED.
void Device_Test::AUDIO_IN_SHOW() {
  if (ctx_.Device.audio_done) return;
  audio_in_ = new device_audio_in(ctx_, ui.device_widget);
  if (ctx_.profile.audio_drive == AudioDrive::signal_driven)
    connect(audio_in_, SIGNAL(GO_TO_AUDIO_OUT()), this, SLOT(AUDIO_CHECKED()));
  audio_in_->general_settings(pw_ / 2, ph_ / 4);
  PlacePanel(audio_in_, pw_ / 2, ph_ / 2);
}

void Device_Test::AUDIO_OUT_SHOW() {
  if (ctx_.Device.audio_done) return;
  audio_out_ = new device_audio_out(ctx_, ui.device_widget);
  if (ctx_.profile.audio_drive == AudioDrive::signal_driven)
    connect(audio_out_, SIGNAL(GO_TO_TIPS_WINDOW()), this, SLOT(AUDIO_CHECKED()));
  audio_out_->general_settings(pw_ / 2, ph_ / 4);
  PlacePanel(audio_out_, pw_ / 2, ph_ / 4);
}

// Opens the window only when audio_done is set and clears it at once, so that the next poll cannot
// open a second window for the same round.
void Device_Test::TIPS_SHOW() {
  if (!ctx_.Device.audio_done) return;
  ctx_.Device.audio_done = 0;
  tips_ = new device_tips(ctx_, this);
  if (ctx_.profile.audio_drive == AudioDrive::signal_driven)
    connect(tips_, SIGNAL(GO_TO_AUDIO_CHECKED()), this, SLOT(AUDIO_CHECKED()));
  const int W = ctx_.Device.width, H = ctx_.Device.height;
  // This must give the same size as the constructor of device_tips, which sizes its frame to three
  // fifths of the screen; the frame does not follow a later resize.
  tips_->setGeometry(W / 5, H / 5, 3 * W / 5, 3 * H / 5);
  tips_->show();
  tips_->raise();
}

// ---- network --------------------------------------------------------------

void Device_Test::IO_DETECT_NETWORK() {
  const NetQuery query = ctx_.profile.net_query;
  NetTexts t;
  t.ip = Field16(ctx_.host.NicAddress("addr"));
  if (t.ip.isEmpty())
    qDebug() << "############ DHCP fail !!! ############";
  else
    qDebug() << " IP: " << t.ip;
  // With four_values a missing address ends the lookup here and the present panel stays; the other
  // queries go on and show an empty address.
  if (query == NetQuery::four_values && t.ip.isEmpty()) return;
  if (query != NetQuery::four_values) t.mac = FormatMac(ctx_.host.NicHardwareAddress());
  if (query != NetQuery::address_mac) {
    t.mask = Field16(ctx_.host.NicAddress("netmask"));
    qDebug() << " Mask: " << t.mask;
    t.dns = Field16(DnsFromResolvConf(ctx_.host.ResolvConf()));
    qDebug() << " DNS: " << t.dns;
    t.gateway = Field16(GatewayFromRoute(ctx_.host.Output({QStringLiteral("route"), QStringLiteral("-n")})));
    qDebug() << " Gateway: " << t.gateway;
    const QString bcast = Field16(ctx_.host.NicAddress("broadaddr"));
    qDebug() << " Bcast: " << bcast;
  }
  // five_logged_address_mac looks up and logs the other values too, but passes only the address
  // and MAC to the panel, as address_mac does.
  if (query == NetQuery::address_mac || query == NetQuery::five_logged_address_mac) {
    RJ45_SHOW(NetTexts{t.ip, QString(), QString(), QString(), t.mac});
    return;
  }
  RJ45_SHOW(t);
}

// ---- events ---------------------------------------------------------------

QPushButton* Device_Test::portButton(int port) const {
  QPushButton* buttons[4] = {ui.USB1_Button, ui.USB2_Button, ui.USB3_Button, ui.USB4_Button};
  return buttons[port];
}

void Device_Test::SetStyle(QPushButton* button, bool passed, const char* picture) {
  button->setStyleSheet(passed ? CyanButtonStyle(QLatin1String(picture)) : RedButtonStyle(QLatin1String(picture)));
}

void Device_Test::hotplug_mount_USB(HOTPLUG_TYPE type, char* dev_node, const char* mount_point) {
  if (type != HOTPLUG_TYPE_USB_STORAGE && type != HOTPLUG_TYPE_HDD) return;
  if (ctx_.host.Mount(QString::fromLocal8Bit(dev_node), QLatin1String(mount_point), "vfat"))
    Print("############ mount %s is Success... ############\n", dev_node);
}

void Device_Test::hotplug_umount_USB(HOTPLUG_TYPE type, const char* mount_point) {
  if (type != HOTPLUG_TYPE_USB_STORAGE) return;
  if (ctx_.host.Umount(QLatin1String(mount_point)))
    Print("############ umount %s is Success... ############\n", mount_point);
}

void Device_Test::CopyPicture(const QString& mount_point) {
  if (ctx_.profile.picture != Picture::png_copied) return;
  ctx_.host.Run({QStringLiteral("cp"), QLatin1String(ctx_.profile.picture_dir) + QStringLiteral("test.PNG"),
                 mount_point});
  if (ctx_.profile.picture_sync) ctx_.host.Run({QStringLiteral("sync")});
}

// Entry point for records from the hotplug server. message must point to at least
// sizeof(HotplugIpcEvent) bytes; they are copied, so the terminator below is written to the local
// event and not to the server's buffer.
void Device_Test::mReceived_Hotplug(void* message) {
  HotplugIpcEvent event;
  std::memcpy(&event, message, sizeof event);
  // The last field of the record: a peer that fills it leaves no end.
  event.dev_node[sizeof event.dev_node - 1] = '\0';

  switch (event.event_class) {
    case kEventButton:
      if (ctx_.profile.button_test != ButtonTest::events) return;
      if (event.type == kPowerButton) {
        ctx_.Device.power = 1;
        if (tips_)
          tips_->Tips_Set_Power();
        else
          ctx_.Pass[kPassPower] = 1;
      } else if (event.type == kResetButton) {
        ctx_.Device.reset = 1;
        if (tips_)
          tips_->Tips_Set_Reset();
        else
          ctx_.Pass[kPassReset] = 1;
      }
      return;
    case kEventNetwork:
      if (event.action == kCableDisconnected) {
        Print("############ Cable Disconnect !!! ############\n");
        ctx_.Device.rj45 = 2;
        qDebug() << "############ Net is down ############\n";
        RJ45_SHOW(NetTexts{});
        // An icon that has passed stays cyan after the cable is pulled; it is painted red only
        // while its flag is clear.
        if (!ctx_.Pass[kPassNet]) SetStyle(ui.RJ45_Button, false, kNetworkPicture);
      } else if (event.action == kCableConnected) {
        Print("############ Cable Connect!!! ############\n");
        ctx_.Device.rj45 = 1;
        // The pause comes before the lookup to give the interface time to get an address after the
        // cable is plugged in.
        ctx_.host.Run({QStringLiteral("usleep"), QLatin1String(ctx_.profile.cable_delay)});
        IO_DETECT_NETWORK();
        if (ctx_.Pass[kPassNet]) SetStyle(ui.RJ45_Button, true, kNetworkPicture);
      }
      return;
    case kEventStorage:
      DispatchStorage(event);
      return;
    default:
      return;
  }
}

// One record can go through two stages: the port stage for USB ports 0 to 3, then a stage for SD
// card or disk chosen by type. A port outside that range skips only the first. Port 2, for
// example, uses /mnt/USB2, usb_[2] and Pass[2].
void Device_Test::DispatchStorage(HotplugIpcEvent& event) {
  const int p = event.port;
  const bool port_ok = p >= 0 && p <= 3;
  const auto type = static_cast<HOTPLUG_TYPE>(event.type);
  const QString port_mount = port_ok ? QStringLiteral("/mnt/USB%1").arg(p) : QString();
  const QByteArray port_mount_c = port_mount.toLatin1();

  if (event.action == HOTPLUG_ACTION_ADD) {
    if (port_ok) {
      if (type == HOTPLUG_TYPE_USB_MOUSE) {
        ctx_.Device.usb[p] = 1;
        ctx_.Device.mouse[p] = 1;
        Print("############ Mouse is connected !!! ############\n");
      } else {
        hotplug_mount_USB(type, event.dev_node, port_mount_c.constData());
        CopyPicture(port_mount);
        ctx_.Device.usb[p] = 1;
      }
      USB_SHOW(p);
      if (ctx_.Pass[p]) SetStyle(portButton(p), true, kUsbPicture);
    }
    if (type == HOTPLUG_TYPE_SD_CARD) {
      if (ctx_.host.Mount(QString::fromLocal8Bit(event.dev_node), QStringLiteral("/mnt/SDCard"), "vfat"))
        Print(" ### mount %s is Success...\n", event.dev_node);
    } else if (type == HOTPLUG_TYPE_HDD) {
      hotplug_mount_USB(HOTPLUG_TYPE_HDD, event.dev_node, "/mnt/HDD");
      if (ctx_.profile.hdd_copy_log)
        qDebug() << "$$$$$$$$$$$$" << "cp /tmp/shell_node/bin/test.PNG /mnt/HDD" << "$$$$$$$$$$$$$$$$$$";
      CopyPicture(QStringLiteral("/mnt/HDD"));
      qDebug() << "############ HDD is mounted !!! ############";
      ctx_.Device.hdd = 1;
      HDD_SHOW();
      if (ctx_.Pass[kPassHdd]) SetStyle(ui.HDD_Button, true, kHddPicture);
    }
  } else if (event.action == HOTPLUG_ACTION_REMOVE) {
    if (port_ok) {
      if (type == HOTPLUG_TYPE_USB_MOUSE) {
        ctx_.Device.usb[p] = 2;
        ctx_.Device.mouse[p] = 2;
        Print("############ Mouse Disconnect !!! ############\n");
      } else {
        // The type is fixed to USB storage because the helper ignores the others, so each removal
        // on a valid port that is not a mouse tries to unmount.
        hotplug_umount_USB(HOTPLUG_TYPE_USB_STORAGE, port_mount_c.constData());
        ctx_.Device.usb[p] = 2;
      }
      USB_SHOW(p);
      if (!ctx_.Pass[p]) SetStyle(portButton(p), false, kUsbPicture);
    }
    if (type == HOTPLUG_TYPE_SD_CARD) {
      if (ctx_.host.Umount(QStringLiteral("/mnt/SDCard"))) Print(" ### umount %s is Success...\n", "/mnt/SDCard");
    }
  }
}

// ---- audio and tips -------------------------------------------------------

void Device_Test::AUDIO_CHECKED() {
  // One step of the cycle, called by the timer or by signals, and it may be repeated: a test
  // starts only while its state is 0 and its flag is clear. The first call starts both panels;
  // later ones colour the icons that passed and, once audio_done and both flags are set, open the
  // countdown window. After that window resets the state, the next call starts a new round.
  if (ctx_.BareBoard()) return;
  const bool signals_drive = ctx_.profile.audio_drive == AudioDrive::signal_driven;
  DeviceRecord& d = ctx_.Device;
  if (signals_drive && ctx_.profile.check_delay) ctx_.RunText(ctx_.profile.check_delay);

  if (ctx_.Pass[kPassAudioIn]) SetStyle(ui.AudioIn_Button, true, kMicrophonePicture);
  if (!ctx_.Pass[kPassAudioIn] && d.audio_in == 0) {
    // In a later round, signal-driven profiles restart the existing panel with time_start, which
    // keeps its signal connection; polling profiles close it and build a new one.
    const bool restart = signals_drive && d.rerun && audio_in_;
    if (d.rerun && audio_in_ && !restart) audio_in_->close();
    // Set before the panel starts, so that a call coming back through its signal does not start
    // the test a second time.
    d.audio_in = 1;
    SetStyle(ui.AudioIn_Button, false, kMicrophonePicture);
    if (restart)
      audio_in_->time_start();
    else
      AUDIO_IN_SHOW();
  }
  if (ctx_.Pass[kPassAudioOut]) SetStyle(ui.AudioOut_Button, true, kSpeakerPicture);
  if (!ctx_.Pass[kPassAudioOut] && d.audio_out == 0) {
    const bool restart = signals_drive && d.rerun && audio_out_;
    if (d.rerun && audio_out_ && !restart) audio_out_->close();
    d.audio_out = 1;
    SetStyle(ui.AudioOut_Button, false, kSpeakerPicture);
    if (restart)
      audio_out_->time_start();
    else
      AUDIO_OUT_SHOW();
  }
  if (d.audio_done && ctx_.Pass[kPassAudioIn] && ctx_.Pass[kPassAudioOut]) {
    qDebug() << "### BOX TIPS SHOW ###";
    if (!signals_drive) ctx_.RunText("usleep 250000");
    TIPS_SHOW();
  }
}

void Device_Test::TIPS_CHECKED() {
  // No audio result exists on a bare board, so the fifth tick sets audio_done itself to satisfy
  // TIPS_SHOW. At 1300 ms a tick the window first opens after about 6.5 s, and the counter
  // restarts after 12 ticks, or 15.6 s. The countdown takes about 11 s, so it ends before the next
  // window opens.
  ++tips_ticks_;
  if (tips_ticks_ == 5 && !ctx_.Device.audio_done) {
    ctx_.Device.audio_done = 1;
    qDebug() << "### BOARD TIPS SHOW ###";
    ctx_.RunText("usleep 500000");
    TIPS_SHOW();
  }
  if (tips_ticks_ == 12) tips_ticks_ = 0;
}

}  // namespace devtest
