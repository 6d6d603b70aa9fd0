// Must not compile: a key made at run time, read directly.
#include <cstdio>

#include "widgets/LanguageText.h"

QString ReadKey(INIUtility* ini, int n) {
  char made[32];
  std::snprintf(made, sizeof made, "Msg_%d", n);
  return languageText(ini, made);
}
