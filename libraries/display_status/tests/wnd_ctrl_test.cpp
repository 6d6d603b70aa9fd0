// wnd_ctrl.ini: the GUI's file, the getters' spellings, the writer's edits.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "Stream_Status_Writer.h"
#include "Wnd_Ctrl_Info.h"
#include "test_util.h"

#ifdef OXA_HAVE_QT
#include <QSettings>
#include <QString>
#endif

namespace {

// Pins down how wnd_ctrl.ini is read and edited, using a real file at its fixed path. The fixture
// removes the file before each test, and a test then writes the text it needs. Reading goes
// through Wnd_Ctrl_Info, which sees the file as it was at its last load; edits go mostly through
// Stream_Status_Writer, after which the bytes or the reloaded values are compared. Where Qt is
// available, QSettings also reads and changes the edited file.
const char kFile[] = "/opt/user/conf/wnd_ctrl.ini";

// The file as the GUI creates it: "[General]", KEEP_AR, then "CH0<w>.FLIP"
// and "CH0<w>.ROTATE" for windows 0 to 15.
std::string gui_file(bool keep_ar, int rotated_window = -1, int degrees = 0) {
  std::ostringstream out;
  out << "[General]\nKEEP_AR=" << (keep_ar ? 1 : 0) << "\n";
  for (int w = 0; w < 16; ++w) {
    out << "CH0" << w << ".FLIP=n\n";
    // The default rotated_window of -1 matches no window, so every rotation is then 0.
    out << "CH0" << w << ".ROTATE=" << (w == rotated_window ? degrees : 0) << "\n";
  }
  return out.str();
}

// A newline at the end of the text adds no empty last entry, so the number of entries equals the
// number of keys in a saved file.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class WndCtrl : public testing::Test {
 protected:
  void SetUp() override {
    ::unlink(kFile);
    ::mkdir("/opt/user/conf", 0755);
  }
};

// The folder can be removed because SetUp has just deleted the file in it. The getters still
// succeed after the failed load and write their defaults; the presets 7 and true prove that the
// outputs were really set.
TEST_F(WndCtrl, MissingFile) {
  ::rmdir("/opt/user/conf");
  Wnd_Ctrl_Info wnd;
  EXPECT_FALSE(wnd.load());
  EXPECT_EQ(wnd.get_file_name(), kFile);
  int r = 7;
  EXPECT_TRUE(wnd.get_wnd_ctrl_rotate_value(0, r));
  EXPECT_EQ(r, 0);
  bool h = true, v = true;
  EXPECT_TRUE(wnd.get_wnd_ctrl_flip_value(0, h, v));
  EXPECT_FALSE(h);
  EXPECT_FALSE(v);
  EXPECT_FALSE(wnd.get_ar());
}

// A return of 0 means nothing was changed. The second half shows that the writer does not create
// the folder either.
TEST_F(WndCtrl, WriterNeverCreatesTheFile) {
  Stream_Status_Writer writer;
  EXPECT_EQ(writer.set_ch_wnd_rotate(0, 90), 0);
  EXPECT_EQ(writer.set_ch_wnd_flip(0, true, false), 0);
  EXPECT_FALSE(file_exists(kFile));
  ::rmdir("/opt/user/conf");
  EXPECT_EQ(writer.set_ch_wnd_rotate(0, 90), 0);
  EXPECT_FALSE(file_exists("/opt/user/conf"));
}

