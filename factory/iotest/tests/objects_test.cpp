// Test objects, UI hotplug records, the IR reader and the panel model's
// peripherals, with a fake board and media mounted in the sandbox.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <QFile>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include "HotplugServer.h"
#include "IrReceiver.h"
#include "Panel58Peripherals.h"
#include "TestObjects.h"
#include "iotest_fixture.h"

namespace {

using iotest::BaseObject;
using iotest::HotplugServer;
using iotest::IRObject;
using iotest::IrKeyName;
using iotest::IrKeyStatus;
using iotest::IrReceiver;
using iotest::IrStateName;
using iotest::MMCObject;
using iotest::Panel58_IO_Expander;
using iotest::Panel58_Panel_Ctrl;
using iotest::Panel58_RTC_Ctrl;
using iotest::PanelBtnObject;
using iotest::RJ45Object;
using iotest::ResetBtnObject;
using iotest::UI_Hotplug_Port_Record;
using iotest::UI_Hotplug_Query_Msg_Factory;
using iotest::USBObject;
using iotest::kIrServerPath;
namespace panel58 = iotest::panel58;
using iotest_test::FakeBoard;
using iotest_test::FakeDaemon;
using iotest_test::FakeHost;
using iotest_test::Medium;

// Comparing as std::string lets gtest print a mismatch as readable text.
std::string Str(const QString& s) { return s.toStdString(); }

// Arguments run index, kind, action, in the order of the UI record; the daemon's raw records hold
// action before kind. At most 31 characters of the path are copied into a zeroed record, so a zero
// still follows them.
UI_Hotplug_Port_Record Port(int index, int kind, int action, const char* mount = "") {
  UI_Hotplug_Port_Record r{};
  r.port_index = index;
  r.type = kind;
  r.action = action;
  std::strncpy(r.mount_point, mount, 31);
  return r;
}

// Looks for the file name as a substring of the style sheet, so the path before it and the other
// style rules do not matter.
bool IconIs(BaseObject* o, const char* icon) { return o->iconFrame()->styleSheet().contains(QLatin1String(icon)); }

// The host starts programs through its runner and waits for each before it
// goes, so none is left behind unwaited.
TEST(IoTestHost, StartedProgramsAreWaitedForThroughTheRunner) {
  // Counts each wait and then hands it on to the recording base, so the recorded results stay as
  // they were. The counter is atomic and would stay right if waits came from another thread.
  struct CountingRunner : testproc::RecordingRunner {
    std::atomic<int> waited{0};
    int wait(int pid) override {
      ++waited;
      return RecordingRunner::wait(pid);
    }
  } runner;
  {
    // The inner scope destroys the host before the counts are checked, while the runner it refers
    // to is still alive.
    iotest::Host host(runner);
    EXPECT_EQ(&host.runner(), &runner);
    host.start({"date", "052000002019.00"});
    host.start({"date", "123112342025.56"});
  }
  EXPECT_EQ(runner.Lines(), (std::vector<std::string>{"date 052000002019.00", "date 123112342025.56"}));
  EXPECT_EQ(runner.waited, 2);
}

TEST(TestObjects, UsbTileFollowsItsPortAndTestsStorage) {
  FakeHost host;
  Medium stick("/mnt/USB1");
  Medium locked("/mnt/USB2", /*readOnly=*/true);
  ASSERT_TRUE(stick.ok() && locked.ok());
  QDir().mkpath(QStringLiteral("/mnt/USB3"));  // reported, never mounted
  struct Case {
    const char* name;
    UI_Hotplug_Port_Record record;
    bool pass;
    const char* icon;
  };
  // The cases run in order on one tile, so each also checks the change from the state before it.
  // In these records kind 0 is storage, 4 a joystick, 5 a mouse and 9 nothing; action 0 is a
  // plug-in and 1 a removal.
  const std::vector<Case> cases = {
      {"mounted stick", Port(2, 0, 0, "/mnt/USB1"), true, "usb_connect.png"},
      {"stick pulled", Port(2, 9, 1), false, "usb_connect.png"},
      {"write-protected stick", Port(2, 0, 0, "/mnt/USB2"), false, "usb_connect.png"},
      {"stick reported but not mounted", Port(2, 0, 0, "/mnt/USB3"), false, "usb_connect.png"},
      {"mouse", Port(2, 5, 0), true, "d_mouse_1.png"},
      {"joystick", Port(2, 4, 0), true, "usb_connect.png"},
      {"removal report", Port(2, 4, 1), false, "usb_connect.png"},
      {"nothing plugged", Port(2, 9, 0), false, "usb_connect.png"},
  };
  USBObject tile(nullptr, host.For());
  // Starts from failed, so that the first pass must come from the record and not from an initial
  // state.
  tile.setStatus(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tile.updateHotplug(&c.record);
    EXPECT_EQ(tile.status(), c.pass);
    EXPECT_TRUE(IconIs(&tile, c.icon)) << Str(tile.iconFrame()->styleSheet());
    EXPECT_EQ(tile.statusFrame()->styleSheet().contains(QLatin1String("status_scuess.png")), c.pass);
    EXPECT_EQ(tile.iconFrame()->styleSheet().contains(QLatin1String("#FFFFFF")), c.pass);
    // A storage test must leave no file on the stick, nor one in the plain directory of /mnt/USB3,
    // where nothing is mounted.
    for (const char* f : {"/mnt/USB1/test_file", "/mnt/USB3/test_file"}) EXPECT_FALSE(QFile::exists(QLatin1String(f)));
  }
  tile.updateHotplug(nullptr);  // ignored
  EXPECT_FALSE(tile.status());
  // A joystick runs no storage test: its mount path is the last stick's.
  tile.updateHotplug(&cases[0].record);
  // /mnt/USB3 has no medium, so a storage test on it would fail, as the fourth case above shows.
  // The tile passes all the same and keeps /mnt/USB1 as its path.
  const UI_Hotplug_Port_Record joystick = Port(2, 4, 0, "/mnt/USB3");
  tile.updateHotplug(&joystick);
  EXPECT_TRUE(tile.status());
  EXPECT_EQ(Str(tile.mountPath()), "/mnt/USB1");
}

TEST(TestObjects, SdTilePassesOnlyOnAMountedCard) {
  FakeHost host;
  MMCObject tile(nullptr, host.For());
  tile.setStatus(false);
  const UI_Hotplug_Port_Record card = Port(4, 1, 0, "/mnt/SDCard");
  tile.updateHotplug(&card);
  EXPECT_FALSE(tile.status()) << "no card mounted";
  {
    Medium sd("/mnt/SDCard");
    ASSERT_TRUE(sd.ok());
    // The same record that failed before now passes, so the result depends on the mounted card and
    // not on the report alone. The tile's path gains a closing slash, which the USB tile's path
    // does not have.
    tile.updateHotplug(&card);
    EXPECT_TRUE(tile.status());
    EXPECT_EQ(Str(tile.mountPath()), "/mnt/SDCard/");
    EXPECT_FALSE(QFile::exists(QStringLiteral("/mnt/SDCard/test_file")));
    const UI_Hotplug_Port_Record out = Port(4, 9, 1);
    tile.updateHotplug(&out);
    EXPECT_FALSE(tile.status());
  }
}

TEST(TestObjects, EthernetTileLabelsAndMacDoubleClick) {
  FakeHost host;
  RJ45Object tile(nullptr, host.For());
  tile.setStatus(false);
  tile.setLeftLayout(0, 720, 960, 360);
  tile.updateLayout();
  EXPECT_EQ(Str(tile.ipLabel()->text()), "未連接");
  EXPECT_EQ(Str(tile.macLabel()->text()), "02:11:22:33:44:55");
  EXPECT_TRUE(tile.clockLabel()->text().isEmpty());
  EXPECT_EQ(tile.macLabel()->geometry(), QRect(328, 50, 318, 24));
  EXPECT_EQ(tile.firmwareLabel()->geometry(), QRect(328, 110, 318, 24));

  const UI_Hotplug_Port_Record up = Port(5, 8, 0, "");
  tile.updateHotplug(&up);
  EXPECT_TRUE(tile.status());
  EXPECT_EQ(Str(tile.ipLabel()->text()), "10.77.0.2");
  // Must be an ASSERT: calling back() on an empty list is undefined.
  ASSERT_FALSE(host.waits.empty());
  EXPECT_EQ(host.waits.back(), std::make_pair(1000, true));
  const UI_Hotplug_Port_Record down = Port(5, 9, 1);
  tile.updateHotplug(&down);
  EXPECT_FALSE(tile.status());
  EXPECT_EQ(Str(tile.ipLabel()->text()), "未連接");
  tile.onDisplayTime();
  EXPECT_EQ(tile.clockLabel()->text().size(), 20);

  // Of the three double clicks below, only the right button on the MAC label may emit the signal.
  // The left button there and the right button on the IP label leave the count at 0.
  QSignalSpy dbl(&tile, SIGNAL(DblClickOnMAC()));
  QTest::mouseDClick(tile.macLabel(), Qt::LeftButton);
  QTest::mouseDClick(tile.ipLabel(), Qt::RightButton);
  EXPECT_EQ(dbl.count(), 0);
  QTest::mouseDClick(tile.macLabel(), Qt::RightButton);
  EXPECT_EQ(dbl.count(), 1);
}

TEST(TestObjects, ButtonTilesPassOnAPressAndStayPassed) {
  FakeHost host;
  FakeBoard board;
  {
    ResetBtnObject reset(nullptr, host.For(board));
    reset.setStatus(false);
    reset.check_btn_status();
    EXPECT_FALSE(reset.status());
    // The button reads 0 while pressed. The first press passes the tile and ends its polling; the
    // later check with the value back at 1 must not take the pass away.
    board.buttonValue = 0;
    reset.check_btn_status();
    EXPECT_TRUE(reset.status());
    EXPECT_FALSE(reset.polling());
    board.buttonValue = 1;
    reset.check_btn_status();
    EXPECT_TRUE(reset.status());
  }
  {
    // A driver that cannot be read is no press.
    FakeBoard dead;
    dead.gpioPresent = false;
    ResetBtnObject reset(nullptr, host.For(dead));
    reset.setStatus(false);
    reset.check_btn_status();
    EXPECT_FALSE(reset.status());
    EXPECT_TRUE(reset.polling());
  }
  struct Case {
    int reg;  // -1: the read fails
    bool pressed;
  };
  // Bit 5 low alone is the press: 0xDF is 1101 1111. 0xDE has bit 5 low too, but bit 0 as well,
  // and must not pass, so testing bit 5 by itself would not be enough.
  for (const Case& c : {Case{0xFF, false}, Case{0xDE, false}, Case{-1, false}, Case{0xDF, true}}) {
    SCOPED_TRACE(c.reg);
    FakeBoard panel;
    // For -1 the register is left unset, which makes the fake board's read fail.
    if (c.reg >= 0) panel.reg(1, 0x27, 0) = uint8_t(c.reg);
    PanelBtnObject tile(nullptr, host.For(panel));
    tile.setStatus(false);
    tile.check_btn_status();
    EXPECT_EQ(tile.status(), c.pressed);
    EXPECT_EQ(tile.polling(), !c.pressed);
  }
}

TEST(TestObjects, TileLayoutOfBothColumns) {
  FakeHost host;
  USBObject left(nullptr, host.For()), right(nullptr, host.For());
  left.setLeftLayout(0, 360, 960, 360);
  right.setRightLayout(960, 0, 960, 360);
  // Child frames are placed relative to their tile. On the left the icon spans 3 to 321, where the
  // back frame begins and runs on to 321 + 639 = 960. The right column mirrors this, with the back
  // frame at 3 and the icon at 640. Heights are 360 less 3 at top and bottom, so 354.
  EXPECT_EQ(left.geometry(), QRect(0, 360, 960, 360));
  EXPECT_EQ(left.iconFrame()->geometry(), QRect(3, 3, 318, 354));
  EXPECT_EQ(left.backFrame()->geometry(), QRect(321, 3, 639, 354));
  EXPECT_EQ(left.statusFrame()->geometry(), QRect(480, 3, 318, 354));
  EXPECT_EQ(right.iconFrame()->geometry(), QRect(640, 3, 318, 354));
  EXPECT_EQ(right.statusFrame()->geometry(), QRect(159, 3, 318, 354));
  EXPECT_EQ(right.backFrame()->geometry(), QRect(3, 3, 639, 354));
}

// SetPort takes the action before the kind, as the raw record does: port 5 gets action 1 and kind
// 8. Ports not set here come out as kind 9, action 0.
std::vector<char> RawAllStatus() {
  std::vector<char> m = FakeDaemon::EmptyStatus();
  FakeDaemon::SetPort(m, 2, 0, 0, "/dev/sda1", "/mnt/USB1");
  FakeDaemon::SetPort(m, 5, 1, 8, "eth0");
  return m;
}

TEST(HotplugRecords, UiRecordsKeepTheirLayout) {
  HotplugServer server;
  UI_Hotplug_Query_Msg_Factory factory(&server);
  std::vector<char> all = RawAllStatus();
  // The caller owns the message that the factory returns, hence the unique_ptr. A null result
  // means that there is nothing to execute.
  std::unique_ptr<Abstract_Hotplug_Msg> m(factory.create_msg(all.data(), int(all.size())));
  ASSERT_TRUE(m);
  // The filler makes an overrun visible: the first byte after the output must still be 'x'.
  std::vector<char> out(1024, 'x');
  m->execute(out.data());
  uint32_t head[3];
  std::memcpy(head, out.data(), 12);
  EXPECT_EQ(head[0], 0x1704u);
  EXPECT_EQ(head[1], 76u);
  // Six ports of 76 bytes make 456. With the 76-byte header, which is three words and 64 zero
  // bytes, the output ends at 532.
  EXPECT_EQ(head[2], 456u);
  EXPECT_EQ(std::vector<char>(out.begin() + 12, out.begin() + 76), std::vector<char>(64, 0));
  for (int k = 0; k < 6; ++k) {
    UI_Hotplug_Port_Record r;
    std::memcpy(&r, out.data() + 76 + 76 * k, 76);
    EXPECT_EQ(r.port_index, k);
    EXPECT_EQ(r.type, k == 2 ? 0 : k == 5 ? 8 : 9) << k;  // kind before action
    EXPECT_EQ(r.action, k == 5 ? 1 : 0) << k;
  }
  UI_Hotplug_Port_Record r2;
  std::memcpy(&r2, out.data() + 76 + 152, 76);
  EXPECT_STREQ(r2.dev_point, "/dev/sda1");
  EXPECT_STREQ(r2.mount_point, "/mnt/USB1");
  EXPECT_EQ(out[532], 'x') << "nothing past the record";

  // A change message is a 16-byte header and one 76-byte record, 92 in all. The record is copied
  // from port 2 of the full status, at 16 + 76 * 2, and the output ends at 76 + 76 = 152.
  std::vector<char> change(92, 0);
  uint32_t ch[2] = {0x1702, 92};
  std::memcpy(change.data(), ch, 8);
  std::memcpy(change.data() + 16, all.data() + 16 + 76 * 2, 76);
  m.reset(factory.create_msg(change.data(), 92));
  ASSERT_TRUE(m);
  std::fill(out.begin(), out.end(), 'x');
  m->execute(out.data());
  std::memcpy(head, out.data(), 12);
  EXPECT_EQ(head[0], 0x1702u);
  EXPECT_EQ(head[2], 76u);
  std::memcpy(&r2, out.data() + 76, 76);
  EXPECT_EQ(r2.port_index, 2);
  EXPECT_STREQ(r2.mount_point, "/mnt/USB1");
  EXPECT_EQ(out[152], 'x');

  // A wrong length word, a wrong size, an unknown code: nothing.
  ch[1] = 93;
  std::memcpy(change.data(), ch, 8);
  EXPECT_EQ(factory.create_msg(change.data(), 92), nullptr);
  change.push_back(0);
  // Length word and size now agree at 93, but that is no valid size for this code, so agreement
  // alone is not enough.
  EXPECT_EQ(factory.create_msg(change.data(), 93), nullptr);
  uint32_t odd[4] = {0x1799, 16, 0, 0};
  EXPECT_EQ(factory.create_msg(reinterpret_cast<char*>(odd), 16), nullptr);

  // Bare codes go straight to the receiver's signal as a 76-byte record.
  QSignalSpy spy(&server, SIGNAL(messageReceived(QByteArray)));
  uint32_t held[4] = {0x1710, 16, 0, 0};
  // Null here does not mean rejected: the factory has already emitted the signal itself and leaves
  // no message to execute.
  EXPECT_EQ(factory.create_msg(reinterpret_cast<char*>(held), 16), nullptr);
  ASSERT_EQ(spy.count(), 1);
  QByteArray rec = spy.at(0).at(0).toByteArray();
  ASSERT_EQ(rec.size(), 76);
  uint32_t code;
  std::memcpy(&code, rec.constData(), 4);
  EXPECT_EQ(code, 0x1710u);
  EXPECT_EQ(rec.mid(4), QByteArray(72, '\0'));
}

// Two messages in quick succession reach the GUI thread as two records:
// each signal carries its own copy.
TEST(HotplugRecords, ReaderThreadDeliversEachMessageIntact) {
  auto daemon = std::make_unique<FakeDaemon>();
  auto* server = new HotplugServer;
  QSignalSpy spy(server, SIGNAL(messageReceived(QByteArray)));
  server->start();
  // Connected once a command went through.
  ASSERT_EQ(server->rtc_read(), 0);
  ASSERT_TRUE(daemon->WaitCodes(1));
  std::vector<char> a(92, 0), b(92, 0);
  uint32_t h[2] = {0x1702, 92};
  std::memcpy(a.data(), h, 8);
  std::memcpy(b.data(), h, 8);
  // Raw order is port, action, kind, so {3, 1, 9} must come out as type 9 and action 1. The mount
  // point lies 44 bytes into the record, after three ints and the 32-byte device name.
  int32_t ra[3] = {2, 0, 0}, rb[3] = {3, 1, 9};
  std::memcpy(a.data() + 16, ra, 12);
  std::memcpy(b.data() + 16, rb, 12);
  std::strcpy(a.data() + 16 + 44, "/mnt/USB1");
  // Repeats until the broadcast reports one receiver, since the reader may not be ready for it at
  // the first try.
  ASSERT_TRUE(iotest_test::WaitUntil([&] { return daemon->Broadcast(a) == 1; }));
  ASSERT_EQ(daemon->Broadcast(b), 1);
  // spy.wait runs the event loop, without which signals queued from the reader thread would not
  // arrive. The loop ends at the second record or after about 20 seconds.
  for (int i = 0; i < 200 && spy.count() < 2; ++i) spy.wait(100);
  ASSERT_EQ(spy.count(), 2);
  UI_Hotplug_Port_Record first, second;
  std::memcpy(&first, spy.at(0).at(0).toByteArray().constData() + 76, 76);
  std::memcpy(&second, spy.at(1).at(0).toByteArray().constData() + 76, 76);
  EXPECT_EQ(first.port_index, 2);
  EXPECT_STREQ(first.mount_point, "/mnt/USB1");
  EXPECT_EQ(second.port_index, 3);
  EXPECT_EQ(second.type, 9);
  EXPECT_EQ(second.action, 1);
  // The order matters: the interruption is requested before the connection drops, so the reader
  // can see it once its read ends, and the server is deleted last.
  server->requestInterruption();
  daemon.reset();  // the reader's connection ends
  delete server;
}

TEST(IrReader, KeyNamesAndStates) {
  const std::vector<std::pair<uint32_t, const char*>> keys = {
      {0xED12FB04, "IR_KEY_POWER"}, {0xFA05FB04, "IR_KEY_D"},     {0xB34CFB04, "IR_KEY_OK"},
      {0xAA55FB04, "IR_KEY_NUMERIC_0"}, {0xED12FB05, "nokey"}, {0x12345678, "nokey"},
  };
  // 0xED12FB05 differs from the power key in its last bit only and is still "nokey", so the whole
  // code has to match.
  for (const auto& k : keys) EXPECT_STREQ(IrKeyName(k.first), k.second) << std::hex << k.first;
  EXPECT_STREQ(IrStateName(0), "DOWN");
  EXPECT_STREQ(IrStateName(1), "UP");
  EXPECT_STREQ(IrStateName(2), "HOLD");
}

// The IR service's socket delivers records, one of them in two pieces; any
// key, known or not, in any state, passes the tile.
TEST(IrReader, RecordsFromTheServicePassTheTile) {
  FakeHost host;
  int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, kIrServerPath);
  ::unlink(kIrServerPath);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  // The socket is already listening when the tile is built, so its receiver can connect; accept
  // below blocks until it has. The spy is attached before any byte is written and so misses no
  // record.
  IRObject tile(nullptr, host.For());
  tile.setStatus(false);
  QSignalSpy spy(tile.findChild<IrReceiver*>(), SIGNAL(messageReceived(QByteArray)));
  int peer = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  IrKeyStatus unknown{0x12345678, 2};
  // A record is 8 bytes, sent as 5 and then 3. The receiver must hold the first piece back and
  // emit once, with the bytes unchanged, when the rest arrives.
  ASSERT_EQ(::write(peer, &unknown, 5), 5);
  for (int i = 0; i < 3; ++i) spy.wait(50);
  EXPECT_EQ(spy.count(), 0) << "half a record";
  ASSERT_EQ(::write(peer, reinterpret_cast<char*>(&unknown) + 5, 3), 3);
  for (int i = 0; i < 200 && spy.count() < 1; ++i) spy.wait(100);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).toByteArray(), QByteArray(reinterpret_cast<char*>(&unknown), 8));
  // Runs whatever is still queued for the tile before its status is read.
  QCoreApplication::processEvents();
  EXPECT_TRUE(tile.status());
  EXPECT_TRUE(IconIs(&tile, "ir_receiver.png"));
  ::close(peer);
  ::close(listener);
}

