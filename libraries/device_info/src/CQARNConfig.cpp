/*
 * Reads settings from two layers, a user file laid over a default file of the same name. The
 * inherited store holds the user layer and m_default the other, and a lookup asks the user layer
 * first. Changes and saves touch the user layer alone, so defaults are not copied into the user
 * file. loadStatus instead fills the inherited store from the status folder and empties the
 * default layer.
 */
#include "CQARNConfig.h"

#include <cstdlib>
#include <sys/stat.h>

#include "calvorn_log.h"
#include "oxa/atomic_file.h"

namespace {

// Names are appended directly to these folders, so the closing slash is needed.
const char kUserFolder[] = "/opt/user/conf/";
const char kDefaultFolder[] = "/opt/box/config/";
const char kStatusFolder[] = "/cfg/status/";

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

CQARNConfig::CQARNConfig(std::string name) {
  loadConfig(name.c_str());
}

CQARNConfig::~CQARNConfig() = default;

int CQARNConfig::loadConfig(const char* name) {
  std::string n = name ? name : "";
  m_userPath = getUserConfigFileFullPath(n);
  int user = SModifyConfig::loadConfig(m_userPath.c_str());
  int def = m_default.loadConfig(getDefaultConfigFileFullPath(n).c_str());
  // One readable layer is enough to count as loaded.
  m_loaded = (user || def) ? 1 : 0;
  return m_loaded;
}

std::string CQARNConfig::getValue(const std::string& key) {
  // The test is for presence, so a key the user file sets to an empty value still hides its
  // default. The base class is named because this class's hasKey also looks at the defaults.
  if (SModifyConfig::hasKey(key.c_str())) return SModifyConfig::getValue(key);
  if (m_default.hasKey(key.c_str())) return m_default.getValue(key);
  return std::string();
}

// 0 is returned for an absent key and also for a value without leading digits.
int CQARNConfig::getIntValue(const char* key, int base) {
  if (SModifyConfig::hasKey(key)) {
    return static_cast<int>(std::strtol(SModifyConfig::getValue(key).c_str(), nullptr, base));
  }
  if (m_default.hasKey(key)) return m_default.getIntValue(key, base);
  return 0;
}

int CQARNConfig::hasKey(const char* key) {
  return (SModifyConfig::hasKey(key) || m_default.hasKey(key)) ? 1 : 0;
}

int CQARNConfig::save() {
  if (m_userPath.empty()) return 0;
  return saveConfig(m_userPath.c_str());
}

int CQARNConfig::loadStatus(const char* name) {
  m_default.loadConfig(nullptr);  // no file: the default layer is not loaded
  m_loaded = SModifyConfig::loadConfig(getStatusFileFullPath(name ? name : "").c_str());
  return m_loaded;
}

std::string CQARNConfig::getStatusFileFullPath(const std::string& name) {
  return kStatusFolder + name;
}

std::string CQARNConfig::getUserConfigFileFullPath(const std::string& name) {
  return kUserFolder + name;
}

std::string CQARNConfig::getDefaultConfigFileFullPath(const std::string& name) {
  return kDefaultFolder + name;
}

FILE* CQARNConfig::openNotFormalStatus(const char* name, const char* mode) {
  return std::fopen(getStatusFileFullPath(name ? name : "").c_str(), mode);
}

FILE* CQARNConfig::openNotFormalConfig(const char* name, const char* mode) {
  std::string n = name ? name : "";
  std::string user = getUserConfigFileFullPath(n);
  std::string def = getDefaultConfigFileFullPath(n);
  // Seeding the user file from the default lets modes such as "r+" and "a" start from the default
  // content. If the copy fails, the open is still tried. The caller closes the returned file.
  if (!Exists(user) && Exists(def)) {
    std::string data;
    if (!oxa::ReadFile(def, &data) || !oxa::WriteFileAtomic(user, data, 0644)) {
      calvorn::LogError("cannot copy %s to %s", def.c_str(), user.c_str());
    }
  }
  return std::fopen(user.c_str(), mode);
}