TEST_F(WndCtrl, GuiFileEditedByTheWriterKeepsEveryKeySorted) {
  write_text(kFile, gui_file(true, 9, 180));
  Wnd_Ctrl_Info wnd;
  ASSERT_TRUE(wnd.load());
  EXPECT_TRUE(wnd.get_ar());
  int r = -1;
  EXPECT_TRUE(wnd.get_wnd_ctrl_rotate_value(9, r));
  EXPECT_EQ(r, 180);

  Stream_Status_Writer writer;
  EXPECT_EQ(writer.set_ch_wnd_rotate(2, 90), 1);
  EXPECT_EQ(writer.set_ch_wnd_flip(1, true, false), 1);
  EXPECT_EQ(writer.set_ch_wnd_flip(3, true, true), 1);
  EXPECT_EQ(writer.set_ch_wnd_flip(4, false, true), 1);

  // Every GUI key is kept, the changed ones with their new values.
  Abstract_INI_FILE::Key_Map expected;
  Abstract_INI_FILE::parse_text(gui_file(true, 9, 180), expected);
  expected["CH02.ROTATE"] = "90";
  expected["CH01.FLIP"] = "h";
  expected["CH03.FLIP"] = "b";
  expected["CH04.FLIP"] = "v";
  const std::string text = read_text(kFile);
  std::vector<std::string> lines = lines_of(text);
  // The 34 keys are 16 windows with two each, KEEP_AR, and the section header, which is parsed as
  // a key with an empty value.
  ASSERT_EQ(lines.size(), 34u);
  // The order is by character code: '.' comes before '0', which puts CH01.FLIP ahead of
  // CH010.FLIP, and '[' comes after the capital letters, which moves the header to the end.
  EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end()));
  EXPECT_EQ(lines.front(), "CH00.FLIP=n");
  EXPECT_EQ(lines[1], "CH00.ROTATE=0");
  EXPECT_EQ(lines[4], "CH010.FLIP=n");  // CH01.* before CH010.*
  EXPECT_EQ(lines.back(), "[General]=");
  EXPECT_EQ(text.back(), '\n');
  Abstract_INI_FILE::Key_Map got;
  Abstract_INI_FILE::parse_text(text, got);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(text, Abstract_INI_FILE::format_text(expected));

  // The writer loads before every change: a GUI edit in between survives.
  std::string gui_edit = text;
  gui_edit.replace(gui_edit.find("KEEP_AR=1"), 9, "KEEP_AR=0");
  write_text(kFile, gui_edit);
  EXPECT_EQ(writer.set_ch_wnd_rotate(5, 270), 1);
  // The values in wnd date from before the edits, so it has to load again to see them.
  ASSERT_TRUE(wnd.load());
  EXPECT_FALSE(wnd.get_ar());
  EXPECT_TRUE(wnd.get_wnd_ctrl_rotate_value(5, r));
  EXPECT_EQ(r, 270);
  bool h = false, v = false;
  EXPECT_TRUE(wnd.get_wnd_ctrl_flip_value(3, h, v));
  EXPECT_TRUE(h && v);
}

#ifdef OXA_HAVE_QT
TEST_F(WndCtrl, QtSettingsStillReadsTheEditedFile) {
  write_text(kFile, gui_file(true));
  Stream_Status_Writer writer;
  ASSERT_EQ(writer.set_ch_wnd_rotate(2, 90), 1);
  ASSERT_EQ(writer.set_ch_wnd_flip(7, false, true), 1);
  {
    // The block ends the life of the settings object before the library loads the file, so no
    // change of its own is still waiting to be written.
    QSettings settings(kFile, QSettings::IniFormat);
    ASSERT_EQ(settings.status(), QSettings::NoError);
    EXPECT_EQ(settings.value("KEEP_AR").toInt(), 1);
    EXPECT_EQ(settings.value("CH02.ROTATE").toInt(), 90);
    EXPECT_EQ(settings.value("CH07.FLIP").toString(), QString("v"));
    EXPECT_EQ(settings.value("CH015.ROTATE").toInt(), 0);
    EXPECT_EQ(settings.value("CH012.FLIP").toString(), QString("n"));
    // The same keys as the GUI's own file, nothing more.
    EXPECT_EQ(settings.allKeys().size(), 33);

    // The GUI's settings writer changes a key; the library reads it back.
    settings.setValue("CH03.ROTATE", 270);
    settings.setValue("KEEP_AR", 0);
    settings.sync();
    ASSERT_EQ(settings.status(), QSettings::NoError);
  }
  Wnd_Ctrl_Info wnd;
  ASSERT_TRUE(wnd.load());
  int r = -1;
  EXPECT_TRUE(wnd.get_wnd_ctrl_rotate_value(3, r));
  EXPECT_EQ(r, 270);
  EXPECT_TRUE(wnd.get_wnd_ctrl_rotate_value(2, r));
  EXPECT_EQ(r, 90);
  EXPECT_FALSE(wnd.get_ar());
  bool h = true, v = false;
  EXPECT_TRUE(wnd.get_wnd_ctrl_flip_value(7, h, v));
  EXPECT_FALSE(h);
  EXPECT_TRUE(v);
}
#endif

// The text must match one of four spellings exactly: "090" and "+90" are refused although their
// number would fit, and the output then stays at 7. An empty value is refused as well, while a
// missing key reads as 0.
TEST_F(WndCtrl, RotationSpellings) {
  const struct {
    const char* text;
    bool ok;
    int value;  // 7: left as it was
  } cases[] = {{"0", true, 0},     {"90", true, 90},   {"180", true, 180}, {"270", true, 270},
               {"45", false, 7},   {"360", false, 7},  {"-90", false, 7},  {"90x", false, 7},
               {"090", false, 7},  {"", false, 7},     {"+90", false, 7}};
  for (const auto& c : cases) {
    write_text(kFile, std::string("CH04.ROTATE=") + c.text + "\n");
    Wnd_Ctrl_Info wnd;
    ASSERT_TRUE(wnd.load());
    int r = 7;
    EXPECT_EQ(wnd.get_wnd_ctrl_rotate_value(4, r), c.ok) << c.text;
    EXPECT_EQ(r, c.value) << c.text;
    // Another window without a key reads 0.
    r = 7;
    EXPECT_TRUE(wnd.get_wnd_ctrl_rotate_value(5, r));
    EXPECT_EQ(r, 0);
  }
}