TEST(Panel58Peripherals, ClockRegistersBothWays) {
  FakeHost host;
  FakeBoard board;
  // 12:34:56 on 31 December 2025.
  const uint8_t regs[7] = {0x56, 0x34, 0x12, 0x31, 0x04, 0x12, 0x25};
  for (int i = 0; i < 7; ++i) board.reg(1, 0x51, 4 + i) = regs[i];
  {
    Panel58_RTC_Ctrl rtc(board, host);  // sets the system clock at once
    EXPECT_EQ(board.reg(1, 0x51, 0), 0);
    EXPECT_EQ(board.reg(1, 0x51, 1), 0xA3);
    // The argument is month, day, hour, minute, year and then seconds after the dot: 12 31 12 34
    // 2025 .56.
    EXPECT_EQ(host.programs.LinesOf("date"), (std::vector<std::string>{"date 123112342025.56"}));

    // 08:05:09 UTC on Sunday 2 March 2025.
    host.wallNow = 1740902709;
    rtc.write_time();
    EXPECT_EQ(board.reg(1, 0x51, 1), 0xA2);
    // Each value is written in decimal digits, so the year 2025 gives 0x25, and Sunday gives 1 in
    // register 8.
    const std::vector<std::pair<int, int>> written = {{4, 0x09}, {5, 0x05}, {6, 0x08}, {8, 0x01},
                                                      {7, 0x02}, {9, 0x03}, {10, 0x25}};
    for (const auto& w : written) EXPECT_EQ(board.reg(1, 0x51, w.first), w.second) << w.first;
  }
  // A clock that cannot be read gives the all-zero command; its status is returned.
  board.readFails = true;
  // Marks the end of the log so far, so that the earlier date command is not counted below.
  const size_t mark = host.programs.Lines().size();
  Panel58_RTC_Ctrl dead(board, host);
  EXPECT_EQ(host.programs.LinesOf("date", mark), (std::vector<std::string>{"date 000000002000.00"}));
  host.programs.Answer("date", 1);
  EXPECT_EQ(dead.read_time(), 1);
}

