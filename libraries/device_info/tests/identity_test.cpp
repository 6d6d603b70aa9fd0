// Firmware version, device type and series, magic number, device record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "SModifyConfig.h"
#include "SystemConfig.h"
#include "calvorn_settings.h"
#include "device_info.h"
#include "test_util.h"

namespace {

using calvorn_test::WriteText;

class CalvornIdentity : public calvorn_test::BoxTest {};

TEST_F(CalvornIdentity, FirmwareVersionFile) {
  EXPECT_EQ(getFirmwareVersion(), 100000101);  // no file
  struct {
    const char* text;
    int version;
  } cases[] = {
      {" 123456789 \n", 123456789}, {"\t100000205\nsecond line 7\n", 100000205},
      {"42", 42},                   {"000000042\n", 42},
      {"", 0},                      {"\n123\n", 0},
      {"v1.2\n", 0},                {"-5\n", -5},
      {"99999999999\n", 0},  // does not fit
  };
  for (const auto& c : cases) {
    WriteText("/opt/box/etc/fw_version", c.text);
    EXPECT_EQ(getFirmwareVersion(), c.version) << c.text;
  }
}

TEST_F(CalvornIdentity, DeviceTypeSeriesAndMagicNumber) {
  struct Case {
    const char* file;  // default layer
    int type, series;
  } cases[] = {
      {"", 3102, 1001},
      {"DEVICE_ID = 3102\nSERIES_ID = 1001\n", 3102, 1001},
      {"DEVICE_ID = 3102\nSERIES_ID = 2\n", 3102, 2},
      {"DEVICE_ID =   77xyz\nSERIES_ID = +5\n", 77, 5},
      {"DEVICE_ID =\nSERIES_ID =\n", 3102, 1001},
      // Not numbers or out of range: the defaults, nothing thrown.
      {"DEVICE_ID = bad\nSERIES_ID = x1\n", 3102, 1001},
      {"DEVICE_ID = 99999999999\nSERIES_ID = -99999999999\n", 3102, 1001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    WriteText("/opt/box/config/System.ini", c.file);
    EXPECT_EQ(getDeviceType(), c.type);
    EXPECT_EQ(getFirmwareSeriseID(), c.series);
    EXPECT_EQ(getFirmwareMagicNumber(), c.type * 10000 + c.series);
  }
  // The user layer wins.
  SystemConfigSetValue("SERIES_ID", "1001");
  SystemConfigSetValue("DEVICE_ID", "3103");
  EXPECT_EQ(getFirmwareMagicNumber(), 3103 * 10000 + 1001);
}

TEST_F(CalvornIdentity, FixedNames) {
  EXPECT_STREQ(getDeviceNameDefault(), "IP Vantrel Trevik");
  EXPECT_STREQ(getDeviceName(), "IP Vantrel Trevik");
  EXPECT_STREQ(getDeviceModelNameDefault(), "KV-VANTREL-Trevik");
  EXPECT_STREQ(getDeviceModelName(), "KV-VANTREL-Trevik");
}

TEST_F(CalvornIdentity, DeviceRecord) {
  unsigned char raw[sizeof(machine_info_stru) + 8];
  std::memset(raw, 0xAB, sizeof raw);
  auto* info = reinterpret_cast<machine_info_stru*>(raw);

  EXPECT_EQ(getDeviceInfoDefault(info), 0);
  EXPECT_STREQ(info->account_name, CalvornDefaultAccountName());
  EXPECT_STREQ(info->account_password, CalvornDefaultAccountPassword());
  EXPECT_STREQ(info->device_name, "IP Vantrel Trevik");
  EXPECT_EQ(info->first_start, 1);
  EXPECT_EQ(info->dhcp, 1);
  for (size_t i = sizeof(machine_info_stru); i < sizeof raw; ++i) EXPECT_EQ(raw[i], 0xAB);

  // An empty store: the defaults, and both flags 0.
  std::memset(raw, 0xAB, sizeof raw);
  EXPECT_EQ(getDeviceInfo(info), 0);
  EXPECT_STREQ(info->account_name, CalvornDefaultAccountName());
  EXPECT_STREQ(info->account_password, CalvornDefaultAccountPassword());
  EXPECT_STREQ(info->device_name, "IP Vantrel Trevik");
  EXPECT_EQ(info->first_start, 0);
  EXPECT_EQ(info->dhcp, 0);
  for (size_t i = sizeof(machine_info_stru); i < sizeof raw; ++i) EXPECT_EQ(raw[i], 0xAB);

  // Stored values arrive deciphered; long texts are cut to 32 bytes.
  const std::string long_name(40, 'N');
  SystemConfigSetValue("System.DeviceName", long_name);
  SystemConfigSetValue("Account.Username", "operator");
  SystemConfigSetValue("Account.Password", "p@ss word 1");
  SystemConfigSetValue("System.First.Enable", "0");
  SystemConfigSetValue("Network.DHCP.Enable", "1");
  EXPECT_EQ(getDeviceInfo(info), 0);
  EXPECT_EQ(std::string(info->device_name), long_name.substr(0, 32));
  EXPECT_STREQ(info->account_name, "operator");
  EXPECT_STREQ(info->account_password, "p@ss word 1");
  EXPECT_EQ(info->first_start, 0);
  EXPECT_EQ(info->dhcp, 1);

  // The flag's texts on a box that has never had an account (once it has,
  // its first start never comes back).
  SystemConfigForget();
  struct {
    const char* text;
    unsigned char flag;
  } flags[] = {{"1", 1}, {"0", 0}, {"7", 1}, {" 2", 1}, {"true", 0}, {"", 0}, {"x", 0}};
  for (auto f : flags) {
    SystemConfigSetValue("System.First.Enable", f.text);
    getDeviceInfo(info);
    EXPECT_EQ(info->first_start, f.flag) << f.text;
  }
}

// The staged box image, not a scratch one.
TEST(CalvornShippedSystemIni, CarriesTheIdentityAndReadsBackUnchanged) {
  ASSERT_TRUE(calvorn_test::InSandbox());
  const char path[] = "/opt/box/config/System.ini";
  ASSERT_TRUE(calvorn_test::Exists(path));
  EXPECT_EQ(SystemConfigGetValue("DEVICE_ID"), "3102");
  EXPECT_EQ(SystemConfigGetValue("SERIES_ID"), "1001");
  EXPECT_EQ(getFirmwareMagicNumber(), 3102 * 10000 + 1001);
  EXPECT_EQ(SystemConfigGetValue("System.DeviceName"), getDeviceNameDefault());
  EXPECT_EQ(SystemConfigGetValue("System.First.Enable"), "1");
  EXPECT_EQ(SystemConfigGetValue("Network.DHCP.Enable"), "1");
  // No credential is shipped: the account falls back to the named default.
  EXPECT_EQ(SystemConfigGetValue("Account.Password"), "");
  // Written in the form a save writes, so nothing changes on the first save.
  SModifyIniFile ini;
  ASSERT_TRUE(ini.loadConfigFile(path));
  ASSERT_TRUE(ini.saveConfigFile("/tmp/resaved.ini"));
  EXPECT_EQ(calvorn_test::ReadText("/tmp/resaved.ini"), calvorn_test::ReadText(path));
}

}  // namespace
