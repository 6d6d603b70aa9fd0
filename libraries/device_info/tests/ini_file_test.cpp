// Flat and sectioned files, configuration objects and the two layers.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "CQARNConfig.h"
#include "SModifyConfig.h"
#include "SModifyFieldIniFile.h"
#include "SModifyIniFile.h"
#include "UModifyTextUtil.h"
#include "oxa/run_program.h"
#include "test_util.h"

namespace {

using calvorn_test::ReadText;
using calvorn_test::WriteText;
using Map = std::map<std::string, std::string>;

// SetUp deletes and rebuilds this folder before each CalvornIniFiles test, so it must name a place
// that holds nothing worth keeping.
const std::string kDir = "/tmp/ini_test";

// A literal with its inner NUL bytes.
template <size_t N>
std::string Literal(const char (&text)[N]) {
  // N counts the closing NUL of the literal, so N - 1 drops that one and keeps those inside.
  // Building the string from a plain pointer would stop at the first NUL and turn "a=1\0junk=2"
  // into "a=1".
  return std::string(text, N - 1);
}

class CalvornIniFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sandbox check has to come first: a failed ASSERT returns from SetUp at once, so the
    // folder removal below is not reached outside the sandbox, and gtest then skips the test body.
    ASSERT_TRUE(calvorn_test::InSandbox());
    calvorn_test::RemoveTree(kDir);
    calvorn_test::MakeDirs(kDir);
  }
};