TEST(Panel58Peripherals, ExpanderOutputsAndPanelPulse) {
  FakeHost host;
  FakeBoard board;
  {
    Panel58_Panel_Ctrl panel(board, host);
    EXPECT_EQ(board.reg(0, 0x20, 7), 0);
    EXPECT_EQ(board.reg(0, 0x20, 3), 0xFF);
    // Drops the writes made by the constructor, leaving just those of the pulse in the log.
    board.log.clear();
    EXPECT_GT(panel.pulse_bit1(), 0);
    // 253 is 0xFD, bit 1 low and the others high; 255 raises it again. The log gives bus and
    // address in decimal, so 0:32 is the device at 0x20 on bus 0.
    EXPECT_EQ(board.log, (std::vector<std::string>{"write 0:32 3=253", "write 0:32 3=255"}));
    EXPECT_EQ(host.waits.back(), std::make_pair(200, false));
  }
  Panel58_IO_Expander ex(board);
  EXPECT_EQ(board.reg(1, 0x27, 7), 0);
  // Bit 7 is set beforehand to show that the switches keep the other bits: 0x80 with bits 1 and 3
  // is 0x8A. Clearing bit 1 gives 0x88, and setting bit 2 gives 0x8C.
  board.reg(1, 0x27, 3) = 0x80;
  ex.port1_bit1_on();
  ex.port1_bit3_on();
  EXPECT_EQ(board.reg(1, 0x27, 3), 0x8A);
  ex.port1_bit1_off();
  ex.port1_bit2_on();
  EXPECT_EQ(board.reg(1, 0x27, 3), 0x8C);
  // A failed read changes nothing.
  board.readFails = true;
  // Switching a bit needs the register's present value. When that read fails, the call returns a
  // negative result and writes nothing; a write would have turned 0x8C into 0x84.
  EXPECT_LT(ex.port1_bit3_off(), 0);
  EXPECT_EQ(board.reg(1, 0x27, 3), 0x8C);
}

}  // namespace
