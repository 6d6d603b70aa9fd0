#pragma once
// Read-only reader of a language file (INI format, UTF-8). A missing file or
// key gives empty texts, except in a folder of language files: there a key
// missing from (or blank in) a language file takes english.ini's text.

#include <QSettings>
#include <QString>
#include <QStringList>
#include <memory>

class INIUtility {
 public:
  explicit INIUtility(const QString& path);
  INIUtility(const INIUtility&) = delete;
  INIUtility& operator=(const INIUtility&) = delete;
  ~INIUtility();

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
  std::unique_ptr<QSettings> english_;  // english.ini beside a language file
  QStringList groups_;  // entered with enterGroup, innermost last
};

// "/opt/box/translator/" + the language in lower case + ".ini".
QString languageFilePath(const QString& language);

// The System.Language values the System page offers, in its order; each has
// its file at languageFilePath.
QStringList languageNames();
