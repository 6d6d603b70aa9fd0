/*
 * Resolves a key by its name and gives the empty key no lookup.
 */
#include "widgets/LanguageText.h"

#include "INIUtility.h"

QString languageText(INIUtility* ini, LanguageKey key) {
  if (key.isEmpty()) return QString();
  return ini->getStringValueByKey(QLatin1String(key.name()));
}
