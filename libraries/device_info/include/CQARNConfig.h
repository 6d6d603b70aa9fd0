#pragma once
// Two-layer configuration: a user file in /opt/user/conf/ (read first, the
// only one written) over a default file of the same name in /opt/box/config/,
// plus status files in /cfg/status/.

#include <cstdio>
#include <string>

#include "SModifyConfig.h"

class CQARNConfig : public SModifyConfig {
 public:
  explicit CQARNConfig(std::string name);
  ~CQARNConfig() override;

  // Loads both layers; 1 when at least one file was read.
  int loadConfig(const char* name) override;
  std::string getValue(const std::string& key) override;
  int getIntValue(const char* key, int base) override;
  int hasKey(const char* key) override;

  // Writes the user layer alone to the user file; 1 or 0.
  int save();
  // Loads /cfg/status/<name> into the user layer and drops the default layer.
  int loadStatus(const char* name);

  static std::string getStatusFileFullPath(const std::string& name);
  static std::string getUserConfigFileFullPath(const std::string& name);
  static std::string getDefaultConfigFileFullPath(const std::string& name);

  FILE* openNotFormalStatus(const char* name, const char* mode);
  // Copies the default file to the user folder first when only it exists.
  FILE* openNotFormalConfig(const char* name, const char* mode);

 private:
  SModifyConfig m_default;
  std::string m_userPath;
};