// Each case goes from bytes to map to saved bytes and, where the lines still fit, back to a map
// through a second object. The saved form is normalised: keys in byte order, " = " between key and
// value, and "\n" at the line end.
TEST_F(CalvornIniFiles, FlatFileBytesMapAndSavedBytes) {
  const std::string long_value(1021, 'v');  // "x=" + 1021 characters: a full 1023
  struct Case {
    const char* name;
    std::string file;
    Map map;
    std::string saved;
    // Saving widens "=" to " = ", which adds two characters. The full line of 2 + 1021 = 1023
    // characters becomes 1025 and would be cut on reading, so such cases set this to false and
    // skip the reload.
    bool fits = true;  // the saved lines stay within the line limit
  } cases[] = {
      {"only letter-or-digit lines with '=' count",
       std::string("#x=1\n y=2\n[s]\n=3\nz\nKey = a = b\r\n"), {{"Key", "a = b"}}, "Key = a = b\n"},
      {"first of equal keys wins", "A=1\nA=2\n", {{"A", "1"}}, "A = 1\n"},
      {"byte order of keys", "b=1\nB=2\na=3\n", {{"B", "2"}, {"a", "3"}, {"b", "1"}},
       "B = 2\na = 3\nb = 1\n"},
      {"CRLF line ends", "k1 = v1\r\nk2=v2\r\n", {{"k1", "v1"}, {"k2", "v2"}},
       "k1 = v1\nk2 = v2\n"},
      {"no final line end", "a=1\nb=2", {{"a", "1"}, {"b", "2"}}, "a = 1\nb = 2\n"},
      {"empty value and inner blanks", "e=\nmy key = my\tvalue \v\f\n",
       {{"e", ""}, {"my key", "my\tvalue"}}, "e = \nmy key = my\tvalue\n"},
      {"text after a NUL does not count", Literal("a=1\0junk=2\nb=2\n"),
       {{"a", "1"}, {"b", "2"}}, "a = 1\nb = 2\n"},
      {"a line of 1023 characters is whole", "x=" + long_value + "\nafter=1\n",
       {{"after", "1"}, {"x", long_value}}, "after = 1\nx = " + long_value + "\n", false},
      {"the rest of a longer line is dropped, not read as a line",
       "x=" + long_value + "evil=1\nafter=1\n", {{"after", "1"}, {"x", long_value}},
       "after = 1\nx = " + long_value + "\n", false},
      {"empty file", "", {}, ""},
      {"only blank and comment lines", "\n\n# c\n; d\n\t\n", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText(kDir + "/in.ini", c.file);
    SModifyIniFile ini;
    ASSERT_TRUE(ini.loadConfigFile(kDir + "/in.ini"));
    EXPECT_EQ(ini.getArray(), c.map);
    ASSERT_TRUE(ini.saveConfigFile(kDir + "/out.ini"));
    // All cases write the same out.ini, so an exact match also shows that a save replaces the text
    // of the case before instead of adding to it.
    EXPECT_EQ(ReadText(kDir + "/out.ini"), c.saved);
    // What was saved reads back the same, as long as " = " does not push a
    // line past the limit.
    if (!c.fits) continue;
    SModifyIniFile again;
    ASSERT_TRUE(again.loadConfigFile(kDir + "/out.ini"));
    EXPECT_EQ(again.getArray(), c.map);
  }
}

// One object is carried through the whole sequence, so the later checks depend on the keys that
// the earlier calls added or removed.
TEST_F(CalvornIniFiles, FlatFileOperations) {
  SModifyIniFile ini;
  EXPECT_FALSE(ini.loadConfigFile(kDir + "/missing.ini"));
  EXPECT_TRUE(ini.getArray().empty());

  // A lookup of a missing key adds it with an empty value.
  EXPECT_EQ(ini.getValueByKey("ghost"), "");
  EXPECT_TRUE(ini.hasKey("ghost"));
  ini.setValueByKey("k", "1");
  // A set replaces the value already there, while a load keeps the first of two equal keys. The
  // saved file therefore holds "k = 2".
  ini.setValueByKey("k", "2");
  EXPECT_FALSE(ini.hasKey("K"));
  // Keys and values come out in the same byte order of the keys, so equal positions belong
  // together: "ghost" with "" and "k" with "2".
  EXPECT_EQ(ini.getKeys(), (std::vector<std::string>{"ghost", "k"}));
  EXPECT_EQ(ini.getValues(), (std::vector<std::string>{"", "2"}));
  ASSERT_TRUE(ini.saveConfigFile(kDir + "/ops.ini"));
  // The key that the lookup added is written out too, so merely reading a missing key changes the
  // next save.
  EXPECT_EQ(ReadText(kDir + "/ops.ini"), "ghost = \nk = 2\n");
  EXPECT_EQ(ini.removeKey("ghost"), 1);
  EXPECT_EQ(ini.removeKey("ghost"), 0);

  // Saving an empty map leaves an empty file that loads as an empty map.
  SModifyIniFile empty;
  ASSERT_TRUE(empty.saveConfigFile(kDir + "/empty.ini"));
  EXPECT_TRUE(calvorn_test::Exists(kDir + "/empty.ini"));
  EXPECT_EQ(ReadText(kDir + "/empty.ini"), "");
  EXPECT_TRUE(empty.loadConfigFile(kDir + "/empty.ini"));

  // A folder that does not exist cannot be written.
  EXPECT_FALSE(ini.saveConfigFile(kDir + "/no/such/dir.ini"));

  // The list reader keeps every line as it is.
  WriteText(kDir + "/list", Literal("one\n\n  two = 2\r\nthr\0ee\nlast"));
  // Unlike the map loader, this keeps blank lines, leading blanks and the "\r" of a CRLF end. A
  // NUL still ends its line, so "thr\0ee" gives "thr", and the last line counts without a line
  // end.
  EXPECT_EQ(ini.loadListFile(kDir + "/list"),
            (std::vector<std::string>{"one", "", "  two = 2\r", "thr", "last"}));
  EXPECT_TRUE(ini.loadListFile(kDir + "/missing").empty());
  EXPECT_EQ(ini.getArray().size(), 1u);  // the map was not touched
}

TEST_F(CalvornIniFiles, SavingKeepsTheFileModeAndLeavesNoTemporaryFile) {
  WriteText(kDir + "/mode.ini", "a=1\n");
  // A newly created file would normally get a mode from the umask, often 0644. Setting 0600 first
  // makes it visible if a save fails to carry the old mode over.
  ASSERT_EQ(::chmod((kDir + "/mode.ini").c_str(), 0600), 0);
  SModifyIniFile ini;
  ASSERT_TRUE(ini.loadConfigFile(kDir + "/mode.ini"));
  ini.setValueByKey("b", "2");
  ASSERT_TRUE(ini.saveConfigFile(kDir + "/mode.ini"));
  struct stat st;
  ASSERT_EQ(::stat((kDir + "/mode.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The -A option lists dot files as well, so the exact output proves that no leftover of any name
  // remains. This relies on SetUp having emptied the folder.
  auto r = oxa::RunProgram({"ls", "-A", kDir}, true);
  EXPECT_EQ(r.output, "mode.ini\n");
}

// Saving writes the pairs of the global list first, without a header, and then the sections in
// name order. Pairs inside a section keep their file order, and equal keys are all kept, unlike in
// the flat file.
TEST_F(CalvornIniFiles, SectionedFileBytesAndLookups) {
  struct Case {
    const char* name;
    std::string file;
    bool loads;
    std::string saved;
  } cases[] = {
      {"sections in name order, repeated headers continue",
       "x=1\n[B]\nk=1\n[A]\nk=2\n[B]\nk=3\n", true, "x = 1\n[A]\nk = 2\n[B]\nk = 1\nk = 3\n"},
      {"CRLF and trimmed names", "[ S ]\r\na = 1\r\n# c\n b=2\n", true, "[S]\na = 1\n"},
      {"a header without ']' sends the pairs after it to the global list",
       "[A]\na=1\n[open\nq=1\n", true, "q = 1\n[A]\na = 1\n"},
      {"an empty name fails the load; what came before stays", "g=1\n[A]\na=1\n[   ]\nb=2\n",
       false, "g = 1\n[A]\na = 1\n"},
      {"no final line end", "[Z]\nz=26", true, "[Z]\nz = 26\n"},
      {"empty", "", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText(kDir + "/in.ini", c.file);
    SModifyFieldIniFile ini;
    EXPECT_EQ(ini.loadConfigFile(kDir + "/in.ini"), c.loads);
    // The save is checked after a failed load as well: the pairs before the empty header are
    // written, and "b=2" after it is not.
    ASSERT_TRUE(ini.saveConfigFile(kDir + "/out.ini"));
    EXPECT_EQ(ReadText(kDir + "/out.ini"), c.saved);
  }

  WriteText(kDir + "/s.ini", "x=1\n[B]\nk=1\n[A]\nk=2\n[B]\nk=3\n");
  SModifyFieldIniFile ini;
  ASSERT_TRUE(ini.loadConfigFile(kDir + "/s.ini"));
  // The last argument is a zero-based index. B collects k=1 and k=3 from its two headers, so index
  // 1 gives "3", while index 2 is past the end and gives an empty string.
  EXPECT_EQ(ini.getValueByKey("B", "k", 1), "3");
  EXPECT_EQ(ini.getValueByKey("B", "k", 2), "");
  EXPECT_EQ(ini.getValueByKey("C", "k", 0), "");
  EXPECT_TRUE(ini.hasKey("A", "k"));
  // The pair x=1 stands before the first header, so it belongs to the global list and is not found
  // through a section.
  EXPECT_FALSE(ini.hasKey("A", "x"));
  EXPECT_TRUE(ini.hasfield("B"));

  // Index 5 is beyond the two pairs of B, so the new pair lands third, with no filler between. The
  // next call replaces index 0, which leaves one, 3, 9.
  ini.setValueByKey("B", "k", "9", 5);  // fewer pairs: appended
  ini.setValueByKey("B", "k", "one", 0);
  ini.setValueByKey("N", "n", "new", 0);
  ASSERT_TRUE(ini.saveConfigFile(kDir + "/s.ini"));
  EXPECT_EQ(ReadText(kDir + "/s.ini"),
            "x = 1\n[A]\nk = 2\n[B]\nk = one\nk = 3\nk = 9\n[N]\nn = new\n");

  EXPECT_EQ(ini.removefield("N"), 1);
  EXPECT_EQ(ini.removefield("N"), 0);
  // A missing section gives 0. The next test shows that an existing section gives 1 even when the
  // key is not in it.
  EXPECT_EQ(ini.removeKey("missing", "k"), 0);
}

TEST_F(CalvornIniFiles, SectionedRemoveKeyKeepsTheOtherPairsInOrder) {
  WriteText(kDir + "/r.ini", "[S]\nk=1\nk=2\nm=3\nk=4\nn=5\n");
  SModifyFieldIniFile ini;
  ASSERT_TRUE(ini.loadConfigFile(kDir + "/r.ini"));
  // All three k pairs go in one call, yet the result is 1, so it is not a count of removed pairs.
  EXPECT_EQ(ini.removeKey("S", "k"), 1);
  EXPECT_EQ(ini.removeKey("S", "absent"), 1);
  ASSERT_TRUE(ini.saveConfigFile(kDir + "/r.ini"));
  EXPECT_EQ(ReadText(kDir + "/r.ini"), "[S]\nm = 3\nn = 5\n");
}

TEST_F(CalvornIniFiles, ConfigObjectsAnswerNothingUntilLoaded) {
  SModifyConfig config;
  // The load fails because the file is missing, but the path is remembered. That is why
  // saveConfig(nullptr) below can create the file there.
  EXPECT_EQ(config.loadConfig((kDir + "/none.ini").c_str()), 0);
  EXPECT_EQ(config.getValue("a"), "");
  // The second argument is the number base, not a fallback value: the answer here is 0, not 10.
  EXPECT_EQ(config.getIntValue("a", 10), 0);
  // Before a successful load the lookups above add nothing, so the key is still absent. After a
  // load a lookup does add it, as the check for "missing" below shows.
  EXPECT_EQ(config.hasKey("a"), 0);
  // Sets work without a loaded file and go to the remembered path.
  config.setValue("a", "x");
  config.setIntValue("n", -42);
  config.removeKey("a");
  EXPECT_EQ(config.saveConfig(nullptr), 1);
  EXPECT_EQ(ReadText(kDir + "/none.ini"), "n = -42\n");

  EXPECT_EQ(config.loadConfig((kDir + "/none.ini").c_str()), 1);
  EXPECT_EQ(config.getIntValue("n", 10), -42);
  EXPECT_EQ(config.getIntValue("missing", 10), 0);
  EXPECT_EQ(config.hasKey("missing"), 1);  // the lookup above added it

  WriteText(kDir + "/hex.ini", "h = 0x1F\nbad = zz\n");
  SModifyConfig hex;
  ASSERT_EQ(hex.loadConfig((kDir + "/hex.ini").c_str()), 1);
  // "0x1F" is read as 31 in base 16, and also in base 0, where the prefix picks the base. In base
  // 10 "zz" has no digits to read and gives 0.
  EXPECT_EQ(hex.getIntValue("h", 16), 31);
  EXPECT_EQ(hex.getIntValue("h", 0), 31);
  EXPECT_EQ(hex.getIntValue("bad", 10), 0);

  SModifyFieldConfig field;
  // The sectioned object follows the same rules: a failed load remembers the path, sets work at
  // once, and the save creates the file that the next load reads.
  EXPECT_EQ(field.loadConfig((kDir + "/nofield.ini").c_str()), 0);
  EXPECT_EQ(field.getValue("S", "k", 0), "");
  EXPECT_EQ(field.hasKey("S", "k"), 0);
  field.setIntValue("S", "k", 7, 0);
  field.setValue("S", "t", "text", 0);
  EXPECT_EQ(field.saveConfig(nullptr), 1);
  EXPECT_EQ(field.loadConfig((kDir + "/nofield.ini").c_str()), 1);
  EXPECT_EQ(field.getIntValue("S", "k", 10, 0), 7);
  EXPECT_EQ(field.getValue("S", "t", 0), "text");
  field.removeKey("S", "k");
  EXPECT_EQ(field.hasKey("S", "k"), 0);
}

// These functions take the path on every call. A set creates the file when needed and keeps the
// other keys, while a get leaves the file alone: looking up "c" adds no line to it.
TEST_F(CalvornIniFiles, OneShotFunctions) {
  const std::string path = kDir + "/one.ini";
  EXPECT_EQ(GetConfigValue(path, "a"), "");
  SetConfigValue(path, "a", "1");
  EXPECT_EQ(ReadText(path), "a = 1\n");
  SetConfigValue(path, "b", "two words");
  EXPECT_EQ(GetConfigValue(path, "b"), "two words");
  EXPECT_EQ(GetConfigValue(path, "c"), "");
  EXPECT_EQ(ReadText(path), "a = 1\nb = two words\n");
}

TEST_F(CalvornIniFiles, TextUtilities) {
  EXPECT_EQ(UModifyTextUtil::trim(" \t\r\n\v\fa b\f\v\n\r\t "), "a b");
  EXPECT_EQ(UModifyTextUtil::trim(" \t "), "");

  // Both outputs start with recognisable text, because getkeyvalue leaves an output untouched when
  // its side of the first "=" is empty. Callers have to preset them or they keep old values.
  std::string key = "k0", value = "v0";
  std::string line = "a=b=c";
  UModifyTextUtil::getkeyvalue(line, key, value);
  EXPECT_EQ(key, "a");
  EXPECT_EQ(value, "b=c");
  line = "=x";
  UModifyTextUtil::getkeyvalue(line, key, value);
  EXPECT_EQ(key, "a");
  line = "k=";
  UModifyTextUtil::getkeyvalue(line, key, value);
  EXPECT_EQ(key, "k");
  EXPECT_EQ(value, "b=c");  // nothing after "=": the value is left

  std::string text;
  // The smallest int is written as a subtraction because 2147483648 does not fit an int, so its
  // negation would be an expression of a wider type.
  UModifyTextUtil::convertFromInt(text, -2147483647 - 1);
  EXPECT_EQ(text, "-2147483648");
  struct {
    const char* text;
    int value;
  } numbers[] = {{"  -12abc", -12}, {"+7", 7}, {"x1", 0}, {"", 0}, {"99999999999", 2147483647}};
  // Leading blanks and a sign are accepted and reading stops at the first character that is no
  // digit. Text without a number gives 0, and 99999999999 is held at the largest int.
  for (auto n : numbers) {
    int v = -1;
    UModifyTextUtil::convertFromString(v, n.text);
    EXPECT_EQ(v, n.value) << n.text;
  }

  int count = -1;
  // The second argument is a set of single separators, not one separator string: "b c" splits at
  // the blank alone. Empty parts between or around separators are dropped.
  EXPECT_EQ(UModifyTextUtil::split(",,a,,b c,", ", ", count),
            (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(count, 3);
  // A part that is no number becomes 0 and keeps its place, so "x" still counts and the total is
  // 4.
  EXPECT_EQ(UModifyTextUtil::splitToInt("1;-2;x;30", ";", count), (std::vector<int>{1, -2, 0, 30}));
  EXPECT_EQ(count, 4);
  EXPECT_TRUE(UModifyTextUtil::split("", ",", count).empty());
  EXPECT_EQ(count, 0);
  // Only the first 8191 characters are looked at.
  std::string big(8190, 'a');
  // The comma is character 8191, the last one looked at. "bcd" lies beyond it, so a single part of
  // 8190 characters remains.
  big += ",bcd";
  auto parts = UModifyTextUtil::split(big, ",", count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(parts[0].size(), 8190u);

  char buf[] = "x y";
  char* state = nullptr;
  EXPECT_STREQ(UModifyTextUtil::mystrtok(buf, " ", &state), "x");
  EXPECT_STREQ(UModifyTextUtil::mystrtok(nullptr, " ", &state), "y");
}

// The two layers: /opt/user/conf over /opt/box/config.
class CalvornTwoLayers : public calvorn_test::BoxTest {};

// The user file has K empty and lacks D and N, so the lookups cover a hidden default, two defaults
// that show through and a key found in the user layer alone.
TEST_F(CalvornTwoLayers, UserValuesHideDefaultsAndOnlyTheUserFileIsWritten) {
  WriteText("/opt/box/config/T.ini", "K = 5\nD = default\nN = 12\n");
  WriteText("/opt/user/conf/T.ini", "K =\nU = user\n");
  CQARNConfig config("T.ini");
  EXPECT_EQ(config.getValue("K"), "");  // empty user value hides 5
  EXPECT_EQ(config.getIntValue("K", 10), 0);
  EXPECT_EQ(config.getValue("D"), "default");
  EXPECT_EQ(config.getIntValue("N", 10), 12);
  EXPECT_EQ(config.getValue("U"), "user");
  EXPECT_EQ(config.getValue("missing"), "");
  EXPECT_EQ(config.hasKey("D"), 1);
  // Unlike SModifyConfig, the lookup of "missing" just above did not add the key, so lookups
  // cannot leak empty entries into the saved user file.
  EXPECT_EQ(config.hasKey("missing"), 0);

  config.setValue("New", "1");
  EXPECT_EQ(config.save(), 1);
  // Lookups added nothing; the defaults stay where they are.
  EXPECT_EQ(ReadText("/opt/user/conf/T.ini"), "K = \nNew = 1\nU = user\n");
  EXPECT_EQ(ReadText("/opt/box/config/T.ini"), "K = 5\nD = default\nN = 12\n");
}

TEST_F(CalvornTwoLayers, DefaultOnlyIsLoadedAndSaveCreatesTheUserFile) {
  WriteText("/opt/box/config/D.ini", "a = 1\n");
  CQARNConfig config("D.ini");
  EXPECT_EQ(config.loadConfig("D.ini"), 1);
  EXPECT_EQ(config.getValue("a"), "1");
  config.setValue("b", "2");
  EXPECT_EQ(config.save(), 1);
  // The saved file holds only what was set. Copying "a" into it would freeze the default and hide
  // later changes to the default file.
  EXPECT_EQ(ReadText("/opt/user/conf/D.ini"), "b = 2\n");

  CQARNConfig none("Nothing.ini");
  EXPECT_EQ(none.loadConfig("Nothing.ini"), 0);
  EXPECT_EQ(none.getValue("a"), "");
}

TEST_F(CalvornTwoLayers, StatusFilesAndPaths) {
  calvorn_test::MakeDirs("/cfg/status");
  WriteText("/cfg/status/S.ini", "st = 3\n");
  WriteText("/opt/box/config/U.ini", "d = 1\n");
  CQARNConfig config("U.ini");
  EXPECT_EQ(config.loadStatus("S.ini"), 1);
  EXPECT_EQ(config.getValue("st"), "3");
  EXPECT_EQ(config.getValue("d"), "");  // the default layer is dropped
  // The save still goes to the user file named in the constructor, not to the status file that was
  // loaded, so "st" ends up in U.ini.
  EXPECT_EQ(config.save(), 1);
  EXPECT_EQ(ReadText("/opt/user/conf/U.ini"), "st = 3\n");

  EXPECT_EQ(CQARNConfig::getStatusFileFullPath("a"), "/cfg/status/a");
  EXPECT_EQ(CQARNConfig::getUserConfigFileFullPath("a"), "/opt/user/conf/a");
  EXPECT_EQ(CQARNConfig::getDefaultConfigFileFullPath("a"), "/opt/box/config/a");

  FILE* f = config.openNotFormalStatus("S.ini", "r");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(config.openNotFormalStatus("absent", "r"), nullptr);
}

TEST_F(CalvornTwoLayers, OpenNotFormalConfigCopiesTheDefaultWithoutAShell) {
  // A name a shell would act on is only a file name here.
  const std::string name = "odd name;touch pwned.ini";
  WriteText("/opt/box/config/" + name, "raw text\n");
  CQARNConfig config("X.ini");
  // No user file exists yet, so the default is copied to the user folder first and the copy is
  // opened, even for reading.
  FILE* f = config.openNotFormalConfig(name.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char buf[32] = {0};
  ASSERT_NE(std::fgets(buf, sizeof buf, f), nullptr);
  std::fclose(f);
  EXPECT_STREQ(buf, "raw text\n");
  EXPECT_EQ(ReadText("/opt/user/conf/" + name), "raw text\n");
  // If the name reached a shell, the part after ";" would run as a command and create pwned.ini,
  // and a copy to the unquoted path would end at "odd".
  EXPECT_FALSE(calvorn_test::Exists("pwned.ini"));
  EXPECT_FALSE(calvorn_test::Exists("/opt/user/conf/odd"));

  // An existing user file is not replaced.
  WriteText("/opt/user/conf/" + name, "mine\n");
  f = config.openNotFormalConfig(name.c_str(), "r");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(ReadText("/opt/user/conf/" + name), "mine\n");

  // Neither file: plain fopen of the user path.
  EXPECT_EQ(config.openNotFormalConfig("none.ini", "r"), nullptr);
  f = config.openNotFormalConfig("new.ini", "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_TRUE(calvorn_test::Exists("/opt/user/conf/new.ini"));
}

}  // namespace
