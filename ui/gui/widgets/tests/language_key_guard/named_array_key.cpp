// Must not compile: a key kept in a named array, made a LanguageKey.
#include "widgets/LanguageText.h"

QString ReadKey(INIUtility* ini) {
  static const char kHidden[] = "Msg_Hidden";
  return languageText(ini, languageKey(kHidden));
}
