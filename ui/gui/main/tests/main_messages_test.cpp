// The main window's dispatchers in the sandbox under Xvfb: the PC utility's
// requests byte for byte on server_ui and end to end from a PC client through
// our utility-server host and the real event service; display-status and
// payload records that must not be trusted; the firmware hand-off with a
// checker that refuses, crashes or cannot start; the web notices through the
// real webctl; hotplug records from the daemon's end of libplugwire; the
// reboot and the factory reset against recording stubs.

#include <KorXHandshake.h>
#include <KorXProtocol.h>
#include <gtest/gtest.h>
#include <pcutil/pcutil.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QProgressBar>
#include <atomic>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "INIUtility.h"
#include "SystemConfig.h"
#include "camera/CameraListFile.h"
#include "core/LiveViewStart.h"
#include "core/gui_settings.h"
#include "dialogs/FwUpdateDialog.h"
#include "gui_test_support.h"
#include "hidden_program.h"
#include "live/ControlScreen.h"
#include "main_window_support.h"
#include "oxa/records/camera_records.h"
#include "oxa/records/testing/utility_server_builders.h"
#include "oxa/records/utility_records.h"
#include "oxa/run_program.h"
#include "raw_client.h"
#include "testproc/ChildProcess.h"
#include "widgets/CursorState.h"
#include "widgets/MessageBox.h"
#include "widgets/ToolBar.h"

namespace {

using framedpeer::Bytes;
using framedpeer::FramedPeer;
using framedpeer::MakeFrame;
using record_builders::Put;
using record_builders::RecordBytes;
using gui_test::ReadText;
using gui_test::Spin;
using gui_test::Status;
using gui_test::StatusFrame;
using gui_test::WriteUserIni;

const char kStubLog[] = "/tmp/stub.log";
const char kMarkerFolder[] = "/opt/user/log/";

Bytes Text(const std::string& s, size_t size) {
  Bytes b(size, 0);
  std::memcpy(b.data(), s.data(), std::min(s.size(), size));
  return b;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Word(uint32_t v) {
  Bytes b(4);
  std::memcpy(b.data(), &v, 4);
  return b;
}

// A record one byte short of its size: the edge a length check must refuse.
template <typename Record>
Bytes OneByteShort(unsigned char fill) {
  return Bytes(sizeof(Record) - 1, fill);
}

Bytes UserPass(const std::string& user, const std::string& password) {
  _USERPASS_INFO_ r{};
  Put(r.username, user);
  Put(r.password, password);
  return RecordBytes(r);
}

Bytes AccountChange(const std::string& user, const std::string& password, const std::string& newUser,
                    const std::string& newPassword) {
  _UPDATE_USERPASS_INFO_ r{};
  Put(r.username, user);
  Put(r.password, password);
  Put(r.new_username, newUser);
  Put(r.new_password, newPassword);
  return RecordBytes(r);
}

// The network record of 0xC0002: address, mask, gateway and name server.
constexpr size_t kNetworkRecordSize = 64 + 32 + 32 + 32;

Bytes NetworkRecord(const std::string& ip, const std::string& mask, const std::string& gateway,
                    const std::string& dns) {
  return Cat({Text(ip, 64), Text(mask, 32), Text(gateway, 32), Text(dns, 32)});
}

// The stub log's lines past `from` bytes.
std::vector<std::string> LogSince(size_t from) {
  const std::string all = ReadText(kStubLog);
  return gui_test::Lines(from < all.size() ? all.substr(from) : std::string());
}

size_t LogSize() { return ReadText(kStubLog).size(); }

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

std::vector<std::string> Markers() {
  std::vector<std::string> found;
  for (const QString& name : QDir(QLatin1String(kMarkerFolder)).entryList({QStringLiteral("GRID_TYPE_*")}, QDir::Files))
    found.push_back(name.toStdString());
  return found;
}

class MainMessages : public gui_test::MainWindowTest {
 protected:
  // The country file's folder is a writable copy; the box starts without it.
  void SetUp() override {
    ::unlink(kCountrySetupFile);
    gui_test::MainWindowTest::SetUp();
  }
  MainWindow* BuildCounting(std::function<void(MainWindow*)> firstLogin = nullptr) {
    MainWindow* w = Build(std::move(firstLogin));
    QObject::connect(w, &MainWindow::recordHandled, w, [this](uint code) { ++handled_[code]; });
    w->rebootDelayMs = 0;
    return w;
  }
  // Waits until the window has handled one more record of this code.
  ::testing::AssertionResult Handled(uint code, int before) {
    if (Spin([&] { return handled_[code] > before; })) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "record 0x" << std::hex << code << " never handled";
  }
  std::map<uint, int> handled_;
};

// ---- server_ui: the utility's requests byte for byte -------------------------

// The event service's end of server_ui and of server_video: requests go in
// on the first, the window's commands come out on the second.
class ServerUiRequests : public MainMessages {
 protected:
  void SetUp() override {
    MainMessages::SetUp();
    ASSERT_TRUE(video_.Listen("/tmp/server_video"));
  }
  MainWindow* Open(bool firstLogin) {
    WriteUserIni("System.First.Enable = 1", firstLogin ? "System.First.Enable = 1" : "System.First.Enable = 0");
    MainWindow* w = BuildCounting();
    EXPECT_TRUE(ui_.Connect("/tmp/server_ui", 15000));
    return w;
  }
  // Sends one request and returns the window's answer, or an empty frame
  // when it gave none: a device-information probe with a value of its own
  // follows, and what came before the probe's answer is this request's.
  ::testing::AssertionResult Ask(uint32_t code, const Bytes& payload, Bytes* answer, uint32_t value = 7) {
    const size_t from = ui_.FrameCount();
    const int before = handled_[code];
    if (!ui_.SendFrame(code, value, payload)) return ::testing::AssertionFailure() << "send failed";
    ::testing::AssertionResult h = Handled(code, before);
    if (!h) return h;
    const uint32_t probe = 0xAB000000u + ++probes_;
    if (!ui_.SendFrame(0xF0910, probe)) return ::testing::AssertionFailure() << "probe not sent";
    size_t at = 0;
    if (!Spin([&] {
          const auto frames = ui_.Frames();
          for (size_t i = from; i < frames.size(); ++i)
            if (frames[i].header.code == 0xF0910 && frames[i].header.value == probe) {
              at = i;
              return true;
            }
          return false;
        }))
      return ::testing::AssertionFailure() << "no answer to the probe";
    if (at > from + 1) return ::testing::AssertionFailure() << at - from << " answers to one request";
    answer->clear();
    if (at == from + 1) *answer = ui_.Frames()[from].bytes;
    return ::testing::AssertionSuccess();
  }
  // The first frame with this code the viewer side got past `from`.
  bool Sent(size_t from, uint32_t code, uint32_t value) {
    return Spin([&] {
      const auto frames = video_.Frames();
      for (size_t i = from; i < frames.size(); ++i)
        if (frames[i].header.code == code && frames[i].header.value == value) return true;
      return false;
    });
  }
  FramedPeer video_, ui_;
  uint32_t probes_ = 0;
};

Bytes ResultAnswer(uint32_t code, uint32_t r, uint32_t value = 7) { return MakeFrame(code, value, Word(r)); }

TEST_F(ServerUiRequests, LoginAndAccountChangeAnswerExactlyAndOnlyWhenTheyShould) {
  MainWindow* w = Open(true);
  ASSERT_TRUE(Machine.first_login);
  const std::string factory = GuiFactoryCredential();
  struct Step {
    const char* what;
    uint32_t code;
    Bytes payload;
    Bytes answer;  // empty: none
  };
  const Bytes none;
  const Step steps[] = {
      {"factory credential during first login", 0xF0903, UserPass(factory, factory), ResultAnswer(0xF0903, 1)},
      {"default account during first login", 0xF0903, UserPass(GuiDefaultAccountName(), GuiDefaultAccountPassword()),
       ResultAnswer(0xF0903, 0)},
      {"account set during first login, unchecked", 0xF0917, AccountChange("x", "y", "keeper", "Gate#2031x"),
       ResultAnswer(0xF0917, 1)},
      {"factory credential once an account exists", 0xF0903, UserPass(factory, factory), ResultAnswer(0xF0903, 0)},
      {"the account", 0xF0903, UserPass("keeper", "Gate#2031x"), ResultAnswer(0xF0903, 1)},
      {"wrong password", 0xF0903, UserPass("keeper", "Gate#2031"), ResultAnswer(0xF0903, 0)},
      {"name filling its field with no end", 0xF0903,
       UserPass(std::string(sizeof(_USERPASS_INFO_::username), 'k'), "Gate#2031x"), ResultAnswer(0xF0903, 0)},
      {"login record one byte short", 0xF0903, OneByteShort<_USERPASS_INFO_>('a'), none},
      {"login without payload", 0xF0903, Bytes(), none},
      {"change with a wrong present pair", 0xF0917, AccountChange("keeper", "guess", "thief", "Thief#2031x"), none},
      {"change record one byte short", 0xF0917, OneByteShort<_UPDATE_USERPASS_INFO_>('a'), none},
      {"change with the present pair", 0xF0917, AccountChange("keeper", "Gate#2031x", "warden", "Ward#2032y"),
       ResultAnswer(0xF0917, 1)},
      {"the new account", 0xF0903, UserPass("warden", "Ward#2032y"), ResultAnswer(0xF0903, 1)},
      {"the old account", 0xF0903, UserPass("keeper", "Gate#2031x"), ResultAnswer(0xF0903, 0)},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    Bytes got;
    ASSERT_TRUE(Ask(s.code, s.payload, &got));
    EXPECT_EQ(ambrel_test::HexAll({got}), ambrel_test::HexAll({s.answer}));
  }
  EXPECT_FALSE(Machine.first_login);
  EXPECT_EQ(Machine.username, QStringLiteral("warden"));
  EXPECT_EQ(getConfigValue(QStringLiteral("System.First.Enable")), QStringLiteral("0"));
  EXPECT_EQ(getConfigValue(QStringLiteral("Account.Username")), QStringLiteral("warden"));
  EXPECT_EQ(getConfigValue(QStringLiteral("Account.Password")), QStringLiteral("Ward#2032y"));
  // No credential reaches the logs.
  for (const auto& line : gui_test::Lines(ReadText(kStubLog)))
    EXPECT_EQ(line.find("Ward#2032y"), std::string::npos) << line;
  (void)w;
}

// A user System.ini damaged while the box is off, with and without its good
// copy: the utility login never opens with the factory credential or an
// empty password; with the copy the account opens as before and the file is
// rewritten from it.
struct Damage {
  const char* name;
  std::string (*damage)(const std::string& whole);
  bool copy_kept;
  bool copy_random = false;  // the good copy is replaced by random bytes
};

std::string RandomBytes(const std::string& whole) {
  std::mt19937 random(51);
  std::string out(whole.size(), '\0');
  for (char& c : out) c = static_cast<char>(random() & 0xFF);
  return out;
}
std::string Emptied(const std::string&) { return std::string(); }
std::string CutInHalf(const std::string& whole) { return whole.substr(0, whole.size() / 2); }
// Cut at a line end: the account lines stay, the first-start flag goes.
std::string CutAtALineEnd(const std::string& whole) { return whole.substr(0, whole.find("System.First.Enable")); }
// The password's line loses its "=" and is no line of the store any more.
std::string PasswordWithoutEquals(const std::string& whole) {
  std::string out = whole;
  const size_t at = out.find("Account.Password =");
  if (at != std::string::npos) out.erase(at + 16, 2);
  return out;
}
std::string PasswordUndecipherable(const std::string& whole) {
  std::string out = whole;
  const size_t at = out.find("Account.Password = ");
  if (at != std::string::npos) out.replace(at + 19, out.find('\n', at) - at - 19, "QUJD!x");
  return out;
}

// Whole text still, every line "key = value" with its line end, but the
// account's lines are gone: the account and the first-start flag.
std::string AccountLinesLost(const std::string& whole) {
  std::string out;
  for (const std::string& line : gui_test::Lines(whole))
    if (line.compare(0, 8, "Account.") != 0 && line.compare(0, 19, "System.First.Enable") != 0) out += line + "\n";
  return out;
}
// The same with the first-start flag kept.
std::string AccountNameAndPasswordLost(const std::string& whole) {
  std::string out;
  for (const std::string& line : gui_test::Lines(whole))
    if (line.compare(0, 16, "Account.Username") != 0 && line.compare(0, 16, "Account.Password") != 0)
      out += line + "\n";
  return out;
}

void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

class DamagedSettings : public ServerUiRequests, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedSettings, NeverReopenTheBoxAndKeepTheAccountWhileAGoodCopyLasts) {
  const Damage& d = GetParam();
  // The box past its first start with the account the first login stored.
  WriteUserIni("System.First.Enable = 1", "System.First.Enable = 1");
  MachineProperties account;
  account.first_login = false;
  account.username = QStringLiteral("keeper");
  account.password = QStringLiteral("Gate#2031x");
  write_account_to_ini(&account);
  const std::string whole = ReadText(kUserSystemIni);
  ASSERT_NE(whole.find("Account.Password = "), std::string::npos);
  if (!d.copy_kept) ::unlink(SystemConfigBackupPath().c_str());
  if (d.copy_random) {
    ASSERT_TRUE(oxa::WriteFileAtomic(SystemConfigBackupPath(), RandomBytes(whole)));
  }
  ASSERT_TRUE(oxa::WriteFileAtomic(kUserSystemIni, d.damage(whole)));

