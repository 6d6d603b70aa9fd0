// The configuration record over the real System.ini store, inside the
// sandbox: the factory file at /opt/box/config, the user file at
// /opt/user/conf, the country file at /opt/box/etc/extSetup.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QSettings>
#include <map>
#include <string>

#include "SystemConfig.h"
#include "core/MachineProperties.h"
#include "oxa/atomic_file.h"

namespace {

const char kUserIni[] = "/opt/user/conf/System.ini";
const char kFactoryIni[] = "/opt/box/config/System.ini";

using KeyMap = std::map<std::string, std::string>;

// The stored key = value lines of a file.
KeyMap StoredKeys(const char* path) {
  KeyMap keys;
  std::string data;
  // A file that can't be read gives an empty map, so a later at() on it throws rather than passing
  // quietly.
  if (!oxa::ReadFile(path, &data)) return keys;
  size_t pos = 0;
  while (pos < data.size()) {
    size_t end = data.find('\n', pos);
    if (end == std::string::npos) end = data.size();
    const std::string line = data.substr(pos, end - pos);
    pos = end + 1;
    // Only the first '=' splits, so a value may itself contain one; lines without any, blank ones
    // included, are skipped.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    auto trim = [](std::string s) {
      while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.pop_back();
      while (!s.empty() && s.front() == ' ') s.erase(0, 1);
      return s;
    };
    keys[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
  }
  return keys;
}

// Gives the inode number, or 0 when the file can't be examined. Tests compare it before and after
// a call to see whether the file was replaced, which equal contents would hide.
ino_t Inode(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0 ? st.st_ino : 0;
}

// The tests share the global Machine and files at fixed paths, so each starts with the user, extra
// and country files gone and a fresh record. The factory file is left alone, as the first test
// reads it.
class MachineRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unlink(kUserIni);
    ::unlink(kExtraSettingFile);
    ::unlink(kCountrySetupFile);
    ::mkdir("/opt/user/conf", 0755);
    Machine = MachineProperties();
  }
  void TearDown() override { Machine = MachineProperties(); }

  static void Store(const std::string& key, const std::string& value) {
    SystemConfigSetValue(key, value);
  }
  // A failed ASSERT only returns from this helper; the calling test goes on.
  static void Country(const char* text) {
    ASSERT_TRUE(oxa::WriteFileAtomic(kCountrySetupFile, text));
  }
  // The start-up load: defaults, then the store.
  static void Load() {
    // The order matters: the import lays stored values over the defaults, while the reverse would
    // lay defaults over what was just loaded.
    restore_device_info_default(&Machine);
    import_device_info(&Machine);
  }
};

