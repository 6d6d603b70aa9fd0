#pragma once
// Texts of the language file. The code names every key it reads in one of
// two forms, which the language-file test lists from the sources:
// languageKey("Key"), read at once through languageText or kept in a table
// and read later, or getStringValueByKey(QStringLiteral("Key")).

#include <cstddef>

#include <QString>

class INIUtility;

// A language key. Only a string literal written where the key is named makes
// one (or the empty key, which reads no text): a named array, a text made at
// run time or a macro's text does not compile, so the language-file test
// sees every key a LanguageKey can hold.
class LanguageKey {
 public:
  constexpr LanguageKey() = default;
  constexpr const char* name() const { return name_; }
  constexpr bool isEmpty() const { return name_[0] == '\0'; }

 private:
  constexpr explicit LanguageKey(const char* name) : name_(name) {}
  friend constexpr LanguageKey operator""_languageKey(const char* key, std::size_t);

  const char* name_ = "";
};

// Made only through languageKey below.
constexpr LanguageKey operator""_languageKey(const char* key, std::size_t) { return LanguageKey(key); }

// The key of a string literal. Its argument is pasted onto the literal
// suffix: "Key" becomes "Key"_languageKey, a name becomes an unknown name.
#define languageKey(literal) (literal##_languageKey)

// The text under key in the language file; empty for the empty key.
QString languageText(INIUtility* ini, LanguageKey key);