  MainWindow* w = BuildCounting();
  ASSERT_TRUE(ui_.Connect("/tmp/server_ui", 15000));
  EXPECT_FALSE(Machine.first_login);
  const std::string factory = GuiFactoryCredential();
  const struct {
    const char* what;
    Bytes login;
    uint32_t result;
  } tries[] = {
      {"the factory credential", UserPass(factory, factory), 0},
      {"an empty password", UserPass("keeper", ""), 0},
      {"an empty account", UserPass("", ""), 0},
      {"the account", UserPass("keeper", "Gate#2031x"), d.copy_kept && !d.copy_random ? 1u : 0u},
  };
  for (const auto& t : tries) {
    SCOPED_TRACE(t.what);
    Bytes got;
    ASSERT_TRUE(Ask(0xF0903, t.login, &got));
    EXPECT_EQ(ambrel_test::HexAll({got}), ambrel_test::HexAll({ResultAnswer(0xF0903, t.result)}));
  }
  if (d.copy_kept && !d.copy_random) {
    EXPECT_EQ(ReadText(kUserSystemIni), whole);
  } else {
    // Nothing is written over the damaged file: the account stays locked
    // until an account is set again.
    EXPECT_EQ(ReadText(kUserSystemIni), d.damage(whole));
  }
  // The good copy is never rewritten from the damaged file.
  std::string copy;
  if (oxa::ReadFile(SystemConfigBackupPath(), &copy)) {
    EXPECT_NE(copy, d.damage(whole));
  }
  (void)w;
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedSettings,
                         ::testing::Values(Damage{"random", RandomBytes, true}, Damage{"empty", Emptied, true},
                                           Damage{"cut", CutInHalf, true},
                                           Damage{"cut_at_a_line_end", CutAtALineEnd, true},
                                           Damage{"password_without_equals", PasswordWithoutEquals, true},
                                           Damage{"password_undecipherable", PasswordUndecipherable, true},
                                           Damage{"random_no_copy", RandomBytes, false},
                                           Damage{"empty_no_copy", Emptied, false},
                                           Damage{"password_without_equals_no_copy", PasswordWithoutEquals, false},
                                           Damage{"account_lines_lost", AccountLinesLost, true},
                                           Damage{"account_lines_lost_no_copy", AccountLinesLost, false},
                                           Damage{"account_lines_lost_random_copy", AccountLinesLost, true, true},
                                           Damage{"account_name_and_password_lost_no_copy",
                                                  AccountNameAndPasswordLost, false}),
                         [](const ::testing::TestParamInfo<Damage>& i) { return std::string(i.param.name); });

// Account change while the first-login dialog is open closes it.
// The defaults asked by the PC are acknowledged (1, in the request's
// header) before the window resets and reboots, so the PC hears they were taken.
TEST_F(ServerUiRequests, DefaultsFromThePcAnsweredBeforeTheReboot) {
  MainWindow* w = Open(false);
  Bytes answer;
  ASSERT_TRUE(Ask(0xF0902, Bytes(), &answer, 9));
  EXPECT_EQ(ambrel_test::HexAll({answer}), ambrel_test::HexAll({ResultAnswer(0xF0902, 1, 9)}));
  EXPECT_TRUE(w->messageBox->isVisible()) << "the reboot follows";
  w->messageBox->hide();
  w->cover->hide();
}

TEST_F(ServerUiRequests, AccountFromThePcClosesTheFirstLoginDialog) {
  bool closedByPc = false;
  WriteUserIni("System.First.Enable = 1", "System.First.Enable = 1");
  MainWindow* w = BuildCounting([&](MainWindow* win) {
    ASSERT_TRUE(ui_.Connect("/tmp/server_ui", 15000));
    ASSERT_TRUE(ui_.SendFrame(0xF0917, 7, AccountChange("", "", "keeper", "Gate#2031x")));
    closedByPc = Spin([&] { return !win->firstLoginDialog->isVisible(); });
  });
  EXPECT_TRUE(closedByPc);
  EXPECT_FALSE(Machine.first_login);
  EXPECT_EQ(Machine.username, QStringLiteral("keeper"));
  ASSERT_TRUE(ui_.WaitFrames(1, 15000));
  EXPECT_EQ(ambrel_test::HexAll({ui_.Frames()[0].bytes}), ambrel_test::HexAll({ResultAnswer(0xF0917, 1)}));
  EXPECT_EQ(getConfigValue(QStringLiteral("System.First.Enable")), QStringLiteral("0"));
  (void)w;
}

TEST_F(ServerUiRequests, DeviceInformationLayoutAndListRequests) {
  ::mkdir("/opt/user/log", 0755);
  ASSERT_TRUE(oxa::WriteFileAtomic("/opt/user/log/GRID_TYPE_9", ""));
  MainWindow* w = Open(false);

  // The network and name records first: the device information carries them.
  const Bytes net = NetworkRecord("10.79.0.2", "255.255.255.0", "10.79.0.1", "10.79.0.1");
  const size_t log = LogSize();
  Bytes got;
  ASSERT_TRUE(Ask(0xC0002, net, &got));
  EXPECT_TRUE(got.empty());
  EXPECT_FALSE(Machine.dhcp_enable);
  EXPECT_EQ(Machine.ip, QStringLiteral("10.79.0.2"));
  EXPECT_EQ(getConfigValue(QStringLiteral("Network.Gateway")), QStringLiteral("10.79.0.1"));
  const auto lines = LogSince(log);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "ifconfig eth0 10.79.0.2 netmask 255.255.255.0"), lines.end());
  ASSERT_TRUE(Ask(0xC0003, Text("Lobby", 40), &got));
  EXPECT_EQ(Machine.device_name, QStringLiteral("Lobby"));

  UTILITY_DEVICE_INFO device = record_builders::DeviceInfoRecord(9, "/opt/user/log/CamInfoList");
  device.firmware_version = static_cast<uint32_t>(get_firmware_version());
  device.screen_width = 1920;
  device.screen_height = 1080;
  Put(device.device_name, "Lobby");
  Put(device.ip, "10.79.0.2");
  const unsigned char mac[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x61};  // the sandbox's eth0
  std::memcpy(device.mac, mac, sizeof mac);
  const Bytes info = RecordBytes(device);
  ASSERT_TRUE(Ask(0xF0910, Bytes(), &got, 0xABCD));
  EXPECT_EQ(ambrel_test::HexAll({got}), ambrel_test::HexAll({MakeFrame(0xF0910, 0xABCD, info)}));
  // The probe's own answer is the same record.
  const Bytes probe = ui_.Frames().back().bytes;
  EXPECT_EQ(ambrel_test::HexAll({Bytes(probe.begin() + 24, probe.end())}), ambrel_test::HexAll({info}));

  // A new layout: markers gone, the split taken, the marker written only by
  // the list's start.
  UTILITY_DEVICE_INFO layout{};
  layout.layout_code = 1004;
  UTILITY_DEVICE_INFO path{};
  Put(path.list_path, "/opt/user/log/CamInfoList");
  ASSERT_TRUE(Ask(0xF0912, RecordBytes(layout), &got));
  EXPECT_EQ(ambrel_test::HexAll({got}), ambrel_test::HexAll({MakeFrame(0xF0912, 7, RecordBytes(path))}));
  EXPECT_EQ(Machine.split_type, 2);
  EXPECT_TRUE(Markers().empty());
  ASSERT_TRUE(Ask(0xF0912, OneByteShort<UTILITY_DEVICE_INFO>(1), &got));  // dropped
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(Machine.split_type, 2);

  // The list is written: the marker, the viewer's list and the restart.
  std::string list;
  for (int i = 0; i < 2; ++i) {
    VANTREL_CONNECT_STRU r{};
    r.in_use = 1;
    r.protocol = 1;
    std::snprintf(r.ip, sizeof r.ip, "10.1.0.%d", i + 1);
    std::snprintf(r.name, sizeof r.name, "cam%d", i);
    r.window = i;
    list.append(reinterpret_cast<const char*>(&r), sizeof r);
  }
  ASSERT_TRUE(oxa::WriteFileAtomic(kCamInfoListFile, list));
  size_t from = video_.FrameCount();
  ASSERT_TRUE(Ask(0xF0914, Bytes(), &got));
  EXPECT_EQ(ambrel_test::HexAll({got}), ambrel_test::HexAll({MakeFrame(0xF0914, 7)}));
  EXPECT_EQ(Markers(), std::vector<std::string>{"GRID_TYPE_1_3"});
  EXPECT_EQ(getCameraListCount(QLatin1String(kOxaCamInfoList)), 2);
  EXPECT_TRUE(Sent(from, 0xF0205, 2));

  // An empty list from the utility: stop and start with none, no layout.
  w->pages[0]->show();
  from = video_.FrameCount();
  ASSERT_TRUE(Ask(0xF0913, Bytes(), &got));
  EXPECT_TRUE(got.empty());
  ASSERT_TRUE(Sent(from, 0xF0205, 0));
  bool layoutSent = false, stopSent = false;
  for (size_t i = from; i < video_.FrameCount(); ++i) {
    layoutSent |= video_.Frames()[i].header.code == 0xF0002;
    stopSent |= video_.Frames()[i].header.code == 0xF0201 && video_.Frames()[i].header.value == 0xFFFF;
  }
  EXPECT_TRUE(stopSent);
  EXPECT_FALSE(layoutSent);
  EXPECT_FALSE(Exists(kCamInfoListFile));
  EXPECT_TRUE(Markers().empty());
  EXPECT_EQ(w->tiles[0]->geometry(), QRect(0, 0, 1920, 1080));
  for (int i = 1; i < 16; ++i) EXPECT_FALSE(w->tiles[i]->isVisible()) << i;
  for (BaseDialog* d : w->pages) EXPECT_FALSE(d->isVisible());
}

