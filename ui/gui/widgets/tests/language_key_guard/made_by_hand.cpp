// Must not compile: a key made without languageKey.
#include "widgets/LanguageText.h"

QString ReadKey(INIUtility* ini) { return languageText(ini, LanguageKey("Msg_NoSuchText")); }
