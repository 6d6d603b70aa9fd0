// One case per build: the recorded start-up, the audio count-downs and tool
// commands, the tips window's rules and the codec, against the builds' tables.

#include <gtest/gtest.h>

#include <QTextCodec>

#include "devtest/AudioPanels.h"
#include "devtest/DeviceTips.h"
#include "devtest/HotplugIpcServer.h"
#include "devtest/Profiles.h"
#include "devtest_test_support.h"

using namespace devtest;
using devtest_test::Bench;
using devtest_test::IsCyan;

namespace {

// all_ten needs each of the ten pass flags; buttons_only looks past the devices, so a failed USB
// port does not hold it back.
enum class Approve { all_ten, buttons_only };
// five_each_tick removes the pictures from four USB mounts and the disk, then syncs, on ticks with
// the approve picture lit. three_on_close removes those of USB2, USB3 and the disk on the closing
// tick only.
enum class Cleanup { none, five_each_tick, three_on_close };

// Expected behaviour of one build. The first row is filled by position, so moving or adding a
// field here means changing that initializer too.
struct BuildRow {
  const DeviceTestProfile* profile;
  QStringList startup;  // recorded commands of the window's construction
  const char* main_command;
  int check_period;     // 0: signal-driven
  // Recording: first and last count shown, tick that completes it, and
  // whether the end of the tool completes it early.
  int rec_first, rec_last, rec_ticks;
  bool rec_ends_with_tool;
  // Same meaning as the recording counts. From 7 down to 0 there are eight texts, and the ninth
  // tick completes; the last count may be negative.
  int play_first, play_last, play_ticks;
  QString rec_command, play_command;  // as started
  Approve approve;
  Cleanup cleanup;
  const char* codec;  // text codec name; nullptr: the system's locale codec
  const char* usb_picture;
  // Microseconds given to usleep as the first command after a cable-up event.
  const char* cable_delay;
};

const QString kA = QStringLiteral("/tmp/shell_node/bin/");
const QString kKillHotplug = QStringLiteral("run pkill -9 -n hotplug");
const QString kRmSocket = QStringLiteral("run rm /tmp/hotplug");
const QString kKillDhcp = QStringLiteral("run pkill -9 -n udhcpc");

// The order is part of the expectation: old programs and the socket go first, then the new ones
// start. Only the closing wait varies, so it is a parameter.
QStringList LineAStartup(const QString& last) {
  return {kKillHotplug, kRmSocket, kKillDhcp, "start udhcpc", "start " + kA + "hotplug",
          "detach " + kA + "ledlight", "start " + kA + "keyprobe", last};
}
// Line B starts neither ledlight nor keyprobe, and its builds differ only in the path of hotplug.
QStringList LineBStartup(const QString& hotplug) {
  return {kKillHotplug, kRmSocket, kKillDhcp, "start udhcpc", "start " + hotplug, "run usleep 500000"};
}
// These builds begin the audio test while the window is being constructed, so the audio commands
// are appended to the start-up list. No udhcpc is stopped or started.
QStringList SignalStartup(QStringList audio) {
  return QStringList{kKillHotplug, kRmSocket, "run sleep 1", "start " + kA + "hotplug"} + audio;
}
// Builds a log entry as the fake host records it: Tool("start", "./soundcheck_usb", "-rec", 5)
// gives "start ./soundcheck_usb -rec /tmp/rec.pcm -rec_time 5".
QString Tool(const char* how, const QString& tool, const char* mode, int n) {
  return QStringLiteral("%1 %2 %3 /tmp/rec.pcm -rec_time %4").arg(QLatin1String(how), tool, QLatin1String(mode)).arg(n);
}

// Each row is a copy of an earlier one with only its differences changed. Within a block the same
// r is pushed several times, so every field not reset carries over to the next build; inserting or
// reordering rows can change the expectations of those after them.
std::vector<BuildRow> Rows() {
  const QString usb = kA + "soundcheck_usb";
  const QString sc = kA + "soundcheck";
  const BuildRow devtest{&kDevtest, LineAStartup("run sleep 1"), nullptr, 1500, 8, 0, 10, true, 7, 0, 9,
                         Tool("start", usb, "-rec", 6), Tool("start", usb, "-singlefile", 6),
                         Approve::all_ten, Cleanup::none, "UTF-8", "/mnt/USB0/test.PNG", "500000"};
  auto with = [&](const DeviceTestProfile* p) {
    BuildRow r = devtest;
    r.profile = p;
    return r;
  };
  std::vector<BuildRow> rows;
  rows.push_back(devtest);
  rows.push_back(with(&kDevtestA1rtc));
  rows.push_back(with(&kDevtestA1c));
  {
    BuildRow r = with(&kDevtestA1s);
    r.rec_first = 7, r.rec_last = 0, r.rec_ticks = 9;
    rows.push_back(r);
    r.profile = &kDevtestA1t;
    // From 6 to -1 there are again eight counts, so the inherited nine ticks still hold. The
    // recording numbers come from the row just pushed.
    r.play_first = 6, r.play_last = -1;
    rows.push_back(r);
  }
  {
    BuildRow r = with(&kDevtestA1h);
    r.startup = QStringList{kKillHotplug, kRmSocket, kKillDhcp, "detach " + kA + "ledlight", "start udhcpc",
                 "start " + kA + "hotplug", "start " + kA + "keyprobe", "run usleep 500000"};
    r.check_period = 1300;
    r.rec_first = 6, r.rec_last = 0, r.rec_ticks = 8;
    r.play_first = 6, r.play_last = 0, r.play_ticks = 8;
    r.rec_command = Tool("start", usb, "-rec", 5);
    r.play_command = Tool("start", usb, "-singlefile", 5);
    rows.push_back(r);
    r.profile = &kDevtestSel;
    // The double slash is expected as it stands, because commands are compared as exact text.
    const QString sel = QStringLiteral("/tmp/shell_node/bin//");
    r.startup = QStringList{kKillHotplug, kRmSocket, kKillDhcp, "start udhcpc", "start " + sel + "hotplug",
                 "start " + sel + "keyprobe", "run usleep 500000"};
    r.rec_command = Tool("start", sel + "soundcheck_usb", "-rec", 5);
    r.play_command = Tool("start", sel + "soundcheck_usb", "-singlefile", 5);
    rows.push_back(r);
  }
  {
    BuildRow r = with(&kDevtestA2);
    // Zero tells the helpers below that there is no check timer and that the panels exist right
    // after construction.
    r.check_period = 0;
    r.startup = SignalStartup({"run sleep 1", "run sleep 1", Tool("start", sc, "-rec", 6)});
    r.rec_first = 8, r.rec_last = 0, r.rec_ticks = 10, r.rec_ends_with_tool = false;
    r.play_first = 8, r.play_last = 0, r.play_ticks = 10;
    r.rec_command = Tool("start", sc, "-rec", 6);
    r.play_command = Tool("start", sc, "-singlefile", 6);
    r.cleanup = Cleanup::five_each_tick;
    rows.push_back(r);
    r.profile = &kDevtestA2big5;
    r.codec = "Big5";
    rows.push_back(r);
    r.profile = &kDevtestA2b;
    r.codec = "UTF-8";
    r.startup = SignalStartup({"run usleep 500000", "run usleep 250000", "run usleep 250000",
                               Tool("start", sc, "-rec", 6)});
    rows.push_back(r);

    r.profile = &kDevtestA2d;
    // The timer is back from here on. Counts, codec and clean-up still come from the rows above.
    r.check_period = 1500;
    r.startup = QStringList{kKillHotplug, kRmSocket, "detach udhcpc", "detach " + kA + "hotplug",
                 "detach " + kA + "ledlight", "detach " + kA + "keyprobe", "run sleep 1"};
    r.rec_command = Tool("detach", sc, "-rec", 6);
    r.play_command = Tool("detach", sc, "-singlefile", 6);
    rows.push_back(r);
    r.profile = &kDevtestA2e;
    // Only the start-up changes: a2e keeps the detached audio commands set for a2d.
    r.startup = LineAStartup("run sleep 1");
    rows.push_back(r);

    r.profile = &kDevtestA2f;
    r.rec_ends_with_tool = true;
    r.play_first = 7, r.play_last = 0, r.play_ticks = 9;
    // The recording options appear as one quoted word here, while the playback options stay
    // separate words.
    r.rec_command = "start " + sc + " '-rec /tmp/rec.pcm -rec_time 5'";
    r.play_command = Tool("start", sc, "-singlefile", 5);
    r.cleanup = Cleanup::three_on_close;
    rows.push_back(r);
  }
  {
    BuildRow r = with(&kDevtestB);
    r.startup = LineBStartup("./hotplug");
    r.check_period = 1000;
    r.rec_first = 6, r.rec_last = 0, r.rec_ticks = 8;
    r.play_first = 6, r.play_last = 0, r.play_ticks = 8;
    r.rec_command = Tool("start", "./soundcheck_usb", "-rec", 5);
    r.play_command = Tool("start", "./soundcheck_usb", "-singlefile", 5);
    r.approve = Approve::buttons_only;
    r.codec = nullptr;
    r.usb_picture = "/mnt/USB0/test.gif";
    r.cable_delay = "888888";
    rows.push_back(r);
    r.profile = &kDevtestBcd;
    r.main_command = "cd bin/";
    rows.push_back(r);
    // Put back to null, or the remaining line B rows would inherit the cd command.
    r.main_command = nullptr;
    r.profile = &kDevtestBbin;
    r.startup = LineBStartup("/bin/hotplug");
    r.rec_command = Tool("start", "/bin/soundcheck_usb", "-rec", 5);
    r.play_command = Tool("start", "/bin/soundcheck_usb", "-singlefile", 5);
    rows.push_back(r);
    r.profile = &kDevtestBtmp;
    r.startup = LineBStartup(kA + "hotplug");
    r.rec_command = Tool("start", usb, "-rec", 5);
    r.play_command = Tool("start", usb, "-singlefile", 5);
    rows.push_back(r);
    r.profile = &kDevtestBtmp2;
    rows.push_back(r);
  }
  return rows;
}

// Lets GoogleTest print the build's name instead of the raw bytes of the row. It has to stay in
// the namespace of BuildRow to be found.
void PrintTo(const BuildRow& row, std::ostream* os) { *os << row.profile->name; }

class BuildProfiles : public ::testing::TestWithParam<BuildRow> {
 protected:
  // The locale codec belongs to the whole process; null restores the system's own, so one build's
  // choice does not reach the next test.
  void TearDown() override { QTextCodec::setCodecForLocale(nullptr); }
};

// GoogleTest accepts only letters, digits and underscores in such names, so devtest-a2d becomes
// devtest_a2d.
std::string RowName(const ::testing::TestParamInfo<BuildRow>& info) {
  std::string name = info.param.profile->name;
  for (char& c : name)
    if (c == '-') c = '_';
  return name;
}

// Drives the recording panel's timer slot until it completes; returns the
// counts shown and the completing tick.
int DriveRecording(device_audio_in* panel, DeviceTestContext& ctx, QStringList* shown) {
  // The flag is read before the label, so the completion text never enters the counts. With 8 to 0
  // shown, nine texts are collected and tick 10 is returned. The limit of 20 turns a recording
  // that never ends into -1.
  for (int tick = 1; tick <= 20; ++tick) {
    panel->time_update();
    if (ctx.Pass[kPassAudioIn]) return tick;
    *shown << panel->label()->text();
  }
  return -1;
}

// Needs a finished recording, since the waiting slot starts the sound only then. That first call
// is not counted as a tick.
int DrivePlayback(device_audio_out* panel, DeviceTestContext& ctx, QStringList* shown) {
  panel->time_update();  // the recording is done: playing starts
  for (int tick = 1; tick <= 20; ++tick) {
    panel->play_update();
    if (ctx.Pass[kPassAudioOut]) return tick;
    *shown << panel->label()->text();
  }
  return -1;
}

// Both ends are included and the count runs downwards: 6 to -1 gives eight texts.
QStringList Counts(const char* prefix, int first, int last) {
  QStringList out;
  for (int n = first; n >= last; --n) out << QStringLiteral("%1 ... %2").arg(QLatin1String(prefix)).arg(n);
  return out;
}

void StartUpSequenceAndTimers(const BuildRow& row) {
  Bench bench(*row.profile);
  // Start-up ends where the audio test takes over.
  QStringList startup = bench.host.log.mid(0, row.startup.size());
  EXPECT_EQ(startup, row.startup) << bench.host.log.join('\n').toStdString();
  if (row.main_command)
    EXPECT_STREQ(row.profile->main_command, row.main_command);
  else
    EXPECT_EQ(row.profile->main_command, nullptr);
  EXPECT_TRUE(bench.window->server()->listening());
  if (row.check_period) {
    ASSERT_NE(bench.window->audioTimer(), nullptr);
    EXPECT_EQ(bench.window->audioTimer()->interval(), row.check_period);
  } else {
    EXPECT_EQ(bench.window->audioTimer(), nullptr);
    EXPECT_NE(bench.window->audioInPanel(), nullptr) << "the start signal creates the panels";
  }
}

void AudioCountDownsAndTools(const BuildRow& row) {
  Bench bench(*row.profile);
  // Called by hand in place of the timer. Signal-driven builds already have their panels, so they
  // skip it.
  if (row.check_period) bench.window->AUDIO_CHECKED();
  device_audio_in* in = bench.window->audioInPanel();
  device_audio_out* out = bench.window->audioOutPanel();
  ASSERT_TRUE(in && out);
  // The recording tool is started along with the panels, before any tick has run.
  EXPECT_TRUE(bench.host.log.contains(row.rec_command)) << bench.host.log.join('\n').toStdString();

  // The playback waits for the recording.
  out->time_update();
  EXPECT_EQ(out->label()->text(), "Waiting to play the sound !!!");

  QStringList shown;
  EXPECT_EQ(DriveRecording(in, bench.ctx, &shown), row.rec_ticks);
  EXPECT_EQ(shown, Counts("Recording now", row.rec_first, row.rec_last));
  EXPECT_EQ(bench.ctx.Device.audio_in_done, 1);

  // Marks the log after the recording, so the playback command must have been started after this
  // point.
  const int before = bench.host.log.size();
  shown.clear();
  EXPECT_EQ(DrivePlayback(out, bench.ctx, &shown), row.play_ticks);
  EXPECT_EQ(shown, Counts("Speaking now", row.play_first, row.play_last));
  EXPECT_TRUE(bench.host.Since(before).contains(row.play_command)) << bench.host.log.join('\n').toStdString();
  EXPECT_EQ(out->label()->text(), "Audio_out test is COMPLETED !!!");
  if (row.check_period)
    EXPECT_EQ(bench.ctx.Device.audio_done, 1);
  else
    EXPECT_NE(bench.window->tipsWindow(), nullptr) << "the playback's signal opens the tips window";
}

// Deliberate: the recording passes when its tool ends, whatever it recorded;
// builds that cannot see the tool count down in full.
void RecordingEndsWithItsTool(const BuildRow& row) {
  // Two ticks pass with the tool running, then it is ended. Where the build notices this, the next
  // tick completes, which makes three in all; otherwise the full count is reached. The 2 added
  // below stands for the ticks already run.
  Bench bench(*row.profile);
  if (row.check_period) bench.window->AUDIO_CHECKED();
  device_audio_in* in = bench.window->audioInPanel();
  ASSERT_NE(in, nullptr);
  in->time_update();
  in->time_update();
  for (auto& tool : bench.host.tools) tool->running = false;
  QStringList shown;
  EXPECT_EQ(DriveRecording(in, bench.ctx, &shown) + 2, row.rec_ends_with_tool ? 3 : row.rec_ticks);
}

void TipsApproveAndCleanUp(const BuildRow& row) {
  Bench bench(*row.profile);
  DeviceTestContext& ctx = bench.ctx;
  // Everything but USB port 4 passed, both buttons pressed.
  for (int i = 0; i < 10; ++i) ctx.Pass[i] = 1;
  // One missing device is enough to tell the two approve rules apart on the first tick.
  ctx.Pass[3] = 0;
  ctx.Device.power = ctx.Device.reset = 1;
  ctx.Device.audio_done = 1;
  bench.window->TIPS_SHOW();
  device_tips* tips = bench.window->tipsWindow();
  ASSERT_NE(tips, nullptr);
  // Taken after the window opens, so commands run while opening it are left out.
  const int before = bench.host.log.size();
  tips->Tips_update();
  EXPECT_EQ(IsCyan(tips->approveLabel()), row.approve == Approve::buttons_only);

  ctx.Pass[3] = 1;
  tips->Tips_update();
  EXPECT_TRUE(IsCyan(tips->approveLabel()));
  const QStringList rm_each_tick = {"run rm /mnt/USB0/test.PNG", "run rm /mnt/USB1/test.PNG",
                                    "run rm /mnt/USB2/test.PNG", "run rm /mnt/USB3/test.PNG",
                                    "run rm /mnt/HDD/test.PNG",  "run sync"};
  // Two ticks have run, but the removal list is expected just once: the first, with port 4 still
  // failing, removes nothing.
  EXPECT_EQ(bench.host.Since(before), row.cleanup == Cleanup::five_each_tick ? rm_each_tick : QStringList());

  // The window closes on its eleventh tick; its last tick runs the clean-up
  // of builds that clean up on closing.
  int ticks = 2;
  QStringList last_tick;
  while (!tips->isHidden() && ticks < 30) {
    // A fresh mark on every pass leaves last_tick with the commands of the closing tick alone.
    const int mark = bench.host.log.size();
    tips->Tips_update();
    ++ticks;
    last_tick = bench.host.Since(mark);
  }
  EXPECT_EQ(ticks, 11);
  const QStringList three = {"run rm /mnt/USB2/test.PNG", "run rm /mnt/USB3/test.PNG", "run rm /mnt/HDD/test.PNG",
                             "run sync"};
  switch (row.cleanup) {
    case Cleanup::none:
      EXPECT_EQ(last_tick, QStringList());
      break;
    case Cleanup::five_each_tick:
      // The signal-driven builds then restart the audio test.
      EXPECT_EQ(last_tick.mid(0, rm_each_tick.size()), rm_each_tick);
      break;
    case Cleanup::three_on_close:
      EXPECT_EQ(last_tick, three);
      break;
  }
  EXPECT_EQ(ctx.Device.rerun, 1);
  EXPECT_EQ(ctx.Pass[kPassAudioIn] + ctx.Pass[kPassAudioOut], 0);
}

void CodecsAndPictures(const BuildRow& row) {
  // Must be read before the Bench is made, since building it can change the locale codec that line
  // B is compared with.
  QTextCodec* system = QTextCodec::codecForLocale();
  Bench bench(*row.profile);
  ASSERT_NE(bench.ctx.text_codec, nullptr);
  if (row.codec)
    EXPECT_EQ(bench.ctx.text_codec->name(), QByteArray(row.codec));
  else
    EXPECT_EQ(bench.ctx.text_codec, system);
  EXPECT_EQ(bench.window->usbPanel(0)->picturePath(), QLatin1String(row.usb_picture));

  // With the log emptied, the delay has to be the very first command after the event. value(0)
  // gives an empty string if nothing ran, so the check fails instead of reading past the end.
  bench.host.log.clear();
  bench.Send(kEventNetwork, 0, kCableConnected, 0);
  EXPECT_EQ(bench.host.log.value(0), QStringLiteral("run usleep ") + row.cable_delay);
}

// Each aspect of a build's row on fresh windows, in one process per build.
TEST_P(BuildProfiles, Row) {
  {
    SCOPED_TRACE("StartUpSequenceAndTimers");
    StartUpSequenceAndTimers(GetParam());
    // Undoes the build's codec between aspects, because the last one takes the current locale
    // codec as the system's. A failed ASSERT leaves only its own helper, so the later aspects
    // still run.
    QTextCodec::setCodecForLocale(nullptr);
  }
  {
    SCOPED_TRACE("AudioCountDownsAndTools");
    AudioCountDownsAndTools(GetParam());
    QTextCodec::setCodecForLocale(nullptr);
  }
  {
    SCOPED_TRACE("RecordingEndsWithItsTool");
    RecordingEndsWithItsTool(GetParam());
    QTextCodec::setCodecForLocale(nullptr);
  }
  {
    SCOPED_TRACE("TipsApproveAndCleanUp");
    TipsApproveAndCleanUp(GetParam());
    QTextCodec::setCodecForLocale(nullptr);
  }
  {
    SCOPED_TRACE("CodecsAndPictures");
    CodecsAndPictures(GetParam());
    QTextCodec::setCodecForLocale(nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(AllBuilds, BuildProfiles, ::testing::ValuesIn(Rows()), RowName);

// Equal names collapse in the set, so a copied row whose profile was not replaced would leave
// fewer than 18.
TEST(BuildProfilesTable, CoversEveryBuildOnce) {
  QSet<QString> names;
  for (const BuildRow& row : Rows()) names.insert(QLatin1String(row.profile->name));
  EXPECT_EQ(names.size(), 18);
}

// The completion text of a2 and a2big5 ends in two Big5 characters; only the
// Big5 build can show them.
TEST(BuildProfilesTable, Big5CompletionText) {
  struct Case {
    const DeviceTestProfile* profile;
    bool shows_chinese;
  } cases[] = {{&kDevtestA2big5, true}, {&kDevtestA2, false}};
  for (const Case& c : cases) {
    Bench bench(*c.profile);
    // Ends the recording directly, without counting down; both builds are signal-driven, so the
    // panel is there from construction. The English start must match in both, and only the two
    // last characters tell the codecs apart.
    bench.window->audioInPanel()->time_stop();
    const QString text = bench.window->audioInPanel()->label()->text();
    EXPECT_TRUE(text.startsWith("Audio_in test is COMPLETED !!! ")) << c.profile->name;
    EXPECT_EQ(text.endsWith(QString::fromUtf8("完畢")), c.shows_chinese) << c.profile->name;
    QTextCodec::setCodecForLocale(nullptr);
  }
}

}  // namespace
