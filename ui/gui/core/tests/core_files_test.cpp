// Conversions, the window-control file, the layout markers and the camera
// lists sent to a framed peer on /tmp/server_video, inside the sandbox
// (fresh /opt/user and /tmp).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTimer>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Wnd_Ctrl_Info.h"
#include "core/CameraListSender.h"
#include "core/LiveViewStart.h"
#include "core/MachineProperties.h"
#include "core/SocketEventClient.h"
#include "core/VideoCommandSender.h"
#include "core/WndCtrlFile.h"
#include "core/system_helpers.h"
#include "framedpeer/FramedPeer.h"
#include "ir_key_name.h"
#include "oxa/atomic_file.h"
#include "oxa/records/camera_records.h"

namespace {

using framedpeer::Bytes;
using framedpeer::FramedPeer;
using framedpeer::WaitUntil;

const char kWndCtrl[] = "/opt/user/conf/wnd_ctrl.ini";

std::string Read(const char* path) {
  // The result of the read is dropped, so a test notices an unreadable file only through text that
  // does not match.
  std::string text;
  oxa::ReadFile(path, &text);
  return text;
}

// key=value lines of a file, section lines left out.
std::map<std::string, std::string> Keys(const char* path) {
  // A map makes comparisons independent of line order. If a key occurs twice, the later line wins.
  std::map<std::string, std::string> keys;
  std::string text = Read(path);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    // A last line without a newline still counts: it ends at the end of the text, and pos then
    // moves past the size and stops the loop.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    size_t eq = line.find('=');
    // The search result is tested first because it also proves the line is not empty, which
    // line[0] relies on. The split is at the first '=', so a value may contain more of them.
    if (eq != std::string::npos && line[0] != '[') keys[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return keys;
}

// ---- Conversions ----------------------------------------------------------

TEST(CoreConversions, FirmwareVersionText) {
  // The last six digits are the date as yymmdd and the digits before them the version, with a dot
  // after its first digit. "1021231225" splits into "1021" and "231225", giving v1.021 and
  // 2023-12-25. With one version digit the dot stays with nothing behind it, and with none the
  // whole text is empty.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"100000101", "v1.00 2000-01-01"},
               {"1021231225", "v1.021 2023-12-25"},
               {"2240101", "v2. 2024-01-01"},
               {"240101", ""},
               {"", ""}};
  for (const Case& c : cases)
    EXPECT_EQ(conversion_fw_verion(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
}

TEST(CoreConversions, SmallConversions) {
  // Numbers below ten get a leading zero; 9 and 10 sit on either side of that limit.
  EXPECT_EQ(get_int_to_string(0), QStringLiteral("00"));
  EXPECT_EQ(get_int_to_string(7), QStringLiteral("07"));
  EXPECT_EQ(get_int_to_string(9), QStringLiteral("09"));
  EXPECT_EQ(get_int_to_string(10), QStringLiteral("10"));
  EXPECT_FALSE(get_string_to_bool(QStringLiteral("false")));
  // Only the exact text "false" reads as false. Another case, "0", "no" and even the empty text
  // read as true.
  for (const char* t : {"False", "0", "", "true", "no"}) EXPECT_TRUE(get_string_to_bool(QString::fromLatin1(t))) << t;
  EXPECT_EQ(get_bool_to_string(true), QStringLiteral("true"));
  const unsigned char mac[6] = {0xab, 0x01, 0x2c, 0, 0xff, 0x10};
  EXPECT_EQ(get_mac_to_string(mac), QStringLiteral("AB012C00FF10"));
  // The arguments run index, left, right, up, down. Five different values make a swapped pair show
  // up.
  const IR_MOVE_STATUS m = create_screen_move_status(1, 2, 3, 4, 5);
  EXPECT_EQ(m.index, 1);
  EXPECT_EQ(m.right, 3);
  EXPECT_EQ(m.left, 2);
  EXPECT_EQ(m.up, 4);
  EXPECT_EQ(m.down, 5);
}

TEST(CoreConversions, LoginComparisonStaysInsideTheFields) {
  _USERPASS_INFO_ stored, given;
  // Zeroing the whole structure first gives every field a terminator and leaves no stray bytes
  // behind the short names.
  std::memset(&stored, 0, sizeof stored);
  std::strcpy(stored.username, "admin");
  std::strcpy(stored.password, "qelty");
  given = stored;
  EXPECT_TRUE(verify_login_password(&given, &stored));
  // One capital letter is enough to fail, so the password comparison is case-sensitive.
  std::strcpy(given.password, "Qelty");
  EXPECT_FALSE(verify_login_password(&given, &stored));
  // Full 32-byte fields without a terminator: compared within the field.
  std::memset(given.username, 'u', sizeof given.username);
  std::memset(given.password, 'p', sizeof given.password);
  stored = given;
  EXPECT_TRUE(verify_login_password(&given, &stored));
  // The two optional texts count only in their first eight characters: a difference in the ninth
  // is ignored, while one in the eighth, as on the next line, rejects the login.
  EXPECT_TRUE(verify_login_password(&given, &stored, "12345678x", "12345678y"));
  EXPECT_FALSE(verify_login_password(&given, &stored, "12345670", "12345678"));
  EXPECT_FALSE(verify_login_password(nullptr, &stored));
  // An empty stored password is an unreadable account: nothing matches it.
  std::memset(&stored, 0, sizeof stored);
  std::strcpy(stored.username, "keeper");
  given = stored;
  EXPECT_FALSE(verify_login_password(&given, &stored));
}

TEST(CoreConversions, StorageChoices) {
  Machine = MachineProperties();
  // Every port is marked empty explicitly, so the lists below hold only what this test plugs in.
  for (auto& p : Machine.ports) p.dev_type = kHotplugEmptyPort;
  // "SD_Card" is the one name here whose folder is spelled differently; the others are simply
  // appended to /mnt/, without a check that such a device exists.
  EXPECT_EQ(get_storage_path(QStringLiteral("SD_Card")), QStringLiteral("/mnt/SDCard"));
  EXPECT_EQ(get_storage_path(QStringLiteral("USB1")), QStringLiteral("/mnt/USB1"));
  EXPECT_EQ(get_storage_path(QStringLiteral("NULL")), QStringLiteral("/mnt/NULL"));
  EXPECT_EQ(get_storage_list(), QStringLiteral("NONE"));

  // Each entry is the device type followed by the mount point. The ports are filled so that
  // storage and input devices alternate.
  Machine.ports[0] = {0, QStringLiteral("/mnt/USB1")};
  Machine.ports[2] = {0, QStringLiteral("/mnt/USB2")};
  Machine.ports[1] = {3, QString()};  // joystick
  Machine.ports[3] = {5, QString()};  // mouse
  // The joystick and the mouse have no place in the storage list, which always begins with NONE.
  EXPECT_EQ(get_storage_list(), QStringLiteral("NONE/USB1/USB2"));
  // The result is the port number, not the position in the list text: USB2 is third in that text
  // but sits in port 2. SD_Card gives 4 even while port 4 is empty, and an unknown name gives -1.
  EXPECT_EQ(get_storage_index(QStringLiteral("SD_Card")), 4);
  EXPECT_EQ(get_storage_index(QStringLiteral("USB2")), 2);
  EXPECT_EQ(get_storage_index(QStringLiteral("USB9")), -1);
  auto items = get_device_item();
  // The device items differ from the storage list: the joystick is included and the mouse is not,
  // so four occupied ports give three items in port order.
  ASSERT_EQ(items.size(), 3);
  EXPECT_EQ(items[0].mount_point, QStringLiteral("/mnt/USB1"));
  EXPECT_EQ(items[1].dev_type, 3);
  EXPECT_EQ(items[2].mount_point, QStringLiteral("/mnt/USB2"));

  // The card sits in the last port used here, yet it comes before the USB devices in both the list
  // text and the device items.
  Machine.ports[4] = {1, QStringLiteral("/mnt/SDCard")};
  EXPECT_EQ(get_storage_list(), QStringLiteral("NONE/SD_Card/USB1/USB2"));
  EXPECT_EQ(get_device_item().first().dev_type, 1);
}

TEST(CoreConversions, RemoteKeyNames) {
  EXPECT_EQ(get_ir_key(KEY_OK), QStringLiteral("KEY_OK"));
  // A key code holds 0xFB04 in its low half, the command byte above it and the complement of that
  // byte on top. Here the command is 0x4C, and 0xB3 is 0xFF - 0x4C.
  EXPECT_EQ(get_ir_key(static_cast<eKeyIdentity>(0xB34CFB04)), QStringLiteral("KEY_OK"));
  EXPECT_EQ(get_ir_key(KEY_NUMERIC_STAR), QStringLiteral("KEY_NUMERIC_STAR"));
  EXPECT_EQ(get_ir_key(KEY_A), QStringLiteral("KEY_A"));
  EXPECT_EQ(get_ir_key(static_cast<eKeyIdentity>(0xEC13FB04)), QString()) << "command 0x13 is no key";
  EXPECT_EQ(get_ir_key(static_cast<eKeyIdentity>(0)), QString());
  // Every command byte of the table, and each name once.
  QStringList names;
  for (uint32_t cmd = 0; cmd < 256; ++cmd) {
    // Builds a well-formed code for each possible command byte, so an empty name means that the
    // table lacks the command, not that the code is malformed. For cmd 0x4C this yields
    // 0xB34CFB04.
    const QString name = get_ir_key(static_cast<eKeyIdentity>(0xFB04u | cmd << 16 | (0xFFu - cmd) << 24));
    if (!name.isEmpty()) names << name;
  }
  // The count is taken before and after removing duplicates; equal numbers prove that no two
  // commands share a name.
  EXPECT_EQ(names.size(), 41);
  names.removeDuplicates();
  EXPECT_EQ(names.size(), 41);
}

// ---- Firmware files -------------------------------------------------------

TEST(CoreFirmwareFile, TypeCheckAndCut) {
  // The first 32 bytes act as the header, with the type number at offset 8 in the machine's own
  // byte order.
  std::string image(32, '\0');
  const uint32_t type = 3102;
  std::memcpy(&image[8], &type, 4);
  image.resize(1048576 + 5000, 'x');
  // The mark goes on the first byte after 1 MiB, so a cut that is off by even one byte would not
  // compare equal below.
  image.replace(1048576, 5, "START");
  ASSERT_TRUE(oxa::WriteFileAtomic("/tmp/image.bin", image));
  EXPECT_TRUE(check_firmware_type("/tmp/image.bin"));
  ASSERT_TRUE(spilt_firmware_file("/tmp/image.bin", "/tmp/cut.bin"));
  // The cut file is everything after the first 1 MiB, here 5000 bytes beginning with START.
  EXPECT_EQ(Read("/tmp/cut.bin"), image.substr(1048576));

  // Wrong type, short file, missing file.
  std::string other = image.substr(0, 32);
  // Changing one byte of the type is enough: on a little-endian machine 3102 becomes 3073.
  other[8] = 1;
  ASSERT_TRUE(oxa::WriteFileAtomic("/tmp/other.bin", other));
  EXPECT_FALSE(check_firmware_type("/tmp/other.bin"));
  // The type at offset 8 is still correct in these 31 bytes, so the refusal comes from the length
  // alone.
  ASSERT_TRUE(oxa::WriteFileAtomic("/tmp/short.bin", image.substr(0, 31)));
  EXPECT_FALSE(check_firmware_type("/tmp/short.bin"));
  EXPECT_FALSE(check_firmware_type("/tmp/none.bin"));
  // A source of 1 MiB or less gives nothing to copy.
  ASSERT_TRUE(oxa::WriteFileAtomic("/tmp/mib.bin", image.substr(0, 1048576)));
  EXPECT_FALSE(spilt_firmware_file("/tmp/mib.bin", "/tmp/cut2.bin"));
  EXPECT_FALSE(spilt_firmware_file("/tmp/none.bin", "/tmp/cut3.bin"));

  ASSERT_TRUE(oxa::WriteFileAtomic("/tmp/ver", "123456\n"));
  // Of the six digits only the first three make up the version number. Text that does not start
  // with a digit gives 0.
  EXPECT_EQ(get_firmware_version(QStringLiteral("/tmp/ver")), 123);
  ASSERT_TRUE(oxa::WriteFileAtomic("/tmp/ver", "v12\n"));
  EXPECT_EQ(get_firmware_version(QStringLiteral("/tmp/ver")), 0);
}

// ---- Window-control file --------------------------------------------------

class WndCtrl : public ::testing::Test {
 protected:
  // Removes the file so that each case starts without one. The results are ignored because the
  // folder may already exist and the file may already be gone.
  void SetUp() override {
    ::mkdir("/opt/user/conf", 0755);
    ::unlink(kWndCtrl);
  }
};

TEST_F(WndCtrl, FreshFileIsExact) {
  ASSERT_TRUE(create_wnd_ctrl_info(true));
  std::string want = "[General]\nKEEP_AR=1\n";
  for (int i = 0; i < 16; ++i)
    want += "CH0" + std::to_string(i) + ".FLIP=n\nCH0" + std::to_string(i) + ".ROTATE=0\n";
  EXPECT_EQ(Read(kWndCtrl), want);
  EXPECT_NE(want.find("CH010.FLIP=n\nCH010.ROTATE=0\n"), std::string::npos);
  // Creating over an existing file replaces it. The 20 characters compared are the section line
  // and the KEEP_AR line, ten each.
  ASSERT_TRUE(create_wnd_ctrl_info(false));
  EXPECT_EQ(Read(kWndCtrl).substr(0, 20), "[General]\nKEEP_AR=0\n");
}

TEST_F(WndCtrl, ImportTable) {
  ASSERT_TRUE(oxa::WriteFileAtomic(kWndCtrl,
                                   "[General]\nKEEP_AR=true\nCH03.FLIP=v\nCH03.ROTATE=270\n"
                                   "CH04.FLIP=upside\nCH04.ROTATE=100\nCH05.FLIP=h\nCH05.ROTATE=abc\n"
                                   "CH010.FLIP=b\nCH010.ROTATE=90\n"));
  // The list starts empty, and the import fills one entry per window, including windows that the
  // file does not mention.
  QList<VIDEO_WINDOW_CONTROL> list;
  bool keep = false;
  ASSERT_TRUE(import_wnd_ctrl_info(list, keep));
  EXPECT_TRUE(keep);
  ASSERT_EQ(list.size(), 16);
  struct Want {
    int window, rotation, flip;
  } wants[] = {{3, 3, 2}, {4, 1, 3}, {5, 0, 1}, {10, 1, 3}, {0, 0, 0}, {15, 0, 0}};
  for (const Want& w : wants) {
    SCOPED_TRACE(w.window);
    EXPECT_EQ(list[w.window].channel, w.window);
    EXPECT_EQ(list[w.window].rotation, w.rotation);
    EXPECT_EQ(list[w.window].flip, w.flip);
  }
  // Importing again replaces the entries instead of appending 16 more.
  ASSERT_TRUE(import_wnd_ctrl_info(list, keep));
  EXPECT_EQ(list.size(), 16);

  for (const char* text : {"KEEP_AR=1\n", "KEEP_AR=0\n", "KEEP_AR=\n", "CH00.FLIP=n\n"}) {
    ASSERT_TRUE(oxa::WriteFileAtomic(kWndCtrl, text));
    // Set to true before each import, so a false result must come from the import itself. An empty
    // or absent KEEP_AR turns it off, and the section line is not needed.
    keep = true;
    ASSERT_TRUE(import_wnd_ctrl_info(list, keep));
    EXPECT_EQ(keep, std::string(text) == "KEEP_AR=1\n") << text;
  }

  // A missing file leaves both arguments.
  ::unlink(kWndCtrl);
  // A recognisable entry, different from anything an import would produce for a list of 16, shows
  // whether the failed call touched the list.
  list = {{7, 1, 1}};
  keep = true;
  EXPECT_FALSE(import_wnd_ctrl_info(list, keep));
  EXPECT_TRUE(keep);
  ASSERT_EQ(list.size(), 1);
  EXPECT_EQ(list[0].channel, 7);
}

TEST_F(WndCtrl, ExportWritesOnlyWhatChanged) {
  ASSERT_TRUE(create_wnd_ctrl_info(false));
  const auto before = Keys(kWndCtrl);
  QList<VIDEO_WINDOW_CONTROL> list;
  bool keep = false;
  ASSERT_TRUE(import_wnd_ctrl_info(list, keep));
  // The raw bytes are compared rather than the parsed keys, so a rewrite that only reorders lines
  // would also be noticed.
  const std::string bytes = Read(kWndCtrl);
  ASSERT_TRUE(export_wnd_ctrl_info(list, keep));
  EXPECT_EQ(Read(kWndCtrl), bytes) << "an unchanged list writes nothing";

  list[2].flip = 1;
  ASSERT_TRUE(export_wnd_ctrl_info(list, keep));
  auto after = Keys(kWndCtrl);
  // Starting from the earlier keys and altering one proves both that the change was written and
  // that the other keys kept their values.
  auto expected = before;
  expected["CH02.FLIP"] = "h";
  EXPECT_EQ(after, expected);

  list[11].rotation = 2;
  ASSERT_TRUE(export_wnd_ctrl_info(list, true));
  // Rotation index 2 is written as its angle, 2 * 90 = 180, under the unpadded key of window 11.
  expected["CH011.ROTATE"] = "180";
  expected["KEEP_AR"] = "1";
  EXPECT_EQ(Keys(kWndCtrl), expected);

  // The status library reads what the GUI wrote, for the windows it names alike.
  Wnd_Ctrl_Info status;
  ASSERT_TRUE(status.load());
  bool h = false, v = false;
  ASSERT_TRUE(status.get_wnd_ctrl_flip_value(2, h, v));
  EXPECT_TRUE(h);
  EXPECT_FALSE(v);
  EXPECT_TRUE(status.get_ar());

  // A missing file gets every window's keys; KEEP_AR only when set.
  ::unlink(kWndCtrl);
  QList<VIDEO_WINDOW_CONTROL> fresh;
  for (int i = 0; i < 16; ++i) fresh.append({i, 0, 0});
  ASSERT_TRUE(export_wnd_ctrl_info(fresh, false));
  auto all = Keys(kWndCtrl);
  // 16 windows with two keys each make 32. Default values are written too, because a key that is
  // absent from the file counts as a change.
  EXPECT_EQ(all.size(), 32u);
  EXPECT_EQ(all.count("KEEP_AR"), 0u);
  EXPECT_EQ(all["CH015.FLIP"], "n");
}

TEST_F(WndCtrl, RoundTripWithTheStatusLibrarysFile) {
  // The status library writes sorted lines without a section.
  Wnd_Ctrl_Info status;
  // There is no file yet, so the result is not checked; the values set below make up the content.
  status.load();
  status.set_value("KEEP_AR", "1");
  for (int i = 0; i < 9; ++i) {
    // The two patterns have different periods, so rotation and flip vary independently. Window 5
    // gets 90 degrees and both flips, window 7 gets 270 degrees and the horizontal flip only.
    status.set_wnd_ctrl_rotate_value(i, (i % 4) * 90);
    status.set_wnd_ctrl_flip_value(i, i % 2 == 1, i % 3 == 2);
  }
  status.save();
  QList<VIDEO_WINDOW_CONTROL> list;
  bool keep = false;
  ASSERT_TRUE(import_wnd_ctrl_info(list, keep));
  EXPECT_TRUE(keep);
  for (int i = 0; i < 9; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list[i].rotation, i % 4);
    // The flip index is a sum: 1 for horizontal plus 2 for vertical, so window 5 with both gives
    // 3.
    EXPECT_EQ(list[i].flip, (i % 2 == 1 ? 1 : 0) + (i % 3 == 2 ? 2 : 0));
  }
  const std::string bytes = Read(kWndCtrl);
  ASSERT_TRUE(export_wnd_ctrl_info(list, keep));
  EXPECT_EQ(Read(kWndCtrl), bytes);
}

TEST(WndCtrlConversions, FlipTexts) {
  const char* texts[] = {"n", "h", "v", "b"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(get_video_flip_index(QString::fromLatin1(texts[i])), i);
    EXPECT_EQ(get_video_flip_str(i), QString::fromLatin1(texts[i]));
  }
  // Unknown text and numbers out of range both fall back to the last choice, "b", not to "n".
  EXPECT_EQ(get_video_flip_index(QStringLiteral("horizontal")), 3);
  EXPECT_EQ(get_video_flip_str(9), QStringLiteral("b"));
  EXPECT_EQ(get_video_flip_str(-1), QStringLiteral("b"));
}

// ---- Layout markers -------------------------------------------------------

class Markers : public ::testing::Test {
 protected:
  // Deletes the folder with its content and makes it anew. The table tests also call this by hand
  // between rows, since one leftover marker would decide the next result.
  void SetUp() override {
    QDir(QStringLiteral("/opt/user/log")).removeRecursively();
    ::mkdir("/opt/user/log", 0755);
  }
  // Markers are empty files; the layout is carried by the name alone.
  static void Touch(const char* name) { oxa::WriteFileAtomic(std::string("/opt/user/log/") + name, ""); }
  static bool Exists(const char* name) { return ::access((std::string("/opt/user/log/") + name).c_str(), F_OK) == 0; }
};

// The layout type comes from the first file, in name order, whose name without its last extension
// is a known marker. "GRID_TYPE_9.bak" therefore counts as GRID_TYPE_9, while "GRID_TYPE_1_7.x.y"
// leaves "GRID_TYPE_1_7.x", which is unknown. Type 0 is also the answer when nothing matches.
TEST_F(Markers, MarkerTable) {
  struct Case {
    std::vector<const char*> files;
    int type;
  } cases[] = {
      {{}, 0},
      {{"GRID_TYPE_1_3"}, 2},
      {{"GRID_TYPE_4", "GRID_TYPE_16"}, 7},   // GRID_TYPE_16 sorts first
      {{"GRID_TYPE_9.bak"}, 6},               // complete base name
      {{"grid_type_4", "OXACamInfoList"}, 0},  // exact names only
      {{"GRID_TYPE_1_7.x.y"}, 0},
      {{"a_file", "GRID_TYPE_2_3"}, 4},
  };
  for (const Case& c : cases) {
    SetUp();
    for (const char* f : c.files) Touch(f);
    EXPECT_EQ(get_grid_type(QStringLiteral("/opt/user/log/")), c.type) << (c.files.empty() ? "" : c.files[0]);
  }
  // A link is not a marker.
  SetUp();
  ASSERT_EQ(::symlink("/tmp", "/opt/user/log/GRID_TYPE_9"), 0);
  EXPECT_EQ(get_grid_type(QStringLiteral("/opt/user/log/")), 0);
}

TEST_F(Markers, SaveRemoveAndMissingFolder) {
  save_screen_split_type(3);
  EXPECT_TRUE(Exists("GRID_TYPE_3_2"));
  EXPECT_EQ(get_grid_type(QStringLiteral("/opt/user/log/")), 3);
  save_screen_split_type(8);
  save_screen_split_type(-1);
  Touch("GRID_TYPE_9.bak");
  Touch("CamInfoList");
  // Only layout markers go, extensions included; the camera list must survive.
  // remove_liveview_list further down clears the lists and the marker together.
  remove_screen_split();
  EXPECT_FALSE(Exists("GRID_TYPE_3_2"));
  EXPECT_FALSE(Exists("GRID_TYPE_9.bak"));
  EXPECT_TRUE(Exists("CamInfoList"));
  Touch("OXACamInfoList");
  Touch("CamExtInfoList");
  Touch("GRID_TYPE_16");
  remove_liveview_list();
  for (const char* f : {"CamInfoList", "OXACamInfoList", "CamExtInfoList", "GRID_TYPE_16"}) EXPECT_FALSE(Exists(f)) << f;

  QDir(QStringLiteral("/opt/user/log")).removeRecursively();
  // Asking for the type has a side effect: a missing folder is created, and the answer is 0 as for
  // an empty one.
  EXPECT_EQ(get_grid_type(QStringLiteral("/opt/user/log/")), 0);
  struct stat st;
  EXPECT_EQ(::stat("/opt/user/log", &st), 0) << "the folder is made";
}

TEST(LayoutCodes, Conversions) {
  const int windows[] = {1, 4, 4, 6, 6, 8, 9, 16};
  // Indexed by layout type like the row above. The two functions differ at type 7, with 16 against
  // 0, and outside the range, with 1 against 0.
  const uint32_t counts[] = {1, 4, 4, 6, 6, 8, 9, 0};
  for (int t = 0; t < 8; ++t) {
    EXPECT_EQ(getSplitCount(t), windows[t]) << t;
    EXPECT_EQ(layout_window_count(static_cast<unsigned>(t)), counts[t]) << t;
  }
  EXPECT_EQ(getSplitCount(8), 1);
  EXPECT_EQ(getSplitCount(-1), 1);
  EXPECT_EQ(layout_window_count(8), 0u);
  struct Code {
    // The codes do not follow the order of the types: 1006 is type 3 and 1005 is type 4. Codes
    // without an entry, such as 16 and 0, become type 0.
    int code, type;
  } codes[] = {{1, 0}, {4, 1}, {1004, 2}, {1006, 3}, {1005, 4}, {8, 5}, {9, 6}, {16, 0}, {0, 0}};
  for (const Code& c : codes) EXPECT_EQ(get_kor_screen_type_to_oxa(c.code), c.type) << c.code;
}

TEST_F(Markers, UtilityCodeOfTheMarker) {
  struct Case {
    const char* marker;
    int code;
  } cases[] = {{"GRID_TYPE_2_3", 1005}, {"GRID_TYPE_16", 1}, {"GRID_TYPE_1_3", 1004}, {nullptr, 1}};
  for (const Case& c : cases) {
    SetUp();
    if (c.marker) Touch(c.marker);
    EXPECT_EQ(get_oxa_screen_type_to_kor(QStringLiteral("/opt/user/log/")), c.code);
  }
}

// ---- Camera lists to a framed peer ----------------------------------------

_SEL_NODE_ Node(int window, const char* name, const char* alias = "") {
  _SEL_NODE_ node;
  std::memset(&node, 0, sizeof node);
  node.connect.window = window;
  // Copying at most one byte less than the field keeps the zero from the memset as terminator.
  std::strncpy(node.connect.name, name, sizeof node.connect.name - 1);
  std::strncpy(node.connect.alias, alias, sizeof node.connect.alias - 1);
  std::strncpy(node.connect.rtsp_url, "rtsp://10.0.0.1/", sizeof node.connect.rtsp_url - 1);
  // Fills the complete field with a repeating alphabet and no terminator, so these bytes are easy
  // to recognise.
  for (size_t i = 0; i < sizeof node.camera.name; ++i) node.camera.name[i] = static_cast<char>('A' + i % 26);
  node.connect.port = 554 + static_cast<uint32_t>(window);
  return node;
}

// The list file is just the raw records one after another, without a header or count.
std::string Nodes(const std::vector<_SEL_NODE_>& nodes) {
  std::string data;
  for (const auto& n : nodes) data.append(reinterpret_cast<const char*>(&n), sizeof n);
  return data;
}

CameraExtraConnectDataST Extra(const char* url) {
  CameraExtraConnectDataST e;
  std::memset(&e, 0, sizeof e);
  std::strncpy(e.sub_rtsp_url, url, sizeof e.sub_rtsp_url - 1);
  // A non-zero byte in the reserved area makes the later comparison cover that area as well.
  e.reserved128[0] = 0x5a;
  return e;
}

class ListsToPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    QDir(QStringLiteral("/opt/user/log")).removeRecursively();
    ::mkdir("/opt/user/log", 0755);
    // The peer has to listen before a test sends anything, because the client connects to this
    // path.
    ASSERT_TRUE(peer_.Listen("/tmp/server_video"));
    for (auto& t : tiles_) ptrs_.append(&t);
  }
  void TearDown() override {
    // Leaves no connection for the next case's peer.
    SocketEventClient* client = SocketEventClient::get_instance(QStringLiteral("server_video"));
    client->flush();
    peer_.Stop();
    WaitUntil([&] {
      QCoreApplication::processEvents();
      return client->state() == QLocalSocket::UnconnectedState;
    }, 5000);
  }
  // Lets the buffered bytes leave and waits for n frames.
  bool Frames(size_t n) {
    // The socket makes progress only while this thread's event loop runs, so each check processes
    // events first. More than n frames also satisfies the wait; a test that needs an exact number
    // must check it afterwards.
    return WaitUntil([&] {
      QCoreApplication::processEvents();
      return peer_.FrameCount() >= n;
    }, 10000);
  }
  FramedPeer peer_;
  CameraNameList tiles_[16];
  QList<CameraNameList*> ptrs_;
};

