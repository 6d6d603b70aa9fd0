#pragma once
// Texts of the language file. The code names every key it reads in one of
// three forms, which the language-file test lists from the sources:
// languageText(ini, "Key"), languageKey("Key") kept in a table and read later
// through languageText, or getStringValueByKey(QStringLiteral("Key")).

#include <cstddef>

#include <QString>

class INIUtility;

// A language key kept for a later read. Only languageKey("Key") makes one
// (or the empty key, which reads no text), so a table of keys cannot hold a
// bare text the language-file test would not see.
class LanguageKey {
 public:
  constexpr LanguageKey() = default;
  constexpr const char* name() const { return name_; }
  constexpr bool isEmpty() const { return name_[0] == '\0'; }

 private:
  constexpr explicit LanguageKey(const char* name) : name_(name) {}
  template <std::size_t N>
  friend constexpr LanguageKey languageKey(const char (&key)[N]);

  const char* name_ = "";
};

// The key of a literal text, kept in a table.
template <std::size_t N>
constexpr LanguageKey languageKey(const char (&key)[N]) {
  return LanguageKey(key);
}

// The text under key in the language file; empty for the empty key.
QString languageText(INIUtility* ini, LanguageKey key);

// The text under a literal key.
template <std::size_t N>
QString languageText(INIUtility* ini, const char (&key)[N]) {
  return languageText(ini, languageKey(key));
}
