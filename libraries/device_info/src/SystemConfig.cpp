#include "SystemConfig.h"

#include <cctype>

#include "Base64.h"
#include "BlowfishUtil.h"
#include "CQARNConfig.h"
#include "calvorn_log.h"
#include "calvorn_settings.h"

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

}  // namespace

std::string EncryptedField(const std::string& plain) {
  return EncodeBase64Url(BlowfishEncrypt(plain, CalvornCredentialFieldKey()));
}

std::string DecryptedField(const std::string& stored) {
  return BlowfishDecrypt(DecodeBase64Url(stored), CalvornCredentialFieldKey());
}

std::string SystemConfigGetValue(const std::string& key) {
  CQARNConfig config(kSystemIni);
  std::string text = config.getValue(key);
  if (text.empty()) return text;
  if (IsCredentialKey(key)) return DecryptedField(text);
  if (ContainsNoCase(key, "System.DeviceName")) return DecodeBase64Url(text);
  return text;
}

void SystemConfigSetValue(const std::string& key, const std::string& value) {
  CQARNConfig config(kSystemIni);
  std::string stored;
  if (IsCredentialKey(key)) {
    stored = EncryptedField(value);
  } else if (key == "System.DeviceName") {
    stored = EncodeBase64Url(value);
  } else {
    stored = value;
  }
  config.setValue(key.c_str(), stored.c_str());
  if (!config.save()) {
    calvorn::LogError("cannot write %s; %s not stored",
                      CQARNConfig::getUserConfigFileFullPath(kSystemIni).c_str(), key.c_str());
  }
}
