// The status-file text format and the INI base class.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <ostream>
#include <string>

#include "Abstract_INI_FILE.h"
#include "test_util.h"

namespace {

typedef Abstract_INI_FILE::Key_Map Key_Map;

struct TextCase {
  const char* name;
  std::string text;   // file content read
  Key_Map map;        // what it loads as
  std::string bytes;  // what that map saves as
};

// Whitespace of any kind splits the text into tokens, and the first equals sign splits a token
// into key and value. Saving writes one pair per line in key order, so bytes may differ from text
// while the map stays the same.
const TextCase kTextCases[] = {
    {"two_lines_sorted", "KEEP_AR=1\nCH00.ROTATE=90\n",
     {{"CH00.ROTATE", "90"}, {"KEEP_AR", "1"}}, "CH00.ROTATE=90\nKEEP_AR=1\n"},
    {"last_of_equal_keys_wins", "CH00.FLIP=h\nCH00.FLIP=v\n", {{"CH00.FLIP", "v"}},
     "CH00.FLIP=v\n"},
    {"token_without_equals", "alone\n", {{"alone", ""}}, "alone=\n"},
    {"leading_equals_is_empty_key", "=value\n", {{"", "value"}}, "=value\n"},
    {"bare_equals", "=\n", {{"", ""}}, "=\n"},
    {"second_equals_belongs_to_value", "a=b=c\n", {{"a", "b=c"}}, "a=b=c\n"},
    {"general_header", "[General]\nKEEP_AR=1\n", {{"KEEP_AR", "1"}, {"[General]", ""}},
     "KEEP_AR=1\n[General]=\n"},
    {"blank_inside_value", "Name=two words\n", {{"Name", "two"}, {"words", ""}},
     "Name=two\nwords=\n"},
    {"crlf_like_lf", "a=1\r\nb=2\r\n", {{"a", "1"}, {"b", "2"}}, "a=1\nb=2\n"},
    {"any_whitespace_separates", "a=1\tb=2\vc=3\fd=4 e=5", 
     {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}},
     "a=1\nb=2\nc=3\nd=4\ne=5\n"},
    {"no_last_line_end", "x=1", {{"x", "1"}}, "x=1\n"},
    {"empty_file", "", {}, ""},
    {"only_whitespace", " \n\t\r\n ", {}, ""},
    {"dot_before_digit", "CH010.FLIP=n CH01.FLIP=h", {{"CH01.FLIP", "h"}, {"CH010.FLIP", "n"}},
     "CH01.FLIP=h\nCH010.FLIP=n\n"},
    {"bytes_unsigned_order", "\xc3\xa9=1 z=2 A=3", {{"A", "3"}, {"z", "2"}, {"\xc3\xa9", "1"}},
     "A=3\nz=2\n\xc3\xa9=1\n"},
};

// GoogleTest finds this overload through the argument's namespace and prints the short case name
// on a failure instead of a raw dump of the object.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class TextFormat : public testing::TestWithParam<TextCase> {};

TEST_P(TextFormat, ParsesFormatsAndRoundTrips) {
  const TextCase& c = GetParam();
  Key_Map map;
  Abstract_INI_FILE::parse_text(c.text, map);
  EXPECT_EQ(map, c.map);
  EXPECT_EQ(Abstract_INI_FILE::format_text(c.map), c.bytes);
  Key_Map again;
  // Saved bytes must load as the same map even where the input was irregular: "alone" is saved as
  // "alone=", which again gives the key alone with an empty value.
  Abstract_INI_FILE::parse_text(c.bytes, again);
  EXPECT_EQ(again, c.map);

  // The same through a file.
  const std::string path = "/tmp/text_case";
  // All cases share this path, so each one overwrites it first and unlinks it at the end.
  write_text(path, c.text);
  Abstract_INI_FILE ini;
  ASSERT_TRUE(ini.load(path));
  ini.save(path);
  // Saving an empty map removes the file just written instead of leaving one of zero length.
  if (c.map.empty())
    EXPECT_FALSE(file_exists(path));
  else
    EXPECT_EQ(read_text(path), c.bytes);
  ::unlink(path.c_str());
}