// Records that must not be trusted: a channel outside the tiles, texts with
// no end, records shorter than their kind.
TEST_F(ServerUiRequests, BadRecordsChangeNothing) {
  MainWindow* w = Open(false);
  auto names = [&] {
    std::vector<std::string> n;
    for (ControlScreen* t : w->tiles) n.push_back(t->nameLabel->text().toStdString());
    return n;
  };
  Bytes got;
  ASSERT_TRUE(Ask(0xC0001, Bytes(), &got, 15));  // a status without a record
  const QString ip = Machine.ip, name = Machine.device_name;
  struct Bad {
    const char* what;
    uint32_t code;
    Bytes payload;
  };
  _DisplayStatusTag tail = Status(3, "tail", 1, 1);
  Bytes shortStatus(reinterpret_cast<const unsigned char*>(&tail),
                    reinterpret_cast<const unsigned char*>(&tail) + sizeof tail - 1);
  auto status = [](const _DisplayStatusTag& t) {
    return Bytes(reinterpret_cast<const unsigned char*>(&t), reinterpret_cast<const unsigned char*>(&t) + sizeof t);
  };
  const Bad bad[] = {
      {"channel -1", 0xC0001, status(Status(-1, "minus one", 1, 1))},
      {"channel far below", 0xC0001, status(Status(-100000, "far below", 1, 1))},
      {"channel 16", 0xC0001, status(Status(16, "past the end", 1, 1))},
      {"status one byte short", 0xC0001, shortStatus},
      {"network record one byte short", 0xC0002, Bytes(kNetworkRecordSize - 1, '1')},
      {"network record empty", 0xC0002, Bytes()},
      {"name record empty", 0xC0003, Bytes()},
      {"layout one byte short", 0xF0912, OneByteShort<UTILITY_DEVICE_INFO>(0)},
  };
  const std::vector<std::string> before = names();
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.what);
    ASSERT_TRUE(Ask(b.code, b.payload, &got));
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(names(), before);
    EXPECT_EQ(Machine.ip, ip);
    EXPECT_EQ(Machine.device_name, name);
  }
  // A name that fills its record without an end is read within the record.
  ASSERT_TRUE(Ask(0xC0003, Bytes(48, 'N'), &got));
  EXPECT_EQ(Machine.device_name, QString(48, QLatin1Char('N')));

  // Channel 15 reaches the last tile; an empty window resets its tile and
  // takes none of the record's other values.
  w->changeScreenLayout(7);
  ASSERT_TRUE(Ask(0xC0001, status(Status(15, "last", 1, 1)), &got));
  EXPECT_EQ(w->tiles[15]->nameLabel->text(), QStringLiteral("last"));
  EXPECT_TRUE(w->tiles[15]->isHasVideo());
  const QRect place = w->tiles[15]->geometry();
  _DisplayStatusTag empty = Status(15, "gone", 0, 0, 0xC000);
  empty.full_screen = 1;
  empty.rotation = 2;
  ASSERT_TRUE(Ask(0xC0001, status(empty), &got));
  EXPECT_FALSE(w->tiles[15]->isHasVideo());
  EXPECT_EQ(w->tiles[15]->geometry(), place);
  EXPECT_TRUE(w->tiles[0]->isVisible());
  EXPECT_EQ(w->windowControls[15].rotation, 0);
}

