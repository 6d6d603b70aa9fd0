// Must not compile: a key kept in a named array, which the language-file
// test cannot see, read directly.
#include "widgets/LanguageText.h"

QString ReadKey(INIUtility* ini) {
  static const char kHidden[] = "Msg_Hidden";
  return languageText(ini, kHidden);
}
