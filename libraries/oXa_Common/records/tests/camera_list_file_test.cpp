// The camera-list reader and writer on real files in a fresh folder.

#include "oxa/records/camera_list_file.h"
#include "oxa/records/camera_credentials.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "oxa/atomic_file.h"
#include "testproc/ChildProcess.h"

namespace {

// n records of size bytes, record i filled with the letter 'a' + i.
std::string Records(size_t n, size_t size) {
  std::string out;
  // Neighbouring records differ in their letter, so comparing the bytes shows a dropped, doubled
  // or swapped record.
  for (size_t i = 0; i < n; ++i) out += std::string(size, static_cast<char>('a' + i));
  return out;
}

// SetUp makes the folder but not the list file, so a test starts with no CamInfoList and must
// write one itself. TearDown unlinks the files and then removes the folder. A test that puts a
// folder at path_ has to remove it first, since the unlink here does not remove folders and rmdir
// needs an empty one.
class CameraListFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char tmpl[] = "/tmp/camlistXXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(tmpl));
    dir_ = tmpl;
    path_ = dir_ + "/CamInfoList";
  }
  void TearDown() override {
    for (const std::string& name : Names()) ::unlink((dir_ + "/" + name).c_str());
    ::rmdir(dir_.c_str());
  }
  // Leaves out just the two dot entries, so a temporary with a hidden name would show up too. A
  // folder that cannot be opened gives an empty list.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir_.c_str());
    if (d == nullptr) return names;
    while (dirent* e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    ::closedir(d);
    return names;
  }
  // The permission bits without the file type, for example 0600 from a stat mode of 0100600; 0
  // when the file is missing.
  unsigned Mode() const {
    struct stat st;
    return ::stat(path_.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
  std::string dir_, path_;
};

TEST_F(CameraListFileTest, ReadsWholeRecordsAndReportsTheRest) {
  constexpr size_t kSize = sizeof(VANTREL_CONNECT_STRU);
  struct Case {
    const char* what;
    // Tested for null alone; what goes into the file comes from bytes.
    const char* content;  // nullptr: no file
    std::string bytes;
    size_t max;
    oxa::CameraListRead::Status status;
    // Whole records returned, bytes after the last whole record, and whole records past max. A
    // 545-byte file gives 1, 1, 0, as a record is 544 bytes; five records with max 2 give 2, 0, 3.
    size_t count, tail, beyond;
    bool whole;
    const char* problem;  // a part of the log line; "" none
  };
  using S = oxa::CameraListRead;
  const Case cases[] = {
      {"three whole records", "", Records(3, kSize), 64, S::kOk, 3, 0, 0, true, ""},
      {"a cut record at the end", "", Records(3, kSize) + std::string(100, 'z'), 64, S::kOk, 3, 100, 0,
       false, "100 bytes of a cut record"},
      {"only a cut record", "", std::string(kSize - 1, 'z'), 64, S::kOk, 0, kSize - 1, 0, false,
       "cut record"},
      {"545 bytes", "", std::string(545, 'x'), 64, S::kOk, 1, 1, 0, false, "1 whole records"},
      {"empty", "", "", 64, S::kOk, 0, 0, 0, true, ""},
      {"missing", nullptr, "", 64, S::kMissing, 0, 0, 0, true, ""},
      {"more than the limit", "", Records(5, kSize), 2, S::kOk, 2, 0, 3, false, "3 records past the first 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(path_.c_str());
    if (c.content != nullptr) {
      ASSERT_TRUE(oxa::WriteFileAtomic(path_, c.bytes));
    }
    const oxa::CameraListRead read = oxa::ReadCameraList(path_, kSize, c.max);
    EXPECT_EQ(c.status, read.status);
    EXPECT_EQ(c.count, read.count());
    EXPECT_EQ(c.bytes.substr(0, c.count * kSize), read.records) << "the whole records, unchanged";
    EXPECT_EQ(c.tail, read.tail);
    // With no tail the start equals the size, which substr accepts and answers with an empty
    // string.
    EXPECT_EQ(c.bytes.substr(c.bytes.size() - c.tail), read.cut);
    EXPECT_EQ(c.beyond, read.beyond);
    EXPECT_EQ(c.whole, read.whole());
    const std::string problem = read.Problem(path_);
    if (*c.problem == '\0') {
      EXPECT_EQ("", problem);
    } else {
      EXPECT_NE(std::string::npos, problem.find(c.problem)) << problem;
      EXPECT_NE(std::string::npos, problem.find(path_)) << problem;
    }
    // A value that no case expects, so the call has to store the tail even when it is 0.
    size_t tail = 99;
    // The count takes no limit: where the read with max 2 returned 2 records and left 3 beyond, it
    // gives 5.
    EXPECT_EQ(c.count + c.beyond, oxa::CameraListCount(path_, kSize, &tail));
    EXPECT_EQ(c.tail, tail);
  }
  // A folder in place of the file cannot be read: reported, no records.
  ::unlink(path_.c_str());
  // Reading a folder as a file fails even for root, whom permission bits would not stop.
  ASSERT_EQ(0, ::mkdir(path_.c_str(), 0700));
  const oxa::CameraListRead read = oxa::ReadCameraList(path_, kSize);
  EXPECT_EQ(S::kUnreadable, read.status);
  EXPECT_FALSE(read.whole());
  EXPECT_EQ(0u, read.count());
  EXPECT_NE(std::string::npos, read.Problem(path_).find("cannot read " + path_)) << read.Problem(path_);
  ::rmdir(path_.c_str());
}

TEST_F(CameraListFileTest, TypedRecordsComeBackAsWritten) {
  std::vector<CameraExtraConnectDataST> extra(3);
  // Clears padding bytes as well, so the memcmp of whole records below compares known values.
  std::memset(extra.data(), 0, extra.size() * sizeof(extra[0]));
  for (size_t i = 0; i < extra.size(); ++i) extra[i].sub_rtsp_url[0] = static_cast<char>('1' + i);
  ASSERT_TRUE(oxa::WriteCameraList(path_, extra.data(), extra.size()));
  const oxa::CameraListRead read = oxa::ReadCameraList(path_, sizeof(CameraExtraConnectDataST));
  const std::vector<CameraExtraConnectDataST> back = read.Records<CameraExtraConnectDataST>();
  ASSERT_EQ(3u, back.size());
  for (size_t i = 0; i < back.size(); ++i) EXPECT_EQ(0, std::memcmp(&extra[i], &back[i], sizeof(back[i])));
  EXPECT_TRUE(read.Records<VANTREL_CONNECT_STRU>().empty()) << "another record size gives nothing";
}

TEST_F(CameraListFileTest, WritesWholeOwnerOnlyFilesAndLeavesNoTemporaries) {
  constexpr size_t kSize = sizeof(_SEL_NODE_);
  struct Case {
    const char* what;
    unsigned old_mode;  // 0: no file before
    std::string bytes;
    bool ok;
    int error;
    std::string left;  // the file afterwards
  };
  const std::string old = Records(1, kSize);
  const Case cases[] = {
      {"new file", 0, Records(2, kSize), true, 0, Records(2, kSize)},
      {"over an owner-only file", 0600, Records(3, kSize), true, 0, Records(3, kSize)},
      {"over a file others could read", 0644, Records(1, kSize), true, 0, Records(1, kSize)},
      {"over a group file", 0640, "", true, 0, ""},
      {"not whole records: refused", 0644, Records(1, kSize) + "x", false, EINVAL, old},
      {"less than a record: refused", 0600, "x", false, EINVAL, old},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(path_.c_str());
    if (c.old_mode != 0) {
      ASSERT_TRUE(oxa::WriteFileAtomic(path_, old, c.old_mode));
    }
    // Without this, the EINVAL of one refused case could stand in for that of the next.
    errno = 0;
    EXPECT_EQ(c.ok, oxa::WriteCameraList(path_, c.bytes, kSize));
    if (!c.ok) {
      EXPECT_EQ(c.error, errno);
    }
    EXPECT_EQ(c.left, testproc::ReadAll(path_));
    // A write that succeeds ends at 0600 whatever mode the old file had; a refused one leaves the
    // old mode, such as 0644, along with the old bytes.
    EXPECT_EQ(c.ok ? 0600u : c.old_mode, Mode());
    EXPECT_EQ(std::vector<std::string>{"CamInfoList"}, Names()) << "no temporaries left";
  }
  // A folder that cannot be written: false with errno, nothing left behind.
  const std::string gone = dir_ + "/no/CamInfoList";
  errno = 0;
  EXPECT_FALSE(oxa::WriteCameraList(gone, Records(1, kSize), kSize));
  EXPECT_NE(0, errno);
}

// An append drops a cut record before adding: 2 * 544 + 300 = 1388 bytes become 3 * 544 = 1632,
// with the new record at offset 1088. Placed after the 300 bytes instead, it would straddle two
// records for a reader stepping by 544.
TEST_F(CameraListFileTest, AppendStartsOnARecordBoundary) {
  constexpr size_t kSize = sizeof(VANTREL_CONNECT_STRU);
  const std::string added = Records(1, kSize).replace(0, kSize, kSize, 'N');
  struct Case {
    const char* what;
    const char* content;  // nullptr: no file
    std::string bytes;
    std::string left;
    size_t tail;
  };
  const Case cases[] = {
      {"no file", nullptr, "", added, 0},
      {"empty", "", "", added, 0},
      {"two records", "", Records(2, kSize), Records(2, kSize) + added, 0},
      {"two records and a cut one", "", Records(2, kSize) + std::string(300, 'z'),
       Records(2, kSize) + added, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(path_.c_str());
    if (c.content != nullptr) {
      // Starts at 0644 so that the 0600 check below shows an append narrowing the mode too.
      ASSERT_TRUE(oxa::WriteFileAtomic(path_, c.bytes, 0644));
    }
    // Receives the state of the list from before the append; its tail tells how many bytes were
    // dropped.
    oxa::CameraListRead before;
    ASSERT_TRUE(oxa::AppendCameraList(path_, added, kSize, &before));
    EXPECT_EQ(c.left, testproc::ReadAll(path_));
    EXPECT_EQ(c.tail, before.tail);
    EXPECT_EQ(0600u, Mode());
    EXPECT_EQ(std::vector<std::string>{"CamInfoList"}, Names());
  }
  // An unreadable list is left alone.
  ::unlink(path_.c_str());
  ASSERT_EQ(0, ::mkdir(path_.c_str(), 0700));
  oxa::CameraListRead before;
  EXPECT_FALSE(oxa::AppendCameraList(path_, added, kSize, &before));
  EXPECT_EQ(oxa::CameraListRead::kUnreadable, before.status);
  EXPECT_NE(0, errno);
  ::rmdir(path_.c_str());
  // A part record to append is refused.
  EXPECT_FALSE(oxa::AppendCameraList(path_, "x", kSize));
  EXPECT_EQ(EINVAL, errno);
  // The folder at path_ is gone by now, so this shows that the refused append created no file.
  EXPECT_TRUE(Names().empty());
}

TEST_F(CameraListFileTest, SealedCredentialsOpenUnderTheStoredKey) {
  struct Case {
    const char* key;
    // The 16 bytes of the key field: a 10-character key is filled up with 6 zeros, a 19-character
    // one loses its last 3.
    std::string stored_key;
  };
  const Case cases[] = {
      {"TrwPE51XV8", std::string("TrwPE51XV8") + std::string(6, '\0')},
      {"0123456789abcdefXYZ", "0123456789abcdef"},  // cut to the field
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    VANTREL_CONNECT_STRU record;
    // The nonzero filler shows what sealing writes: the zeros after a short key must have been
    // stored, and an untouched byte still reads 0x55.
    std::memset(&record, 0x55, sizeof(record));
    // The initialiser zeroes the rest of the array, so the whole field is defined when it is
    // sealed and compared.
    uint8_t user[kCredentialFieldLength] = "admin";
    uint8_t password[kCredentialFieldLength] = "s3cret";
    ASSERT_TRUE(oxa::SealCameraCredentials(&record, c.key, user, password));
    EXPECT_EQ(c.stored_key, std::string(reinterpret_cast<const char*>(record.key), sizeof(record.key)));
    EXPECT_NE(0, std::memcmp(record.user, user, sizeof(user))) << "not stored in clear";
    // One byte longer than the field, which leaves room for a terminator after a text that fills
    // it.
    char plain[kCredentialFieldLength + 1] = {};
    // Opens with the key as stored, not with c.key, so the long key passes only if sealing agrees
    // with its cut form.
    ASSERT_TRUE(DecipherCredentialField(record.key, record.user, plain));
    EXPECT_STREQ("admin", plain);
    ASSERT_TRUE(DecipherCredentialField(record.key, record.password, plain));
    EXPECT_STREQ("s3cret", plain);
    EXPECT_EQ(0x55, record.reserved396[0]) << "other bytes untouched";
  }
}

}  // namespace