TEST_F(MachineRecord, FactoryFileLoadsAndAChangedRecordSavesOnlyItsKeys) {
  // The start-up copies the factory file into place.
  std::string factory;
  ASSERT_TRUE(oxa::ReadFile(kFactoryIni, &factory));
  ASSERT_TRUE(oxa::WriteFileAtomic(kUserIni, factory));
  Country("France\n");  // buffering is off in the factory file: the rule runs
  Load();
  EXPECT_EQ(Machine.language, QStringLiteral("English"));
  EXPECT_EQ(Machine.resolution, QStringLiteral("HD 1080P"));
  EXPECT_EQ(Machine.theme_color, QStringLiteral("gray_blue"));
  // The path follows the theme colour: gray_blue gives this folder, and light_orange further down
  // gives its own.
  EXPECT_EQ(Machine.image_path, QStringLiteral("/opt/box/images/gray_blue/"));
  EXPECT_EQ(Machine.device_name.toStdString(), SystemConfigGetValue("System.DeviceName"));
  EXPECT_FALSE(Machine.device_name.isEmpty());
  EXPECT_EQ(Machine.volume, 3);
  EXPECT_EQ(Machine.timezone, 45);
  EXPECT_EQ(Machine.loop_time, 30);
  EXPECT_EQ(Machine.lock_wait_time, 30);
  EXPECT_TRUE(Machine.first_login);
  EXPECT_TRUE(Machine.dhcp_enable);
  EXPECT_TRUE(Machine.lock_image_flip);
  EXPECT_FALSE(Machine.lock_enable);
  EXPECT_EQ(Machine.default_ip, QStringLiteral("192.168.0.100"));
  EXPECT_EQ(Machine.buffering, 300);
  EXPECT_TRUE(Machine.buffering_enable);
  EXPECT_EQ(Machine.mac.size(), 17);
  EXPECT_EQ(StoredKeys(kUserIni), StoredKeys(kFactoryIni));  // the rule wrote nothing

  // A record equal to the store saves nothing: the user file is not even
  // replaced. (The country rule's buffering lives in the record only.)
  Machine.buffering = 0;
  Machine.buffering_enable = false;
  const ino_t before = Inode(kUserIni);
  export_device_info(&Machine);
  EXPECT_EQ(Inode(kUserIni), before);
  EXPECT_EQ(StoredKeys(kUserIni), StoredKeys(kFactoryIni));

  Machine.volume = 4;
  Machine.theme_color = QStringLiteral("light_orange");
  Machine.lock_ptz = false;
  Machine.camera_password = QStringLiteral("s3cret");
  Machine.device_name = QStringLiteral("Lobby");
  export_device_info(&Machine);
  // The expected map starts from the factory keys, so a key that the export added, dropped or
  // altered beyond the five makes the full comparison fail.
  KeyMap want = StoredKeys(kFactoryIni);
  want["System.Volume"] = "4";
  want["Display.ThemeColor"] = "light_orange";
  want["ScreenLock.Ptz.Enable"] = "0";
  KeyMap got = StoredKeys(kUserIni);
  // The credential and the device name are stored in their coded forms.
  EXPECT_NE(got["Camera.Password"], "s3cret");
  EXPECT_FALSE(got["Camera.Password"].empty());
  EXPECT_EQ(SystemConfigGetValue("Camera.Password"), "s3cret");
  EXPECT_EQ(SystemConfigGetValue("System.DeviceName"), "Lobby");
  // The coded texts are taken over from the file instead of predicted; the checks above have
  // already read both back through the store.
  want["Camera.Password"] = got["Camera.Password"];
  want["System.DeviceName"] = got["System.DeviceName"];
  EXPECT_EQ(got, want);

  // Loaded again, the record reads back what was saved.
  MachineProperties saved = Machine;
  Machine = MachineProperties();
  Load();
  EXPECT_EQ(Machine.volume, 4);
  EXPECT_EQ(Machine.image_path, QStringLiteral("/opt/box/images/light_orange/"));
  EXPECT_FALSE(Machine.lock_ptz);
  EXPECT_EQ(Machine.camera_password, saved.camera_password);
  EXPECT_EQ(Machine.device_name, saved.device_name);
}

TEST_F(MachineRecord, StoredTextsConvertStrictly) {
  // One text goes to both a flag and a number key. A flag is true for exactly "1"; a number must
  // convert as a whole, so "01" is 1 and "-5" is -5, while "12x", "abc" and the empty text are 0.
  const struct {
    const char* stored;
    bool flag;
    int number;
  } cases[] = {
      {"1", true, 1}, {"0", false, 0}, {"true", false, 0}, {"01", false, 1},
      {"", false, 0}, {"abc", false, 0}, {"-5", false, -5}, {"12x", false, 0},
  };
  for (const auto& c : cases) {
    Store("Network.DHCP.Enable", c.stored);
    Store("Time.Timezone", c.stored);
    Store("Camera.Buffering.Enable", "1");  // keeps the country rule out
    Load();
    EXPECT_EQ(Machine.dhcp_enable, c.flag) << c.stored;
    EXPECT_EQ(Machine.timezone, c.number) << c.stored;

    // A flag spelled other than "1"/"0" is rewritten; a number only when its
    // value differs.
    const KeyMap before = StoredKeys(kUserIni);
    export_device_info(&Machine);
    const KeyMap after = StoredKeys(kUserIni);
    // For "01" the flag loads as false and is rewritten as "0", while the timezone loads as 1,
    // matches the stored text read as a number, and stays "01". Likewise "12x" reads as 0 on both
    // sides and stays.
    const std::string flagText = c.flag ? "1" : "0";
    EXPECT_EQ(after.at("Network.DHCP.Enable"), flagText) << c.stored;
    EXPECT_EQ(after.at("Time.Timezone"), before.at("Time.Timezone")) << c.stored;
  }
  // An empty device name loads empty; the defaults name it "Unknow".
  Store("System.DeviceName", "");
  // The defaults run first in the load, so the empty text here replaces "Unknow": a stored empty
  // value counts as a value.
  Load();
  EXPECT_EQ(Machine.device_name, QString());
  restore_device_info_default(&Machine);
  EXPECT_EQ(Machine.device_name, QStringLiteral("Unknow"));
}