// The image the PC uploaded: the window hides while the checker runs; a
// refusal, a crash and a checker that cannot start all bring it back with
// the reason; only an accepted image is flashed.
TEST_F(ServerUiRequests, FirmwareHandOffFailsSafe) {
  MainWindow* w = Open(false);
  ASSERT_TRUE(oxa::WriteFileAtomic("/tmp/tmpUpdateImg", std::string(4096, 'i')));
  struct Case {
    const char* what;
    const char* check;  // what the checker does
    bool hidden;        // the checker cannot start
    bool accepted;
  } cases[] = {
      {"refused", "255", false, false},
      {"checker crashes", "crash", false, false},
      {"checker cannot start", "0", true, false},
      {"accepted", "0", false, true},
  };
  const QString failText = w->languageFile->getStringValueByKey(QStringLiteral("Msg_FirmwareCheckFail"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(oxa::WriteFileAtomic("/tmp/firmware_check", c.check));
    std::unique_ptr<gui_test::HiddenProgram> hide;
    if (c.hidden) {
      hide.reset(new gui_test::HiddenProgram("/usr/bin/firmware"));
      ASSERT_TRUE(hide->ok());
    }
    const size_t log = LogSize();
    Bytes got;
    ASSERT_TRUE(Ask(0xF090B, Bytes(), &got));
    EXPECT_EQ(ambrel_test::HexAll({got}), ambrel_test::HexAll({MakeFrame(0xF090B, 7)}));
    ASSERT_NE(w->utilityUpdate, nullptr);
    ASSERT_TRUE(Spin([&] { return w->utilityUpdate->isFinished(); }, 30000));
    QCoreApplication::processEvents();
    std::vector<std::string> firmware;
    for (const auto& line : LogSince(log))
      if (line.rfind("firmware ", 0) == 0) firmware.push_back(line);
    if (c.accepted) {
      ASSERT_TRUE(Spin([&] { return w->progressDialog->accepted; }));
      EXPECT_FALSE(w->isVisible());
      ASSERT_TRUE(Spin([&] {
        for (const auto& line : LogSince(log))
          if (line == "firmware -f /tmp/tmpUpdateImg") return true;
        return false;
      }));
    } else {
      ASSERT_TRUE(Spin([&] { return w->isVisible() && w->messageBox->isVisible(); }));
      EXPECT_EQ(w->messageBox->titleLabel->text(), failText);
      EXPECT_TRUE(w->cover->isVisible());
      EXPECT_EQ(firmware, c.hidden ? std::vector<std::string>{}
                                   : std::vector<std::string>{"firmware -c /tmp/tmpUpdateImg"});
      if (c.check == std::string("crash"))
        gui_test::SaveShotWithDialogs(w, {w->messageBox}, QStringLiteral("main_window_firmware_check_failed"));
      // The box has no button: other keys leave it, OK on the remote closes it.
      for (uint32_t key : {uint32_t(KEY_LEFT), uint32_t(KEY_MENU), uint32_t(KEY_OK)}) {
        const KeyStatus press{key, KEY_STATE_PRESSED};
        w->onIrEvent(QByteArray(reinterpret_cast<const char*>(&press), sizeof press));
        EXPECT_EQ(w->messageBox->isVisible(), key != KEY_OK) << key;
      }
      EXPECT_FALSE(w->cover->isVisible());
      EXPECT_EQ(w->pageStatus, 4);
    }
  }
}

// The accepted upload of the PC utility, to the end: the window hides while
// the image is checked and flashed; the utility's percentage polls get no
// answer and store the bar's value; the bar jumps to 98 on its next tick,
// reaches 100 on the one after, and the box reboots through the stubs.
TEST_F(ServerUiRequests, AcceptedUploadFlashesReportsProgressAndReboots) {
  MainWindow* w = Open(false);
  ASSERT_TRUE(oxa::WriteFileAtomic("/tmp/tmpUpdateImg", std::string(4096, 'i')));
  ASSERT_TRUE(oxa::WriteFileAtomic("/tmp/firmware_check", "0"));
  const size_t log = LogSize();
  Bytes got;
  ASSERT_TRUE(Ask(0xF090B, Bytes(), &got));
  EXPECT_EQ(ambrel_test::HexAll({got}), ambrel_test::HexAll({MakeFrame(0xF090B, 7)}));
  ASSERT_NE(w->utilityUpdate, nullptr);
  ASSERT_TRUE(Spin([&] { return w->utilityUpdate->isFinished(); }, 30000));
  ASSERT_TRUE(Spin([&] { return w->progressDialog->accepted; }));
  EXPECT_FALSE(w->isVisible());
  EXPECT_FALSE(w->messageBox->isVisible());
  ASSERT_TRUE(Spin([&] {
    const auto lines = LogSince(log);
    return std::find(lines.begin(), lines.end(), "firmware -f /tmp/tmpUpdateImg") != lines.end();
  }));
  EXPECT_EQ(LogSince(log).front(), "firmware -c /tmp/tmpUpdateImg");

  struct Poll {
    const char* what;
    int ticks;  // ticks of the progress bar before the poll
    int value;  // what the poll stores
  } polls[] = {{"before a tick", 0, 37}, {"the jump", 1, 99}};
  w->progressDialog->progressBar->setValue(37);
  for (const Poll& p : polls) {
    SCOPED_TRACE(p.what);
    for (int i = 0; i < p.ticks; ++i) w->progressDialog->onTimeOut();
    Machine.utility.util_DW_P = -1;
    ASSERT_TRUE(Ask(0xF0916, Bytes(), &got));
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(Machine.utility.util_DW_P, p.value);
    EXPECT_FALSE(w->isVisible());
  }
  const std::vector<std::string> before = LogSince(log);
  EXPECT_EQ(std::count(before.begin(), before.end(), "reboot"), 0);
  w->progressDialog->onTimeOut();  // 100: done
  EXPECT_EQ(w->progressDialog->progressBar->value(), 100);
  ASSERT_TRUE(Spin([&] {
    const auto lines = LogSince(log);
    return std::find(lines.begin(), lines.end(), "reboot") != lines.end();
  }));
}

// Notices of the event service at the window: the viewer's restart (0xC0006)
// restarts the live view, screenshot results reach the tile's icon, the
// viewer's start acknowledged (0xF0206), the volume the player reports
// (0xF0405, 0 to 4 only).
TEST_F(ServerUiRequests, EventServiceNoticesAtTheWindow) {
  MainWindow* w = Open(false);
  auto send = [&](uint32_t code, uint32_t value) {
    const int before = handled_[code];
    ASSERT_TRUE(ui_.SendFrame(code, value));
    ASSERT_TRUE(Handled(code, before));
  };
  auto codesSince = [&](size_t from) {
    std::vector<uint32_t> codes;
    const auto frames = video_.Frames();
    for (size_t i = from; i < frames.size(); ++i) codes.push_back(frames[i].header.code);
    return codes;
  };

  // The viewer restarted: it becomes the camera target, then the live view
  // starts again (no saved list: one window).
  Machine.live_view_ready = false;
  size_t from = video_.FrameCount();
  send(0xC0006, 0xFFFF);
  ASSERT_TRUE(Sent(from, 0xF060B, 0xFFFF));
  ASSERT_TRUE(Sent(from, 0xF0205, 0));
  const std::vector<uint32_t> codes = codesSince(from);
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(codes.front(), 0xF060Bu);
  EXPECT_NE(std::find(codes.begin(), codes.end(), 0xF0201u), codes.end());
  EXPECT_TRUE(Machine.live_view_ready);
  EXPECT_GE(w->liveView.runs(), 2);

  // Screenshot results: saved (0xF0013) and the two failures, on the tile
  // the value names; a value past the tiles changes no tile.
  struct Shot {
    uint32_t code, tile;
    int icon;
  } shots[] = {{0xF0013, 1, 2}, {0xF0014, 2, 3}, {0xF0015, 3, 3}, {0xF0013, 16, 0}, {0xF0014, 0xFFFFFFFF, 0}};
  for (const Shot& s : shots) {
    SCOPED_TRACE(testing::Message() << std::hex << s.code << " tile " << s.tile);
    for (ControlScreen* t : w->tiles) t->screenshotIcon->setIconStauts(0);
    send(s.code, s.tile);
    for (int i = 0; i < w->tiles.size(); ++i)
      EXPECT_EQ(w->tiles[i]->screenshotIcon->iconStatus, uint32_t(i) == s.tile ? s.icon : 0) << i;
  }

  // The viewer accepted a start.
  Machine.live_view_ready = false;
  send(0xF0206, 0xFFFF);
  EXPECT_TRUE(Machine.live_view_ready);

  // The volume: the level and the tool bar's icon; a level past 4 is refused.
  struct Volume {
    uint32_t value;
    int level;
    const char* icon;
  } volumes[] = {{4, 4, "volume-high_24.png"}, {0, 0, "volume-muted_24.png"}, {9, 0, "volume-muted_24.png"},
                 {2, 2, "volume-low_24.png"}};
  for (const Volume& v : volumes) {
    SCOPED_TRACE(v.value);
    send(0xF0405, v.value);
    EXPECT_EQ(Machine.volume, v.level);
    EXPECT_EQ(w->toolBar->volumeIcon->iconName, QLatin1String(v.icon));
  }
}

// ---- Reboot and factory reset -------------------------------------------------

class ResetAndReboot : public MainMessages {};

const char* const kResetFiles[] = {"/opt/user/conf/System.ini", "/opt/user/user_ca.pem",
                                   "/opt/user/conf/wnd_ctrl.ini", "/opt/user/conf/joystick_config.ini",
                                   "/opt/user/conf/extra.ini", "/opt/user/conf/device.dtb"};
const char* const kListFiles[] = {"/opt/user/log/CamInfoList", "/opt/user/log/OXACamInfoList",
                                  "/opt/user/log/GRID_TYPE_4"};

// Each path to the factory reset and the reboot, with and without the
// country file that also clears the camera lists.
TEST_F(ResetAndReboot, FilesRemovedAndTheBoxRebootedThroughTheStubs) {
  WriteUserIni("System.First.Enable = 1", "System.First.Enable = 0");
  MainWindow* w = BuildCounting();
  struct Case {
    const char* what;
    bool reset;          // factory reset, else a plain reboot
    bool countryFile;
    std::function<void()> trigger;
    uint code;           // the record the window handles
    bool box = true;     // the rebooting box is shown
  };
  auto webctl = [](const char* word) {
    return [word] {
      oxa::RunResult r = oxa::RunProgram({WEBCTL_BIN, word}, true);
      EXPECT_EQ(r.output.find("Failed"), std::string::npos) << r.output;
    };
  };
  auto hotplug = [this](uint32_t code) {
    return [this, code] {
      Bytes wire = gui_test::HotplugWire(code, {});
      ASSERT_TRUE(Spin([&] {
        return daemon_.subject()->broadcast_send(wire.data(), static_cast<int>(wire.size())) >= 1;
      }));
    };
  };
  FramedPeer ui;
  ASSERT_TRUE(ui.Connect("/tmp/server_ui", 15000));
  auto serverUi = [&ui](uint32_t code) {
    return [&ui, code] { ASSERT_TRUE(ui.SendFrame(code, 0xFFFF)); };
  };
  const Case cases[] = {
      {"load defaults on the web, no country file", true, false, webctl("-load_default"), 0xC506},
      {"load-default button held, country file", true, true, hotplug(0x1710), 0x1710},
      {"reboot on the web", false, false, webctl("-sys_reboot"), 0xC505},
      {"load defaults from the event service, country file", true, true, serverUi(0xC0005), 0xC0005},
      {"reboot from the event service: no box", false, false, serverUi(0xC0004), 0xC0004, false},
  };
  int reboots = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::mkdir("/opt/user/log", 0755);
    ::mkdir("/opt/box/etc", 0755);
    for (const char* f : kResetFiles)
      if (!Exists(f)) {
        ASSERT_TRUE(oxa::WriteFileAtomic(f, "kept\n")) << f;
      }
    for (const char* f : kListFiles) ASSERT_TRUE(oxa::WriteFileAtomic(f, "")) << f;
    if (c.countryFile)
      ASSERT_TRUE(oxa::WriteFileAtomic(kCountrySetupFile, "Germany\n"));
    else
      ::unlink(kCountrySetupFile);
    Machine.device_name = QStringLiteral("changed");
    const size_t log = LogSize();
    const int before = handled_[c.code];
    c.trigger();
    ASSERT_TRUE(Handled(c.code, before));
    ++reboots;
    EXPECT_EQ(LogSince(log), (std::vector<std::string>{"reboot", "sync"}));
    EXPECT_EQ(w->messageBox->isVisible(), c.box);
    EXPECT_EQ(w->cover->isVisible(), c.box);
    if (c.box) {
      EXPECT_EQ(w->messageBox->titleLabel->text(), w->languageFile->getStringValueByKey(QStringLiteral("Msg_Rebooting")));
    }
    for (const char* f : kResetFiles) EXPECT_EQ(Exists(f), !c.reset) << f;
    for (const char* f : kListFiles) EXPECT_EQ(Exists(f), !(c.reset && c.countryFile)) << f;
    EXPECT_EQ(Machine.first_login, c.reset);
    Machine.first_login = false;
    if (reboots == 1)
      gui_test::SaveShotWithDialogs(w, {w->messageBox}, QStringLiteral("main_window_rebooting"));
    w->messageBox->hide();
    w->cover->hide();
  }
  ::unlink(kCountrySetupFile);
  // The IO daemon heard "prepare for reboot" and "green LED off" before
  // each reboot.
  std::vector<uint32_t> want;
  for (int i = 0; i < reboots; ++i) want.insert(want.end(), {0x16F0, 0x1621});
  std::vector<uint32_t> io;
  Spin([&] {
    io.clear();
    for (uint32_t c : daemon_.Commands())
      if (c == 0x16F0 || c == 0x1621) io.push_back(c);
    return io.size() >= want.size();
  }, 60000);
  w->hotplugReceiver->stop(0);
  daemon_.Stop();
  EXPECT_EQ(io, want);
}

