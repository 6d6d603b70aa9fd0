#include "widgets/LanguageText.h"

#include "INIUtility.h"

QString languageText(INIUtility* ini, const char* key) { return ini->getStringValueByKey(QLatin1String(key)); }