TEST_F(ListsToPeer, RecordsGoOutWithTheirWindowsAndNameTheTiles) {
  const std::vector<_SEL_NODE_> nodes = {Node(0, "cam-a", "alias-a"), Node(0, "cam-b"), Node(2, "cam-c"),
                                         Node(20, "cam-far"), Node(-1, "cam-neg")};
  ASSERT_TRUE(oxa::WriteFileAtomic("/opt/user/log/OXACamInfoList", Nodes(nodes)));
  EXPECT_EQ(send_camera_list_to_decoder(QStringLiteral("/opt/user/log/OXACamInfoList"), ptrs_), 5);
  ASSERT_TRUE(Frames(5));
  auto frames = peer_.Frames();
  // The window travels in the header as an unsigned number, so -1 arrives as 0xFFFFFFFF. Windows
  // without a tile are still sent.
  const uint32_t values[] = {0, 0, 2, 20, 0xFFFFFFFF};
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(frames[i].header.code, 0xF0001u);
    EXPECT_EQ(frames[i].header.value, values[i]);
    ASSERT_EQ(frames[i].bytes.size(), 1048u);
    EXPECT_EQ(frames[i].header.payload_length, 1024u);
    // A frame is a 24-byte header plus 1024 bytes, 1048 in all. The payload is the part of the
    // record that starts at offset 544; what lies before it is not sent.
    EXPECT_EQ(0, std::memcmp(frames[i].bytes.data() + 24, reinterpret_cast<const char*>(&nodes[i]) + 544, 1024));
  }
  // Two records for the same window add two entries to its tile, in file order.
  ASSERT_EQ(tiles_[0].size(), 2);
  EXPECT_EQ(tiles_[0][0].camera_name, QStringLiteral("cam-a"));
  EXPECT_EQ(tiles_[0][0].alias_name, QStringLiteral("alias-a"));
  EXPECT_EQ(tiles_[0][1].camera_name, QStringLiteral("cam-b"));
  ASSERT_EQ(tiles_[2].size(), 1);
  int named = 0;
  for (const auto& t : tiles_) named += t.size();
  EXPECT_EQ(named, 3) << "windows 20 and -1 name no tile";

  // A short last record is padded with zeros.
  peer_.ClearFrames();
  std::string data = Nodes({Node(1, "one")});
  // Appends the first 1000 bytes of the same record. Its window field lies beyond that point, so
  // the padding turns window 1 into 0, which the check of the second frame relies on.
  data += data.substr(0, 1000);
  ASSERT_TRUE(oxa::WriteFileAtomic("/opt/user/log/OXACamInfoList", data));
  // An empty tile list is allowed: the records still go out and no names are stored.
  EXPECT_EQ(send_camera_list_to_decoder(QStringLiteral("/opt/user/log/OXACamInfoList"), {}), 2);
  ASSERT_TRUE(Frames(2));
  EXPECT_EQ(peer_.Frames()[1].header.value, 0u);

  EXPECT_EQ(send_camera_list_to_decoder(QStringLiteral("/opt/user/log/none"), ptrs_), 0);
}

