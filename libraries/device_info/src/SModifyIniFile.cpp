/*
 * Holds a flat configuration file as a map with one value per key. Loading replaces the whole map
 * and saving formats it anew, so edits stay in memory until saveConfigFile. loadListFile stands
 * apart and leaves the map alone.
 */
#include "SModifyIniFile.h"

#include <limits>

#include "ini_format.h"
#include "oxa/atomic_file.h"

SModifyIniFile::SModifyIniFile() = default;
SModifyIniFile::~SModifyIniFile() = default;

bool SModifyIniFile::loadConfigFile(std::string path) {
  // Cleared before the read, so a failed load leaves no old entries behind.
  m_entries.clear();
  std::string text;
  if (!oxa::ReadFile(path, &text)) return false;
  calvorn::ParseFlat(text, &m_entries);
  return true;
}

bool SModifyIniFile::saveConfigFile(std::string path) {
  return calvorn::SaveWhole(path, calvorn::FormatFlat(m_entries));
}

std::string SModifyIniFile::getValueByKey(std::string key) {
  return m_entries[key];
}

void SModifyIniFile::setValueByKey(std::string key, std::string value) {
  // emplace does not replace an existing key, so without this erase the old value would stay.
  m_entries.erase(key);
  m_entries.emplace(std::move(key), std::move(value));
}

bool SModifyIniFile::hasKey(std::string key) {
  return m_entries.count(key) != 0;
}

int SModifyIniFile::removeKey(std::string key) {
  return static_cast<int>(m_entries.erase(key));
}

// Follows the map's key order, as getValues does, so equal positions in the two lists belong
// together while the map is unchanged.
std::vector<std::string> SModifyIniFile::getKeys() {
  std::vector<std::string> keys;
  for (const auto& e : m_entries) keys.push_back(e.first);
  return keys;
}

std::vector<std::string> SModifyIniFile::getValues() {
  std::vector<std::string> values;
  for (const auto& e : m_entries) values.push_back(e.second);
  return values;
}

std::map<std::string, std::string> SModifyIniFile::getArray() {
  return m_entries;
}

std::vector<std::string> SModifyIniFile::loadListFile(std::string path) {
  std::string text;
  if (!oxa::ReadFile(path, &text)) return {};
  return calvorn::SplitLines(text, std::numeric_limits<size_t>::max());
}
