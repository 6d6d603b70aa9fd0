// The network panel and query, the tips window and the bare-board mode.

#include <gtest/gtest.h>

#include "devtest/AudioPanels.h"
#include "devtest/DeviceTips.h"
#include "devtest/NetworkInfo.h"
#include "devtest/Profiles.h"
#include "devtest_test_support.h"

using namespace devtest;
using devtest_test::Bench;
using devtest_test::IsCyan;
using devtest_test::IsRed;

namespace {

const char kRoute[] =
    "Kernel IP routing table\n"
    "Destination     Gateway         Genmask         Flags Metric Ref    Use Iface\n"
    "0.0.0.0         10.77.0.1       0.0.0.0         UG    0      0        0 eth0\n"
    "10.77.0.0       0.0.0.0         255.255.255.0   U     0      0        0 eth0\n";

TEST(NetworkHelpers, TextsOfTheTools) {
  EXPECT_EQ(GatewayFromRoute(kRoute), "10.77.0.1");
  EXPECT_EQ(GatewayFromRoute("Destination Gateway\n"), "");
  // Comment and search lines are skipped, a tab and spaces may surround the address, and the first
  // nameserver wins over the second.
  EXPECT_EQ(DnsFromResolvConf("# comment\nsearch lan\nnameserver\t 9.9.9.9 \nnameserver 1.1.1.1\n"), "9.9.9.9");
  EXPECT_EQ(FormatMac({0xa4, 0x5e, 0x60, 0x0a, 0xbc, 0x01}), "A4:5E:60:0A:BC:01");
  // Twenty characters go in and fifteen come out, which is what 16 bytes hold beside the ending
  // zero.
  EXPECT_EQ(Field16("0123456789abcdefghij"), "0123456789abcde");
  // tirm edits the text in place, so the test hands it writable arrays and not literals. Text of
  // blanks alone becomes the empty string, and a null pointer gives -1 where a normal call gives
  // 0.
  char text[] = " \t\n 10.0.0.1 \n\t";
  EXPECT_EQ(tirm(text), 0);
  EXPECT_STREQ(text, "10.0.0.1");
  char blank[] = " \n";
  tirm(blank);
  EXPECT_STREQ(blank, "");
  EXPECT_EQ(tirm(nullptr), -1);
}

// Against the sandbox's veth eth0 (10.77.0.2/24, a4:5e:60:0a:bc:01).
TEST(NetworkQuery, ReadsTheInterface) {
  Bench bench(kDevtest);
  // Address, mask and MAC are read from the real interface here, while the route and resolver
  // texts stay canned. The expected list below mixes both sources.
  bench.host.real_network = MakeSystemHost();
  bench.host.route_output = kRoute;
  bench.host.resolv_conf = "nameserver 10.77.0.53\n";
  bench.Send(kEventNetwork, 0, kCableConnected, 0);
  // The panel is fetched after the event, because a network event can put a new panel in the
  // window and leave an earlier pointer stale.
  device_rj45* panel = bench.window->rj45Panel();
  const QStringList expected = {"10.77.0.2", "255.255.255.0", "10.77.0.53", "10.77.0.1", "A4:5E:60:0A:BC:01"};
  for (int row = 0; row < 5; ++row) {
    EXPECT_EQ(panel->dataLabel(row)->text(), expected[row]) << row;
    EXPECT_FALSE(panel->dataLabel(row)->isHidden()) << row;
  }
  EXPECT_TRUE(panel->insertPicture()->isHidden());
  EXPECT_EQ(bench.ctx.Pass[kPassNet], 1);
  EXPECT_TRUE(bench.host.log.contains("run route -n"));
  EXPECT_EQ(get_netlink_status("eth0"), 0);
}

TEST(NetworkQuery, LongGatewayIsCut) {
  Bench bench(kDevtest);
  // The name has 19 characters and row 3 keeps the first 15, the same cut as in the Field16 check
  // above. No interface data is set, since line A fills its rows without an address.
  bench.host.route_output = "0.0.0.0 gateway.example.lan 0.0.0.0 UG 0 0 0 eth0\n";
  bench.Send(kEventNetwork, 0, kCableConnected, 0);
  EXPECT_EQ(bench.window->rj45Panel()->dataLabel(3)->text(), "gateway.example");
}

// One build's expected network panel. The rows list only visible labels, so a row that a build
// hides is simply absent from it.
struct VariantCase {
  const DeviceTestProfile* profile;
  // Rows shown with the cable up: label text and y of each, top to bottom.
  std::vector<std::pair<QString, int>> rows;
  // Whether the panel has a clock label at all; builds without one return null for it.
  bool clock;
  int font;
};

// A 461 x 175 panel: five rows of 35, or four of 43.
std::vector<VariantCase> VariantCases() {
  // The y values show the grid. Builds with three rows keep the five-row grid and leave gaps:
  // their clock stays at 71 and the MAC at 141. In a1rtc the clock takes the place of the DNS row.
  // Line B has four rows 44 apart, no MAC and a larger font.
  return {
      {&kDevtest, {{"10.0.0.7", 0}, {"255.0.0.0", 36}, {"10.0.0.53", 71}, {"10.0.0.1", 106}, {"A4:5E:60:0A:BC:01", 141}}, false, 24},
      {&kDevtestA1rtc, {{"10.0.0.7", 0}, {"255.0.0.0", 36}, {"<clock>", 71}, {"10.0.0.1", 106}, {"A4:5E:60:0A:BC:01", 141}}, true, 24},
      {&kDevtestA1c, {{"10.0.0.7", 0}, {"<clock>", 71}, {"A4:5E:60:0A:BC:01", 141}}, true, 24},
      {&kDevtestA2, {{"10.0.0.7", 0}, {"<clock>", 71}, {"A4:5E:60:0A:BC:01", 141}}, true, 24},
      {&kDevtestA2f, {{"10.0.0.7", 0}, {"<clock>", 71}, {"A4:5E:60:0A:BC:01", 141}}, true, 24},
      {&kDevtestB, {{"10.0.0.7", 0}, {"255.0.0.0", 44}, {"10.0.0.53", 88}, {"10.0.0.1", 132}}, false, 28},
  };
}

// Feeds every build the same network answers, then compares what is visible, from top to bottom,
// with the table. It then pulls the cable on the same bench, so the second half also shows that an
// earlier pass is taken back.
void CheckVariant(const VariantCase& c) {
  Bench bench(*c.profile);
  // The y values in the table hold only for this window size, which gives the 461 x 175 panel
  // asserted below.
  bench.Relayout(1280, 720);
  // The broadcast address is supplied as well but appears in no expected row, so a mix-up with the
  // netmask would show.
  bench.host.nic = {{"addr", "10.0.0.7"}, {"netmask", "255.0.0.0"}, {"broadaddr", "10.255.255.255"}};
  bench.host.mac = {0xa4, 0x5e, 0x60, 0x0a, 0xbc, 0x01};
  bench.host.resolv_conf = "nameserver 10.0.0.53\n";
  bench.host.route_output = "0.0.0.0 10.0.0.1 0.0.0.0 UG 0 0 0 eth0\n";
  bench.Send(kEventNetwork, 0, kCableConnected, 0);
  device_rj45* panel = bench.window->rj45Panel();
  ASSERT_EQ(panel->size(), QSize(461, 175));
  std::vector<std::pair<QString, int>> shown;
  std::vector<QLabel*> labels;
  for (int i = 0; i < 5; ++i) labels.push_back(panel->dataLabel(i));
  // The clock is a label apart from the five data labels, so it has to be added by hand before
  // sorting.
  if (panel->clockLabel()) labels.push_back(panel->clockLabel());
  // Sorting by y makes the comparison follow the screen, whatever index a label has.
  std::sort(labels.begin(), labels.end(), [](QLabel* a, QLabel* b) { return a->y() < b->y(); });
  for (QLabel* l : labels) {
    if (l->isHidden()) continue;
    // The clock's text depends on the time, so a fixed marker stands in for it and only its place
    // is compared.
    shown.emplace_back(l == panel->clockLabel() ? QStringLiteral("<clock>") : l->text(), l->y());
    EXPECT_TRUE(l->styleSheet().contains(QStringLiteral("font-size: %1px").arg(c.font)));
  }
  EXPECT_EQ(shown, c.rows);
  EXPECT_EQ(panel->clockLabel() != nullptr, c.clock);
  if (c.clock) {
    EXPECT_EQ(panel->timer()->interval(), 1000);
  }
  EXPECT_EQ(bench.ctx.Pass[kPassNet], 1);

  // Cable down: the insert state; a clock stays on the panel.
  bench.Send(kEventNetwork, 0, kCableDisconnected, 0);
  // Fetched again, since the second event may have replaced the panel read above.
  panel = bench.window->rj45Panel();
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(panel->dataLabel(i)->isHidden());
  EXPECT_FALSE(panel->insertMessage()->isHidden());
  if (c.clock) {
    EXPECT_FALSE(panel->clockLabel()->isHidden());
  }
  EXPECT_EQ(bench.ctx.Pass[kPassNet], 0);
}

TEST(NetworkPanelVariants, RowsAndFlags) {
  for (const VariantCase& c : VariantCases()) {
    // All builds fail on the same lines of CheckVariant, so the trace is what names the build. A
    // failed ASSERT there leaves only that function, and the loop goes on with the next build.
    SCOPED_TRACE(c.profile->name);
    CheckVariant(c);
  }
}

// Deliberate: line A passes the network on the cable alone, with no DHCP
// address; line B keeps its panel until an address comes.
TEST(NetworkQuery, NoDhcpAddress) {
  // No interface data is set on either bench, so both builds see a cable without an address. Row 0
  // is then empty on line A, yet its button turns cyan.
  Bench a(kDevtest);
  a.Send(kEventNetwork, 0, kCableConnected, 0);
  EXPECT_EQ(a.ctx.Pass[kPassNet], 1);
  EXPECT_EQ(a.window->rj45Panel()->dataLabel(0)->text(), "");
  EXPECT_TRUE(IsCyan(a.window->form().RJ45_Button));

  Bench b(kDevtestB);
  // Comparing pointers shows that line B did not even rebuild its panel, which equal texts alone
  // could not prove.
  device_rj45* before = b.window->rj45Panel();
  b.Send(kEventNetwork, 0, kCableConnected, 0);
  EXPECT_EQ(b.window->rj45Panel(), before);
  EXPECT_EQ(b.ctx.Pass[kPassNet], 0);
  EXPECT_TRUE(IsRed(b.window->form().RJ45_Button));
}

// The first ten updates show the current second, the eleventh runs clockget and shows start minus
// end, and later ones change nothing. With the tool taking 2 seconds from second 58, the end falls
// in the next minute; the answer must still be -2, where subtracting the second fields alone would
// give 58 - 0 = 58.
TEST(NetworkClock, ClockCheckMeasuresTheClockTool) {
  struct Case {
    int second_at_tenth_tick;
    int clockget_seconds;
    const char* shown;
  } cases[] = {{30, 2, "-2"}, {58, 2, "-2"}, {10, 0, "0"}};
  for (const Case& c : cases) {
    Bench bench(kDevtestA1rtc);
    bench.ctx.Device.rj45 = 1;
    // Called directly with empty texts, so the clock can be tested without a network event; the
    // panel is read only afterwards.
    bench.window->RJ45_SHOW(NetTexts{});
    device_rj45* panel = bench.window->rj45Panel();
    bench.host.clockget_seconds = c.clockget_seconds;
    for (int tick = 0; tick < 10; ++tick) {
      // For a case of 30 the ten ticks run from second 21 to second 30, one second apart.
      bench.host.now.setTime(QTime(10, 0, c.second_at_tenth_tick - 9 + tick));
      panel->timer_update();
      EXPECT_EQ(panel->clockLabel()->text(), QString::number(c.second_at_tenth_tick - 9 + tick));
    }
    // The tool must not have run during the first ten ticks; the eleventh, at the same second as
    // the tenth, is the one that starts it.
    EXPECT_TRUE(bench.host.log.filter("clockget").isEmpty());
    bench.host.now.setTime(QTime(10, 0, c.second_at_tenth_tick));
    panel->timer_update();
    EXPECT_EQ(bench.host.log.filter("clockget"), QStringList{"run /opt/box/bin/clockget"});
    EXPECT_EQ(panel->clockLabel()->text(), c.shown) << c.second_at_tenth_tick;
    panel->timer_update();  // stops, the text stays
    panel->timer_update();
    EXPECT_EQ(panel->clockLabel()->text(), c.shown);
    EXPECT_EQ(bench.host.log.filter("clockget").size(), 1);
  }
}

// One build shows the bare second without a leading zero (9), the other the full date and time
// with padded fields and two spaces between them. The host's fixed time makes both texts exact.
TEST(NetworkClock, SecondAndDateTime) {
  Bench second(kDevtestA1c);
  second.host.now = QDateTime(QDate(2026, 3, 2), QTime(8, 5, 9));
  second.window->rj45Panel()->timer_update();
  EXPECT_EQ(second.window->rj45Panel()->clockLabel()->text(), "9");

  Bench date(kDevtestA2e);
  date.host.now = QDateTime(QDate(2026, 3, 2), QTime(8, 5, 9));
  date.window->rj45Panel()->timer_update();
  EXPECT_EQ(date.window->rj45Panel()->clockLabel()->text(), "2026/03/02  08:05:09");
}

// ---- tips window --------------------------------------------------------------

void PassAllDevices(DeviceTestContext& ctx) {
  // Sets the four USB ports, disk, network and both audio flags. The two buttons are left out, so
  // a test decides when they are pressed.
  for (int i : std::initializer_list<int>{0, 1, 2, 3, kPassHdd, kPassNet, kPassAudioIn, kPassAudioOut}) ctx.Pass[i] = 1;
}

// Follows one full cycle. An early press sets the pass flag but does not colour the window's power
// label, so after the reset press the approve picture turns cyan while the power label has stayed
// red.
TEST(Tips, ButtonsBeforeAndDuringTheWindow) {
  Bench bench(kDevtest);
  bench.Relayout(1280, 720);
  bench.Send(kEventButton, 0, 0, kPowerButton);  // before any tips window
  EXPECT_EQ(bench.ctx.Pass[kPassPower], 1);
  bench.window->AUDIO_CHECKED();  // the first cycle's panels
  ASSERT_NE(bench.window->audioInPanel(), nullptr);
  PassAllDevices(bench.ctx);
  bench.ctx.Device.audio_done = 1;
  // The first call created the audio panels; with audio_done set, the same slot opens the tips
  // window instead.
  bench.window->AUDIO_CHECKED();
  device_tips* tips = bench.window->tipsWindow();
  ASSERT_NE(tips, nullptr);
  EXPECT_TRUE(bench.host.log.contains("run usleep 250000"));
  // The window takes 60 percent of 1280 x 720 and is centred: 256 is 20 percent of the width. The
  // two 150-pixel labels with a 30-pixel gap fill 330 of 432, which leaves 51 above them.
  EXPECT_EQ(tips->geometry(), QRect(256, 144, 768, 432));
  EXPECT_EQ(tips->powerLabel()->geometry(), QRect(80, 51, 150, 150));
  EXPECT_EQ(tips->resetLabel()->geometry(), QRect(80, 231, 150, 150));
  EXPECT_EQ(tips->approveLabel()->geometry(), QRect(371, 88, 256, 256));
  tips->Tips_update();
  EXPECT_TRUE(IsRed(tips->approveLabel()));
  bench.Send(kEventButton, 0, 0, kResetButton);
  EXPECT_TRUE(IsCyan(tips->resetLabel()));
  EXPECT_TRUE(IsRed(tips->powerLabel())) << "the press came before the window";
  tips->Tips_update();
  EXPECT_TRUE(IsCyan(tips->approveLabel()));
  // Closing clears the audio and button flags and starts the next cycle.
  while (!tips->isHidden()) tips->Tips_update();
  EXPECT_EQ(bench.ctx.Pass[kPassPower] + bench.ctx.Pass[kPassReset] + bench.ctx.Pass[kPassAudioIn], 0);
  EXPECT_EQ(bench.ctx.Device.rerun, 1);
  // The old panel is kept for comparison: the next cycle must create a new one and hide the old
  // one, which still has to exist when isHidden is called on it.
  device_audio_in* old_in = bench.window->audioInPanel();
  bench.window->AUDIO_CHECKED();
  EXPECT_NE(bench.window->audioInPanel(), old_in);
  EXPECT_TRUE(old_in->isHidden());
  // A press between two windows counts for the next one.
  bench.Send(kEventButton, 0, 0, kPowerButton);
  EXPECT_EQ(bench.ctx.Pass[kPassPower], 1);
}

TEST(Tips, PendingTipsCreateNoAudioPanels) {
  Bench bench(kDevtest);
  // A finished audio test whose tips are still due makes both show calls do nothing, so no new
  // recording can begin under the window.
  bench.ctx.Device.audio_done = 1;
  bench.window->AUDIO_IN_SHOW();
  bench.window->AUDIO_OUT_SHOW();
  EXPECT_EQ(bench.window->audioInPanel(), nullptr);
  EXPECT_EQ(bench.window->audioOutPanel(), nullptr);
}

// Deliberate: line B lights its approve picture on its own button count,
// whatever the other devices did.
TEST(Tips, LineBApprovesOnTheSeventhTickThenAtOnce) {
  // No button event is sent: ticks alone bring the picture to cyan on the seventh. The flags
  // outlive the window, so the second one lights on its first tick.
  Bench bench(kDevtestB);
  bench.ctx.Device.audio_done = 1;
  bench.window->TIPS_SHOW();
  device_tips* tips = bench.window->tipsWindow();
  int lit_at = 0;
  // The loop stops at the first cyan tick, and its limit of 11 is the tick on which the window
  // closes.
  for (int tick = 1; tick <= 11 && !lit_at; ++tick) {
    tips->Tips_update();
    if (IsCyan(tips->approveLabel())) lit_at = tick;
  }
  EXPECT_EQ(lit_at, 7);
  EXPECT_TRUE(IsCyan(tips->powerLabel()));
  while (!tips->isHidden()) tips->Tips_update();
  EXPECT_EQ(bench.ctx.Pass[kPassPower], 1) << "line B never clears the buttons";
  bench.ctx.Device.audio_done = 1;
  bench.window->TIPS_SHOW();
  bench.window->tipsWindow()->Tips_update();
  EXPECT_TRUE(IsCyan(bench.window->tipsWindow()->approveLabel()));
}

// The signal-driven builds restart their panels instead of recreating them.
TEST(Tips, SignalDrivenCycle) {
  Bench bench(kDevtestA2);
  device_audio_in* in = bench.window->audioInPanel();
  device_audio_out* out = bench.window->audioOutPanel();
  // Ten ticks complete this build's recording, and ten playback ticks complete the sound after
  // out->time_update has started it.
  for (int i = 0; i < 10; ++i) in->time_update();
  EXPECT_EQ(bench.ctx.Pass[kPassAudioIn], 1);
  EXPECT_TRUE(IsCyan(bench.window->form().AudioIn_Button)) << "the recording's signal runs the check";
  out->time_update();
  for (int i = 0; i < 10; ++i) out->play_update();
  ASSERT_NE(bench.window->tipsWindow(), nullptr) << "the playback's signal opens the tips";
  device_tips* tips = bench.window->tipsWindow();
  // Taken before the window closes, so that the recording started during construction cannot
  // satisfy the last check.
  const int mark = bench.host.log.size();
  while (!tips->isHidden()) tips->Tips_update();
  EXPECT_EQ(bench.window->audioInPanel(), in);
  EXPECT_EQ(in->label()->text(), "Ready to record !!! ");
  EXPECT_EQ(in->slider()->value(), 0);
  EXPECT_FALSE(bench.host.Since(mark).filter("soundcheck -rec").isEmpty());
}

// ---- bare board -----------------------------------------------------------------

TEST(BareBoard, LayoutTipsAndApprove) {
  // The 0 is the box mode that the board button of the selection dialog sets.
  Bench bench(kDevtestSel, 0);
  bench.Relayout(1280, 720);
  bench.window->FORM_SETTINGS();
  const Ui_Device_Test& ui = bench.window->form();
  // The four buttons sit in the corners with equal margins: 1280 - 169 - 5 = 1106 and 720 - 169 -
  // 13 = 538. The panels below form two columns of 461 and two rows of 350.
  EXPECT_EQ(ui.RJ45_Button->geometry(), QRect(5, 13, 169, 169));
  EXPECT_EQ(ui.HDD_Button->geometry(), QRect(5, 538, 169, 169));
  EXPECT_EQ(ui.USB1_Button->geometry(), QRect(1106, 13, 169, 169));
  EXPECT_EQ(ui.USB2_Button->geometry(), QRect(1106, 538, 169, 169));
  for (QPushButton* hidden : {ui.USB3_Button, ui.USB4_Button, ui.AudioIn_Button, ui.AudioOut_Button})
    EXPECT_TRUE(hidden->isHidden());
  EXPECT_EQ(bench.window->rj45Panel()->geometry(), QRect(0, 0, 461, 350));
  EXPECT_EQ(bench.window->hddPanel()->geometry(), QRect(0, 350, 461, 350));
  EXPECT_EQ(bench.window->usbPanel(0)->geometry(), QRect(461, 0, 461, 350));
  EXPECT_EQ(bench.window->usbPanel(1)->geometry(), QRect(461, 350, 461, 350));
  EXPECT_EQ(bench.window->usbPanel(2), nullptr);

  // No audio: the check timer opens a window on tick 5 of every 12.
  bench.window->AUDIO_CHECKED();
  EXPECT_EQ(bench.window->audioInPanel(), nullptr);
  ASSERT_NE(bench.window->tipsCheckTimer(), nullptr);
  EXPECT_EQ(bench.window->tipsCheckTimer()->interval(), 1300);
  std::vector<int> opened;
  device_tips* last = nullptr;
  for (int tick = 1; tick <= 30; ++tick) {
    bench.window->TIPS_CHECKED();
    // A changed pointer marks a new window. It is closed at once within the same tick, so the
    // spacing 5, 17, 29 comes from the check counter and not from how long a window stays open.
    if (bench.window->tipsWindow() != last) {
      opened.push_back(tick);
      last = bench.window->tipsWindow();
      while (!last->isHidden()) last->Tips_update();
    }
  }
  EXPECT_EQ(opened, (std::vector<int>{5, 17, 29}));

  bench.ctx.Device.audio_done = 1;
  bench.window->TIPS_SHOW();
  device_tips* tips = bench.window->tipsWindow();
  EXPECT_TRUE(tips->powerLabel()->isHidden());
  // With the power label hidden, reset stands alone and is centred: (432 - 150) / 2 = 141.
  EXPECT_EQ(tips->resetLabel()->geometry(), QRect(80, 141, 150, 150));
  for (int i : std::initializer_list<int>{kPassNet, kPassHdd, 0, 1}) bench.ctx.Pass[i] = 1;
  tips->Tips_update();
  EXPECT_TRUE(IsRed(tips->approveLabel()));
  bench.Send(kEventButton, 0, 0, kResetButton);
  tips->Tips_update();
  EXPECT_TRUE(IsCyan(tips->approveLabel())) << "no power button, audio or ports 3 and 4 needed";
}

TEST(BareBoard, SelectionDialog) {
  devtest_test::RecordingHost host;
  DeviceTestContext ctx(kDevtestSel, host);
  // No Bench is used here, so the codec is applied by hand, and before the dialog is built,
  // because the button texts are Chinese.
  ctx.text_codec = ApplyCodecs(Codecs::utf8);
  Test_Select select(ctx);
  select.resize(1280, 720);
  select.placeButtons();
  EXPECT_EQ(select.boardButton()->text(), QString::fromUtf8("裸板測試"));
  EXPECT_EQ(select.boxButton()->text(), QString::fromUtf8("整機測試"));
  // Both gaps are 226: the second button starts at 226 + 300 + 226 = 752. Vertically, (720 - 300)
  // / 2 = 210.
  EXPECT_EQ(select.boardButton()->geometry(), QRect(226, 210, 300, 300));
  EXPECT_EQ(select.boxButton()->geometry(), QRect(752, 210, 300, 300));
  // The box button goes first, so the later 0 must come from the board click and cannot be a value
  // left from the start.
  select.boxButton()->click();
  EXPECT_EQ(ctx.Device.box_mode, 1);
  select.boardButton()->click();
  EXPECT_EQ(ctx.Device.box_mode, 0);
}

}  // namespace

namespace {

// Qt takes a plain function as message handler, which cannot capture locals, so the texts are
// gathered in a global.
QStringList g_messages;
void Capture(QtMsgType, const QMessageLogContext&, const QString& text) { g_messages << text; }

// devtest-a2d signals the end of its recording to itself, and logs it.
TEST(AudioSignals, OnlyA2dLogsItsSignalTest) {
  const struct {
    const DeviceTestProfile* profile;
    bool logs;
  } cases[] = {{&kDevtestA2d, true}, {&kDevtest, false}};
  for (const auto& c : cases) {
    Bench bench(*c.profile);
    bench.window->AUDIO_CHECKED();
    // Cleared once the panels exist, so only messages from time_stop count. The earlier handler is
    // put back right after the call, or later output would keep landing in this list.
    g_messages.clear();
    QtMessageHandler previous = qInstallMessageHandler(Capture);
    bench.window->audioInPanel()->time_stop();
    qInstallMessageHandler(previous);
    EXPECT_EQ(g_messages.join('\n').contains("SSSSSSSSSIIIIIIIIIGGGGGGGGGGGGGNNNNNNNNNNAAAAAAAAAAALLLLLLLLLLL"), c.logs)
        << c.profile->name;
  }
}

}  // namespace