// ---- Web notices through webctl -------------------------------------------------

TEST_F(MainMessages, WebNoticesThroughWebctl) {
  WriteUserIni("System.First.Enable = 1", "System.First.Enable = 0");
  FramedPeer video;
  ASSERT_TRUE(video.Listen("/tmp/server_video"));
  MainWindow* w = BuildCounting();
  w->changeFocusScreen(0);

  // A notice the window ignores (0xC502, sent as the web tool frames it),
  // and one the receiver drops (0xC507): nothing changes, nothing runs.
  {
    const size_t log = LogSize(), sent = video.FrameCount();
    const std::string ini = ReadText(kUserSystemIni);
    for (uint32_t code : {0xC507u, 0xC502u}) {
      gui_test::RawClient web;
      ASSERT_TRUE(web.Connect("/tmp/plus_web"));
      ASSERT_TRUE(web.Send(MakeFrame(code, 0)));
      if (code == 0xC502) {
        ASSERT_TRUE(Handled(0xC502, 0));
      }
    }
    EXPECT_EQ(handled_.count(0xC507), 0u);
    EXPECT_TRUE(LogSince(log).empty());
    EXPECT_EQ(video.FrameCount(), sent);
    EXPECT_EQ(ReadText(kUserSystemIni), ini);
  }

  struct Notice {
    const char* word;
    uint code;
    std::function<void()> before;
    std::function<void(size_t log, size_t sent)> check;
  };
  const Notice notices[] = {
      {"-chg_info", 0xC501,
       [] {
         // The web page changed the name.
         write_devicename_to_ini(QStringLiteral("Front desk"));
         Machine.device_name = QStringLiteral("old");
       },
       [&](size_t, size_t sent) {
         EXPECT_EQ(Machine.device_name, QStringLiteral("Front desk"));
         bool unfrozen = false;
         ASSERT_TRUE(Spin([&] {
           for (size_t i = sent; i < video.FrameCount(); ++i)
             unfrozen |= video.Frames()[i].header.code == 0xF0302 && video.Frames()[i].header.value == 0xFFFF;
           return unfrozen;
         }));
       }},
      {"-chg_account", 0xC504,
       [&] {
         MachineProperties saved = Machine;
         saved.username = QStringLiteral("webkeeper");
         saved.first_login = false;
         write_account_to_ini(&saved);
         Machine.first_login = true;
         w->firstLoginDialog->show();
       },
       [&](size_t, size_t) {
         EXPECT_EQ(Machine.username, QStringLiteral("webkeeper"));
         EXPECT_FALSE(w->firstLoginDialog->isVisible());
         EXPECT_FALSE(Machine.first_login);
       }},
      {"-mount_enable", 0xC508,
       [] { ASSERT_TRUE(oxa::WriteFileAtomic(kExtraSettingFile, "[General]\nmount_enable=0\n")); },
       [](size_t, size_t) { EXPECT_FALSE(Machine.mount_enable); }},
      {"-kill_webserver", 0xC509, [] {},
       [](size_t log, size_t) {
         EXPECT_EQ(LogSince(log), (std::vector<std::string>{"pkill -9 -n /opt/box/bin/mongoose", "sync"}));
       }},
  };
  for (const Notice& n : notices) {
    SCOPED_TRACE(n.word);
    n.before();
    const size_t log = LogSize(), sent = video.FrameCount();
    const int before = handled_[n.code];
    oxa::RunResult r = oxa::RunProgram({WEBCTL_BIN, n.word}, true);
    EXPECT_EQ(r.output.find("Failed"), std::string::npos) << r.output;
    ASSERT_TRUE(Handled(n.code, before));
    n.check(log, sent);
  }
}

