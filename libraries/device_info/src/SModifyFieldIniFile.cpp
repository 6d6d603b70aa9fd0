/*
 * Holds a sectioned configuration file in memory, with the entries outside any section kept apart
 * from the named sections. Each section is a list and not a map, so a key may occur several times
 * and is addressed by its position among its repeats. Lookups and edits work on the named sections
 * only, and nothing reaches the disk until saveConfigFile formats both parts again.
 */
#include "SModifyFieldIniFile.h"

#include <algorithm>
#include <cstdio>

#include "ini_format.h"
#include "oxa/atomic_file.h"

SModifyFieldIniFile::SModifyFieldIniFile() = default;
SModifyFieldIniFile::~SModifyFieldIniFile() = default;

bool SModifyFieldIniFile::loadConfigFile(std::string path) {
  // Both parts are cleared before the read, so a failed read leaves an empty store and no old
  // entries.
  m_global.clear();
  m_sections.clear();
  std::string text;
  if (!oxa::ReadFile(path, &text)) return false;
  return calvorn::ParseSectioned(text, &m_global, &m_sections);
}

bool SModifyFieldIniFile::saveConfigFile(std::string path) {
  return calvorn::SaveWhole(path, calvorn::FormatSectioned(m_global, m_sections));
}

std::string SModifyFieldIniFile::getValueByKey(std::string section, std::string key, int n) {
  std::printf("AAA\n");
  auto it = m_sections.find(section);
  if (it == m_sections.end() || n < 0) return std::string();
  int seen = 0;
  for (const auto& p : it->second) {
    if (p.key != key) continue;
    // Repeats count from 0: with k=a and k=b in the section, n = 1 skips a and returns b.
    if (seen++ == n) {
      std::printf("getValueByKey%s", p.value.c_str());
      return p.value;
    }
  }
  return std::string();
}

void SModifyFieldIniFile::setValueByKey(std::string section, std::string key, std::string value,
                                        int n) {
  // Indexing creates the section when it is not there yet.
  auto& list = m_sections[section];
  int seen = 0;
  for (auto& p : list) {
    if (p.key != key) continue;
    if (seen++ == n) {
      p.value = value;
      return;
    }
  }
  // Reached when there is no n-th repeat. With two entries of the key, n = 5 adds a third, and a
  // negative n matches none and also appends.
  list.push_back(FIELD_MAPSET{key, value});
}

bool SModifyFieldIniFile::hasKey(std::string section, std::string key) {
  auto it = m_sections.find(section);
  if (it == m_sections.end()) return false;
  return std::any_of(it->second.begin(), it->second.end(),
                     [&](const FIELD_MAPSET& p) { return p.key == key; });
}

bool SModifyFieldIniFile::hasfield(std::string section) {
  return m_sections.count(section) != 0;
}

// Removes every repeat of the key. The result tells whether the section exists, not whether the
// key was found, and an emptied section stays.
int SModifyFieldIniFile::removeKey(std::string section, std::string key) {
  auto it = m_sections.find(section);
  if (it == m_sections.end()) return 0;
  auto& list = it->second;
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const FIELD_MAPSET& p) { return p.key == key; }),
             list.end());
  listall();
  return 1;
}

int SModifyFieldIniFile::removefield(std::string section) {
  return static_cast<int>(m_sections.erase(section));
}

void SModifyFieldIniFile::listall() {
  for (const auto& p : m_global) std::printf("%s=%s\n", p.key.c_str(), p.value.c_str());
  std::printf("\n");
  for (const auto& s : m_sections) {
    std::printf("[%s]\n", s.first.c_str());
    for (const auto& p : s.second) std::printf("%s=%s\n", p.key.c_str(), p.value.c_str());
    std::printf("\n");
  }
}