TEST_F(MachineRecord, CountryRule) {
  // The rule applies only while stored buffering is off. The first or a later line of the country
  // file must be exactly "France", with or without a final newline; a leading space or a small f
  // fails. A match sets the record to on and 300 and leaves the user file alone. Without a match
  // the record keeps the stored values and writes them back.
  const struct {
    const char* file;  // nullptr: no country file
    const char* enable;
    const char* buffering;
    bool wantEnable;
    int wantBuffering;
    bool written;  // Camera.Buffering* written with the record's values
  } cases[] = {
      {nullptr, "0", "120", false, 0, true},
      {"France\n", "0", "120", true, 300, false},
      {"Spain\nFrance", "0", "0", true, 300, false},
      {" France\n", "0", "120", false, 120, true},
      {"france\n", "0", "120", false, 120, true},
      {"France\n", "1", "500", true, 500, false},  // buffering on: no rule
      {nullptr, "1", "500", true, 500, false},
  };
  for (const auto& c : cases) {
    ::unlink(kUserIni);
    ::unlink(kCountrySetupFile);
    if (c.file) {
      Country(c.file);
    }
    Store("Camera.Buffering.Enable", c.enable);
    Store("Camera.Buffering", c.buffering);
    // A write replaces the file, even when it stores the same text.
    const ino_t before = Inode(kUserIni);
    Load();
    const std::string what = std::string(c.file ? c.file : "<none>") + " enable " + c.enable;
    EXPECT_EQ(Machine.buffering_enable, c.wantEnable) << what;
    EXPECT_EQ(Machine.buffering, c.wantBuffering) << what;
    const KeyMap stored = StoredKeys(kUserIni);
    if (c.written) {
      // Contents alone can't show this write: with "0" and "120" stored, the same texts are there
      // afterwards.
      EXPECT_NE(Inode(kUserIni), before) << what;
      EXPECT_EQ(stored.at("Camera.Buffering"), std::to_string(c.wantBuffering)) << what;
      EXPECT_EQ(stored.at("Camera.Buffering.Enable"), c.wantEnable ? "1" : "0") << what;
    } else {
      EXPECT_EQ(Inode(kUserIni), before) << what;
      EXPECT_EQ(stored.at("Camera.Buffering"), c.buffering) << what;
      EXPECT_EQ(stored.at("Camera.Buffering.Enable"), c.enable) << what;
    }
  }
}

TEST_F(MachineRecord, DefaultsKeepRunTimeFields) {
  Machine.loop_time = 77;
  Machine.stream_mode = 2;
  Machine.extend_screen_id = 5;
  Machine.extend_loop_time = 20;
  Machine.extend_screen_enable = true;
  Machine.split_type = 6;
  Machine.ptz_window = QStringLiteral("3");
  Machine.ip = QStringLiteral("10.0.0.9");
  Machine.image_path = QStringLiteral("/kept/");
  restore_device_info_default(&Machine);
  EXPECT_EQ(Machine.loop_time, 77);
  EXPECT_EQ(Machine.stream_mode, 2);
  EXPECT_EQ(Machine.extend_screen_id, 5);
  EXPECT_EQ(Machine.extend_loop_time, 20);
  EXPECT_EQ(Machine.split_type, 6);
  // The reset leaves the image path alone; it is the import that sets it from the theme colour.
  EXPECT_EQ(Machine.image_path, QStringLiteral("/kept/"));
  EXPECT_FALSE(Machine.extend_screen_enable);
  EXPECT_TRUE(Machine.ptz_window.isEmpty());
  EXPECT_TRUE(Machine.ip.isEmpty());
  EXPECT_TRUE(Machine.first_login);
  EXPECT_EQ(Machine.storage, QStringLiteral("NULL"));
  EXPECT_EQ(Machine.username, QStringLiteral("admin"));
  EXPECT_EQ(Machine.camera_username, QStringLiteral("admin"));
  EXPECT_FALSE(Machine.ntp_server.isEmpty());
  // SetUp removed the user file, so its absence shows that the reset touches only the record.
  EXPECT_FALSE(QFile::exists(QLatin1String(kUserIni)));  // nothing written
}

