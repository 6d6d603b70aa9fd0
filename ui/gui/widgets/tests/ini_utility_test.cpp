/*
 * Exercises INIUtility look-ups against small ini files, and the path that languageFilePath
 * returns for a language name. The fixture tests put their files in a temporary directory, open an
 * INIUtility on a path there and compare what the getters return. Look-ups are tried at the top
 * level, inside an entered group and through the group getters, then with absent files and with an
 * english.ini in the same folder. A file must be written and closed before the reader is opened on
 * it.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "INIUtility.h"

namespace {

// GoogleTest builds a new fixture object for each test, so dir_ starts empty every time and is
// removed with its files when the test ends.
class LanguageFile : public ::testing::Test {
 protected:
  // Leaving the function destroys f, which flushes and closes the file before the caller opens the
  // returned path. The name is fixed, so a second call in one test would replace the first text.
  // EXPECT_TRUE is used because ASSERT_TRUE can't appear in a function that returns a value.
  QString Write(const QByteArray& text) {
    const QString path = dir_.path() + QStringLiteral("/lang.ini");
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
    return path;
  }
  QTemporaryDir dir_;
};

TEST_F(LanguageFile, TextsAndTheCommaRule) {
  INIUtility ini(Write("Plain=Camera Search\n"
                       "OneComma=A,B\n"
                       "Blanks=A,  B,C\n"
                       "Quoted=\"x, y\"\n"
                       "Utf8=\xe5\x84\xb2\xe5\xad\x98\n"
                       "Number=42\n"
                       "NotNumber=4x\n"
                       "Flag=true\n"
                       "Empty=\n"
                       "[Factory]\n"
                       "Title=IO Test\n"
                       "Enable=1\n"));
  const struct {
    const char* key;
    QString text;
  } cases[] = {
      {"Plain", QStringLiteral("Camera Search")},  // blanks inside stay
      {"OneComma", QStringLiteral("A, B")},        // one blank after the comma
      {"Blanks", QStringLiteral("A, B, C")},       // Qt trims the parts
      {"Quoted", QStringLiteral("x, y")},
      {"Utf8", QString::fromUtf8("\xe5\x84\xb2\xe5\xad\x98")},
      {"Empty", QString()},
      {"Missing", QString()},
      {"Title", QString()},  // only inside its section
  };
  // QString equality treats null and empty as equal, so the QString() rows accept either.
  for (const auto& c : cases) EXPECT_EQ(ini.getStringValueByKey(QLatin1String(c.key)), c.text) << c.key;
  EXPECT_EQ(ini.getIntValueByKey(QStringLiteral("Number")), 42);
  // Text that is not wholly a number, such as 4x, reads as 0, just like a missing key; a caller
  // can't tell either from a stored 0.
  EXPECT_EQ(ini.getIntValueByKey(QStringLiteral("NotNumber")), 0);
  EXPECT_EQ(ini.getIntValueByKey(QStringLiteral("Missing")), 0);
  EXPECT_TRUE(ini.getBoolValueByKey(QStringLiteral("Flag")));
  EXPECT_FALSE(ini.getBoolValueByKey(QStringLiteral("Missing")));
  EXPECT_EQ(ini.getGroupStringValueByKey(QStringLiteral("Factory"), QStringLiteral("Title")),
            QStringLiteral("IO Test"));
  // The digit 1 counts as true here, as the word true does for Flag above.
  EXPECT_TRUE(ini.getGroupBoolValueByKey(QStringLiteral("Factory"), QStringLiteral("Enable")));
  EXPECT_FALSE(ini.getGroupBoolValueByKey(QStringLiteral("Factory"), QStringLiteral("Missing")));
}

TEST_F(LanguageFile, GroupsNestAndComeBack) {
  // Key stands in both sections with different values, so the text returned shows which group was
  // read.
  INIUtility ini(Write("Top=top\n[A]\nKey=a\n[B]\nKey=b\n"));
  ini.enterGroup(QStringLiteral("A"));
  EXPECT_EQ(ini.getStringValueByKey(QStringLiteral("Key")), QStringLiteral("a"));
  // A group look-up is taken from the top level and leaves the current one.
  EXPECT_EQ(ini.getGroupStringValueByKey(QStringLiteral("B"), QStringLiteral("Key")),
            QStringLiteral("b"));
  EXPECT_EQ(ini.getStringValueByKey(QStringLiteral("Key")), QStringLiteral("a"));
  ini.leaveGroup();
  EXPECT_EQ(ini.getStringValueByKey(QStringLiteral("Top")), QStringLiteral("top"));
  ini.leaveGroup();  // nothing left to leave
  EXPECT_EQ(ini.getStringValueByKey(QStringLiteral("Top")), QStringLiteral("top"));
}

TEST_F(LanguageFile, MissingFileGivesEmptyTextsAndIsNeverWritten) {
  const QString path = dir_.path() + QStringLiteral("/none.ini");
  {
    // The inner block destroys ini before the existence check, so a write made on destruction
    // would be caught too.
    INIUtility ini(path);
    EXPECT_EQ(ini.getStringValueByKey(QStringLiteral("System")), QString());
    EXPECT_EQ(ini.getGroupStringValueByKey(QStringLiteral("A"), QStringLiteral("B")), QString());
  }
  EXPECT_FALSE(QFile::exists(path));
}

// In a folder of language files a key a translation lacks (or leaves blank)
// takes the English text, and so does every key of a language whose file is
// missing; elsewhere a missing key stays empty.
TEST_F(LanguageFile, MissingKeysTakeTheEnglishTextBesideThem) {
  // Unlike the fixture's Write, this takes a file name, since the fallback needs two files side by
  // side in dir_.
  auto write = [this](const char* name, const QByteArray& text) {
    QFile f(dir_.path() + QLatin1Char('/') + QLatin1String(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
    return f.fileName();
  };
  write("english.ini", "Btn_Save=Save\nBtn_Cancel=Cancel\nNet_IP=IP Address\nOnlyEnglish=A, B\n");
  const QString french = write("french.ini", "Btn_Save=Enregistrer\nNet_IP=\n");
  const struct {
    const char* file;
    const char* key;
    QString text;
  } cases[] = {
      {"french.ini", "Btn_Save", QStringLiteral("Enregistrer")},  // translated
      {"french.ini", "Btn_Cancel", QStringLiteral("Cancel")},     // missing
      {"french.ini", "Net_IP", QStringLiteral("IP Address")},     // blank
      {"french.ini", "OnlyEnglish", QStringLiteral("A, B")},
      {"french.ini", "Nowhere", QString()},
      {"russian.ini", "Btn_Save", QStringLiteral("Save")},  // no file at all
      {"english.ini", "Nowhere", QString()},
  };
  for (const auto& c : cases) {
    // A fresh reader for each row keeps one case from affecting the next.
    INIUtility ini(dir_.path() + QLatin1Char('/') + QLatin1String(c.file));
    EXPECT_EQ(ini.getStringValueByKey(QLatin1String(c.key)), c.text) << c.file << " " << c.key;
  }
  // A file in a folder without english.ini keeps the plain rule.
  QTemporaryDir other;
  QFile f(other.path() + QStringLiteral("/conf.ini"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("Btn_Save=\n");
  // Here f stays in scope, so it is closed by hand to get its buffered text to disk before plain
  // reads it.
  f.close();
  INIUtility plain(f.fileName());
  EXPECT_EQ(plain.getStringValueByKey(QStringLiteral("Btn_Save")), QString());
  EXPECT_EQ(plain.getStringValueByKey(QStringLiteral("Btn_Cancel")), QString());
  EXPECT_TRUE(QFile::exists(french));
}

TEST(LanguagePath, LowerCaseLanguageNamesTheFile) {
  // Only the case of the name changes: Polskie becomes polskie.ini, and both spellings of English
  // reach the same file.
  EXPECT_EQ(languageFilePath(QStringLiteral("English")),
            QStringLiteral("/opt/box/translator/english.ini"));
  EXPECT_EQ(languageFilePath(QStringLiteral("english")),
            QStringLiteral("/opt/box/translator/english.ini"));
  EXPECT_EQ(languageFilePath(QStringLiteral("Polskie")),
            QStringLiteral("/opt/box/translator/polskie.ini"));
}

}  // namespace