// The case name becomes part of the test name, so it has to be unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(Cases, TextFormat, testing::ValuesIn(kTextCases),
                         [](const testing::TestParamInfo<TextCase>& i) { return i.param.name; });

struct IntCase {
  const char* text;
  int expected;  // 77 is the untouched default
};

// Reading stops at the first character that is not a digit and clamps at the int limits. Blank
// text keeps the caller's default, but a word without leading digits gives 0: "" leaves 77, "-"
// gives 0.
TEST(ValueText, IntegerReads) {
  const IntCase cases[] = {
      {"-1", -1},          {"0", 0},
      {"270", 270},        {"12ab", 12},
      {"abc", 0},          {"", 77},
      {"   ", 77},         {" 42", 42},
      {"+5", 5},           {"-", 0},
      {"0x10", 0},         {"007", 7},
      {"2147483647", INT_MAX},  {"2147483648", INT_MAX},
      {"99999999999999999999999", INT_MAX}, {"-2147483648", INT_MIN},
      {"-2147483649", INT_MIN}, {"-99999999999999999999999", INT_MIN},
  };
  for (const auto& c : cases) {
    // Set again for each case, so that an untouched output can be told from a parsed 0.
    int value = 77;
    Abstract_INI_FILE::read_int(c.text, value);
    EXPECT_EQ(value, c.expected) << '"' << c.text << '"';
  }
}

TEST(ValueText, WritesIntegersFlagsAndWords) {
  EXPECT_EQ(Abstract_INI_FILE::int_text(0), "0");
  EXPECT_EQ(Abstract_INI_FILE::int_text(-1), "-1");
  EXPECT_EQ(Abstract_INI_FILE::int_text(270), "270");
  EXPECT_EQ(Abstract_INI_FILE::int_text(INT_MIN), "-2147483648");
  EXPECT_EQ(Abstract_INI_FILE::flag_text(true), "1");
  EXPECT_EQ(Abstract_INI_FILE::flag_text(false), "0");
  // Only the first word is kept, because a blank inside a value would start a new key on the next
  // load.
  EXPECT_EQ(Abstract_INI_FILE::word_text("  two words"), "two");
  EXPECT_EQ(Abstract_INI_FILE::word_text("RTSP"), "RTSP");
  EXPECT_EQ(Abstract_INI_FILE::word_text(""), "");
  EXPECT_EQ(Abstract_INI_FILE::word_text(" \t "), "");
  // Keys are cut at a blank for the same reason.
  EXPECT_EQ(Abstract_INI_FILE::cut_key("CH00.Cam00.Pro tocol"), "CH00.Cam00.Pro");

  std::string word = "kept";
  Abstract_INI_FILE::read_word("", word);
  EXPECT_EQ(word, "kept");
  Abstract_INI_FILE::read_word(" H264 x", word);
  EXPECT_EQ(word, "H264");
}

// Padding counts characters, not digits: "-1" already has two and stays, "7" becomes "07", and
// longer text is never shortened.
TEST(ValueText, TwoDigitNumbers) {
  EXPECT_EQ(string_lead_zero(0), "00");
  EXPECT_EQ(string_lead_zero(8), "08");
  EXPECT_EQ(string_lead_zero(10), "10");
  EXPECT_EQ(string_lead_zero(100), "100");
  EXPECT_EQ(string_lead_zero(-1), "-1");
  EXPECT_EQ(string_lead_zero("7", 2), "07");
  EXPECT_EQ(string_lead_zero("", 2), "00");
  EXPECT_EQ(string_lead_zero("abc", 2), "abc");
}

