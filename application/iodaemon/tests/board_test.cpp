// Board support and the IO tree on a board of stand-in drivers, clock and
// programs.
#include <gtest/gtest.h>
#include <linux/i2c-dev.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "board_nodes.h"
#include "fake_board.h"
#include "io_composite.h"
#include "iodaemon/gpio_ctrl.h"
#include "iodaemon/i2c_ctrl.h"

namespace iodaemon_test {
namespace {

using GpioCall = FakeBoard::GpioCall;

// Runs each operation alone and compares the one driver call it makes, given as request, group,
// pin and value.
TEST(Gpio, EachOperationSendsItsDriverRequest) {
  BoardFixture f;
  struct Case {
    const char* name;
    std::function<int()> op;
    GpioCall call;
  };
  Doza98323_GPIO_Ctrl group2(9, f.seams), button(1, 9, f.seams), out(3, 4, f.seams);
  // The 5 is there for the check below that a non-zero level is turned into 1; other pins read 0.
  f.board.pin_value = [](uint32_t g, uint32_t p) { return g == 3 && p == 4 ? 5u : 0u; };
  const std::vector<Case> cases = {
      {"one-argument pin is group 2", [&] { return group2.get_status(); },
       {DOZA98323_GPIO_IOC_READ, 2, 9, 0}},
      {"button pin", [&] { return button.get_status(); }, {DOZA98323_GPIO_IOC_READ, 1, 9, 0}},
      {"high", [&] { return out.pull_high(); }, {DOZA98323_GPIO_IOC_WRITE, 3, 4, 1}},
      {"low", [&] { return out.pull_low(); }, {DOZA98323_GPIO_IOC_WRITE, 3, 4, 0}},
      {"input", [&] { return out.set_dir_in(); }, {DOZA98323_GPIO_IOC_SET_DIR, 3, 4, 0}},
      {"output", [&] { return out.set_dir_out(); }, {DOZA98323_GPIO_IOC_SET_DIR, 3, 4, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    f.board.clear_logs();
    c.op();
    ASSERT_EQ(f.board.gpio_calls().size(), 1u);
    EXPECT_EQ(f.board.gpio_calls()[0], c.call);
  }
  EXPECT_EQ(out.get_status(), 1) << "any non-zero value reads high";
  EXPECT_EQ(button.get_status(), 0);

  // The button object makes its pin an input when built.
  f.board.clear_logs();
  Doza98323_Load_Defualt_GPIO load_default(f.seams);
  ASSERT_EQ(f.board.gpio_calls().size(), 1u);
  EXPECT_EQ(f.board.gpio_calls()[0], (GpioCall{DOZA98323_GPIO_IOC_SET_DIR, 1, 9, 0}));
}

// A failure is reported on the change from reading to failing, not on each read, so a pin that is
// polled all the time does not flood the log.
TEST(Gpio, AFailedReadIsNeitherHighNorLowAndIsReportedOnce) {
  struct Case {
    const char* name;
    bool present;
    const char* once;
  };
  // The second message comes from a driver that opens but refuses the read, so the two rows cover
  // both places where a read can fail.
  for (const Case& c : {Case{"driver missing", false, "Open /dev/rs_gpio Fail\n"},
                        Case{"driver failing", true, "Get GPIO (1, 9) Failed\n"}}) {
    SCOPED_TRACE(c.name);
    BoardFixture f;
    f.board.gpio_present = c.present;
    f.board.gpio_fails = true;
    testing::internal::CaptureStdout();
    Doza98323_GPIO_Ctrl pin(1, 9, f.seams);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(pin.get_status(), GPIO_STATUS_FAILED);
    std::string out = testing::internal::GetCapturedStdout();
    auto count = [&](const std::string& s) {
      size_t n = 0;
      for (size_t at = out.find(s); at != std::string::npos; at = out.find(s, at + 1)) ++n;
      return n;
    };
    EXPECT_EQ(count(c.once), 1u) << out;
    EXPECT_EQ(count("(1, 9) Get Status failed\n"), 1u) << out;
    if (!c.present) {
      EXPECT_TRUE(f.board.gpio_calls().empty());
      continue;
    }
    // Once the pin reads again, a new failure is reported again.
    f.board.gpio_fails = false;
    // This good read is what re-arms the report for the failure that follows.
    EXPECT_EQ(pin.get_status(), 1);
    f.board.gpio_fails = true;
    testing::internal::CaptureStdout();
    EXPECT_EQ(pin.get_status(), GPIO_STATUS_FAILED);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Get Status failed"), std::string::npos);
  }
}

TEST(I2c, SetUpAndTransfersAddressTheSlave) {
  BoardFixture f;
  Doza98323_I2C_Ctrl sensor(1, 0x4A, f.seams);
  EXPECT_STREQ(sensor.path(), "/dev/i2c-1");
  // 0x4A is 74 in decimal, as the log prints it; constructing the object has already sent the
  // address, timeout and retries.
  EXPECT_EQ(f.board.i2c_log(), (std::vector<std::string>{"slave 74", "timeout 10", "retries 2"}));
  f.board.set_reg(7, 0x5C);
  char v = 0;
  EXPECT_EQ(sensor.i2c_read(7, &v), 1);
  EXPECT_EQ(v, 0x5C);
  // Writes signal success by a value of 0 or more and failure by a negative one, whereas reads
  // give 1 or 0.
  EXPECT_GE(sensor.i2c_write(8, 0x11), 0);
  EXPECT_EQ(f.board.reg(8), 0x11);
  EXPECT_EQ(f.board.i2c_log().back(), "write 8 @74");

  // A slave that does not answer leaves the caller's byte alone.
  f.board.i2c_read_fails = true;
  // A value different from the 0x5C in the register shows whether the failed read touched the
  // byte.
  v = 0x33;
  EXPECT_EQ(sensor.i2c_read(7, &v), 0);
  EXPECT_EQ(v, 0x33);

  // No device node: built anyway, every transfer fails without a call.
  f.board.i2c_present = false;
  testing::internal::CaptureStdout();
  Doza98323_I2C_Ctrl missing(1, 0x20, f.seams);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Open /dev/i2c-1 Failed"), std::string::npos);
  size_t calls = f.board.i2c_log().size();
  EXPECT_EQ(missing.i2c_read(2, &v), 0);
  EXPECT_LT(missing.i2c_write(2, 0), 0);
  EXPECT_EQ(f.board.i2c_log().size(), calls);
}

// The LED commands change only their own bit of the expander's outputs,
// and a read that fails writes nothing, so the fan stays on.
TEST(LedNode, CommandsChangeOnlyTheirBitAndAFailedReadWritesNothing) {
  BoardFixture f;
  f.board.set_reg(2, Doza98323_IO_Expander::kFan);  // fan on from boot
  Vantrel_Trevik_LED_Interface led(f.seams);
  // The constructor clears register 6 to make the pins outputs and switches red on in register 2
  // without clearing the fan's bit.
  EXPECT_EQ(f.board.reg(6), 0) << "all pins outputs";
  EXPECT_EQ(f.board.reg(2), 0x09) << "red on, fan kept";

  struct Case {
    unsigned code;
    bool read_fails;
    int reg2;
    std::vector<uint32_t> replies;
  };
  // The rows share one board and build on each other. Green's bit is 0x02, so switching it on
  // turns 0x09 into 0x0B and off turns it back; 0x1620 comes before 0x1623 so that its switching
  // off, which sends no reply, has something to change.
  const Case cases[] = {
      {0x1620, false, 0x0B, {0x1720}},
      {0x1620, false, 0x0B, {0x1720}},
      {0x1621, false, 0x09, {0x1721}},
      {0x1620, false, 0x0B, {0x1720}},
      {0x1623, false, 0x09, {}},
      {0x1620, true, 0x09, {0x1720}},  // answered, nothing written
      {0x1621, true, 0x09, {0x1721}},
      {0x1630, false, 0x09, {}},       // not the LED node's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.code << (c.read_fails ? " failing" : ""));
    f.board.i2c_read_fails = c.read_fails;
    f.sink.clear();
    f.board.clear_logs();
    led.io_cmd(c.code, nullptr);
    EXPECT_EQ(f.board.reg(2), c.reg2);
    std::vector<uint32_t> replies;
    for (const Sent& s : f.sink.sent()) {
      EXPECT_FALSE(s.broadcast);
      EXPECT_EQ(s.bytes.size(), 16u);
      replies.push_back(s.code());
    }
    EXPECT_EQ(replies, c.replies);
    if (c.read_fails) {
      // Needed for the failing 0x1621 row: green is already off there, so the register would read
      // 0x09 even after a write.
      for (const std::string& op : f.board.i2c_log()) EXPECT_EQ(op.rfind("write", 0), std::string::npos);
    }
  }
}

TEST(TemperatureNode, ReadsTheThermalZoneUnderTheDeviceRoot) {
  char dir[] = "/tmp/iodaemon-rootXXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  BoardFixture f(dir);
  Doza98323_Temperature_Interface node(f.seams);
  // The node is built before the zone exists and still finds it later, so the file has to be
  // looked up on each read.
  EXPECT_EQ(node.get_curr_temp(), 0) << "no thermal zone";
  std::string zone = std::string(dir) + "/sys/class/thermal/thermal_zone0";
  std::filesystem::create_directories(zone);
  // The unnamed stream closes at the end of the statement, so the text is in the file before the
  // read. The kernel gives thousandths of a degree: 47125 is 47.125 degrees Celsius, passed on
  // unscaled.
  std::ofstream(zone + "/temp") << "47125\n";
  EXPECT_EQ(node.get_curr_temp(), 47125);
  std::ofstream(zone + "/temp") << "garbage\n";
  // Unreadable text gives 0 rather than the earlier 47125, so no old value is held.
  EXPECT_EQ(node.get_curr_temp(), 0);
  std::filesystem::remove_all(dir);
}

TEST(RtcNode, ClockWriteRunsTheToolAndAnswersWhateverItGives) {
  BoardFixture f;
  Vantrel_Trevik_RTC_Interface rtc(f.seams);
  size_t runs = 0;
  // The reply goes out for success, a failing exit and -1 alike, so a client is not left waiting.
  for (int status : {0, 1, -1}) {
    SCOPED_TRACE(status);
    f.runner.Answer("hwclock", status);
    f.sink.clear();
    rtc.io_cmd(0x1631, nullptr);
    ASSERT_EQ(f.runner.Lines().size(), ++runs);
    EXPECT_EQ(f.runner.Lines().back(), "/sbin/hwclock --systohc");
    // A tool that hangs is ended, not waited for.
    EXPECT_EQ(f.runner.Timeouts().back(), 30000);
    ASSERT_EQ(f.sink.sent().size(), 1u);
    EXPECT_EQ(f.sink.sent()[0].code(), 0x1731u);
  }
  f.sink.clear();
  rtc.io_cmd(0x1630, nullptr);
  EXPECT_EQ(f.runner.Lines().size(), runs) << "reading the clock runs nothing";
  ASSERT_EQ(f.sink.sent().size(), 1u);
  EXPECT_EQ(f.sink.sent()[0].code(), 0x1730u);
}

// The button on an injected clock: pin 0 is pressed, 1 released.
TEST(LoadDefault, FivePressedPollsInARowBroadcastEveryFiveSeconds) {
  struct Case {
    const char* name;
    std::function<bool(int64_t)> pressed;  // by virtual ms
    bool driver_fails;
    std::vector<int64_t> broadcasts_at;
  };
  // In the fourth row the first hold of 4 s is too short and must leave no count behind: the
  // second starts at 6 s and needs its own 5 s, giving 11 s. Had the earlier presses counted, the
  // message would have come sooner.
  const std::vector<Case> cases = {
      {"held 12 s", [](int64_t t) { return t < 12000; }, false, {5000, 10000}},
      {"held 3 s", [](int64_t t) { return t < 3000; }, false, {}},
      {"held throughout", [](int64_t) { return true; }, false, {5000, 10000, 15000, 20000, 25000, 30000}},
      {"released at 4 s, held 6 s to 12 s", [](int64_t t) { return t < 4000 || (t >= 6000 && t < 12000); },
       false, {11000}},
      {"reads fail", [](int64_t) { return true; }, true, {}},
      {"never pressed", [](int64_t) { return false; }, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Virtual time ends at 30000 ms, hence the last broadcast of the held-throughout row.
    testproc::SteppingClock clock(30000);
    BoardFixture f("", &clock);
    f.board.gpio_fails = c.driver_fails;
    f.board.pin_value = [&](uint32_t g, uint32_t p) {
      EXPECT_EQ(g, 1u);
      EXPECT_EQ(p, 9u);
      return c.pressed(clock.now_ms()) ? 0u : 1u;
    };
    testing::internal::CaptureStdout();
    {
      Vantrel_Trevik_Load_Default node(f.seams);
      node.start_detect();
      // The node's thread runs through the virtual time by itself; the test waits for that before
      // ending the node, or late broadcasts would be missing.
      ASSERT_TRUE(clock.WaitParked());
    }  // stops and joins its thread
    testing::internal::GetCapturedStdout();
    std::vector<int64_t> at;
    for (const Sent& s : f.sink.sent()) {
      EXPECT_TRUE(s.broadcast);
      // Two little-endian words: the code 0x1710, then 16, the length of the whole message; the
      // rest is zero.
      EXPECT_EQ(s.bytes, (std::vector<char>{0x10, 0x17, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
      at.push_back(s.at_ms);
    }
    EXPECT_EQ(at, c.broadcasts_at);
  }
}

// Without the GPIO driver the pin never reads, so nothing polls it: the
// failure is reported once and no thread wakes every second.
TEST(LoadDefault, WithoutTheDriverNothingPollsTheButton) {
  testproc::SteppingClock clock(30000);
  BoardFixture f("", &clock);
  f.board.gpio_present = false;
  testing::internal::CaptureStdout();
  {
    Vantrel_Trevik_Load_Default node(f.seams);
    node.start_detect();
    // start_detect() itself finds out that the pin cannot be read and starts no watch.
    EXPECT_FALSE(node.watching());
  }
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("(1, 9) Get Status failed\n"), std::string::npos) << out;
  EXPECT_EQ(clock.now_ms(), 0) << "slept on the clock";
  EXPECT_TRUE(f.sink.sent().empty());
}

// A child added to the root sees every code but 0x16F0, which the root
// answers itself after switching the green LED off.
class RecordingNode : public Abstract_IO_Interface {
 public:
  std::vector<unsigned> codes;
  bool started = false;
  void io_cmd(unsigned code, void*) override { codes.push_back(code); }
  void start_detect() override { started = true; }
};

TEST(IoTree, RootPassesCodesInOrderAndAnswersRebootItself) {
  BoardFixture f;
  auto* root = new Vantrel_Trevik_IO_Composite(f.seams);
  auto* probe = new RecordingNode;
  root->add_io(probe);
  // The root makes five children of its own at 0 to 4, checked below by type, so the added one
  // lands at 5.
  EXPECT_EQ(root->get_io(5), probe);
  EXPECT_EQ(root->get_io(6), nullptr);
  EXPECT_EQ(root->get_io(-1), nullptr);
  EXPECT_NE(dynamic_cast<Vantrel_Trevik_Plug_Port_Composite*>(root->get_io(0)), nullptr);
  EXPECT_NE(dynamic_cast<Vantrel_Trevik_RTC_Interface*>(root->get_io(1)), nullptr);
  EXPECT_NE(dynamic_cast<Vantrel_Trevik_LED_Interface*>(root->get_io(2)), nullptr);
  EXPECT_NE(dynamic_cast<Doza98323_Temperature_Interface*>(root->get_io(3)), nullptr);
  EXPECT_NE(dynamic_cast<Vantrel_Trevik_Load_Default*>(root->get_io(4)), nullptr);

  // Green is switched on first, or the check that 0x16F0 switches it off would prove nothing.
  root->io_cmd(0x1620, nullptr);
  EXPECT_EQ(f.board.reg(2) & 0x02, 0x02);
  f.sink.clear();
  root->io_cmd(0x16F0, nullptr);
  EXPECT_EQ(f.board.reg(2) & 0x02, 0) << "green LED still on";
  EXPECT_EQ(f.board.reg(2) & 0x08, 0x08) << "red LED touched";
  ASSERT_EQ(f.sink.sent().size(), 1u);
  EXPECT_EQ(f.sink.sent()[0].code(), 0x17F0u);
  // The probe holds the earlier code alone, which shows that 0x16F0 was not passed down.
  EXPECT_EQ(probe->codes, (std::vector<unsigned>{0x1620}));

  root->io_cmd(0x1620, nullptr);
  // Stopping comes before any start, so it has to work with no detection running, and
  // start_detect() must still reach added children after it.
  root->stop_detect();
  EXPECT_EQ(f.board.reg(2) & 0x02, 0) << "stop leaves the green LED on";
  root->start_detect();
  EXPECT_TRUE(probe->started);
  iodaemon_ctrl_destroy(root);
  iodaemon_ctrl_destroy(nullptr);
}

}  // namespace
}  // namespace iodaemon_test
