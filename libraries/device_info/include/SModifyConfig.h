#pragma once
// Configuration objects over one flat or sectioned file: a remembered path
// and a loaded flag; lookups answer empty, 0 or false until a load succeeded.

#include <string>

#include "SModifyFieldIniFile.h"
#include "SModifyIniFile.h"

class SModifyConfig {
 public:
  SModifyConfig();
  virtual ~SModifyConfig();

  // Remembers the path (also when the load fails); returns 1 or 0.
  virtual int loadConfig(const char* path);
  // Writes to path, or to the remembered path when path is null; 1 or 0.
  virtual int saveConfig(const char* path);
  virtual std::string getValue(const std::string& key);
  virtual int getIntValue(const char* key, int base);
  virtual int hasKey(const char* key);

  void setValue(const char* key, const char* value);
  void setIntValue(const char* key, int value);
  void removeKey(const char* key);

 protected:
  SModifyIniFile m_file;
  std::string m_path;
  int m_loaded;
};

class SModifyFieldConfig {
 public:
  SModifyFieldConfig();
  virtual ~SModifyFieldConfig();

  virtual int loadConfig(const char* path);
  virtual int saveConfig(const char* path);
  virtual std::string getValue(const char* section, const char* key, int index);
  virtual int getIntValue(const char* section, const char* key, int base, int index);
  virtual int hasKey(const char* section, const char* key);

  void setValue(const char* section, const char* key, const char* value, int index);
  void setIntValue(const char* section, const char* key, int value, int index);
  void removeKey(const char* section, const char* key);

 protected:
  SModifyFieldIniFile m_file;
  std::string m_path;
  int m_loaded;
};

// One-shot access to a flat file: load, set, save to the same path.
void SetConfigValue(const std::string& path, const std::string& key, const std::string& value);
// Empty when the file cannot be read or lacks the key.
std::string GetConfigValue(const std::string& path, const std::string& key);
