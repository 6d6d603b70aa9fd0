/*
 * Looks values up in one QSettings file, with a second as fallback for texts. groups_ mirrors the
 * group stack inside settings_, so enterGroup and leaveGroup change both together and groupValue
 * can unwind the stack and rebuild it. Number, boolean and named-group lookups read settings_
 * alone.
 */
#include "INIUtility.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QVariant>

namespace {
const char kTranslatorFolder[] = "/opt/box/translator/";
const char kEnglishFile[] = "english.ini";
const char kLanguageNames[] =
    "English/French/Portuguese/Chinese/Russian/Spanish/Japanese/Deutsch/Italian/Polskie/Czechia";

// QSettings returns a value with unquoted commas as a string list, whose plain toString would be
// empty. A single text converts to a list of one and takes the second return.
QString joinedText(const QVariant& value) {
  const QStringList parts = value.toStringList();
  if (parts.size() >= 2) return parts.join(QStringLiteral(", "));
  return value.toString();
}
}  // namespace

INIUtility::INIUtility(const QString& path) : settings_(path, QSettings::IniFormat) {
  settings_.setIniCodec("UTF-8");
  const QFileInfo file(path);
  const QString english = file.dir().filePath(QLatin1String(kEnglishFile));
  // english.ini itself gets no fallback, as it would only be opened twice.
  if (file.fileName() != QLatin1String(kEnglishFile) && QFileInfo::exists(english)) {
    english_.reset(new QSettings(english, QSettings::IniFormat));
    english_->setIniCodec("UTF-8");
  }
}

INIUtility::~INIUtility() = default;

QString INIUtility::getStringValueByKey(const QString& key) {
  const QString text = joinedText(settings_.value(key));
  // english_ never enters a group, so inside one the same key would be looked up at its top level;
  // the fallback is skipped there.
  if (!text.isEmpty() || !english_ || !groups_.isEmpty()) return text;
  return joinedText(english_->value(key));
}

int INIUtility::getIntValueByKey(const QString& key) { return settings_.value(key).toInt(); }

bool INIUtility::getBoolValueByKey(const QString& key) { return settings_.value(key).toBool(); }

void INIUtility::enterGroup(const QString& group) {
  settings_.beginGroup(group);
  groups_.append(group);
}

void INIUtility::leaveGroup() {
  // Keeps an unmatched call from ending a group that settings_ never began.
  if (groups_.isEmpty()) return;
  settings_.endGroup();
  groups_.removeLast();
}

QVariant INIUtility::groupValue(const QString& group, const QString& key) {
  // The section is taken from the top level; the current one comes back after.
  for (int i = 0; i < groups_.size(); ++i) settings_.endGroup();
  settings_.beginGroup(group);
  QVariant value = settings_.value(key);
  settings_.endGroup();
  // Outermost first, so that the nested prefix comes out as it was before.
  for (const QString& g : groups_) settings_.beginGroup(g);
  return value;
}

QString INIUtility::getGroupStringValueByKey(const QString& group, const QString& key) {
  return joinedText(groupValue(group, key));
}

bool INIUtility::getGroupBoolValueByKey(const QString& group, const QString& key) {
  return groupValue(group, key).toBool();
}

QString languageFilePath(const QString& language) {
  return QStringLiteral("%1%2.ini").arg(QLatin1String(kTranslatorFolder), language.toLower());
}

QStringList languageNames() { return QString::fromLatin1(kLanguageNames).split(QLatin1Char('/')); }