TEST_F(ListsToPeer, ExtraRecordsFollowTheirCamerasWindows) {
  ASSERT_TRUE(oxa::WriteFileAtomic("/opt/user/log/OXACamInfoList", Nodes({Node(3, "a"), Node(5, "b")})));
  std::string extras;
  const CameraExtraConnectDataST e[3] = {Extra("rtsp://a/sub"), Extra("rtsp://b/sub"), Extra("rtsp://c/sub")};
  for (const auto& x : e) extras.append(reinterpret_cast<const char*>(&x), sizeof x);
  ASSERT_TRUE(oxa::WriteFileAtomic("/opt/user/log/CamExtInfoList", extras));

  // Looks up the window of the camera at a given position in the list: position 1 is "b" in window
  // 5. A position past the end gives 0, and an unreadable list gives -1.
  EXPECT_EQ(get_channel_to_extra_camera(QStringLiteral("/opt/user/log/OXACamInfoList"), 1), 5);
  EXPECT_EQ(get_channel_to_extra_camera(QStringLiteral("/opt/user/log/OXACamInfoList"), 2), 0);
  EXPECT_EQ(get_channel_to_extra_camera(QStringLiteral("/opt/user/log/none"), 0), -1);

  EXPECT_EQ(send_extra_camera_list_to_decoder(QStringLiteral("/opt/user/log/CamExtInfoList"),
                                              QStringLiteral("/opt/user/log/OXACamInfoList")),
            3);
  ASSERT_TRUE(Frames(3));
  auto frames = peer_.Frames();
  const uint32_t windows[] = {3, 5, 0};  // the third has no camera: window 0
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(frames[i].header.code, 0xF0016u);
    EXPECT_EQ(frames[i].header.value, windows[i]);
    // A 24-byte header plus the complete 384-byte extra record. Unlike the camera records, nothing
    // is left out.
    ASSERT_EQ(frames[i].bytes.size(), 408u);
    EXPECT_EQ(0, std::memcmp(frames[i].bytes.data() + 24, &e[i], 384));
  }
}

