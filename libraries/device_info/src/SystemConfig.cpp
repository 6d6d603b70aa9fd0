#include "SystemConfig.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <map>
#include <mutex>

#include "Base64.h"
#include "BlowfishUtil.h"
#include "CQARNConfig.h"
#include "calvorn_log.h"
#include "calvorn_settings.h"
#include "ini_format.h"
#include "oxa/atomic_file.h"

namespace {

const char kSystemIni[] = "System.ini";

// Whether text contains word, comparing in upper case.
bool ContainsNoCase(const std::string& text, const std::string& word) {
  auto upper = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  return upper(text).find(upper(word)) != std::string::npos;
}

bool IsCredentialKey(const std::string& key) {
  return ContainsNoCase(key, "Username") || ContainsNoCase(key, "Password");
}

const char kFirstStartKey[] = "System.First.Enable";
const char kAccountUserKey[] = "Account.Username";
const char kAccountPasswordKey[] = "Account.Password";

std::string UserPath() { return CQARNConfig::getUserConfigFileFullPath(kSystemIni); }

bool IsAsciiAlnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Why the text of a user file is not whole, or null when it is. The store
// itself writes only "key = value" lines, each ended by a line end.
const char* DamageOf(const std::string& text) {
  if (text.empty()) return "empty";
  if (text.back() != '\n') return "cut short";
  for (unsigned char c : text) {
    if ((c < 0x20 && c != '\n' && c != '\t' && c != '\r') || c == 0x7F) return "not text";
  }
  for (const std::string& line : calvorn::SplitLines(text, std::string::npos)) {
    size_t start = line.find_first_not_of(" \t\r");
    if (start == std::string::npos || line[start] == '#' || line[start] == ';') continue;
    if (line.size() > calvorn::kMaxLine) return "a line too long";
    size_t eq = line.find('=');
    if (!IsAsciiAlnum(line[0]) || eq == std::string::npos) return "a line that is not key = value";
  }
  std::map<std::string, std::string> entries;
  calvorn::ParseFlat(text, &entries);
  for (const auto& e : entries) {
    if (!IsCredentialKey(e.first) || e.second.empty()) continue;
    if (!isBase64Url(e.second) || DecodeBase64Url(e.second).size() % 8 != 0 ||
        DecodeBase64Url(e.second).empty()) {
      return "a credential that cannot be deciphered";
    }
  }
  return nullptr;
}

// Whether the entries hold the box's account: a user name, a password, and
// the first-start flag cleared.
bool HoldsAccount(const std::map<std::string, std::string>& entries) {
  auto first = entries.find(kFirstStartKey);
  auto password = entries.find(kAccountPasswordKey);
  return first != entries.end() && first->second != "1" && entries.count(kAccountUserKey) != 0 &&
         password != entries.end() && !password->second.empty();
}

bool TextHoldsAccount(const std::string& text) {
  std::map<std::string, std::string> entries;
  calvorn::ParseFlat(text, &entries);
  return HoldsAccount(entries);
}

std::string MarkPath() { return UserPath() + ".account"; }

bool MarkExists() {
  struct stat st;
  return ::lstat(MarkPath().c_str(), &st) == 0;
}

// Once a whole user file has held an account, the box keeps the mark of it
// beside the file: from then on no file without one reopens the box.
void KeepMark(const std::string& text) {
  if (MarkExists() || !TextHoldsAccount(text)) return;
  if (!oxa::WriteFileAtomic(MarkPath(), "account\n", 0600))
    calvorn::LogError("cannot keep the account mark %s", MarkPath().c_str());
}
// Logs a state of the user file once, not on every read.
void Report(const std::string& line) {
  static std::mutex lock;
  static std::string last;
  std::lock_guard<std::mutex> hold(lock);
  if (line == last) return;
  last = line;
  if (!line.empty()) calvorn::LogError("%s", line.c_str());
}

// Which text the user layer comes from.
struct UserLayer {
  SystemConfigState state = SystemConfigState::kMissing;
  std::string text;      // of the file or of its good copy
  bool had_account = false;  // the box has had an account
  bool only_account = false;  // damaged only by the account's absence: whole otherwise
};

UserLayer ReadUserLayer() {
  UserLayer layer;
  const std::string path = UserPath();
  const std::string copy = SystemConfigBackupPath();
  std::string good;
  const bool have_good = oxa::ReadFile(copy, &good) && DamageOf(good) == nullptr;
  layer.had_account = MarkExists() || (have_good && TextHoldsAccount(good));
  // A good copy serves in place of a file that lost the account only when
  // it holds one itself.
  const bool good_serves = have_good && (!layer.had_account || TextHoldsAccount(good));
  struct stat st;
  const char* damage = nullptr;
  std::string text;
  if (::stat(path.c_str(), &st) != 0) {
    if (!layer.had_account) {
      Report("");
      return layer;
    }
    damage = "missing";
  } else {
    damage = oxa::ReadFile(path, &text) ? DamageOf(text) : "unreadable";
    if (damage == nullptr && layer.had_account && !TextHoldsAccount(text)) {
      damage = "the account is missing";
      layer.only_account = true;
    }
  }
  if (damage == nullptr) {
    Report("");
    layer.state = SystemConfigState::kWhole;
    layer.text = std::move(text);
    return layer;
  }
  if (good_serves) {
    Report(path + " is damaged (" + damage + "); the last good copy " + copy + " is used");
    layer.state = SystemConfigState::kFromCopy;
    layer.only_account = false;
    layer.text = std::move(good);
    return layer;
  }
  Report(path + " is damaged (" + damage + ") and has no good copy; no login opens until an account is set again");
  layer.state = SystemConfigState::kDamaged;
  layer.text = std::move(text);
  return layer;
}

// Builds the store over the chosen user layer.
UserLayer Load(CQARNConfig* config) {
  UserLayer layer = ReadUserLayer();
  if (layer.state == SystemConfigState::kFromCopy) {
    config->SModifyConfig::loadConfig(SystemConfigBackupPath().c_str());
  }
  return layer;
}

// The good copy follows a whole file only; a file without the account of a
// box that has had one is no good copy.
bool SaveWithCopy(CQARNConfig* config, bool had_account) {
  if (!config->save()) return false;
  std::string text;
  if (!oxa::ReadFile(UserPath(), &text) || DamageOf(text) != nullptr) {
    calvorn::LogError("cannot keep a good copy of %s", UserPath().c_str());
    return true;
  }
  if (had_account && !TextHoldsAccount(text)) return true;  // still without its account
  if (!oxa::WriteFileAtomic(SystemConfigBackupPath(), text, 0600))
    calvorn::LogError("cannot keep a good copy of %s", UserPath().c_str());
  KeepMark(text);
  return true;
}

}  // namespace

