// The system helpers inside the sandbox: eth0 is one end of a veth pair, the
// real ifconfig, route and pkill run behind logging wrappers, and udhcpc,
// sync, reboot, KorConfig and the firmware tool are recording stubs
// (ui/gui/tests/stubs). Every outside program logs one line to
// /tmp/stub.log.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTimer>
#include <string>
#include <vector>

#include "core/MachineProperties.h"
#include "core/system_helpers.h"
#include "device_info.h"
#include "oxa/atomic_file.h"
#include "testproc/ChildProcess.h"

namespace {

// SetUp deletes this file, so line counts start from zero in each test; a test that deletes it
// again midway counts afresh from that point.
const char kStubLog[] = "/tmp/stub.log";

// The result of the read is not checked: before the first program has logged there is no file, and
// the callers then expect empty text.
std::string StubLog() {
  std::string text;
  oxa::ReadFile(kStubLog, &text);
  return text;
}

// Returns one program's lines in the order they were logged. A line counts when it is the bare
// name or the name followed by a space: "route" picks up "route del default" but would not pick up
// "routed x".
std::vector<std::string> LogLines(const std::string& program) {
  std::vector<std::string> lines;
  std::string text = StubLog();
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    // A last line without a newline still counts: end becomes the text size, and pos then lands
    // past it, which ends the loop.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.compare(0, program.size() + 1, program + " ") == 0 || line == program)
      lines.push_back(line);
  }
  return lines;
}

// 16 bytes hold the longest dotted address, 15 characters, and its terminator. An interface
// without an address makes the lookup fail and gives "".
std::string Eth0Address() {
  char text[16] = {0};
  return get_nic_ipaddr("eth0", text) == 0 ? text : "";
}

std::string Gateway() {
  char text[16] = {0};
  // No result is looked at here; the zeroed buffer gives "" if nothing is written to it.
  get_system_gateway(text);
  return text;
}

// kill with signal 0 also succeeds for a zombie, so the state letter in the stat file decides. The
// program name there stands in parentheses and may itself hold ")", hence the search from the end:
// in "12 (a) b) S 1" the state is two characters after the last ")". A pid of 0 or less is refused
// first, because kill would take it as a process group.
bool Alive(pid_t pid) {
  if (pid <= 0 || ::kill(pid, 0) != 0) return false;
  std::string stat = testproc::ReadAll("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// The pid the udhcpc stub recorded on its n-th start (from 0); -1 when none.
pid_t DhcpClientPid(size_t n) {
  auto lines = LogLines("udhcpc");
  if (lines.size() <= n) return -1;
  size_t at = lines[n].find("pid=");
  // The 4 skips "pid=", and stol stops at the first character that is not a digit, so later text
  // on the line does no harm.
  return at == std::string::npos ? -1 : static_cast<pid_t>(std::stol(lines[n].substr(at + 4)));
}

// Only the log and the global Machine are reset between tests. The address of eth0, the routes,
// the resolver file and running processes carry over, so a test has to set up the network state it
// relies on.
class SystemHelpers : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unlink(kStubLog);
    Machine = MachineProperties();
    Machine.default_ip = QStringLiteral("10.77.0.2");
    Machine.default_mask = QStringLiteral("255.255.255.0");
    Machine.default_gateway = QStringLiteral("10.77.0.254");
    Machine.default_dns = QStringLiteral("10.77.0.53");
  }
};

// ---- Processes ------------------------------------------------------------