// A start request during a start (from its event-loop waits) runs once after
// it, not inside it.
TEST_F(ListsToPeer, StartRequestedDuringAStartRunsOnceAfterIt) {
  ASSERT_TRUE(oxa::WriteFileAtomic("/opt/user/log/OXACamInfoList",
                                   Nodes({Node(0, "a"), Node(1, "b"), Node(2, "c")})));
  // Resets the shared state, so live_view_ready below can only come from this start.
  Machine = MachineProperties();
  int layouts = 0;
  LiveViewStart::Hooks hooks;
  hooks.change_layout = [&](int) { ++layouts; };
  hooks.tiles = [&] { return ptrs_; };
  LiveViewStart start(hooks);
  int requests = 0;
  // Three requests arrive while the first start waits between records.
  QTimer::singleShot(0, [&] { ++requests; start.request(false); });
  QTimer::singleShot(0, [&] { ++requests; start.request(true); });
  QTimer::singleShot(0, [&] { ++requests; start.request(false); });
  // Returns only after the follow-up start is done. The timers fire in the event-loop waits inside
  // this call, and their three requests collapse into a single further run, which makes two runs
  // for four requests.
  start.request(false);
  EXPECT_EQ(requests, 3);
  EXPECT_EQ(start.runs(), 2);
  EXPECT_FALSE(start.busy());
  EXPECT_TRUE(Machine.live_view_ready);

  // Two whole sequences, one after the other: 0xF0604 ends each.
  const size_t per_start = 1 + 1 + 3 + 3 + 3 + 1 + 1;  // layout, stop, source/count/delay, records, extras, start, notice
  ASSERT_TRUE(Frames(2 * per_start));
  auto frames = peer_.Frames();
  // The wait accepts extra frames, so the exact number is checked here: 13 per start, 26 together.
  ASSERT_EQ(frames.size(), 2 * per_start);
  for (size_t s = 0; s < 2; ++s) {
    // If one start ran inside the other, their frames would mix and the first and last codes of
    // each block of 13 would not fit.
    EXPECT_EQ(frames[s * per_start].header.code, 0xF0002u);
    EXPECT_EQ(frames[s * per_start + per_start - 1].header.code, 0xF0604u);
  }
  EXPECT_EQ(layouts, 2);
  // Camera "b" was sent twice but is listed once.
  ASSERT_EQ(tiles_[1].size(), 1) << "the second start emptied the lists first";
}

}  // namespace
