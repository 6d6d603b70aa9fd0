/*
 * Gives callers a simple interface to configuration files, one class for flat key and value files
 * and one for files with sections. Each object remembers its path and whether the load succeeded;
 * the getters answer with empty, 0 or absent until it has. Setters and removals change memory
 * only, and saveConfig must follow to write them out. The two free functions at the end do a whole
 * load and access for a single key.
 */
#include "SModifyConfig.h"

#include <cstdlib>

#include "UModifyTextUtil.h"

namespace {

// Parsing stops at the first character that is no digit in the base: "12ab" gives 12 in base 10,
// and text without digits gives 0.
int ToInt(const std::string& text, int base) {
  return static_cast<int>(std::strtol(text.c_str(), nullptr, base));
}

}  // namespace

SModifyConfig::SModifyConfig() : m_loaded(0) {}
SModifyConfig::~SModifyConfig() = default;

int SModifyConfig::loadConfig(const char* path) {
  // The path is kept even when the load fails, so a later saveConfig(nullptr) writes there.
  m_path = path ? path : "";
  m_loaded = m_file.loadConfigFile(m_path) ? 1 : 0;
  return m_loaded;
}

// A null path means the one last given to loadConfig; saving elsewhere does not change the
// remembered path.
int SModifyConfig::saveConfig(const char* path) {
  return m_file.saveConfigFile(path ? std::string(path) : m_path) ? 1 : 0;
}

std::string SModifyConfig::getValue(const std::string& key) {
  if (!m_loaded) return std::string();
  return m_file.getValueByKey(key);
}

int SModifyConfig::getIntValue(const char* key, int base) {
  if (!m_loaded) return 0;
  return ToInt(getValue(key), base);
}

int SModifyConfig::hasKey(const char* key) {
  if (!m_loaded) return 0;
  return m_file.hasKey(key) ? 1 : 0;
}

// Does not set m_loaded: after a failed load the value can be saved, but getValue still returns an
// empty string.
void SModifyConfig::setValue(const char* key, const char* value) {
  m_file.setValueByKey(key, value);
}

void SModifyConfig::setIntValue(const char* key, int value) {
  std::string text;
  UModifyTextUtil::convertFromInt(text, value);
  m_file.setValueByKey(key, text);
}

void SModifyConfig::removeKey(const char* key) {
  m_file.removeKey(key);
}

SModifyFieldConfig::SModifyFieldConfig() : m_loaded(0) {}
SModifyFieldConfig::~SModifyFieldConfig() = default;

int SModifyFieldConfig::loadConfig(const char* path) {
  m_path = path ? path : "";
  m_loaded = m_file.loadConfigFile(m_path) ? 1 : 0;
  return m_loaded;
}

int SModifyFieldConfig::saveConfig(const char* path) {
  return m_file.saveConfigFile(path ? std::string(path) : m_path) ? 1 : 0;
}

std::string SModifyFieldConfig::getValue(const char* section, const char* key, int index) {
  if (!m_loaded) return std::string();
  return m_file.getValueByKey(section, key, index);
}

int SModifyFieldConfig::getIntValue(const char* section, const char* key, int base, int index) {
  if (!m_loaded) return 0;
  // An absent key gives empty text and therefore 0; call hasKey to tell it from a stored 0.
  return ToInt(getValue(section, key, index), base);
}

int SModifyFieldConfig::hasKey(const char* section, const char* key) {
  if (!m_loaded) return 0;
  return m_file.hasKey(section, key) ? 1 : 0;
}

void SModifyFieldConfig::setValue(const char* section, const char* key, const char* value,
                                  int index) {
  m_file.setValueByKey(section, key, value, index);
}

void SModifyFieldConfig::setIntValue(const char* section, const char* key, int value, int index) {
  std::string text;
  UModifyTextUtil::convertFromInt(text, value);
  m_file.setValueByKey(section, key, text, index);
}

void SModifyFieldConfig::removeKey(const char* section, const char* key) {
  m_file.removeKey(section, key);
}

void SetConfigValue(const std::string& path, const std::string& key, const std::string& value) {
  SModifyConfig config;
  // Loading first keeps the file's other keys through the save. The result is not checked, so a
  // path with no file yet starts from an empty store.
  config.loadConfig(path.c_str());
  config.setValue(key.c_str(), value.c_str());
  config.saveConfig(path.c_str());
}

std::string GetConfigValue(const std::string& path, const std::string& key) {
  SModifyConfig config;
  config.loadConfig(path.c_str());
  return config.getValue(key);
}
