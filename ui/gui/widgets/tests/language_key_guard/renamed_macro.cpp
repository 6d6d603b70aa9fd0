// Must not compile: a key english.ini has no text for, through languageKey
// under another name.
#include "widgets/LanguageText.h"

#define LK languageKey

QString ReadKey(INIUtility* ini) { return languageText(ini, LK("Msg_NoSuchText")); }