TEST_F(SystemHelpers, ArgumentsReachTheProgramAsGivenWithoutAShell) {
  // Text that a shell would act on arrives as plain arguments.
  const QStringList argv{QStringLiteral("reboot"), QStringLiteral("a b; touch /tmp/owned"),
                         QStringLiteral("$(touch /tmp/owned2)"), QStringLiteral("")};
  EXPECT_EQ(run_program(argv), 0);
  auto lines = LogLines("reboot");
  ASSERT_EQ(lines.size(), 1u) << StubLog();
  // The log holds each argument in shell-quoted form, which makes the boundaries visible: the text
  // with the semicolon is one argument, and the closing '' is the empty one, passed on and not
  // dropped.
  EXPECT_EQ(lines[0], "reboot a\\ b\\;\\ touch\\ /tmp/owned \\$\\(touch\\ /tmp/owned2\\) ''");
  // These files could exist only if a shell had run the touch commands.
  EXPECT_NE(::access("/tmp/owned", F_OK), 0);
  EXPECT_NE(::access("/tmp/owned2", F_OK), 0);

  // One text is split the way the process class splits it: quotes group.
  ::unlink(kStubLog);
  EXPECT_EQ(execute_process(QStringLiteral("reboot \"two words\" x")), 0);
  lines = LogLines("reboot");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "reboot two\\ words x");
  EXPECT_EQ(LogLines("sync").size(), 1u) << "execute_process ends with sync";
}

TEST_F(SystemHelpers, ExecuteReturnsSyncsResultAndMissingProgramsFail) {
  EXPECT_EQ(run_program({QStringLiteral("/no/such/program")}), -1);
  EXPECT_EQ(run_process(QStringList{QStringLiteral("/no/such/program")}), -1);
  // An empty argument list names no program and counts as a failed start.
  EXPECT_EQ(run_program({}), -1);
  // The program fails, sync succeeds: the result is sync's.
  EXPECT_EQ(execute_process(QStringList{QStringLiteral("/no/such/program")}), 0);
  // Started programs inherit this variable, so it is removed again before later calls.
  qputenv("OXA_STUB_RC", "3");
  EXPECT_EQ(execute_process(QStringList{QStringLiteral("reboot")}), 3);
  qunsetenv("OXA_STUB_RC");
  setup_reboot();
  // One line comes from execute_process above and one from setup_reboot.
  EXPECT_EQ(LogLines("reboot").size(), 2u);
}

TEST_F(SystemHelpers, DetachedProgramRunsOnAndIsReaped) {
  const int pid = run_process(QStringList{QStringLiteral("udhcpc"), QStringLiteral("-f")});
  ASSERT_GT(pid, 0);
  // The pid returned has to be the one the program logged for itself, so no shell or helper
  // process stands in between. The start is not waited for by run_process, hence the polling.
  ASSERT_TRUE(testproc::WaitFor([&] { return DhcpClientPid(0) == pid; }, 20)) << StubLog();
  EXPECT_TRUE(Alive(pid));
  ::kill(pid, SIGKILL);
  // The reaper collects it: no zombie stays behind.
  EXPECT_TRUE(testproc::WaitFor([&] { return ::kill(pid, 0) != 0; }, 20));
}

TEST_F(SystemHelpers, WaitsServeTheEventLoop) {
  // The program waits for a file that only a timer of this thread makes.
  QTimer::singleShot(0, [] { QFile f(QStringLiteral("/tmp/go")); f.open(QIODevice::WriteOnly); });
  QString output;
  // If the wait blocked this thread, the timer could not fire, the file would never appear and the
  // program would never end.
  EXPECT_EQ(run_serving_events({QStringLiteral("waitfile"), QStringLiteral("/tmp/go")}, &output), 0);
  EXPECT_EQ(output, QStringLiteral("seen\n"));

  bool fired = false;
  QTimer::singleShot(0, [&] { fired = true; });
  // The zero timer fires only if the sleep runs the event loop.
  system_sleep(20);
  EXPECT_TRUE(fired);
}

