/*
 * Checks the camera hash against fixed numbers, the ARP lookup against a written table, and the
 * resolution lists against a range of JSON files. Input files are created by Fixture_Dir and
 * removed when it goes out of scope, so the tests that write files do not share them. The lists
 * report faults by printing, so their output is captured around a load, and two of the tests
 * examine it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

#include "Arp_Table.h"
#include "Camera_Hash.h"
#include "Camera_Resolution_Lists.h"

namespace {

// Fixture files live in a fresh folder under the test's working directory.
class Fixture_Dir {
 public:
  // mkdtemp writes the final name into its argument, which therefore has to be a writable array.
  // The relative template puts the folder in the working directory; if it cannot be made, the
  // files go straight into that directory.
  Fixture_Dir() {
    char tmpl[] = "camera_group_fixture_XXXXXX";
    const char* made = mkdtemp(tmpl);
    EXPECT_NE(made, nullptr);
    dir_ = made ? made : ".";
  }
  // The files go first because rmdir removes only an empty folder.
  ~Fixture_Dir() {
    for (const auto& f : files_) unlink(f.c_str());
    rmdir(dir_.c_str());
  }
  // The temporary stream closes at the end of its statement, so the file is complete when the path
  // is returned. The path is remembered for the destructor.
  std::string write(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    files_.push_back(path);
    return path;
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
  std::vector<std::string> files_;
};

TEST(CameraHash, KnownAnswers) {
  const struct {
    const char* text;
    uint32_t hash;
  } rows[] = {
      {"", 0},
      {"abc", 0x8D4DA0D7},
      {"AA:BB:CC:DD:EE:FF", 0x2FF5A025},
      {"#12AA:BB:CC:DD:EE:FF", 0xEC9FC912},
      {"\xff", 0xE937D228},    // bytes above 0x7F count unsigned
      {"a\x80", 0xBD4E8B6B},
  };
  for (const auto& r : rows) EXPECT_EQ(GetCameraDeviceTypeMacHash(r.text), r.hash) << r.text;
  EXPECT_EQ(GetCameraDeviceTypeMacHash(nullptr), 0u);
}

TEST(CameraHash, IdentityTextEndsWithTheHardwareAddress) {
  EXPECT_EQ(CameraIdentityText(12, "AA:BB:CC:DD:EE:FF"), "#12AA:BB:CC:DD:EE:FF");
  // The same number as the known answer for the joined text, which ties the two functions
  // together.
  EXPECT_EQ(CameraDeviceHash(12, "AA:BB:CC:DD:EE:FF"), 0xEC9FC912u);
  EXPECT_EQ(CameraDeviceHash(12, "AA:BB:CC:DD:EE:FF"), CameraDeviceHash(12, "AA:BB:CC:DD:EE:FF"));
  EXPECT_NE(CameraDeviceHash(12, "AA:BB:CC:DD:EE:FF"), CameraDeviceHash(13, "AA:BB:CC:DD:EE:FF"));
}

// Its first four tokens are IP, address, HW and type, so the line would pass as an entry for "IP"
// if the lookup did not drop the first line.
const char* kArpTitles =
    "IP address       HW type     Flags       HW address            Mask     Device\n";

TEST(ArpLookup, LaterLineWinsAndOddLinesAreSkipped) {
  Fixture_Dir dir;
  const std::string table = dir.write(
      "arp", std::string(kArpTitles) +
                 "10.0.0.7         0x1         0x2         00:11:22:33:44:55     *        eth0\n"
                 "10.0.0.9         0x1         0x2         00:aa:bb:cc:dd:ee     *        eth0\n"
                 "10.0.0.7         0x1         0x2         66:77:88:99:aa:bb     *        eth0\n"
                 // Over-long tokens would overrun the fixed fields.
                 "10.0.0.9         0x1         0x2         00:aa:bb:cc:dd:ee:ff:00:11:22  *  eth0\n"
                 "10.0.0.10.10.10.10.10 0x1    0x2         00:01:02:03:04:05     *        eth0\n"
                 "10.0.0.11\n" +
                 // A line longer than any real entry.
                 "10.0.0.12        0x1         0x2         00:01:02:03:04:05     *        eth0" +
                 std::string(9000, ' ') + "\n");
  arp_entry out;
  // A non-zero fill shows whether the lookup writes the terminators itself.
  std::memset(&out, 0x55, sizeof(out));
  ASSERT_TRUE(GetArpTableHwAddress("10.0.0.7", &out, table.c_str()));
  EXPECT_STREQ(out.ip_addr, "10.0.0.7");
  EXPECT_STREQ(out.hw_addr, "66:77:88:99:aa:bb");
  ASSERT_TRUE(GetArpTableHwAddress("10.0.0.9", &out, table.c_str()));
  EXPECT_STREQ(out.hw_addr, "00:aa:bb:cc:dd:ee");

  std::memset(&out, 0x55, sizeof(out));
  // Kept for the byte-wise comparison after the four failing lookups, none of which may touch
  // `out`.
  const arp_entry before = out;
  EXPECT_FALSE(GetArpTableHwAddress("10.0.0.8", &out, table.c_str()));
  // These are the first 15 characters of the over-long address, what a copy cut to the field would
  // hold.
  EXPECT_FALSE(GetArpTableHwAddress("10.0.0.10.10.10", &out, table.c_str()));
  EXPECT_FALSE(GetArpTableHwAddress("10.0.0.11", &out, table.c_str()));
  EXPECT_FALSE(GetArpTableHwAddress("10.0.0.12", &out, table.c_str()));
  EXPECT_EQ(std::memcmp(&out, &before, sizeof(out)), 0);
  // The first line holds the column titles only.
  EXPECT_FALSE(GetArpTableHwAddress("IP", &out, table.c_str()));
  EXPECT_FALSE(GetArpTableHwAddress("10.0.0.7", &out, dir.path("missing").c_str()));
  EXPECT_FALSE(GetArpTableHwAddress(nullptr, &out, table.c_str()));
}

TEST(ArpLookup, ReadsTheKernelTableByDefault) {
  // Whatever the host holds, a documentation address is never in it.
  arp_entry out;
  // A table that cannot be opened gives false as well, so the host needs no ARP support.
  EXPECT_FALSE(GetArpTableHwAddress("192.0.2.254", &out));
}

// Exposes the lists to the test.
class Lists : public Camera_Resolution_Lists {
 public:
  const Resolution_List& allow() const { return m_whitelist; }
  const Resolution_List& deny() const { return m_blacklist; }
};

TEST(ResolutionLists, FileTable) {
  Fixture_Dir dir;
  const struct {
    const char* name;
    const char* text;  // null: no file
    Resolution_List allow;
    Resolution_List deny;
    const char* err;
    const char* out;
  } rows[] = {
      {"missing file", nullptr, {}, {}, "The file %s is not exist.\n", ""},
      {"not JSON", "{\"allow\": [", {}, {}, "The file %s is not exist.\n", ""},
      {"empty object", "{}", {}, {}, "", ""},
      {"not an object", "[1, 2]", {}, {}, "", ""},
      {"not an array", "{\"allow\": {\"width\": 1, \"height\": 2}, \"deny\": 5}", {}, {}, "", ""},
      {"both lists, other members ignored",
       "// box defaults\n{\"allow\": [{\"width\": 5120, \"height\": 1440, \"note\": \"x\"}, "
       "{\"width\": 1440, \"height\": 2560}], \"deny\": [{\"height\": 2160, \"width\": 4096}]}",
       {{5120, 1440}, {1440, 2560}}, {{4096, 2160}}, "", ""},
      {"element without height keeps the earlier pairs",
       "{\"allow\": [{\"width\": 5120, \"height\": 1440}, {\"width\": 1}, "
       "{\"width\": 7, \"height\": 8}]}",
       {{5120, 1440}}, {}, "json file fault\n", ""},
      {"element that is not an object",
       "{\"deny\": [{\"width\": 1, \"height\": 2}, 3]}", {}, {{1, 2}},
       "json file fault\n", "Json::objectValue\n"},
      {"negative numbers", "{\"allow\": [{\"width\": -5120, \"height\": 1440}]}", {}, {},
       "json file fault\n", ""},
      {"beyond 32 bits", "{\"allow\": [{\"width\": 4294967296, \"height\": 1}]}", {}, {},
       "json file fault\n", ""},
      {"fractions", "{\"allow\": [{\"width\": 1.5, \"height\": 1}]}", {}, {}, "json file fault\n",
       ""},
      {"texts", "{\"allow\": [{\"width\": \"5120\", \"height\": 1440}]}", {}, {},
       "json file fault\n", ""},
      {"largest 32-bit values", "{\"deny\": [{\"width\": 4294967295, \"height\": 0}]}", {},
       {{4294967295u, 0}}, "", ""},
      {"deep nesting", nullptr, {}, {}, "The file %s is not exist.\n", ""},
  };
  // One object takes every row, so rows expecting empty lists also show that a load discards what
  // the row before had left.
  Lists lists;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    std::string path = dir.path("none.json");
    if (r.text) path = dir.write(std::string(r.name) + ".json", r.text);
    // Nested 5000 arrays deep and expected to give the same message as a missing file.
    if (std::string(r.name) == "deep nesting")
      path = dir.write("deep.json", "{\"allow\": " + std::string(5000, '[') + std::string(5000, ']') + "}");
    // Capturing covers the load alone, so the failure messages of the checks below still reach the
    // console.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    lists.EnableSpeciallyResolution(path);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(lists.allow(), r.allow);
    EXPECT_EQ(lists.deny(), r.deny);
    std::string want_err = r.err;
    const auto at = want_err.find("%s");
    if (at != std::string::npos) want_err.replace(at, 2, path);
    // Both keys are read, so a file fault shows once per key.
    if (!want_err.empty() && at != std::string::npos) want_err += want_err;
    // Searched for as part of stderr, while stdout must match exactly. An empty text is found in
    // whatever was printed.
    EXPECT_NE(err.find(want_err), std::string::npos) << err;
    EXPECT_EQ(out, r.out);
  }
}

TEST(ResolutionLists, ValidityRule) {
  Fixture_Dir dir;
  const std::string path = dir.write(
      "lists.json",
      "{\"allow\": [{\"width\": 5120, \"height\": 1440}, {\"width\": 4096, \"height\": 2160},"
      " {\"width\": 1440, \"height\": 2560}, {\"width\": 65536, \"height\": 65536}],"
      " \"deny\": [{\"width\": 1920, \"height\": 1080}, {\"width\": 1440, \"height\": 2560}]}");
  Camera_Resolution_Lists lists;
  testing::internal::CaptureStderr();
  lists.EnableSpeciallyResolution(path);
  testing::internal::GetCapturedStderr();
  const struct {
    uint32_t w, h;
    bool valid;
  } rows[] = {
      {3840, 2160, true},    // within the bounds: lists not consulted
      {1920, 1080, true},    // a deny entry within the bounds has no effect
      {5120, 1440, true},    // allowed beyond the width bound
      {4096, 2160, false},   // allowed, but not fewer pixels than 3840 x 2160
      {1440, 2560, false},   // denied wins over allowed
      {3841, 2160, false},   // beyond, on no list
      {65536, 65536, false}, // the pixel product does not wrap to 0
      {5120, 1441, false},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(lists.IsValidResolution("10.0.0.7", r.w, r.h), r.valid)
        << r.w << "x" << r.h;
  }
  EXPECT_TRUE(lists.IsWhiteListResolution(5120, 1440));
  // 4096 x 2160 is on the list, but its 8847360 pixels exceed the 8294400 of 3840 x 2160; 5120 x
  // 1440 has 7372800.
  EXPECT_FALSE(lists.IsWhiteListResolution(4096, 2160));
  // The list answers for itself here; the bounds that make this size valid above play no part.
  EXPECT_TRUE(lists.IsBlackListResolution(1920, 1080));
  EXPECT_FALSE(Camera_Resolution_Lists::CheckSpeciallyResolution({}, {1, 1}));

  // A missing file leaves both lists empty: exactly the sizes within bounds.
  testing::internal::CaptureStderr();
  // The same object is loaded again, so this also shows that the earlier entries go.
  lists.EnableSpeciallyResolution(dir.path("gone.json"));
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(lists.IsValidResolution("10.0.0.7", 3840, 2160));
  EXPECT_FALSE(lists.IsValidResolution("10.0.0.7", 5120, 1440));
}

TEST(ResolutionLists, TheBoxFileLoads) {
  const char* src = std::getenv("OXA_SOURCE_DIR");
  // Ends the test before a null pointer could reach std::string.
  ASSERT_NE(src, nullptr);
  std::vector<std::string> files = {std::string(src) + "/box/config/camera_resolution.json"};
  if (const char* image = std::getenv("OXA_IMAGE_DIR")) {
    const std::string staged = std::string(image) + "/opt/box/config/camera_resolution.json";
    // The copy in the image is tested only where it exists and can be read.
    if (access(staged.c_str(), R_OK) == 0) files.push_back(staged);
  }
  for (const auto& file : files) {
    SCOPED_TRACE(file);
    Lists lists;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    lists.EnableSpeciallyResolution(file);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // This search does not notice a missing file, whose message lacks the word; the check for a
    // non-empty allow list does.
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("fault"), std::string::npos);
    EXPECT_FALSE(lists.allow().empty());
    EXPECT_TRUE(lists.IsValidResolution("10.0.0.7", 5120, 1440));
    EXPECT_FALSE(lists.IsValidResolution("10.0.0.7", 4096, 2160));
  }
}

}  // namespace
