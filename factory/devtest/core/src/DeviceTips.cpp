/*
 * Drives the countdown window that ends a test round and the full-screen dialog that chooses
 * between bare-board and box testing. Both work on the shared DeviceTestContext: the dialog writes
 * Device.box_mode, while the window turns its pictures cyan from the Pass flags and the Device
 * button states. A timer calls Tips_update, which refreshes the pictures, counts down and at zero
 * resets the audio state for another round before it signals and closes.
 */
#include "devtest/DeviceTips.h"

#include <QDebug>
#include <QGuiApplication>
#include <QScreen>
#include <QTextCodec>

#include "devtest/Styles.h"

namespace devtest {

const char kPowerPicture[] = ":/images/power.png";
const char kResetPicture[] = ":images/refresh-bold.png";
const char kApprovePicture[] = ":images/approve.png";

namespace {
const char kFrameStyle[] =
    "background-color: rgba(175, 175, 175, 250); color: yellow; font-size: 68px; font-style: bold; "
    "font-family: Helvetica;                    border-style: outset; border-width: 2px; "
    "border-radius: 5px; border-color:white;";
}  // namespace

device_tips::device_tips(DeviceTestContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
  setObjectName(QStringLiteral("device_tips"));
  // Tips_update spends ten ticks counting from 10 down to 0 and closes the window on the eleventh.
  count_ = 10;
  general_settings(3 * ctx_.Device.width / 5, 3 * ctx_.Device.height / 5);
}

void device_tips::general_settings(int w, int h) {
  resize(w, h);
  frame_ = new QFrame(this);
  frame_->setGeometry(0, 0, w, h);
  frame_->setStyleSheet(QLatin1String(kFrameStyle));
  power_ = new QLabel(this);
  reset_ = new QLabel(this);
  approve_ = new QLabel(this);
  // The offsets centre the picture column: 330 is two 150 pictures plus a gap of 30. With h = 648,
  // power sits at y = 159 and reset at 339; a bare board shows reset alone, at 249.
  if (ctx_.BareBoard()) {
    power_->hide();
    reset_->setGeometry(80, (h - 150) / 2, 150, 150);
  } else {
    power_->setGeometry(80, (h - 330) / 2, 150, 150);
    reset_->setGeometry(80, (h - 330) / 2 + 180, 150, 150);
  }
  approve_->setGeometry((w - 486) / 2 + 230, (h - 356) / 2 + 50, 256, 256);
  power_->setStyleSheet(RedLabelStyle(QLatin1String(kPowerPicture)));
  reset_->setStyleSheet(RedLabelStyle(QLatin1String(kResetPicture)));
  approve_->setStyleSheet(RedLabelStyle(QLatin1String(kApprovePicture)));
  timer_ = new QTimer(this);
  connect(timer_, SIGNAL(timeout()), this, SLOT(Tips_update()));
  ctx_.StartTimer(timer_, 1000);
}

void device_tips::Tips_Set_Power() {
  if (ctx_.Device.power != 1) return;
  ctx_.Pass[kPassPower] = 1;
  power_->setStyleSheet(CyanLabelStyle(QLatin1String(kPowerPicture)));
}

void device_tips::Tips_Set_Reset() {
  if (ctx_.Device.reset != 1) return;
  ctx_.Pass[kPassReset] = 1;
  reset_->setStyleSheet(CyanLabelStyle(QLatin1String(kResetPicture)));
}

bool device_tips::AllPassed() const {
  const uint8_t* pass = ctx_.Pass;
  if (ctx_.profile.button_test == ButtonTest::auto_at_5) {
    // Deliberate: line B approves on its own button count-down, whatever the
    // other flags.
    return pass[kPassPower] && pass[kPassReset];
  }
  // A bare board is judged on network, disk, USB ports 0 and 1 and reset; a box needs all ten
  // flags, so one zero entry is enough to fail it.
  if (ctx_.BareBoard())
    return pass[kPassNet] && pass[kPassHdd] && pass[0] && pass[1] && pass[kPassReset];
  for (int i = 0; i < 10; ++i)
    if (!pass[i]) return false;
  return true;
}

void device_tips::Tips_Set_Result() {
  if (!AllPassed()) return;
  approve_->setStyleSheet(CyanLabelStyle(QLatin1String(kApprovePicture)));
  if (ctx_.profile.picture_cleanup == PictureCleanup::all_when_passed) {
    for (const char* path : {"/mnt/USB0/test.PNG", "/mnt/USB1/test.PNG", "/mnt/USB2/test.PNG",
                             "/mnt/USB3/test.PNG", "/mnt/HDD/test.PNG"})
      ctx_.host.Run({QStringLiteral("rm"), QLatin1String(path)});
    ctx_.host.Run({QStringLiteral("sync")});
  }
}

// Clears what Device_Test::AUDIO_CHECKED looks at before it starts a panel: the audio flags and
// states go back to 0, and rerun = 1 tells it that earlier panels may exist to restart or close.
// Button results are dropped only in events mode, where new presses can set them again.
void device_tips::Tips_parameters() {
  ctx_.Pass[kPassAudioIn] = 0;
  ctx_.Pass[kPassAudioOut] = 0;
  if (ctx_.profile.button_test == ButtonTest::events) {
    ctx_.Pass[kPassPower] = 0;
    ctx_.Pass[kPassReset] = 0;
  }
  ctx_.Device.audio_in = 0;
  ctx_.Device.audio_out = 0;
  ctx_.Device.audio_in_done = 0;
  ctx_.Device.rerun = 1;
}

void device_tips::Tips_update() {
  const bool auto_buttons = ctx_.profile.button_test == ButtonTest::auto_at_5;
  if (auto_buttons) {
    Tips_Set_Power();
    Tips_Set_Reset();
  }
  Tips_Set_Result();
  if (count_ > 0) {
    // The sixth tick sees count_ == 5 and records both buttons as passed. The setters and
    // Tips_Set_Result have already run in that tick, so in the first round the pictures change on
    // the seventh.
    if (auto_buttons && count_ == 5) {
      ctx_.Device.power = 1;
      ctx_.Device.reset = 1;
      ctx_.Pass[kPassPower] = 1;
      ctx_.Pass[kPassReset] = 1;
    }
    --count_;
    return;
  }
  disconnect(timer_, SIGNAL(timeout()), this, SLOT(Tips_update()));
  timer_->stop();
  if (ctx_.profile.picture_cleanup == PictureCleanup::three_on_close) {
    for (const char* path : {"/mnt/USB2/test.PNG", "/mnt/USB3/test.PNG", "/mnt/HDD/test.PNG"})
      ctx_.host.Run({QStringLiteral("rm"), QLatin1String(path)});
    ctx_.host.Run({QStringLiteral("sync")});
  }
  // The reset must come before the signal: the connected AUDIO_CHECKED runs inside the emit, and
  // with the old Pass flags still set it would start no new audio round.
  Tips_parameters();
  if (ctx_.profile.audio_drive == AudioDrive::signal_driven) emit GO_TO_AUDIO_CHECKED();
  close();
}

// ---- selection ------------------------------------------------------------

Test_Select::Test_Select(DeviceTestContext& ctx, QWidget* parent) : QDialog(parent), ctx_(ctx) {
  setObjectName(QStringLiteral("Test_Select"));
  setWindowTitle(QStringLiteral("Dialog"));
  resize(400, 300);
  board_ = new QPushButton(this);
  board_->setObjectName(QStringLiteral("Board_Button"));
  box_ = new QPushButton(this);
  box_->setObjectName(QStringLiteral("Box_Button"));
  QTextCodec* codec = ctx_.text_codec ? ctx_.text_codec : QTextCodec::codecForName("UTF-8");
  board_->setText(codec->toUnicode("裸板測試"));
  box_->setText(codec->toUnicode("整機測試"));
  // The empty border-image entry of a style without a picture is swapped for text styling. The
  // match is literal: if the wording in CyanButtonStyle changes, the replacement silently does
  // nothing.
  const QString style = CyanButtonStyle(QString()).replace(
      QStringLiteral("border-image: url();"),
      QStringLiteral("color: white; font-size: 64px; font-weight: bold; font-family: Verdana; "
                     "border-style: outset; border-width: 5px; border-radius: 5px; border-color: black;"));
  for (QPushButton* b : {board_, box_}) {
    b->setFocusPolicy(Qt::NoFocus);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(style);
    b->resize(300, 300);
  }
  setWindowState(Qt::WindowFullScreen);
  setWindowFlags(Qt::FramelessWindowHint);
  if (QScreen* screen = QGuiApplication::primaryScreen()) setGeometry(screen->geometry());
  placeButtons();
  // Qt 5 has no QWS server background; the dialog's own style is transparent.
  setStyleSheet(QStringLiteral("background-color:rgba(0,0,0,0);"));
  ctx_.Device.box_mode = 0;
  connect(board_, SIGNAL(clicked()), this, SLOT(Bare_Test()));
  connect(box_, SIGNAL(clicked()), this, SLOT(Box_Test()));
}

void Test_Select::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  placeButtons();
}

void Test_Select::placeButtons() {
  const int W = width(), H = height();
  // The 600 is the width of both buttons, and the rest is split into three equal gaps. With W =
  // 1920 the gap is 440, so the buttons start at x = 440 and 1180.
  board_->move((W - 600) / 3, (H - 300) / 2);
  box_->move(2 * ((W - 600) / 3) + 300, (H - 300) / 2);
}

void Test_Select::Bare_Test() {
  ctx_.Device.box_mode = 0;
  close();
}

void Test_Select::Box_Test() {
  ctx_.Device.box_mode = 1;
  close();
}

}  // namespace devtest