TEST_F(SystemHelpers, ConfigurationToolCommandLines) {
  EXPECT_TRUE(export_conf(QStringLiteral("/tmp/conf dir.bin")));
  qputenv("KORCONFIG_RC", "4");
  // The tool's exit status comes back unchanged, here 4.
  EXPECT_EQ(import_conf(QStringLiteral("/tmp/in.bin"), true, true), 4);
  qunsetenv("KORCONFIG_RC");
  EXPECT_EQ(import_conf(QStringLiteral("/tmp/in.bin"), false, false), 0);
  auto lines = LogLines("KorConfig");
  ASSERT_EQ(lines.size(), 3u) << StubLog();
  EXPECT_EQ(lines[0], "KorConfig -e /tmp/conf\\ dir.bin");
  // Both switches on add -a and -n after the file name; both off, as in the third call, add
  // nothing.
  EXPECT_EQ(lines[1], "KorConfig -i /tmp/in.bin -a -n");
  EXPECT_EQ(lines[2], "KorConfig -i /tmp/in.bin");
}

TEST_F(SystemHelpers, JoystickServiceRestartsWithTheDeviceAsItsOnlyArgument) {
  run_joystick_process("/dev/input/js0");
  auto kills = LogLines("pkill");
  ASSERT_EQ(kills.size(), 1u) << StubLog();
  // -9 sends SIGKILL and -n limits it to the newest matching process; the pattern is the service's
  // full path.
  EXPECT_EQ(kills[0], "pkill -9 -n /opt/box/bin/joyrelay");
}