// Short and long spellings are accepted in lower case only. The preset equals the answer for "h",
// so the return value is what tells a refusal from a horizontal flip.
TEST_F(WndCtrl, FlipSpellings) {
  const struct {
    const char* text;
    bool ok;
    bool h, v;  // when refused the preset (true, false) stays
  } cases[] = {{"n", true, false, false},          {"normal", true, false, false},
               {"h", true, true, false},           {"horizontal", true, true, false},
               {"v", true, false, true},           {"vertical", true, false, true},
               {"b", true, true, true},            {"both", true, true, true},
               {"N", false, true, false},          {"Horizontal", false, true, false},
               {"x", false, true, false},          {"", false, true, false},
               {"hv", false, true, false}};
  for (const auto& c : cases) {
    write_text(kFile, std::string("CH01.FLIP=") + c.text + "\n");
    Wnd_Ctrl_Info wnd;
    ASSERT_TRUE(wnd.load());
    bool h = true, v = false;
    EXPECT_EQ(wnd.get_wnd_ctrl_flip_value(1, h, v), c.ok) << c.text;
    EXPECT_EQ(h, c.h) << c.text;
    EXPECT_EQ(v, c.v) << c.text;
  }
  // The setter works in memory without a loaded file, and it stores the one-letter form even
  // though the getter also takes the long words.
  Wnd_Ctrl_Info wnd;
  const struct {
    bool h, v;
    const char* letter;
  } writes[] = {{false, false, "n"}, {true, false, "h"}, {false, true, "v"}, {true, true, "b"}};
  for (const auto& w : writes) {
    EXPECT_TRUE(wnd.set_wnd_ctrl_flip_value(1, w.h, w.v));
    std::string value;
    EXPECT_TRUE(wnd.get_value("CH01.FLIP", value));
    EXPECT_EQ(value, w.letter);
  }
}

// Only "1" and the lower-case "true" count as set. The getter has no separate failure result, so a
// missing key and an unknown spelling both read as false.
TEST_F(WndCtrl, KeepAspectRatioSpellings) {
  const struct {
    const char* line;
    bool set;
  } cases[] = {{"KEEP_AR=1", true},    {"KEEP_AR=true", true}, {"KEEP_AR=TRUE", false},
               {"KEEP_AR=0", false},   {"KEEP_AR=yes", false}, {"KEEP_AR=", false},
               {"KEEP_AR=11", false},  {"OTHER=1", false}};
  for (const auto& c : cases) {
    write_text(kFile, std::string(c.line) + "\n");
    Wnd_Ctrl_Info wnd;
    ASSERT_TRUE(wnd.load());
    EXPECT_EQ(wnd.get_ar(), c.set) << c.line;
  }
}

// Window numbers are padded to two digits, so 3 becomes CH03, 10 becomes CH10 and -1 becomes CH-1.
// The setter stores any number, such as 45, and it is the getter that refuses it later.
TEST_F(WndCtrl, WindowKeysAndUncheckedRotation) {
  Wnd_Ctrl_Info wnd;
  wnd.set_wnd_ctrl_rotate_value(3, 90);
  wnd.set_wnd_ctrl_rotate_value(10, 180);
  wnd.set_wnd_ctrl_rotate_value(-1, 270);
  wnd.set_wnd_ctrl_rotate_value(0, 45);
  std::string value;
  EXPECT_TRUE(wnd.get_value("CH03.ROTATE", value));
  EXPECT_TRUE(wnd.get_value("CH10.ROTATE", value));
  EXPECT_TRUE(wnd.get_value("CH-1.ROTATE", value));
  EXPECT_TRUE(wnd.get_value("CH00.ROTATE", value));
  EXPECT_EQ(value, "45");
  int r = 7;
  EXPECT_FALSE(wnd.get_wnd_ctrl_rotate_value(0, r));
  EXPECT_EQ(r, 7);
  // Unlike the writer's setters, a direct save creates the file even though nothing was loaded.
  // CH-1 comes first because '-' sorts before the digits.
  wnd.save();
  EXPECT_EQ(read_text(kFile), "CH-1.ROTATE=270\nCH00.ROTATE=45\nCH03.ROTATE=90\nCH10.ROTATE=180\n");
  // Saving with no keys left removes the file rather than leaving an empty one.
  wnd.clear();
  wnd.save();
  EXPECT_FALSE(file_exists(kFile));
}

}  // namespace
