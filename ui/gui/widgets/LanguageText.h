#pragma once
// Texts of the language file. The code names every key it reads in one of
// three forms, which the language-file test lists from the sources:
// languageText(ini, "Key"), languageKey("Key") in a table read later through
// languageText, or getStringValueByKey(QStringLiteral("Key")).

#include <QString>

class INIUtility;

// The text under key in the language file.
QString languageText(INIUtility* ini, const char* key);

// A key kept in a table, read later with languageText.
constexpr const char* languageKey(const char* key) { return key; }