TEST_F(SystemHelpers, FirmwareCheckPassesOnlyOnANormalEndOtherThan255) {
  // The text in how is written to the file that steers the firmware stub. 139 must pass although a
  // shell reports a segmentation fault by that number (128 + 11): here it is an ordinary exit
  // status, and only a real crash counts as an abnormal end.
  struct Case {
    const char* how;
    bool pass;
  } cases[] = {{"0", true}, {"1", true}, {"200", true}, {"139", true}, {"255", false}, {"crash", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    ASSERT_TRUE(oxa::WriteFileAtomic("/tmp/firmware_check", c.how));
    EXPECT_EQ(check_firmware_image(QStringLiteral("/tmp/tmpUpdateImg")), c.pass);
  }
  auto lines = LogLines("firmware");
  // One line per case also shows that a failed check is not tried again.
  ASSERT_EQ(lines.size(), std::size(cases));
  EXPECT_EQ(lines[0], "firmware -c /tmp/tmpUpdateImg");
}

// ---- Network --------------------------------------------------------------

TEST_F(SystemHelpers, StaticModeSetsAddressRouteAndNameServer) {
  Machine.ip = QStringLiteral("10.77.0.9");
  Machine.mask = QStringLiteral("255.255.0.0");
  Machine.gateway = QStringLiteral("10.77.0.254");
  Machine.dns = QStringLiteral("10.77.0.53");
  setup_network_mode(false);

  EXPECT_EQ(Eth0Address(), "10.77.0.9");
  char mask[16] = {0};
  ASSERT_EQ(get_nic_netmask("eth0", mask), 0);
  EXPECT_STREQ(mask, "255.255.0.0");
  EXPECT_EQ(Gateway(), "10.77.0.254");
  std::string resolv;
  ASSERT_TRUE(oxa::ReadFile(kResolvConfFile, &resolv));
  EXPECT_EQ(resolv, "nameserver 10.77.0.53");

  auto ifconfig = LogLines("ifconfig");
  ASSERT_EQ(ifconfig.size(), 1u) << StubLog();
  EXPECT_EQ(ifconfig[0], "ifconfig eth0 10.77.0.9 netmask 255.255.0.0");
  auto route = LogLines("route");
  ASSERT_EQ(route.size(), 2u) << StubLog();
  // The old default route goes before the new one is added, so that a single one is left.
  EXPECT_EQ(route[0], "route del default");
  EXPECT_EQ(route[1], "route add default gw 10.77.0.254 eth0");
  // A DHCP client left running could replace the static address, so it is killed, and the next
  // check shows that no new one starts.
  EXPECT_EQ(LogLines("pkill").at(0), "pkill -9 -n udhcpc");
  EXPECT_TRUE(LogLines("udhcpc").empty());

  // The live values read back into the record.
  MachineProperties live;
  // DHCP is on in this record, but eth0 has an address, so the values must be read and no defaults
  // applied.
  live.dhcp_enable = true;
  get_network_information(&live);
  EXPECT_EQ(live.current_ip, QStringLiteral("10.77.0.9"));
  EXPECT_EQ(live.mask, QStringLiteral("255.255.0.0"));
  EXPECT_EQ(live.gateway, QStringLiteral("10.77.0.254"));
  EXPECT_EQ(live.broadcast, QStringLiteral("10.77.255.255"));

  // An empty name server leaves an empty file.
  EXPECT_TRUE(setup_dns_server(QString()));
  ASSERT_TRUE(oxa::ReadFile(kResolvConfFile, &resolv));
  EXPECT_EQ(resolv, "");
}

TEST_F(SystemHelpers, DhcpModeAppliesDefaultsAndKeepsItsClientRunning) {
  setup_network_mode(true);
  // The defaults are in place as soon as the call returns; only the client's log line has to be
  // waited for.
  EXPECT_EQ(Eth0Address(), "10.77.0.2");
  EXPECT_EQ(Gateway(), "10.77.0.254");
  std::string resolv;
  ASSERT_TRUE(oxa::ReadFile(kResolvConfFile, &resolv));
  EXPECT_EQ(resolv, "nameserver 10.77.0.53");
  ASSERT_TRUE(testproc::WaitFor([] { return DhcpClientPid(0) > 0; }, 20)) << StubLog();
  const pid_t first = DhcpClientPid(0);
  EXPECT_TRUE(Alive(first));

  // Switching again kills the old client (real pkill in the sandbox's PID
  // namespace) and starts a new one, which nothing kills afterwards.
  setup_network_mode(true);
  ASSERT_TRUE(testproc::WaitFor([] { return DhcpClientPid(1) > 0; }, 20)) << StubLog();
  const pid_t second = DhcpClientPid(1);
  EXPECT_TRUE(testproc::WaitFor([&] { return !Alive(first); }, 20));
  // Gives a late kill time to hit the new client before it is checked.
  system_sleep(50);
  EXPECT_TRUE(Alive(second));
  // One pkill per switch. The second client is then ended here so that it does not run on into
  // other tests.
  EXPECT_EQ(LogLines("pkill").size(), 2u);
  ::kill(second, SIGKILL);
}

TEST_F(SystemHelpers, NoAddressWithDhcpOnAppliesTheDefaults) {
  run_program({QStringLiteral("ifconfig"), QStringLiteral("eth0"), QStringLiteral("0.0.0.0")});
  ASSERT_EQ(Eth0Address(), "");
  MachineProperties off;
  get_network_information(&off);
  EXPECT_EQ(Eth0Address(), "") << "DHCP off: nothing is applied";
  // The copy brings along the default values from SetUp, which the call needs to apply.
  MachineProperties on = Machine;
  on.dhcp_enable = true;
  get_network_information(&on);
  EXPECT_EQ(Eth0Address(), "10.77.0.2");
  // The record is filled after the defaults are applied, so it shows the new address at once.
  EXPECT_EQ(on.current_ip, QStringLiteral("10.77.0.2"));
}

TEST_F(SystemHelpers, HostileAddressesAreRefusedAndLogged) {
  // First a good state to compare with.
  Machine.ip = QStringLiteral("10.77.0.9");
  Machine.mask = QStringLiteral("255.255.255.0");
  Machine.gateway = QStringLiteral("10.77.0.254");
  Machine.dns = QStringLiteral("10.77.0.53");
  setup_network_mode(false);
  ::unlink(kStubLog);

  // Near misses of an address: an added argument, a second resolver line, an option, a part over
  // 255, a missing part, IPv6, a space at either end and an interface name.
  const char* hostile[] = {"1.2.3.4 down", "10.0.0.1\nnameserver 6.6.6.6", "-a", "10.0.0.256",
                           "1.2.3", "::1", " 10.0.0.1", "10.0.0.1 ", "eth0"};
  for (const char* bad : hostile) {
    SCOPED_TRACE(bad);
    const QString text = QString::fromLatin1(bad);
    EXPECT_FALSE(is_ipv4_address(text));
    EXPECT_FALSE(setup_ipaddress(text, QStringLiteral("255.255.255.0")));
    // The mask goes to the same command line as the address, so it has to pass the same check.
    EXPECT_FALSE(setup_ipaddress(QStringLiteral("10.77.0.7"), text));
    EXPECT_FALSE(setup_route_table(text));
    EXPECT_FALSE(setup_dns_server(text));
  }
  Machine.ip = QStringLiteral("1.2.3.4 down");
  Machine.gateway = QStringLiteral("1.1.1.1 dev lo");
  Machine.dns = QStringLiteral("8.8.8.8\nnameserver 6.6.6.6");
  setup_network_mode(false);

  EXPECT_TRUE(LogLines("ifconfig").empty()) << StubLog();
  // Not even "route del default" may run: a refused gateway must leave the old default route in
  // place.
  EXPECT_TRUE(LogLines("route").empty()) << StubLog();
  EXPECT_EQ(Eth0Address(), "10.77.0.9");
  EXPECT_EQ(Gateway(), "10.77.0.254");
  std::string resolv;
  ASSERT_TRUE(oxa::ReadFile(kResolvConfFile, &resolv));
  EXPECT_EQ(resolv, "nameserver 10.77.0.53");
  EXPECT_TRUE(is_ipv4_address(QStringLiteral("255.255.255.255")));
}

TEST_F(SystemHelpers, MacIsUpperCase) { EXPECT_EQ(get_mac(), QStringLiteral("00:1A:2B:3C:4D:5E")); }

// ---- Time zone ------------------------------------------------------------

TEST_F(SystemHelpers, TimeZoneInstallsTheZoneFileOfTheMapLine) {
  EXPECT_EQ(getTimezoneItem(0), QStringLiteral("Etc/UTC"));
  EXPECT_EQ(getTimezoneItem(1), QStringLiteral("Asia/Tokyo"));
  // Both an index past the map's last line and a negative one give an empty name.
  EXPECT_EQ(getTimezoneItem(5), QString());
  EXPECT_EQ(getTimezoneItem(-1), QString());

  // The file under /usr/share/zoneinfo itself, never the leap-second one.
  ASSERT_TRUE(setup_time_zone(1));
  std::string copied, zone, leap;
  ASSERT_TRUE(oxa::ReadFile(kLocaltimeFile, &copied)) << StubLog();
  ASSERT_TRUE(oxa::ReadFile("/usr/share/zoneinfo/Asia/Tokyo", &zone));
  EXPECT_EQ(copied, zone);
  // The second tree may be missing or hold the same bytes, and then the comparison would prove
  // nothing.
  if (oxa::ReadFile("/usr/share/zoneinfo/right/Asia/Tokyo", &leap) && leap != zone) {
    EXPECT_NE(copied, leap);
  }
  EXPECT_TRUE(LogLines("cp").empty()) << "installed without a copy program";

  // A bad index, a path out of the zone folder and a missing zone leave the
  // active zone as it is.
  for (int bad : {7, -1, 3, 4}) {
    // 7 and -1 lie outside the map; 3 and 4 are lines whose zone is refused.
    EXPECT_FALSE(setup_time_zone(bad)) << bad;
    std::string after;
    ASSERT_TRUE(oxa::ReadFile(kLocaltimeFile, &after));
    // The same bytes after each refusal show that the file is neither emptied nor partly written.
    EXPECT_EQ(after, copied) << bad;
  }
}

}  // namespace