// ---- Hotplug records ------------------------------------------------------------

TEST_F(MainMessages, HotplugRecordsIntoThePortsAndThePanel) {
  WriteUserIni("System.First.Enable = 1", "System.First.Enable = 0");
  MainWindow* w = BuildCounting();
  using gui_test::HotplugPort;
  auto send = [&](uint32_t code, const std::vector<Hotplug_Port_Record>& ports) {
    Bytes wire = gui_test::HotplugWire(code, ports);
    const int before = handled_[code];
    ASSERT_TRUE(Spin([&] {
      return daemon_.subject()->broadcast_send(wire.data(), static_cast<int>(wire.size())) >= 1;
    }));
    ASSERT_TRUE(Handled(code, before));
  };
  struct Step {
    const char* what;
    uint32_t code;
    std::vector<Hotplug_Port_Record> ports;
    std::function<void()> check;
  };
  std::vector<Hotplug_Port_Record> all;
  all.push_back(HotplugPort(0, 0, 0, "/dev/sda1", "/mnt/USB1"));
  for (int i = 1; i < 5; ++i) all.push_back(HotplugPort(i, 1, kHotplugEmptyPort, "", ""));
  all.push_back(HotplugPort(5, 0, 8, "", ""));
  const Step steps[] = {
      {"all devices: a stick in port 0", 0x1704, all,
       [] {
         EXPECT_EQ(Machine.ports[0].dev_type, 0);
         EXPECT_EQ(Machine.ports[0].mount_point, QStringLiteral("/mnt/USB1"));
         for (int i = 1; i < 4; ++i) EXPECT_EQ(Machine.ports[i].dev_type, kHotplugEmptyPort) << i;
       }},
      {"a mouse into port 2", 0x1702, {HotplugPort(2, 0, 5, "/dev/input/mouse0", "")},
       [] {
         EXPECT_EQ(Machine.ports[2].dev_type, 5);
         EXPECT_TRUE(Machine.mouse_present);
         EXPECT_FALSE(isMouseCursorHidden());
         EXPECT_TRUE(is_mouse_visible());
       }},
      {"a port past the slots", 0x1702, {HotplugPort(9, 0, 0, "/dev/sdz1", "/mnt/far")},
       [] {
         for (int i = 0; i < kHotplugPorts; ++i) EXPECT_NE(Machine.ports[i].mount_point, QStringLiteral("/mnt/far"));
       }},
      {"a negative port", 0x1702, {HotplugPort(-1, 1, 5, "", "")},
       [] { EXPECT_TRUE(Machine.mouse_present); }},
      {"the mouse out of port 2", 0x1702, {HotplugPort(2, 1, 5, "/dev/input/mouse0", "")},
       [] {
         EXPECT_EQ(Machine.ports[2].dev_type, kHotplugEmptyPort);
         EXPECT_TRUE(Machine.ports[2].mount_point.isEmpty());
         EXPECT_FALSE(Machine.mouse_present);
         EXPECT_TRUE(isMouseCursorHidden());
       }},
      {"the stick out of port 0", 0x1702, {HotplugPort(0, 1, 0, "/dev/sda1", "/mnt/USB1")},
       [] {
         EXPECT_EQ(Machine.ports[0].dev_type, kHotplugEmptyPort);
         EXPECT_TRUE(Machine.ports[0].mount_point.isEmpty());
       }},
      {"panel button", 0x1760, {}, [] { EXPECT_TRUE(Machine.panel_query_pending); }},
      {"panel reported on after the button: off", 0x1750, {},
       [] {
         EXPECT_FALSE(Machine.panel_on);
         EXPECT_FALSE(Machine.panel_query_pending);
       }},
      {"panel reported off with no button", 0x1751, {}, [] { EXPECT_FALSE(Machine.panel_on); }},
      {"panel button again", 0x1760, {}, [] { EXPECT_TRUE(Machine.panel_query_pending); }},
      {"panel reported off after the button: on", 0x1751, {},
       [] {
         EXPECT_TRUE(Machine.panel_on);
         EXPECT_FALSE(Machine.panel_query_pending);
       }},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    send(s.code, s.ports);
    s.check();
  }
  // The panel commands reached the daemon in order (the last one is sent
  // after the step's record was handled: wait for it).
  const std::vector<uint32_t> want = {0x1605, 0x1651, 0x1605, 0x1650};
  std::vector<uint32_t> panel;
  Spin([&] {
    panel.clear();
    for (uint32_t c : daemon_.Commands())
      if (c == 0x1605 || c == 0x1650 || c == 0x1651) panel.push_back(c);
    return panel.size() >= want.size();
  }, 60000);
  w->hotplugReceiver->stop(0);
  daemon_.Stop();
  EXPECT_EQ(panel, want);
}

