#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "SystemConfig.h"
#include "calvorn_log.h"
#include "calvorn_settings.h"
#include "device_info.h"

namespace {

const char kFirmwareVersionFile[] = "/opt/box/etc/fw_version";
constexpr int kDefaultFirmwareVersion = 100000101;
constexpr int kDefaultDeviceType = 3102;
constexpr int kDefaultSeries = 1001;
const char kDeviceName[] = "IP Vantrel Trevik";
const char kModelName[] = "KV-VANTREL-Trevik";

// A decimal number at the start of the text (leading white space and a sign
// allowed, trailing text ignored); false when there is none or it does not
// fit an int.
bool LeadingInt(const std::string& text, int* out) {
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  *out = static_cast<int>(v);
  return true;
}

// A stored number, or the fallback when it is empty or not a number.
int StoredInt(const char* key, int fallback) {
  std::string text = SystemConfigGetValue(key);
  if (text.empty()) return fallback;
  int v;
  if (LeadingInt(text, &v)) return v;
  calvorn::LogError("System.ini %s is not a number; using %d", key, fallback);
  return fallback;
}

// A stored flag: 1 for a non-zero number, 0 for zero, empty or not a number.
unsigned char StoredFlag(const char* key) {
  std::string text = SystemConfigGetValue(key);
  if (text.empty()) return 0;
  int v;
  if (LeadingInt(text, &v)) return v != 0 ? 1 : 0;
  calvorn::LogError("System.ini %s is not a number; taken as 0", key);
  return 0;
}

// Copies at most 32 bytes and the NUL into a 33-byte field.
void CopyField(char (&field)[33], const std::string& text) {
  std::memset(field, 0, sizeof field);
  std::memcpy(field, text.data(), text.size() < sizeof field - 1 ? text.size() : sizeof field - 1);
}

}  // namespace

int getFirmwareVersion() {
  return getFirmwareVersionFrom(kFirmwareVersionFile);
}

int getFirmwareVersionFrom(const char* path) {
  FILE* f = std::fopen(path, "r");
  if (!f) return kDefaultFirmwareVersion;
  char line[256] = {0};
  bool got = std::fgets(line, sizeof line, f) != nullptr;
  std::fclose(f);
  if (!got) return 0;
  std::string text(line);
  size_t first = text.find_first_not_of(" \n\t");
  if (first == std::string::npos) return 0;
  int v;
  return LeadingInt(text.substr(first), &v) ? v : 0;
}

int getDeviceType() {
  return StoredInt("DEVICE_ID", kDefaultDeviceType);
}

int getFirmwareSeriseID() {
  return StoredInt("SERIES_ID", kDefaultSeries);
}

int getFirmwareMagicNumber() {
  int type = getDeviceType();
  int series = getFirmwareSeriseID();
  // Wraps like the 32-bit word a firmware image carries.
  return static_cast<int>(static_cast<unsigned>(type) * 10000u + static_cast<unsigned>(series));
}

const char* getDeviceNameDefault() {
  return kDeviceName;
}

const char* getDeviceName() {
  return kDeviceName;
}

const char* getDeviceModelNameDefault() {
  return kModelName;
}

const char* getDeviceModelName() {
  return kModelName;
}

int getDeviceInfoDefault(machine_info_stru* info) {
  CopyField(info->account_name, CalvornDefaultAccountName());
  CopyField(info->account_password, CalvornDefaultAccountPassword());
  CopyField(info->device_name, kDeviceName);
  info->first_start = 1;
  info->dhcp = 1;
  return 0;
}

int getDeviceInfo(machine_info_stru* info) {
  std::string name = SystemConfigGetValue("System.DeviceName");
  CopyField(info->device_name, name.empty() ? std::string(kDeviceName) : name);
  std::string user = SystemConfigGetValue("Account.Username");
  CopyField(info->account_name, user.empty() ? std::string(CalvornDefaultAccountName()) : user);
  std::string password = SystemConfigGetValue("Account.Password");
  CopyField(info->account_password,
            password.empty() ? std::string(CalvornDefaultAccountPassword()) : password);
  info->first_start = StoredFlag("System.First.Enable");
  info->dhcp = StoredFlag("Network.DHCP.Enable");
  return 0;
}