TEST(IniFile, MapOperations) {
  Abstract_INI_FILE ini;
  std::string value = "x";
  // A failed lookup also empties the output, so the "x" set above does not survive.
  EXPECT_FALSE(ini.get_value("a", value));
  EXPECT_EQ(value, "");
  // Resetting empties the value of an existing key but does not create a missing one; clear_key
  // removes the key itself.
  ini.reset_key("a");
  EXPECT_FALSE(ini.get_value("a", value));
  ini.set_value("a", "1");
  ini.set_value("a", "2");
  EXPECT_TRUE(ini.get_value("a", value));
  EXPECT_EQ(value, "2");
  ini.reset_key("a");
  EXPECT_TRUE(ini.get_value("a", value));
  EXPECT_EQ(value, "");
  ini.clear_key("a");
  ini.clear_key("a");
  EXPECT_FALSE(ini.get_value("a", value));
  EXPECT_EQ(ini.get_file_name(), "");
  EXPECT_FALSE(ini.load());  // no file name bound
  ini.save();                // harmless
}

TEST(IniFile, FailedLoadKeepsTheMap) {
  write_text("/tmp/ini_a", "k=1\n");
  Abstract_INI_FILE ini;
  ASSERT_TRUE(ini.load("/tmp/ini_a"));
  EXPECT_FALSE(ini.load("/tmp/ini_missing"));
  EXPECT_FALSE(ini.load(""));
  // Opening a folder for reading can succeed on POSIX systems, so the failure has to be noticed
  // when reading as well.
  EXPECT_FALSE(ini.load("/tmp"));  // a folder
  std::string value;
  EXPECT_TRUE(ini.get_value("k", value));
  EXPECT_EQ(value, "1");
}

TEST(IniFile, EmptyMapDeletesTheFile) {
  write_text("/tmp/ini_b", "k=1\n");
  Abstract_INI_FILE ini;
  ASSERT_TRUE(ini.load("/tmp/ini_b"));
  ini.clear();
  ini.save("/tmp/ini_b");
  EXPECT_FALSE(file_exists("/tmp/ini_b"));
  ini.save("/tmp/ini_b");  // deleting a missing file is harmless
  EXPECT_FALSE(file_exists("/tmp/ini_b"));
}

TEST(IniFile, SaveReplacesTheFileWholeAndKeepsItsMode) {
  write_text("/tmp/ini_c", "old=1\nmore=2\n");
  // A mode narrower than the usual default shows whether the replacement file takes over the old
  // permissions.
  ASSERT_EQ(::chmod("/tmp/ini_c", 0600), 0);
  const ino_t before = inode_of("/tmp/ini_c");
  Abstract_INI_FILE ini;
  ini.set_value("new", "3");
  ini.save("/tmp/ini_c");
  EXPECT_EQ(read_text("/tmp/ini_c"), "new=3\n");
  // Renaming lets another process see either the old content or the new, not a half-written file.
  EXPECT_NE(inode_of("/tmp/ini_c"), before);  // renamed into place, not rewritten in place
  struct stat st;
  ASSERT_EQ(::stat("/tmp/ini_c", &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // No temporary file is left beside it.
  EXPECT_EQ(count_names_with_prefix("/tmp", "ini_c"), 1);
}

TEST(IniFile, SaveToAnUnwritablePlaceChangesNothing) {
  Abstract_INI_FILE ini;
  ini.set_value("k", "v");
  ini.save("/tmp/no_such_folder/file");
  EXPECT_FALSE(file_exists("/tmp/no_such_folder/file"));
  std::string value;
  // The failed write leaves the map intact, so a later save could still store the value.
  EXPECT_TRUE(ini.get_value("k", value));
}

TEST(IniFile, PrintWritesSortedLines) {
  Abstract_INI_FILE ini;
  ini.set_value("b", "2");
  ini.set_value("a", "1");
  // Standard output is captured because print() writes there directly; b is set before a to show
  // that the order comes from the keys.
  testing::internal::CaptureStdout();
  ini.print();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "a=1\nb=2\n");
}

}  // namespace