// A stick pulled while the firmware page is open: the page's storage and
// image rows fall back to none and its Update button starts nothing. The
// record "you can reboot now" (0x17F0) only logs: nothing reboots and the
// page stays.
TEST_F(MainMessages, StoragePulledWithTheFirmwarePageOpen) {
  WriteUserIni("System.First.Enable = 1", "System.First.Enable = 0");
  MainWindow* w = BuildCounting();
  using gui_test::HotplugPort;
  auto send = [&](uint32_t code, const std::vector<Hotplug_Port_Record>& ports) {
    Bytes wire = gui_test::HotplugWire(code, ports);
    const int before = handled_[code];
    ASSERT_TRUE(Spin([&] {
      return daemon_.subject()->broadcast_send(wire.data(), static_cast<int>(wire.size())) >= 1;
    }));
    ASSERT_TRUE(Handled(code, before));
  };
  ASSERT_TRUE(QDir().mkpath(QStringLiteral("/mnt/USB1")));
  ASSERT_TRUE(oxa::WriteFileAtomic("/mnt/USB1/UpdateFile-KV-TREVIK-2.img", std::string(1024, 'i')));
  send(0x1702, {HotplugPort(0, 0, 0, "/dev/sda1", "/mnt/USB1")});
  ASSERT_EQ(Machine.ports[0].mount_point, QStringLiteral("/mnt/USB1"));

  w->onCurrentPageChangeEvent(3);
  ASSERT_EQ(w->pageStatus, 3);
  FwUpdateDialog* d = w->updateDialog;
  ASSERT_TRUE(d->isVisible());
  FwUpdateMenu* page = d->page;
  const int stick = page->mComboBoxStorage->comboBox->findItem(QStringLiteral("USB1"));
  ASSERT_GE(stick, 0);
  page->mComboBoxStorage->setCurrentIndex(stick);
  ASSERT_EQ(page->getImagePath(), QStringLiteral("/mnt/USB1/UpdateFile-KV-TREVIK-2.img"));

  // The daemon's answer to the reboot preparation is taken by the query that
  // asked for it; the window's record of it is given to the window itself.
  const size_t log = LogSize();
  QByteArray ready(UI_HOTPLUG_RECORD_SIZE, '\0');
  const uint32_t readyCode = 0x17F0;
  std::memcpy(ready.data(), &readyCode, 4);
  const int readyBefore = handled_[0x17F0];
  w->onHotplugEvent(ready);
  EXPECT_EQ(handled_[0x17F0], readyBefore + 1);
  EXPECT_EQ(w->pageStatus, 3);
  EXPECT_TRUE(d->isVisible());
  EXPECT_FALSE(w->messageBox->isVisible());

  send(0x1702, {HotplugPort(0, 1, 0, "/dev/sda1", "/mnt/USB1")});
  EXPECT_TRUE(Machine.ports[0].mount_point.isEmpty());
  EXPECT_EQ(w->pageStatus, 3);
  EXPECT_TRUE(d->isVisible());
  EXPECT_TRUE(page->noStorage);
  EXPECT_EQ(page->mComboBoxStorage->item(), QStringLiteral("NONE"));
  EXPECT_EQ(page->mComboBoxFirmware->item(), QStringLiteral("NONE"));
  EXPECT_TRUE(page->getImagePath().isEmpty());
  gui_test::SaveShotWithDialogs(w, {d}, QStringLiteral("main_window_firmware_storage_pulled"));
  d->onDialogCloseEvent(DIALOG_RESULT_ACCEPT);  // Update
  EXPECT_FALSE(d->updating);
  EXPECT_TRUE(d->isVisible());
  EXPECT_EQ(w->pageStatus, 3);
  EXPECT_TRUE(LogSince(log).empty()) << ReadText(kStubLog);
}

// ---- The PC utility through our host and the event service ---------------------

const char kHostLog[] = "/tmp/ssvrhost.log";

// Runs a blocking PC call on a thread of its own while the window, on this
// thread, keeps serving its event loop.
template <class F>
auto WhileServing(F f) -> decltype(f()) {
  std::atomic<bool> done{false};
  decltype(f()) result{};
  std::thread caller([&] {
    result = f();
    done = true;
  });
  Spin([&] { return done.load(); }, 120000);
  caller.join();
  return result;
}

