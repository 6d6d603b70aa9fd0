/*
 * Records a sound with an outside tool and then plays the same file back, in two panels linked
 * through the shared context. device_audio_in starts the tool, counts seconds on its slider and
 * finally sets its pass flag and audio_in_done. device_audio_out looks at those flags once a
 * second, and when both are set starts the tool again and runs its own count-down. Signal-driven
 * builds also emit a signal at the end of each stage. In both panels general_settings must come
 * first, as it creates the widgets and timers that the other methods use without a check.
 */
#include "devtest/AudioPanels.h"

#include <QDebug>
#include <QTextCodec>

#include "devtest/DevicePanels.h"
#include "devtest/Styles.h"

namespace devtest {

namespace {

// Written by the recording and read by the playback, so both panels must use this one name.
const char kRecFile[] = "/tmp/rec.pcm";

// The slider doubles as the count-down's counter. Its range clamps setValue, so max limits how far
// the panel can count.
QSlider* MakeSlider(QWidget* parent, int w, int h, int max) {
  auto* slider = new QSlider(Qt::Horizontal, parent);
  slider->setGeometry(20, h / 2, w - 40, h / 5);
  slider->setStyleSheet(QLatin1String(kSliderStyle));
  slider->setRange(0, max);
  slider->setValue(0);
  return slider;
}

// Gives one list item per argument: "-rec" with 6 seconds becomes "-rec", "/tmp/rec.pcm",
// "-rec_time", "6".
QStringList ToolArgs(const char* mode, int seconds) {
  return {QLatin1String(mode), QLatin1String(kRecFile), QStringLiteral("-rec_time"),
          QString::number(seconds)};
}

// Runs the audio tool in a mode ("-rec", "-singlefile"): the wait first where
// the build waits before the tool, the mode's arguments appended where the
// build appends them. The tool to watch; none when the build detaches it.
std::shared_ptr<ToolProcess> RunAudioTool(DeviceTestContext& ctx, const char* wait, const char* mode,
                                          QStringList& args) {
  if (ctx.profile.wait_before_tool) ctx.RunText(wait);
  // In this mode general_settings leaves the panel's list empty, so the mode's arguments are added
  // only here.
  if (ctx.profile.audio_args == AudioArgs::appended) args << ToolArgs(mode, ctx.profile.audio_seconds);
  const QStringList argv = QStringList{QLatin1String(ctx.profile.audio_tool)} + args;
  if (ctx.profile.audio_detached) {
    ctx.host.StartDetached(argv);
    return nullptr;
  }
  return ctx.host.Start(argv);
}

}  // namespace

// ---- recording ------------------------------------------------------------

device_audio_in::device_audio_in(DeviceTestContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
  setObjectName(QStringLiteral("device_audio_in"));
  setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
  if (ctx_.profile.audio_in_utf8) {
    // The locale codec belongs to the whole process, so creating this panel changes it for other
    // code as well.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    ctx_.text_codec = QTextCodec::codecForName("UTF-8");
  }
}

void device_audio_in::general_settings(int w, int h) {
  resize(w, h);
  h_ = h;
  slider_ = MakeSlider(this, w, h, ctx_.profile.rec_max);
  label_ = MakeTextLabel(this, kTextStyle);
  label_->setGeometry(0, 25, w, h / 4);
  text_ = QStringLiteral("Ready to record !!! ");
  label_->setText(text_);
  // Puts the options into one single argument, "-rec /tmp/rec.pcm -rec_time 5" with five seconds,
  // while the list mode passes four. The appended mode matches neither branch and leaves the list
  // empty.
  if (ctx_.profile.audio_args == AudioArgs::single_recording_string)
    args_ << QStringLiteral("-rec %1 -rec_time %2").arg(QLatin1String(kRecFile)).arg(ctx_.profile.audio_seconds);
  else if (ctx_.profile.audio_args == AudioArgs::list)
    args_ = ToolArgs("-rec", ctx_.profile.audio_seconds);
  timer_ = new QTimer(this);
  if (ctx_.profile.signaltest) connect(this, SIGNAL(signaltest()), this, SLOT(signaltest_slot()));
  // Laying out the panel also begins the recording, so call this only when the test is meant to
  // start.
  time_start();
}

void device_audio_in::time_start() {
  const bool signals_drive = ctx_.profile.audio_drive == AudioDrive::signal_driven;
  if (signals_drive) {
    label_->move(0, 25);
    text_ = QStringLiteral("Ready to record !!! ");
    label_->setText(text_);
    ctx_.RunText(ctx_.profile.rec_wait);
    audio_in_record();
    // The unique connection keeps a repeated start from connecting the slot twice, which would
    // advance the slider two steps per second.
    connect(timer_, SIGNAL(timeout()), this, SLOT(time_update()), Qt::UniqueConnection);
    ctx_.StartTimer(timer_, 1000);
    slider_->show();
    return;
  }
  connect(timer_, SIGNAL(timeout()), this, SLOT(time_update()), Qt::UniqueConnection);
  ctx_.StartTimer(timer_, 1000);
  if (!ctx_.profile.wait_before_tool) ctx_.RunText(ctx_.profile.rec_wait);
  audio_in_record();
}

void device_audio_in::audio_in_record() { tool_ = RunAudioTool(ctx_, ctx_.profile.rec_wait, "-rec", args_); }

void device_audio_in::time_update() {
  const DeviceTestProfile& p = ctx_.profile;
  // A detached tool has no handle and therefore counts as not running.
  const bool tool_running = tool_ && tool_->Running();
  if (p.audio_drive == AudioDrive::signal_driven) {
    qDebug() << "######" << "Time Updating && Audio Recording " << slider_->value() << " ######";
    if (slider_->value() > p.rec_stop_above) {
      if (tool_running)
        qDebug() << "*** Audio proc NOT NOT NOT NOT stop" << "Audio proc NOT NOT NOT NOT stop ***";
      else
        qDebug() << "### Audio Stop" << "Audio Stop ###";
      // Back to zero before stopping, so that a new time_start counts from the beginning.
      slider_->setValue(0);
      time_stop();
      return;
    }
  } else if (slider_->value() > p.rec_stop_above || (p.rec_stop_on_tool_end && !tool_running)) {
    // Deliberate: the recording passes on the count-down or the tool's end;
    // the sound itself is judged by the operator.
    qDebug() << (tool_running ? "audio proc NOT NOT NOT stoppppppp" : "audio proc Stopppppppppppp");
    time_stop();
    return;
  } else {
    qDebug() << "audio proc Runningggggggggggg";
  }
  // The slider moves before the label is written, so the first label is rec_label_base - 1, for
  // example 7 with a base of 8. Playback does it the other way round.
  slider_->setValue(slider_->value() + 1);
  text_ = QStringLiteral("Recording now ... %1").arg(p.rec_label_base - slider_->value());
  label_->setText(text_);
}

void device_audio_in::time_stop() {
  slider_->hide();
  label_->move(0, 3 * h_ / 8);
  text_ = QStringLiteral("Audio_in test is COMPLETED !!!");
  if (ctx_.profile.big5_done_text) {
    // Two Big5 characters meaning "completed", through the text codec.
    static const char kDone[] = "Audio_in test is COMPLETED !!! \xA7\xB9\xB2\xA6";
    QTextCodec* codec = ctx_.text_codec ? ctx_.text_codec : QTextCodec::codecForLocale();
    text_ = codec->toUnicode(kDone);
  }
  label_->setText(text_);
  // Undoes the connection made in time_start, so a later start can connect again.
  disconnect(timer_, SIGNAL(timeout()), this, SLOT(time_update()));
  timer_->stop();
  // Both flags are needed: the playback panel goes on waiting until audio_in_done and this pass
  // flag are set.
  ctx_.Pass[kPassAudioIn] = 1;
  ctx_.Device.audio_in_done = 1;
  qDebug() << "### GO TO AUDIO OUT ! ###";
  if (ctx_.profile.signaltest) emit signaltest();
  // Emitted last, so a directly connected slot already finds the flags set and the timer stopped.
  if (ctx_.profile.audio_drive == AudioDrive::signal_driven) emit GO_TO_AUDIO_OUT();
}

void device_audio_in::signaltest_slot() {
  qDebug() << "SSSSSSSSSIIIIIIIIIGGGGGGGGGGGGGNNNNNNNNNNAAAAAAAAAAALLLLLLLLLLL";
}

// ---- playback -------------------------------------------------------------

device_audio_out::device_audio_out(DeviceTestContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
  setObjectName(QStringLiteral("device_audio_out"));
  setWindowTitle(QStringLiteral("Form"));
  resize(400, 300);
}

void device_audio_out::general_settings(int w, int h) {
  resize(w, h);
  h_ = h;
  slider_ = MakeSlider(this, w, h, ctx_.profile.play_max);
  // Stays hidden while the panel waits for the recording.
  slider_->hide();
  label_ = MakeTextLabel(this, kTextStyle);
  label_->setGeometry(0, 3 * h / 8, w, h / 4);
  if (ctx_.profile.audio_args != AudioArgs::appended) args_ = ToolArgs("-singlefile", ctx_.profile.audio_seconds);
  wait_timer_ = new QTimer(this);
  // Signal-driven builds create the playback timer now; the polled ones create it in time_update,
  // when the wait is over.
  if (ctx_.profile.audio_drive == AudioDrive::signal_driven) {
    play_timer_ = new QTimer(this);
    time_start();
    return;
  }
  connect(wait_timer_, SIGNAL(timeout()), this, SLOT(time_update()));
  ctx_.StartTimer(wait_timer_, 1000);
}

void device_audio_out::time_start() {
  connect(wait_timer_, SIGNAL(timeout()), this, SLOT(time_update()), Qt::UniqueConnection);
  ctx_.StartTimer(wait_timer_, 1000);
}

// Runs on each tick of the waiting timer. Both early returns leave that timer running, so the
// flags are looked at again a second later.
void device_audio_out::time_update() {
  if (!ctx_.Device.audio_in_done) {
    text_ = QStringLiteral("Waiting to play the sound !!!");
    label_->setText(text_);
    return;
  }
  if (!ctx_.Pass[kPassAudioIn]) return;
  // The wait ends before the tool is started, so that further ticks cannot start it a second time.
  disconnect(wait_timer_, SIGNAL(timeout()), this, SLOT(time_update()));
  wait_timer_->stop();
  label_->hide();
  label_->move(0, 25);
  if (!ctx_.profile.wait_before_tool) ctx_.RunText(ctx_.profile.play_wait);
  audio_out_play();
  if (!play_timer_) play_timer_ = new QTimer(this);
  connect(play_timer_, SIGNAL(timeout()), this, SLOT(play_update()), Qt::UniqueConnection);
  ctx_.StartTimer(play_timer_, 1000);
  if (ctx_.profile.audio_drive == AudioDrive::signal_driven) {
    text_ = QStringLiteral("Speaking now ... ");
    label_->setText(text_);
    slider_->show();
  }
}

void device_audio_out::audio_out_play() {
  tool_ = RunAudioTool(ctx_, ctx_.profile.play_wait, "-singlefile", args_);
}

void device_audio_out::play_update() {
  const DeviceTestProfile& p = ctx_.profile;
  const bool signals_drive = p.audio_drive == AudioDrive::signal_driven;
  // Repeated on each tick because time_update hid the label; in polled builds the label and slider
  // first appear here.
  label_->show();
  slider_->show();
  if (signals_drive)
    qDebug() << "###### " << "Time Updating && Audio Speaking" << slider_->value() << " ######";
  // The equality test works because the slider starts at 0 and moves by one.
  if (slider_->value() == p.play_done_at) {
    // Deliberate: the playback passes on its count-down alone.
    slider_->hide();
    label_->move(0, 3 * h_ / 8);
    text_ = QStringLiteral("Audio_out test is COMPLETED !!!");
    label_->setText(text_);
    disconnect(play_timer_, SIGNAL(timeout()), this, SLOT(play_update()));
    play_timer_->stop();
    ctx_.Pass[kPassAudioOut] = 1;
    ctx_.Device.audio_done = 1;
    qDebug() << "### GO TO TIPS WINDOW ###";
    if (signals_drive) {
      // Lets a later playback count from the start again.
      slider_->setValue(0);
      emit GO_TO_TIPS_WINDOW();
    }
    return;
  }
  // The label is written before the slider moves, so the first one shows play_label_base itself.
  text_ = QStringLiteral("Speaking now ... %1").arg(p.play_label_base - slider_->value());
  label_->setText(text_);
  slider_->setValue(slider_->value() + 1);
}

}  // namespace devtest
