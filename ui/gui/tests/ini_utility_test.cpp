/*
 * Checks how INIUtility reads values from language files and how languageFilePath turns a language
 * into a path. The LanguageFile fixture writes a text into a temporary folder, and the test opens
 * an INIUtility on the path it gets back. The cases cover commas, conversions, sections, moving
 * between groups and a file that does not exist.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "INIUtility.h"

namespace {

class LanguageFile : public ::testing::Test {
 protected:
  QString Write(const QByteArray& text) {
    const QString path = dir_.path() + QStringLiteral("/lang.ini");
    QFile f(path);
    // EXPECT is used because ASSERT cannot return from a function that has a result.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
    // The file closes as f goes out of scope, so the whole text is on disk before the caller opens
    // it.
    return path;
  }
  // GoogleTest makes a new fixture for each test, so each has its own folder, which is removed
  // with it.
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
  // Qt splits a value at unquoted commas, and the parts are expected back joined by a comma and
  // one blank.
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
  // QString treats null and empty as equal, so this does not tell an empty value from a missing
  // key.
  for (const auto& c : cases) EXPECT_EQ(ini.getStringValueByKey(QLatin1String(c.key)), c.text) << c.key;
  EXPECT_EQ(ini.getIntValueByKey(QStringLiteral("Number")), 42);
  // Conversion is all or nothing: 4x gives 0, not 4, the same result as a missing key.
  EXPECT_EQ(ini.getIntValueByKey(QStringLiteral("NotNumber")), 0);
  EXPECT_EQ(ini.getIntValueByKey(QStringLiteral("Missing")), 0);
  EXPECT_TRUE(ini.getBoolValueByKey(QStringLiteral("Flag")));
  EXPECT_FALSE(ini.getBoolValueByKey(QStringLiteral("Missing")));
  EXPECT_EQ(ini.getGroupStringValueByKey(QStringLiteral("Factory"), QStringLiteral("Title")),
            QStringLiteral("IO Test"));
  // The flag may be written as 1 here or as true above.
  EXPECT_TRUE(ini.getGroupBoolValueByKey(QStringLiteral("Factory"), QStringLiteral("Enable")));
  EXPECT_FALSE(ini.getGroupBoolValueByKey(QStringLiteral("Factory"), QStringLiteral("Missing")));
}

TEST_F(LanguageFile, GroupsNestAndComeBack) {
  INIUtility ini(Write("Top=top\n[A]\nKey=a\n[B]\nKey=b\n"));
  ini.enterGroup(QStringLiteral("A"));
  EXPECT_EQ(ini.getStringValueByKey(QStringLiteral("Key")), QStringLiteral("a"));
  // A group look-up is taken from the top level and leaves the current one.
  EXPECT_EQ(ini.getGroupStringValueByKey(QStringLiteral("B"), QStringLiteral("Key")),
            QStringLiteral("b"));
  EXPECT_EQ(ini.getStringValueByKey(QStringLiteral("Key")), QStringLiteral("a"));
  ini.leaveGroup();
  // Top exists only outside the sections, so finding it shows that group A was really left.
  EXPECT_EQ(ini.getStringValueByKey(QStringLiteral("Top")), QStringLiteral("top"));
  ini.leaveGroup();  // nothing left to leave
  EXPECT_EQ(ini.getStringValueByKey(QStringLiteral("Top")), QStringLiteral("top"));
}

TEST_F(LanguageFile, MissingFileGivesEmptyTextsAndIsNeverWritten) {
  const QString path = dir_.path() + QStringLiteral("/none.ini");
  {
    // The inner block destroys the object before the check below, so a write made on destruction
    // would be noticed too.
    INIUtility ini(path);
    EXPECT_EQ(ini.getStringValueByKey(QStringLiteral("System")), QString());
    EXPECT_EQ(ini.getGroupStringValueByKey(QStringLiteral("A"), QStringLiteral("B")), QString());
  }
  EXPECT_FALSE(QFile::exists(path));
}

TEST(LanguagePath, LowerCaseLanguageNamesTheFile) {
  // Paths are case-sensitive on Linux, so both spellings have to lead to the same lower-case name.
  EXPECT_EQ(languageFilePath(QStringLiteral("English")),
            QStringLiteral("/opt/box/translator/english.ini"));
  EXPECT_EQ(languageFilePath(QStringLiteral("english")),
            QStringLiteral("/opt/box/translator/english.ini"));
  EXPECT_EQ(languageFilePath(QStringLiteral("Polskie")),
            QStringLiteral("/opt/box/translator/polskie.ini"));
}

}  // namespace
