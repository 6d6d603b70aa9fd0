#pragma once
// Read-only reader of a language file (INI format, UTF-8). A missing file or
// key gives empty texts.

#include <QSettings>
#include <QString>
#include <QStringList>

class INIUtility {
 public:
  explicit INIUtility(const QString& path);
  INIUtility(const INIUtility&) = delete;
  INIUtility& operator=(const INIUtility&) = delete;

  // The text; a value the INI reader split at commas comes back joined with ", ".
  QString getStringValueByKey(const QString& key);
  int getIntValueByKey(const QString& key);
  bool getBoolValueByKey(const QString& key);

  void enterGroup(const QString& group);
  void leaveGroup();
  QString getGroupStringValueByKey(const QString& group, const QString& key);
  bool getGroupBoolValueByKey(const QString& group, const QString& key);

 private:
  QVariant groupValue(const QString& group, const QString& key);

  QSettings settings_;
  QStringList groups_;  // entered with enterGroup, innermost last
};

// "/opt/box/translator/" + the language in lower case + ".ini".
QString languageFilePath(const QString& language);
