// Must not compile: a key english.ini has no text for, kept in a table.
#include "widgets/LanguageText.h"

namespace {
constexpr LanguageKey kKept[] = {languageKey("Btn_No"), languageKey("Msg_NoSuchText")};
}  // namespace

QString ReadKey(INIUtility* ini) { return languageText(ini, kKept[1]); }
