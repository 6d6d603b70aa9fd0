// Compiles: a key written as a literal where it is read, and one kept in a
// table. The same command as the ways around below.
#include "widgets/LanguageText.h"

namespace {
constexpr LanguageKey kKept[] = {languageKey("Btn_No")};
}  // namespace

QString ReadKeys(INIUtility* ini) { return languageText(ini, languageKey("Btn_Yes")) + languageText(ini, kKept[0]); }
