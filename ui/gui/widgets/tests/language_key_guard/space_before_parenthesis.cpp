// Must not compile: a key english.ini has no text for, written with a space
// before the parenthesis.
#include "widgets/LanguageText.h"

QString ReadKey(INIUtility* ini) { return languageText(ini, languageKey ("Msg_NoSuchText")); }
