#pragma once
// Flat key/value files: one "key = value" line per entry, keys in byte order.
// Only lines that begin with an ASCII letter or digit and hold a "=" are read;
// key and value are trimmed; the first of equal keys counts. A save rewrites
// the file whole (temporary file, flush, rename).

#include <map>
#include <string>
#include <vector>

class SModifyIniFile {
 public:
  SModifyIniFile();
  virtual ~SModifyIniFile();

  // Empties the map, then reads the file; false when it cannot be opened.
  bool loadConfigFile(std::string path);
  // Writes the map; false when the file cannot be written (it stays as it was).
  bool saveConfigFile(std::string path);

  // The value of the key; a missing key is added with an empty value.
  std::string getValueByKey(std::string key);
  void setValueByKey(std::string key, std::string value);
  bool hasKey(std::string key);
  int removeKey(std::string key);
  std::vector<std::string> getKeys();
  std::vector<std::string> getValues();
  std::map<std::string, std::string> getArray();

  // Every line of a file without its line end, cut at a NUL; the map is
  // not touched. Empty when the file cannot be opened.
  std::vector<std::string> loadListFile(std::string path);

 private:
  std::map<std::string, std::string> m_entries;
};