// Request 2561 around an account change (inner 2564), enciphered under the
// session key only.
uint32_t ChangeAccountFromThePc(pcutil::Client& c, const std::string& user, const std::string& password,
                                const std::string& newUser, const std::string& newPassword) {
  const Bytes m = RecordBytes(record_builders::AccountChangeCommand(user, password, newUser, newPassword, 3));
  const std::vector<uint8_t> msg = KorxBuildEncryptCommand(c.ClientId(), 2, m.data(), m.size(), nullptr, 0, c.ServerKey());
  std::vector<uint8_t> reply;
  if (msg.empty() || ::send(c.CommandSocket(), msg.data(), msg.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(msg.size()) ||
      !pcutil::RecvReply(c.CommandSocket(), &reply, 30000) || reply.size() < 60)
    return 0xFFFFFFFF;
  std::vector<uint8_t> inner(reply.begin() + 40, reply.end());
  KorxDecipher(c.ServerKey(), 16, inner.data(), inner.size() & ~size_t(7));
  uint32_t r;
  std::memcpy(&r, inner.data() + 16, 4);
  return r;
}

uint32_t ResultOf(const std::vector<uint8_t>& reply) {
  uint32_t r = 0;
  if (reply.size() >= 20) std::memcpy(&r, reply.data() + 16, 4);
  return r;
}

TEST_F(MainMessages, PcUtilityThroughOurHostAndTheEventService) {
  ::mkdir("/opt/user/log", 0755);
  // The sandbox's own address, set statically.
  WriteUserIni("Network.DHCP.Enable = 1",
               "Network.DHCP.Enable = 0\nNetwork.IP = 10.79.0.2\nNetwork.Mask = 255.255.255.0\n"
               "Network.Gateway = 10.79.0.1\nNetwork.DNS = 10.79.0.1");
  const pid_t host = testproc::StartLogged({SSVRHOST_PATH}, kHostLog);
  ASSERT_GT(host, 0);
  ASSERT_TRUE(testproc::WaitFor([] { return ReadText(kHostLog).find("serving port") != std::string::npos; }, 30));
  FramedPeer viewer, recorder;
  framedpeer::DatagramPeer player;
  ASSERT_TRUE(viewer.Listen(ambrel_test::kCameraLoop));
  ASSERT_TRUE(recorder.Listen(ambrel_test::kCameraRecord));
  ASSERT_TRUE(player.Bind(ambrel_test::kPlayer));
  ambrel_test::AmbrelProcess ambrel;
  ASSERT_TRUE(ambrel.Start()) << ambrel_test::AmbrelProcess::Output();
  ASSERT_TRUE(testproc::WaitFor([] { return ReadText(kHostLog).find("event service connected") != std::string::npos; },
                                30))
      << ReadText(kHostLog);
  MainWindow* w = BuildCounting();  // the box still in first login
  ASSERT_TRUE(Machine.first_login);
  ASSERT_TRUE(viewer.WaitCode(0xF0205, 15000));
  const std::string factory = GuiFactoryCredential();

  // Logins during first login: only the factory credential.
  {
    pcutil::Client wrong;
    EXPECT_EQ(uint32_t(ERR_FAILURE), WhileServing([&] { return wrong.Login("127.0.0.1", 10000, "admin", "guess"); }));
  }
  pcutil::Client pc;
  ASSERT_EQ(uint32_t(ERR_OK), WhileServing([&] { return pc.Login("127.0.0.1", 10000, factory, factory); })) << ReadText(kHostLog);

  // The first account, set from the PC.
  EXPECT_EQ(uint32_t(ERR_OK),
            WhileServing([&] { return ChangeAccountFromThePc(pc, "", "", "keeper", "Str0ng-Passw0rd!"); })) << ReadText(kHostLog);
  EXPECT_FALSE(Machine.first_login);
  EXPECT_EQ(Machine.username, QStringLiteral("keeper"));
  EXPECT_EQ(getConfigValue(QStringLiteral("System.First.Enable")), QStringLiteral("0"));
  {
    pcutil::Client again, old, wrong;
    EXPECT_EQ(uint32_t(ERR_OK),
              WhileServing([&] { return again.Login("127.0.0.1", 10000, "keeper", "Str0ng-Passw0rd!"); }));
    EXPECT_EQ(uint32_t(ERR_FAILURE), WhileServing([&] { return old.Login("127.0.0.1", 10000, factory, factory); }));
    EXPECT_EQ(uint32_t(ERR_FAILURE),
              WhileServing([&] { return wrong.Login("127.0.0.1", 10000, "keeper", "Str0ng-Passw0rd"); }));
  }

  // The device information with the list the utility wrote before.
  std::string stored;
  for (int i = 0; i < 2; ++i) {
    const VANTREL_CONNECT_STRU r = record_builders::CameraRecord("10.2.0." + std::to_string(i + 1), i);
    stored.append(reinterpret_cast<const char*>(&r), sizeof r);
  }
  ASSERT_TRUE(oxa::WriteFileAtomic(kCamInfoListFile, stored));
  ASSERT_TRUE(oxa::WriteFileAtomic("/opt/user/log/GRID_TYPE_4", ""));
  std::vector<uint8_t> reply;
  const Bytes query = record_builders::BodyBytes(record_builders::ListQuery(0));
  ASSERT_TRUE(WhileServing([&] { return pc.Command(CMD_GET_VANTREL_CAM_INFO, query.data(), query.size(), &reply); }))
      << ReadText(kHostLog);
  using ListReply = KORX_MESSAGE<UTILITY_CAMERA_LIST>;
  ASSERT_EQ(reply.size(), sizeof(ListReply));
  const auto list = std::make_unique<ListReply>();
  std::memcpy(list.get(), reply.data(), sizeof(ListReply));
  const UTILITY_CAMERA_LIST& got = list->body;
  EXPECT_EQ(std::string(got.device_name, strnlen(got.device_name, sizeof got.device_name)),
            Machine.device_name.toStdString());
  EXPECT_EQ(got.firmware_version, static_cast<uint32_t>(get_firmware_version()));
  EXPECT_EQ(got.device_type, 3102u);
  const unsigned char mac[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x61};  // the sandbox's eth0
  EXPECT_EQ(0, std::memcmp(got.mac, mac, sizeof mac));
  EXPECT_EQ(std::string(got.ip, strnlen(got.ip, sizeof got.ip)), "10.79.0.2");
  EXPECT_EQ(got.layout, 4u);
  EXPECT_EQ(got.screen_width, 1920u);
  EXPECT_EQ(got.screen_height, 1080u);
  EXPECT_EQ(got.count, 2) << "the list named by the window was read";

  // A new list from the PC: the window takes the layout, saves its marker and
  // starts the live view with the three cameras before the PC hears ERR_OK.
  std::vector<VANTREL_CONNECT_STRU> cameras;
  for (unsigned i = 0; i < 3; ++i)
    cameras.push_back(record_builders::CameraRecord("10.3.0." + std::to_string(i + 1), 0, "pc" + std::to_string(i)));
  const Bytes body = record_builders::CameraListBody(UTILITY_LIST_MODE_AUTO, cameras);
  const size_t from = viewer.FrameCount();
  ASSERT_TRUE(WhileServing([&] { return pc.Command(CMD_SET_VANTREL_CAM_INFO, body.data(), body.size(), &reply); }))
      << ReadText(kHostLog);
  EXPECT_EQ(ResultOf(reply), uint32_t(ERR_OK));
  EXPECT_EQ(Markers(), std::vector<std::string>{"GRID_TYPE_4"});
  EXPECT_EQ(Machine.split_type, 1);
  EXPECT_EQ(getCameraListCount(QLatin1String(kOxaCamInfoList)), 3);
  int records = 0;
  ASSERT_TRUE(Spin([&] {
    const auto frames = viewer.Frames();
    records = 0;
    for (size_t i = from; i < frames.size(); ++i) {
      records += frames[i].header.code == 0xF0001;
      if (frames[i].header.code == 0xF0205 && frames[i].header.value == 3) return true;
    }
    return false;
  })) << ambrel_test::AmbrelProcess::Output();
  EXPECT_EQ(records, 3);
  ASSERT_TRUE(Spin([&] { return w->tiles[2]->cameraNames.size() == 1; }));
  EXPECT_EQ(w->tiles[2]->cameraName(0), QStringLiteral("pc2"));

  // A reboot asked by the PC: the stub reboots.
  const size_t log = LogSize();
  const int before = handled_[0xF0901];
  const CMD_HEADER reboot = KorxRequestHeader(CMD_SYSTEM_REBOOT, sizeof(CMD_HEADER), pc.ClientId());
  ASSERT_EQ(::send(pc.CommandSocket(), &reboot, sizeof reboot, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof reboot));
  ASSERT_TRUE(Handled(0xF0901, before));
  EXPECT_EQ(LogSince(log), (std::vector<std::string>{"reboot", "sync"}));
  EXPECT_FALSE(Machine.live_view_ready);

  pc.Close();
  ::kill(host, SIGTERM);
  testproc::Reap(host, 20);
}

}  // namespace