// Unlike export_device_info, the account writer replaces the file even when no value has changed
// since the last call.
TEST_F(MachineRecord, SingleKeyWritersAlwaysWrite) {
  Load();
  Machine.first_login = false;
  Machine.username = QStringLiteral("boss");
  Machine.password = QStringLiteral("pw");
  write_account_to_ini(&Machine);
  EXPECT_EQ(SystemConfigGetValue("System.First.Enable"), "0");
  EXPECT_EQ(SystemConfigGetValue("Account.Username"), "boss");
  EXPECT_EQ(SystemConfigGetValue("Account.Password"), "pw");
  const ino_t first = Inode(kUserIni);
  write_account_to_ini(&Machine);  // unchanged, still written
  EXPECT_NE(Inode(kUserIni), first);

  Machine.dhcp_enable = false;
  Machine.ip = QStringLiteral("10.1.1.2");
  write_network_to_ini(&Machine);
  const KeyMap stored = StoredKeys(kUserIni);
  EXPECT_EQ(stored.at("Network.DHCP.Enable"), "0");
  EXPECT_EQ(stored.at("Network.IP"), "10.1.1.2");
  // at() throws for a missing key, so this also proves that an empty mask is stored as an empty
  // value instead of being left out.
  EXPECT_EQ(stored.at("Network.Mask"), "");
  EXPECT_EQ(stored.at("Network.NetInterface"), "eth0");
  write_volumn_to_ini(2);
  write_resolution_to_ini(QStringLiteral("HD 720P"));
  write_devicename_to_ini(QStringLiteral("Hall"));
  EXPECT_EQ(SystemConfigGetValue("System.Volume"), "2");
  EXPECT_EQ(SystemConfigGetValue("System.Resolution"), "HD 720P");
  EXPECT_EQ(SystemConfigGetValue("System.DeviceName"), "Hall");
}

TEST_F(MachineRecord, ExtraFile) {
  // The import returns 0 without a file and leaves the flag alone, and 1 with one, even if the key
  // is missing. The value is read as a number: 0 is false, 1 and 7 are true, and both the text
  // "true" and a missing key give false.
  const struct {
    const char* text;  // nullptr: no file
    int result;
    bool mount;
  } cases[] = {
      {nullptr, 0, true},  // keeps its value
      {"[General]\nmount_enable=0\n", 1, false},
      {"[General]\nmount_enable=1\n", 1, true},
      {"[General]\nmount_enable=7\n", 1, true},
      {"[General]\nmount_enable=true\n", 1, false},
      {"[General]\nother=1\n", 1, false},
  };
  // The time stamps start 100 seconds back and grow by one per file, so the five files get
  // different times, all in the past.
  time_t stamp = ::time(nullptr) - 100;
  for (const auto& c : cases) {
    ::unlink(kExtraSettingFile);
    if (c.text) {
      ASSERT_TRUE(oxa::WriteFileAtomic(kExtraSettingFile, c.text));
      // Qt's settings cache knows a file by its size and time: texts of one
      // length written within a millisecond would read as the last one.
      const struct timespec times[2] = {{stamp, 0}, {stamp, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, kExtraSettingFile, times, 0), 0);
      ++stamp;
    }
    // Set to true before each row, so a false result comes from the import, and the row without a
    // file shows the old value kept.
    Machine.mount_enable = true;
    EXPECT_EQ(import_extra_info(&Machine), c.result) << (c.text ? c.text : "<none>");
    EXPECT_EQ(Machine.mount_enable, c.mount) << (c.text ? c.text : "<none>");
  }
  ::unlink(kExtraSettingFile);
  // The export turns the flag on although it was off: false goes in, the record comes back true
  // and the file gets "1".
  Machine.mount_enable = false;
  EXPECT_EQ(export_extra_info(&Machine), 0);
  EXPECT_TRUE(Machine.mount_enable);
  QSettings written(QLatin1String(kExtraSettingFile), QSettings::IniFormat);
  EXPECT_EQ(written.value(QStringLiteral("mount_enable")).toString(), QStringLiteral("1"));
  Machine.mount_enable = false;
  EXPECT_EQ(import_extra_info(&Machine), 1);
  EXPECT_TRUE(Machine.mount_enable);
}

}  // namespace