std::string SystemConfigBackupPath() { return UserPath() + ".bak"; }
std::string SystemConfigAccountMarkPath() { return MarkPath(); }

bool SystemConfigHadAccount() { return ReadUserLayer().had_account; }

void SystemConfigForget() {
  for (const std::string& path : {UserPath(), SystemConfigBackupPath(), MarkPath()}) ::unlink(path.c_str());
  Report("");
}

SystemConfigState SystemConfigCheck() {
  UserLayer layer = ReadUserLayer();
  const std::string copy = SystemConfigBackupPath();
  switch (layer.state) {
    case SystemConfigState::kWhole: {
      std::string kept;
      if ((!oxa::ReadFile(copy, &kept) || kept != layer.text) &&
          !oxa::WriteFileAtomic(copy, layer.text, 0600)) {
        calvorn::LogError("cannot keep a good copy of %s", UserPath().c_str());
      }
      KeepMark(layer.text);
      break;
    }
    case SystemConfigState::kFromCopy:
      if (oxa::WriteFileAtomic(UserPath(), layer.text, 0644)) {
        calvorn::LogError("%s restored from its last good copy", UserPath().c_str());
      } else {
        calvorn::LogError("cannot restore %s from its last good copy", UserPath().c_str());
      }
      break;
    case SystemConfigState::kMissing:
    case SystemConfigState::kDamaged:
      break;
  }
  return layer.state;
}

std::string EncryptedField(const std::string& plain) {
  return EncodeBase64Url(BlowfishEncrypt(plain, CalvornCredentialFieldKey()));
}

std::string DecryptedField(const std::string& stored) {
  return BlowfishDecrypt(DecodeBase64Url(stored), CalvornCredentialFieldKey());
}

std::string SystemConfigGetValue(const std::string& key) {
  CQARNConfig config(kSystemIni);
  std::string text;
  const UserLayer layer = Load(&config);
  if (layer.state == SystemConfigState::kDamaged && (IsCredentialKey(key) || key == kFirstStartKey)) {
    // What cannot be read is never taken from the factory file: an account
    // lost in a damaged file stays an account (empty, so nothing matches it).
    if (config.SModifyConfig::hasKey(key.c_str())) text = config.SModifyConfig::getValue(key);
    if (key == kFirstStartKey) return text == "1" && !layer.had_account ? "1" : "0";
    if (text.empty() || !isBase64Url(text) || DecodeBase64Url(text).size() % 8 != 0) return std::string();
  } else {
    text = config.getValue(key);
  }
  if (text.empty()) return text;
  if (IsCredentialKey(key)) return DecryptedField(text);
  if (ContainsNoCase(key, "System.DeviceName")) return DecodeBase64Url(text);
  return text;
}

void SystemConfigSetValue(const std::string& key, const std::string& value) {
  CQARNConfig config(kSystemIni);
  const UserLayer layer = Load(&config);
  if (layer.state == SystemConfigState::kDamaged && !layer.only_account) {
    // Written over, the damaged file would lose the account for good.
    calvorn::LogError("%s is damaged; %s not stored", UserPath().c_str(), key.c_str());
    return;
  }
  std::string stored;
  if (IsCredentialKey(key)) {
    stored = EncryptedField(value);
  } else if (key == "System.DeviceName") {
    stored = EncodeBase64Url(value);
  } else {
    stored = value;
  }
  config.setValue(key.c_str(), stored.c_str());
  // An account set again at the box: the box stays past its first start.
  if (layer.only_account && key.compare(0, 8, "Account.") == 0) config.setValue(kFirstStartKey, "0");
  if (!SaveWithCopy(&config, layer.had_account)) {
    calvorn::LogError("cannot write %s; %s not stored",
                      CQARNConfig::getUserConfigFileFullPath(kSystemIni).c_str(), key.c_str());
  }
}
