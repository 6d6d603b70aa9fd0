// webctl run as a program in the sandbox, against a plus_web listener, a
// media-player datagram peer and recording stubs for date and clockset.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "oxa/atomic_file.h"
#include "oxa/run_program.h"
#include "testproc/BoxBlowfish.h"
#include "webctl_peers.h"

namespace {

using Args = std::vector<std::string>;

// The same 58-star edge opens and closes the box in all three help texts, so a change of width
// here changes each of them.
const std::string kRule(58, '*');

// The tests compare the whole output, so the order of these thirteen words matters as much as
// their spelling. The list is also what a refused "-time_sync" prints.
std::string CommandList() {
  std::string s;
  for (const char* w : {"-save_cam", "-del_cam", "-chg_cam_list", "-time_sync", "-chg_info",
                        "-chg_account", "-sys_reboot", "-load_default", "-wnd_ctrl",
                        "-mount_enable", "-kill_webserver", "-verify_ca", "-help"}) {
    s += std::string("Cmd ") + w + "\n";
  }
  return s;
}

// Of the three help texts only this one starts with a Content-Type line, which has a blank before
// its CRLF. The "-url" row is made of three tabs and 37 spaces; the output is compared byte for
// byte, so this spacing is part of the expectation.
std::string SaveHelp() {
  return "Content-Type:text/html \r\n" + kRule + "\n" +
         "* save_command                                           *\n"
         "* -protocol 0:NVR 1:RTSP 2:ONVIF 3:PSIA (default:0)      *\n"
         "* -name                                                  *\n"
         "* -ip                                                    *\n"
         "* -port (default:10000)                                  *\n"
         "* -login name pw (default:admin qelty)                   *\n"
         "* -cam (default:0)                                       *\n"
         "* -channel (default:0)                                   *\n"
         "* -type (default:0)                                      *\n"
         "* -rtsp (0:default, 1:TCP, 2:UDP, 3:HTTP)                *\n"
         "* -url  \t\t\t" +
         std::string(37, ' ') + "*\n" + kRule + "\n";
}

std::string DeleteHelp() {
  return kRule + "\n" +
         "* del_command                                            *\n"
         "* -del num 1st_index 2nd_index ... num index             *\n" +
         kRule + "\n";
}

std::string WndCtrlHelp() {
  return kRule + "\n" +
         "* wnd_ctrl_command                                       *\n"
         "* -t [rotate, flip, reset]                               *\n"
         "* -v [0,90,180,270][n,h,v,b]                             *\n"
         "* -c [0-8]                                               *\n" +
         kRule + "\n";
}

// Lays out six 32-bit words lowest byte first, whatever the host's byte order. The second word,
// 24, equals the length of the whole frame, and the code is the fourth: 0xC505 gives the bytes 05
// C5 00 00 at offsets 12 to 15.
std::string Header(uint32_t code) {
  const uint32_t words[6] = {0x0061586F, 24, 0, code, 0x1001, 0};
  std::string s(24, '\0');
  for (int i = 0; i < 6; ++i) {
    for (int b = 0; b < 4; ++b) s[i * 4 + b] = static_cast<char>((words[i] >> (8 * b)) & 0xFF);
  }
  return s;
}

// ---------------------------------------------------------------- dispatch

TEST(WebctlDispatch, UnknownOrMissingWordListsTheCommandsWithStatus0) {
  // No word, a word without its dash, one in capitals, an unknown one and an empty one all end in
  // the same list, so matching is exact and case-sensitive.
  const Args cases[] = {{}, {"save_cam"}, {"-SAVE_CAM"}, {"-nope", "-ip", "1.2.3.4"}, {""}};
  for (const auto& args : cases) {
    WebctlRun r = RunWebctl(args);
    EXPECT_EQ(r.status, 0) << testing::PrintToString(args);
    EXPECT_EQ(r.out, CommandList()) << testing::PrintToString(args);
  }
  // "-help" is a known word, so the same text comes with status 1; only the status tells it from
  // an unmatched word.
  WebctlRun help = RunWebctl({"-help", "whatever"});
  EXPECT_EQ(help.status, 1);
  EXPECT_EQ(help.out, CommandList());
}

TEST(WebctlDispatch, BoxImageCarriesTheProgram) {
  WebctlRun r = RunWebctlAt("/opt/box/bin/webctl", {"-help"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, CommandList());
}

// ----------------------------------------------------------- notifications

TEST(WebctlNotify, EachWordSendsOneHeaderOnlyFrameToPlusWeb) {
  const struct {
    const char* word;
    uint32_t code;
  } cases[] = {
      {"-chg_info", 0xC501},    {"-chg_cam_list", 0xC503}, {"-chg_account", 0xC504},
      {"-sys_reboot", 0xC505},  {"-load_default", 0xC506}, {"-mount_enable", 0xC508},
      {"-kill_webserver", 0xC509},
  };
  // One listener serves the whole loop, so its connections are taken after each run; a count of 1
  // then shows that this run connected exactly once.
  PlusWebListener gui;
  for (const auto& c : cases) {
    // Options behind the word are ignored.
    WebctlRun r = RunWebctl({c.word, "-file", "/tmp/x", "7"});
    EXPECT_EQ(r.status, 1) << c.word;
    EXPECT_EQ(r.out, "") << c.word;
    auto frames = gui.TakeConnections();
    // The check is fatal because frames[0] below would read past the end of an empty result.
    ASSERT_EQ(frames.size(), 1u) << c.word;
    EXPECT_EQ(frames[0], Header(c.code)) << c.word;
  }
}

TEST(WebctlNotify, NoListenerPrintsTheFailureAndStillExits1) {
  WebctlRun r = RunWebctl({"-sys_reboot"});
  EXPECT_EQ(r.status, 1);
  // The code is printed in lower-case hex without a prefix, so 0xC505 reads c505.
  EXPECT_EQ(r.out, "Send Cmd ID c505 Failed\n");

  // A socket file nobody listens on.
  { PlusWebListener gone; }
  // A plain file now stands at the path: the name exists but a connect to it fails. The outcome
  // has to be the same as with no file at all.
  ASSERT_TRUE(oxa::WriteFileAtomic("/tmp/plus_web", ""));
  r = RunWebctl({"-chg_cam_list"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Send Cmd ID c503 Failed\n");
}

// ------------------------------------------------------------ camera records

constexpr size_t kRecord = 544;
const char* const kList = "/tmp/CamInfoList";

using testproc::BoxBlowfish;

// Ten characters and six zero bytes fill the 16-byte key field. The zeros are part of the cipher
// key too, so they must not be trimmed.
std::string Key16() { return std::string("TrwPE51XV8") + std::string(6, '\0'); }

// Cuts or zero-fills text to exactly size bytes. It keeps no room for a closing NUL: a text of 32
// characters would fill a 32-byte field, so an expected text has to be cut to one byte less
// beforehand.
std::string Padded(const std::string& text, size_t size) {
  std::string s = text.substr(0, size);
  s.resize(size, '\0');
  return s;
}

struct Expected {
  std::string name = "camera";
  int third_party = 0;
  int type = 0;
  int protocol = 0;
  int rtsp = 0;
  std::string url;
  std::string ip = "10.1.2.3";
  int port = 10000;
  int cam = 0;
  std::string user = "admin";
  std::string password = "qelty";
  int window = 0;

  // Builds the 544-byte record from zeros, so every byte not set below is expected to be zero in
  // the written file as well. Each replace puts in as many bytes as it takes out, which keeps the
  // later offsets valid.
  std::string Bytes() const {
    std::string r(kRecord, '\0');
    auto i32 = [&](size_t off, int v) { std::memcpy(&r[off], &v, 4); };
    auto text = [&](size_t off, size_t size, const std::string& s) {
      r.replace(off, size, Padded(s, size));
    };
    // Offset 4 holds 1 in every expected record, whatever the options were.
    i32(4, 1);
    text(28, 64, name);
    i32(92, third_party);
    i32(96, type);
    i32(104, protocol);
    i32(108, rtsp);
    // The field is 129 bytes, so it holds 128 characters and a NUL. It ends at offset 241, and the
    // three bytes up to the address at 244 stay zero.
    text(112, 129, url);
    text(244, 16, ip);
    i32(308, port);
    i32(312, cam);
    r.replace(316, 16, Key16());
    // The name is padded to 32 bytes before it is enciphered, so the padding is enciphered too and
    // the field does not end in plain zeros. Key, user and password lie back to back: 316 + 16 =
    // 332 and 332 + 32 = 364.
    r.replace(332, 32, BoxBlowfish(Key16(), Padded(user, 32), BF_ENCRYPT));
    r.replace(364, 32, BoxBlowfish(Key16(), Padded(password, 32), BF_ENCRYPT));
    i32(508, window);
    return r;
  }
};

class WebctlCamList : public ::testing::Test {
 protected:
  // Starts each test without a list, since the tests share one path and saving appends to what it
  // finds.
  void SetUp() override { ::unlink(kList); }
};

TEST_F(WebctlCamList, SaveWritesExactRecords) {
  const std::string long_name(80, 'n');
  const std::string long_url = "rtsp://10.1.2.3/" + std::string(200, 'u');
  const std::string long_user(40, 'U');
  struct Case {
    Args options;
    Expected want;
  };
  std::vector<Case> cases;
  cases.push_back({{}, {}});
  {
    Expected e;
    // With protocol 1 the stored mode is not the option's number: "-rtsp 3" is stored as 2, and so
    // is the default mode 0, which the next case shows with the same expected record.
    e.protocol = 1, e.third_party = 1, e.type = 132, e.rtsp = 2;
    cases.push_back({{"-protocol", "1", "-rtsp", "3"}, e});
    cases.push_back({{"-protocol", "1"}, e});  // default mode 0
    // Protocol 1 sets the type by itself: mode 1 gives 187 and the "-type 5" of the command line
    // is dropped.
    e.type = 187, e.rtsp = 1;
    cases.push_back({{"-protocol", "1", "-rtsp", "1", "-type", "5"}, e});
  }
  {
    Expected e;
    // Protocol 2 also replaces the given type, here 44 by 218, but stores the mode 3 unchanged.
    e.protocol = 2, e.third_party = 1, e.type = 218, e.rtsp = 3;
    cases.push_back({{"-type", "44", "-protocol", "2", "-rtsp", "3"}, e});
  }
  {
    Expected e;
    // From protocol 3 on the given type is kept. The number 9, which the help does not list, is
    // stored as it stands and handled the same way.
    e.protocol = 3, e.third_party = 1, e.type = 7;
    cases.push_back({{"-protocol", "3", "-type", "7"}, e});
    e.protocol = 9;
    cases.push_back({{"-protocol", "9", "-type", "7"}, e});
  }
  {
    Expected e;
    // "-channel" counts from 1 and the stored window from 0, so channel 3 becomes window 2. The
    // unknown option and the stray word at the end of this command line are skipped without an
    // error.
    e.name = "Gate", e.port = 554, e.cam = 4, e.window = 2, e.user = "op", e.password = "s3cret";
    e.url = "rtsp://10.1.2.3/live";
    cases.push_back({{"-name", "Gate", "-port", "554", "-cam", "4", "-channel", "3", "-login",
                      "op", "s3cret", "-url", "rtsp://10.1.2.3/live", "-bogus", "stray"},
                     e});
  }
  {
    // Over-long texts are cut to their field less one byte, the URL to 128.
    Expected e;
    e.name = long_name.substr(0, 63);
    // The address given has 16 characters and the field has 16 bytes, so the last digit gives way
    // to the NUL.
    e.ip = "123.123.123.123";
    e.url = long_url.substr(0, 128);
    e.user = long_user.substr(0, 31);
    e.password = std::string(31, 'P');
    cases.push_back({{"-name", long_name, "-ip", "123.123.123.1234", "-url", long_url, "-login",
                      long_user, std::string(32, 'P')},
                     e});
  }

  for (const auto& c : cases) {
    ::unlink(kList);
    // The common options come first so that a case can override them: a second "-ip" in its
    // options replaces 10.1.2.3.
    Args args{"-save_cam", "-ip", "10.1.2.3", "-file", kList};
    args.insert(args.end(), c.options.begin(), c.options.end());
    WebctlRun r = RunWebctl(args);
    const std::string what = testing::PrintToString(c.options);
    EXPECT_EQ(r.status, 1) << what;
    EXPECT_EQ(r.out, "") << what;
    const std::string file = ReadWholeFile(kList);
    // A wrong size has to stop the test here, because the substr calls and the indexing below rely
    // on a full record.
    ASSERT_EQ(file.size(), kRecord) << what;
    EXPECT_EQ(file, c.want.Bytes()) << what;
    // The credentials decipher with the record's own key field.
    const std::string key = file.substr(316, 16);
    EXPECT_EQ(BoxBlowfish(key, file.substr(332, 32), BF_DECRYPT), Padded(c.want.user, 32)) << what;
    EXPECT_EQ(BoxBlowfish(key, file.substr(364, 32), BF_DECRYPT), Padded(c.want.password, 32))
        << what;
    // Every text field ends in a NUL.
    for (size_t off : {28u + 63u, 112u + 128u, 244u + 15u}) EXPECT_EQ(file[off], '\0') << off;
  }
}

TEST_F(WebctlCamList, SaveAppendsToWhatIsThere) {
  Expected a, b, old;
  a.ip = "10.0.0.1";
  b.ip = "10.0.0.2", b.window = 1;
  old.name = "old";
  // A cut record at the end is dropped (with an error line) so that the new
  // records start on a record boundary; the whole records before it stay.
  const struct {
    const char* what;
    std::string before;
    std::string kept;
    bool reported;
  } cases[] = {
      {"empty list", "", "", false},
      {"one record", old.Bytes(), old.Bytes(), false},
      {"only a cut record", std::string(100, 'x'), "", true},
      {"a record and a cut one", old.Bytes() + std::string(300, 'x'), old.Bytes(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(oxa::WriteFileAtomic(kList, c.before));
    WebctlRun r = RunWebctl({"-save_cam", "-ip", "10.0.0.1", "-file", kList});
    ASSERT_EQ(r.status, 1);
    // Both checks work in two directions: the error line must appear for a cut record and must be
    // absent when the list ends on a record boundary.
    EXPECT_EQ(c.reported, r.err.find("webctl: save_cam: " + std::string(kList) + ": ") != std::string::npos)
        << r.err;
    EXPECT_EQ(c.reported, r.err.find("bytes of a cut record") != std::string::npos) << r.err;
    ASSERT_EQ(RunWebctl({"-save_cam", "-ip", "10.0.0.2", "-file", kList, "-channel", "2"}).status,
              1);
    // With one whole record and 300 stray bytes, the 844 bytes shrink to 544 and then grow by two
    // records to 1632. The second run finds a list that is already on a boundary.
    EXPECT_EQ(ReadWholeFile(kList), c.kept + a.Bytes() + b.Bytes());
  }
}

TEST_F(WebctlCamList, SaveWithBadOptionsPrintsHelpAndWritesNothing) {
  const struct {
    Args args;
    // How many copies of the help text are expected one after the other: a missing address or
    // value gives one, "-help" among otherwise complete options gives two.
    int helps;
  } cases[] = {
      {{"-save_cam", "-file", kList}, 1},                        // no IP address
      {{"-save_cam", "-file", kList, "-ip"}, 1},                 // IP without its value
      {{"-save_cam", "-ip", "1.2.3.4", "-file", kList, "-login", "u"}, 1},
      {{"-save_cam", "-ip", "1.2.3.4", "-file", kList, "-help"}, 2},
  };
  for (const auto& c : cases) {
    WebctlRun r = RunWebctl(c.args);
    EXPECT_EQ(r.status, 1);
    std::string want;
    for (int i = 0; i < c.helps; ++i) want += SaveHelp();
    EXPECT_EQ(r.out, want) << testing::PrintToString(c.args);
    EXPECT_FALSE(FileExists(kList));
  }
  // No list file, or one that cannot be written: an error line, status 1.
  for (const Args& args : {Args{"-save_cam", "-ip", "1.2.3.4"},
                           Args{"-save_cam", "-ip", "1.2.3.4", "-file", "/tmp/no/dir/list"}}) {
    // These command lines are well formed, so the failure is reported on standard error alone and
    // standard output stays empty, unlike the help cases above.
    WebctlRun r = RunWebctl(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("webctl: save_cam: "), std::string::npos) << r.err;
  }
  EXPECT_FALSE(FileExists("/tmp/no/dir/list"));
}

std::string FiveRecords() {
  std::string all;
  for (int i = 1; i <= 5; ++i) {
    Expected e;
    // The names cam1 to cam5 make the records differ, so a comparison shows which ones were
    // removed and whether the rest kept their order.
    e.name = "cam" + std::to_string(i);
    all += e.Bytes();
  }
  return all;
}

std::string Records(std::initializer_list<int> numbers) {
  const std::string five = FiveRecords();
  std::string s;
  // The numbers count from 1 as the positions of "-del" do: record 2 starts at byte 544.
  for (int n : numbers) s += five.substr(static_cast<size_t>(n - 1) * kRecord, kRecord);
  return s;
}

TEST_F(WebctlCamList, DeleteRemovesSortedPositions) {
  // The first value after "-del" is a count, the rest are positions in the list as it was before
  // the run: deleting 1 and 3 leaves 2, 4 and 5, with no shift after the first removal. Positions
  // beyond the list, zero or negative match nothing, and a repeated one removes a single record. A
  // count of 0, 65 or 70 voids that "-del" without help and leaves an earlier one in force.
  const struct {
    Args options;
    std::string left;
  } cases[] = {
      {{"-del", "2", "1", "3"}, Records({2, 4, 5})},
      {{"-del", "1", "1"}, Records({2, 3, 4, 5})},
      {{"-del", "1", "5"}, Records({1, 2, 3, 4})},
      {{"-del", "3", "2", "5", "1"}, Records({3, 4})},
      {{"-del", "1", "9"}, Records({1, 2, 3, 4, 5})},
      {{"-del", "3", "0", "-4", "6"}, Records({1, 2, 3, 4, 5})},
      {{"-del", "3", "3", "3", "3"}, Records({1, 2, 4, 5})},
      {{"-del", "5", "1", "2", "3", "4", "5"}, ""},
      {{"-del", "0", "1"}, Records({1, 2, 3, 4, 5})},   // count out of range
      {{"-del", "65", "1"}, Records({1, 2, 3, 4, 5})},
      {{"-del", "1", "1", "-del", "1", "2"}, Records({1, 3, 4, 5})},  // the later one holds
      {{"-del", "1", "2", "-del", "70", "1"}, Records({1, 3, 4, 5})},
      {{}, Records({1, 2, 3, 4, 5})},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(oxa::WriteFileAtomic(kList, FiveRecords()));
    Args args{"-del_cam", "-file", kList};
    args.insert(args.end(), c.options.begin(), c.options.end());
    WebctlRun r = RunWebctl(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "") << testing::PrintToString(c.options);
    EXPECT_EQ(ReadWholeFile(kList), c.left) << testing::PrintToString(c.options);
  }
  // A part record at the end is dropped, with an error line.
  ASSERT_TRUE(oxa::WriteFileAtomic(kList, FiveRecords() + std::string(300, 'z')));
  WebctlRun r = RunWebctl({"-del_cam", "-del", "1", "2", "-file", kList});
  EXPECT_EQ(r.status, 1);
  // The message names the handler, delete_cam, and not the command word "-del_cam".
  EXPECT_NE(r.err.find("webctl: delete_cam: " + std::string(kList) + ": 300 bytes of a cut record"),
            std::string::npos)
      << r.err;
  // The record asked for is deleted in the same run that drops the 300 loose bytes.
  EXPECT_EQ(ReadWholeFile(kList), Records({1, 3, 4, 5}));
}

TEST_F(WebctlCamList, ListsAreOwnerOnlyNewOrRewritten) {
  // The records carry credentials and the key beside them: every rewrite
  // leaves the list to its owner alone.
  const struct {
    Args args;
    int mode;  // of the list before the run; -1: no list yet
    unsigned want;
  } cases[] = {
      {{"-save_cam", "-ip", "10.0.0.1", "-file", kList}, -1, 0600},
      {{"-save_cam", "-ip", "10.0.0.1", "-file", kList}, 0600, 0600},
      {{"-save_cam", "-ip", "10.0.0.1", "-file", kList}, 0640, 0600},
      {{"-del_cam", "-del", "1", "1", "-file", kList}, 0600, 0600},
      {{"-del_cam", "-del", "1", "1", "-file", kList}, 0644, 0600},
  };
  for (const auto& c : cases) {
    const std::string what = testing::PrintToString(c.args) + " from " + std::to_string(c.mode);
    ::unlink(kList);
    if (c.mode >= 0) {
      ASSERT_TRUE(oxa::WriteFileAtomic(kList, FiveRecords(), static_cast<unsigned>(c.mode)));
    }
    ASSERT_EQ(RunWebctl(c.args).status, 1) << what;
    struct stat st;
    ASSERT_EQ(::stat(kList, &st), 0) << what;
    // The mask removes the file type from st_mode and keeps all permission bits, so a stray
    // set-user-ID or sticky bit would fail the check too.
    EXPECT_EQ(st.st_mode & 07777, c.want) << what;
  }
}

TEST_F(WebctlCamList, DeleteWithBadOptionsChangesNothing) {
  const struct {
    Args args;
    // As with saving, a missing value prints the help once and "-help" prints it twice. The last
    // case has a complete "-del" before it, and still no record may go.
    int helps;
  } cases[] = {
      {{"-del_cam", "-file", kList, "-del", "3", "1", "2"}, 1},  // a position short
      {{"-del_cam", "-file", kList, "-del"}, 1},
      {{"-del_cam", "-del", "1", "1", "-file"}, 1},
      {{"-del_cam", "-file", kList, "-del", "1", "1", "-help"}, 2},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(oxa::WriteFileAtomic(kList, FiveRecords()));
    WebctlRun r = RunWebctl(c.args);
    EXPECT_EQ(r.status, 1);
    std::string want;
    for (int i = 0; i < c.helps; ++i) want += DeleteHelp();
    EXPECT_EQ(r.out, want) << testing::PrintToString(c.args);
    EXPECT_EQ(ReadWholeFile(kList), FiveRecords());
  }
  // Missing file or no file named: an error line, nothing created.
  ::unlink(kList);
  // Saving creates a list that is not there, deleting must not.
  for (const Args& args : {Args{"-del_cam", "-del", "1", "1", "-file", kList},
                           Args{"-del_cam", "-del", "1", "1"}}) {
    WebctlRun r = RunWebctl(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("webctl: delete_cam: "), std::string::npos) << r.err;
    EXPECT_FALSE(FileExists(kList));
  }
}

// ---------------------------------------------------------- window control

TEST(WebctlWndCtrl, ValidOptionsSendOneText) {
  // "-c" may stand before, between or after the others, while "-v" follows "-t". Without "-c" the
  // channel is sent as -1, and the flip letters n, h, v and b are sent as whole words.
  const struct {
    Args options;
    std::string text;
  } cases[] = {
      {{"-c", "2", "-t", "rotate", "-v", "90"}, "action=wnd_ctrl&channel=2&type=rotate&value=90"},
      {{"-t", "rotate", "-v", "0", "-c", "8"}, "action=wnd_ctrl&channel=8&type=rotate&value=0"},
      {{"-t", "rotate", "-v", "180"}, "action=wnd_ctrl&channel=-1&type=rotate&value=180"},
      {{"-t", "rotate", "-v", "270", "-c", "0"}, "action=wnd_ctrl&channel=0&type=rotate&value=270"},
      {{"-t", "flip", "-v", "b", "-c", "0"}, "action=wnd_ctrl&channel=0&type=flip&value=both"},
      {{"-t", "flip", "-v", "n"}, "action=wnd_ctrl&channel=-1&type=flip&value=normal"},
      {{"-c", "1", "-t", "flip", "-v", "h"}, "action=wnd_ctrl&channel=1&type=flip&value=horizontal"},
      {{"-t", "flip", "-v", "v", "-c", "3"}, "action=wnd_ctrl&channel=3&type=flip&value=vertical"},
      {{"-t", "reset"}, "action=wnd_ctrl&channel=-1&type=reset"},
      // Nothing after a reset is read.
      {{"-c", "4", "-t", "reset", "-c", "99", "-x"}, "action=wnd_ctrl&channel=4&type=reset"},
  };
  MediaPlayerPeer player;
  for (const auto& c : cases) {
    Args args{"-wnd_ctrl"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    WebctlRun r = RunWebctl(args);
    const std::string what = testing::PrintToString(c.options);
    EXPECT_EQ(r.status, 1) << what;
    // The number after ret: is the count of bytes sent, which equals the text length and so leaves
    // no room for a closing NUL. The text for a plain reset, with channel -1, has 37 characters
    // and prints ret:37.
    EXPECT_EQ(r.out, "Send to MediaPlayer [" + c.text + "] ret:" + std::to_string(c.text.size()) +
                         "\n")
        << what;
    auto got = player.TakeDatagrams();
    ASSERT_EQ(got.size(), 1u) << what;
    EXPECT_EQ(got[0], c.text) << what;
  }
}

TEST(WebctlWndCtrl, InvalidOptionsPrintHelpAndSendNothing) {
  // A value is judged by the type read before it, which is why 90 fails for flip, b fails for
  // rotate and any value ahead of "-t" is refused.
  const Args cases[] = {
      {},
      {"-v", "90", "-t", "rotate"},           // value before type
      {"-c", "9", "-t", "reset"},             // channel out of range
      {"-c", "-1", "-t", "reset"},
      {"-t", "spin"},
      {"-t", "rotate", "-v", "45"},
      {"-t", "flip", "-v", "90"},
      {"-t", "rotate", "-v", "b"},
      {"-x", "-t", "reset"},                  // undeclared option letter
      {"-h"},
      {"-,"},
      {"-t"},                                 // option without its value
      {"-t", "rotate", "-c"},
      {"plain", "words"},
  };
  // The player has to be listening here; without it an empty result would not show that the
  // command held back.
  MediaPlayerPeer player;
  for (const auto& options : cases) {
    Args args{"-wnd_ctrl"};
    args.insert(args.end(), options.begin(), options.end());
    WebctlRun r = RunWebctl(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, WndCtrlHelp()) << testing::PrintToString(options);
    EXPECT_TRUE(player.TakeDatagrams().empty()) << testing::PrintToString(options);
  }
  // A rotate or flip without a value: nothing sent, no help.
  for (const Args& args : {Args{"-wnd_ctrl", "-t", "rotate"}, Args{"-wnd_ctrl", "-c", "1", "-t", "flip"}}) {
    // Each option is valid by itself, so the parser does not print the help; the missing value
    // only keeps the text from being sent.
    WebctlRun r = RunWebctl(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(player.TakeDatagrams().empty());
  }
}

TEST(WebctlWndCtrl, NoPlayerReportsTheMissingSocket) {
  // No MediaPlayerPeer is created in this test, so the socket path must be absent. The expected
  // message has no line end, and the status is 1 as after a successful send.
  WebctlRun r = RunWebctl({"-wnd_ctrl", "-t", "reset"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "fd:-1 RemoteTarget /tmp/IPC_STREAM_MEDIA_PLAYER not exist.");
}

// --------------------------------------------------------------- time sync

const char* const kStubLog = "/tmp/stub.log";

class WebctlTimeSync : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sandbox lays recording stubs over date and clockset.
    ASSERT_TRUE(FileExists("/opt/box/bin/clockset"));
    ::unlink(kStubLog);
  }
};

TEST_F(WebctlTimeSync, RunsDateWithLocalTimeThenClockset) {
  // The argument is month, day, hour, minute and year in the zone of TZ. Second 86400 is midnight
  // of 2 January 1970 in UTC and 08:00 under CST-8, since a POSIX zone counts hours west of
  // Greenwich as positive. Under EST5, 1704067199 moves from 23:59 to 18:59 on 31 December.
  const struct {
    const char* tz;
    const char* seconds;
    const char* date;
  } cases[] = {
      {"TZ=UTC0", "86400", "010200001970"},
      {"TZ=CST-8", "86400", "010208001970"},
      {"TZ=UTC0", "1700000000", "111422132023"},  // seconds are not set
      {"TZ=EST5", "1704067199", "123118592023"},
  };
  for (const auto& c : cases) {
    ::unlink(kStubLog);
    WebctlRun r = RunWebctl({"-time_sync", c.seconds}, {c.tz});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // One comparison covers the order as well: date has to come first, and clockset runs once
    // without arguments.
    EXPECT_EQ(ReadWholeFile(kStubLog), std::string("date ") + c.date + "\nclockset\n") << c.tz;
  }
}

TEST_F(WebctlTimeSync, WithoutAWholeNumberPrintsHelpAndRunsNothing) {
  // The whole argument must be a number, so "12x" is refused here although ParseDecimal would read
  // it as 12. Neither stub may run, which the absent log shows.
  for (const Args& args : {Args{"-time_sync"}, Args{"-time_sync", ""}, Args{"-time_sync", "12x"},
                           Args{"-time_sync", "soon"}}) {
    WebctlRun r = RunWebctl(args, {"TZ=UTC0"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, CommandList());
    EXPECT_NE(r.err.find("webctl: time_sync: "), std::string::npos);
    EXPECT_FALSE(FileExists(kStubLog)) << testing::PrintToString(args);
  }
}

// ------------------------------------------------------ certificate check

const char* const kResult = "/tmp/verify_ca_result.txt";

class WebctlVerifyCa : public ::testing::Test {
 protected:
  static void MakePair(const std::string& stem) {
    // "-nodes" leaves the key without a passphrase and "-subj" supplies the name, so openssl asks
    // nothing while the test runs.
    auto r = oxa::RunProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                              "-keyout", stem + ".key", "-out", stem + ".crt", "-subj",
                              "/CN=oxa-box", "-days", "2"},
                             true);
    ASSERT_EQ(r.status, 0);
  }
  static void Join(const std::string& out, std::initializer_list<std::string> parts) {
    std::string all;
    for (const auto& p : parts) all += ReadWholeFile(p);
    ASSERT_TRUE(oxa::WriteFileAtomic(out, all));
  }
  // The three zero bytes are added as a counted string, because a literal would end at its first
  // NUL.
  static std::string Result(char digit) { return std::string(1, digit) + std::string(3, '\0'); }
};

TEST_F(WebctlVerifyCa, ResultFollowsTheFile) {
  ::mkdir("/tmp/ca", 0755);
  MakePair("/tmp/ca/a");
  MakePair("/tmp/ca/b");
  Join("/tmp/ca/good.pem", {"/tmp/ca/a.crt", "/tmp/ca/a.key"});
  Join("/tmp/ca/key_first.pem", {"/tmp/ca/a.key", "/tmp/ca/a.crt"});
  Join("/tmp/ca/mismatch.pem", {"/tmp/ca/a.crt", "/tmp/ca/b.key"});
  ASSERT_TRUE(oxa::WriteFileAtomic("/tmp/ca/garbage.pem", "-----BEGIN CERTIFICATE-----\nxx\n"));

  // A pass needs a certificate and its own key in one file, in either order. One without the
  // other, a key from another pair, a broken block, a missing file and an empty path all give 0.
  const struct {
    const char* path;
    char result;
  } cases[] = {
      {"/tmp/ca/good.pem", '1'},     {"/tmp/ca/key_first.pem", '1'},
      {"/tmp/ca/a.crt", '0'},        {"/tmp/ca/a.key", '0'},
      {"/tmp/ca/mismatch.pem", '0'}, {"/tmp/ca/garbage.pem", '0'},
      {"/tmp/ca/none.pem", '0'},     {"", '0'},
  };
  for (const auto& c : cases) {
    // The old content is longer than the four bytes of a result, so a run that left the file alone
    // or only overwrote its start would be noticed.
    ASSERT_TRUE(oxa::WriteFileAtomic(kResult, "stale"));
    WebctlRun r = RunWebctl({"-verify_ca", c.path});
    // The exit status is 1 for a pass and 0 for a failure, the reverse of the shell's usual
    // meaning.
    EXPECT_EQ(r.status, c.result == '1' ? 1 : 0) << c.path;
    EXPECT_EQ(r.out, "") << c.path;
    EXPECT_EQ(ReadWholeFile(kResult), Result(c.result)) << c.path;
  }
}

TEST_F(WebctlVerifyCa, NoTlsContextGives0) {
  ::mkdir("/tmp/ca", 0755);
  MakePair("/tmp/ca/a");
  Join("/tmp/ca/good.pem", {"/tmp/ca/a.crt", "/tmp/ca/a.key"});
  // Only the base provider: the library has no ciphers and makes no context.
  ASSERT_TRUE(oxa::WriteFileAtomic("/tmp/ca/base_only.cnf",
                                   "openssl_conf = openssl_init\n"
                                   "[openssl_init]\nproviders = provider_sect\n"
                                   "[provider_sect]\nbase = base_sect\n"
                                   "[base_sect]\nactivate = 1\n"));
  // The variable is set for this run alone, so the second run below differs only in the
  // configuration.
  WebctlRun r = RunWebctl({"-verify_ca", "/tmp/ca/good.pem"}, {"OPENSSL_CONF=/tmp/ca/base_only.cnf"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadWholeFile(kResult), Result('0'));
  // The same file with the usual configuration passes.
  r = RunWebctl({"-verify_ca", "/tmp/ca/good.pem"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(ReadWholeFile(kResult), Result('1'));
}

TEST_F(WebctlVerifyCa, WrongArgumentCountLeavesTheResultFileAlone) {
  ASSERT_TRUE(oxa::WriteFileAtomic(kResult, "keep"));
  // One argument too few and one too many: the count is checked before the old result is removed,
  // so "keep" survives both.
  for (const Args& args : {Args{"-verify_ca"}, Args{"-verify_ca", "/tmp/a.pem", "extra"}}) {
    WebctlRun r = RunWebctl(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadWholeFile(kResult), "keep");
  }
  ::unlink(kResult);
  EXPECT_EQ(RunWebctl({"-verify_ca"}).status, 0);
  EXPECT_FALSE(FileExists(kResult));
}

}  // namespace
