#pragma once
// Texts of the language file. The code names every key it reads in one of
// two forms: languageKey("Key"), read at once through languageText or kept
// in a table and read later, which compiles only for a key english.ini has
// a text for; or getStringValueByKey(QStringLiteral("Key")), which the
// language-file test lists from the sources.

#include <cstddef>

#include <QString>

#include "widgets/LanguageKeys.h"

class INIUtility;

template <int Index>
constexpr class LanguageKey languageKeyAt();

// A language key. Only languageKey below makes one (or the empty key, which
// reads no text), from a text known where the key is named: a text made at
// run time, or a named array that is not constant, does not compile, and
// neither does a key english.ini has no text for.
class LanguageKey {
 public:
  constexpr LanguageKey() = default;
  constexpr const char* name() const { return name_; }
  constexpr bool isEmpty() const { return name_[0] == '\0'; }

 private:
  constexpr explicit LanguageKey(const char* name) : name_(name) {}
  template <int Index>
  friend constexpr LanguageKey languageKeyAt();

  const char* name_ = "";
};

namespace language_key_detail {

constexpr int Compare(const char* a, const char* b) {
  for (; *a && *a == *b; ++a, ++b) {
  }
  return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
}

// The position of key among the keys of english.ini; -1 when it has none.
constexpr int IndexOf(const char* key) {
  int low = 0;
  int high = static_cast<int>(sizeof kEnglishKeys / sizeof kEnglishKeys[0]) - 1;
  while (low <= high) {
    const int middle = (low + high) / 2;
    const int c = Compare(key, kEnglishKeys[middle]);
    if (c == 0) return middle;
    if (c < 0)
      high = middle - 1;
    else
      low = middle + 1;
  }
  return -1;
}

}  // namespace language_key_detail

// The key at Index of english.ini's keys.
template <int Index>
constexpr LanguageKey languageKeyAt() {
  static_assert(Index >= 0, "this language key has no text in english.ini");
  return LanguageKey(kEnglishKeys[Index < 0 ? 0 : Index]);
}

// The key of a constant text, looked up among english.ini's keys when the
// code is compiled, however languageKey is spelt or renamed.
#define languageKey(text) (languageKeyAt<language_key_detail::IndexOf(text)>())

// The text under key in the language file; empty for the empty key.
QString languageText(INIUtility* ini, LanguageKey key);
