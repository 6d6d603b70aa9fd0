#pragma once
// Sectioned files: pairs before the first "[name]" header form the global
// list; each section holds its pairs in file order, keys may repeat. A save
// writes the global pairs, then the sections in byte order of their names,
// rewriting the file whole.

#include <map>
#include <string>
#include <vector>

struct FIELD_MAPSET {
  std::string key;
  std::string value;
};

class SModifyFieldIniFile {
 public:
  SModifyFieldIniFile();
  virtual ~SModifyFieldIniFile();

  // False when the file cannot be opened or a section name is empty (what
  // was read before stays).
  bool loadConfigFile(std::string path);
  bool saveConfigFile(std::string path);

  // The n-th (from 0) value of the key in the section; empty when missing.
  std::string getValueByKey(std::string section, std::string key, int n);
  // Sets the n-th pair of the key, or appends a pair when there are fewer.
  void setValueByKey(std::string section, std::string key, std::string value, int n);
  bool hasKey(std::string section, std::string key);
  bool hasfield(std::string section);
  // Removes every pair of the key from the section; 0 when the section is missing.
  int removeKey(std::string section, std::string key);
  int removefield(std::string section);
  // Writes the whole content to standard output.
  void listall();

 private:
  std::vector<FIELD_MAPSET> m_global;
  std::map<std::string, std::vector<FIELD_MAPSET>> m_sections;
};
