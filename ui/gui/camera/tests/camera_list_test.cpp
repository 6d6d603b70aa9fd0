// Camera-list records and files, inside the sandbox (/opt/user/log fresh).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QMap>
#include <cstring>
#include <string>
#include <vector>

#include "CameraConnectData.h"
#include "camera/CameraListFile.h"
#include "core/MachineProperties.h"
#include "oxa/atomic_file.h"
#include "oxa/run_program.h"
#include "testproc/BoxBlowfish.h"

namespace {

// The explicit length of 16 is needed because the literal contains NUL bytes. The constructor that
// takes only a pointer would stop at the first of them and give a 10-byte key.
const std::string kKey("TrwPE51XV8\0\0\0\0\0\0", 16);

using testproc::BoxBlowfish;

// Cuts text longer than n and fills shorter text with NULs, so the result is n bytes either way.
// Padded("admin", 32) is 5 letters and 27 NULs, which makes four whole 8-byte Blowfish blocks.
std::string Padded(const std::string& text, size_t n) {
  std::string s = text.substr(0, n);
  s.resize(n, '\0');
  return s;
}

// The loop variable must be unsigned: a byte such as 0x8f in a signed char would be negative and
// index in front of the digit table. Here it gives '8' and then 'f'.
std::string Hex(const std::string& bytes) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

// Copies the raw memory of a record or of an array field, padding included. Comparing two results
// is therefore stricter than comparing fields, and it also covers bytes that have no named field.
// T has to be a plain type that can be copied byte by byte.
template <typename T>
std::string Bytes(const T& record) {
  return std::string(reinterpret_cast<const char*>(&record), sizeof(T));
}

// Clears the whole field before copying, so no earlier bytes remain behind a short text. Text of N
// bytes or more fills the field and leaves no terminating NUL, which the tests with full-length
// names rely on.
template <size_t N>
void SetText(char (&field)[N], const std::string& text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(text.size(), N));
}

// The counterpart of SetText for binary fields. The length comes from the string's size and not
// from a terminator, so keys and ciphertext with NUL bytes inside are copied whole.
template <size_t N>
void SetBytes(uint8_t (&field)[N], const std::string& bytes) {
  std::memset(field, 0, N);
  std::memcpy(field, bytes.data(), std::min(bytes.size(), N));
}

template <size_t N>
std::string Text(const char (&field)[N]) {
  return ConnectDataText(field);  // the viewer's reader of text fields
}

// The result of the read is dropped here, so callers that must tell a missing file from an empty
// one check for its existence themselves.
std::string FileBytes(const char* path) {
  std::string data;
  oxa::ReadFile(path, &data);
  return data;
}

// A camera as the search program reports it.
VANTREL_CONNECT_STRU SearchRecord(const std::string& ip, int index, int protocol, int transport,
                                  const std::string& user, const std::string& password,
                                  bool enciphered) {
  VANTREL_CONNECT_STRU c;
  std::memset(&c, 0x5A, sizeof(c));  // bytes the GUI does not know travel unchanged
  c.in_use = 1;
  SetText(c.name, "Cam-" + ip);
  // Only protocol 0 counts as the maker's own, so the flag is 0 for it and 1 for the other
  // protocols.
  c.is_third_party = protocol != 0;
  c.camera_type = 77;
  c.protocol = protocol;
  c.rtsp_mode = transport;
  SetText(c.rtsp_url, "rtsp://" + ip + "/main");
  SetText(c.ip, ip);
  c.port = 554;
  c.camera_index = index;
  // Both branches write the key, user and password fields, because they would otherwise keep the
  // 0x5A fill. The enciphered form pads to 32 bytes first and stores the key in the record beside
  // the ciphertext.
  if (enciphered) {
    SetBytes(c.key, kKey);
    SetBytes(c.user, BoxBlowfish(kKey, Padded(user, 32), BF_ENCRYPT));
    SetBytes(c.password, BoxBlowfish(kKey, Padded(password, 32), BF_ENCRYPT));
  } else {
    SetBytes(c.key, "");
    SetBytes(c.user, user);
    SetBytes(c.password, password);
  }
  // The first byte is NUL, so the length of 6 must be given or the string would be empty. Row()
  // spells the same address as 001A2B3C4D5E.
  SetBytes(c.mac, std::string("\x00\x1a\x2b\x3c\x4d\x5e", 6));
  c.stream_mode = 2;
  c.window = 3;
  c.loop_time = 0;
  return c;
}

// Checks the cipher helper against a fixed result. The export test computes its expected
// ciphertext with the same helper, so without this anchor an error in the helper could go
// unnoticed there.
TEST(CameraRecords, KnownAnswerCredentials) {
  // "admin" under the list key: the first block, then three of NUL padding.
  const std::string cipher = BoxBlowfish(kKey, Padded("admin", 32), BF_ENCRYPT);
  // Blocks are enciphered independently of each other, so the three equal padding blocks give the
  // same 16 hex digits three times. Four blocks make 64 digits in all.
  EXPECT_EQ(Hex(cipher),
            "8ffcfa5917fc16d8ef516d91c2373c98ef516d91c2373c98ef516d91c2373c98");
}

TEST(CameraRecords, ListRecordToConnectRecord) {
  // The two records number things differently. Going from list to connect record, protocols 2 and
  // 3 swap to 3 and 2, and transports 1 and 2 swap to 2 and 1. Unknown values such as protocol 7
  // or transport 5 end as 0. The last row shows that the transport is still converted when the
  // protocol is unknown: {7, 1} gives {0, 2}.
  const struct {
    int protocol, transport;
    uint32_t wantProtocol, wantTransport;  // connect record (zeroed before)
  } cases[] = {
      {0, 0, 0, 0}, {1, 1, 1, 2}, {1, 2, 1, 1}, {1, 3, 1, 3}, {1, 0, 1, 0}, {1, 5, 1, 0},
      {2, 0, 3, 0}, {3, 2, 2, 1}, {4, 3, 4, 3}, {7, 1, 0, 2},
  };
  for (const auto& c : cases) {
    // The same camera is converted once with enciphered and once with plain credentials, and both
    // must give the same readable user and password.
    for (bool enciphered : {true, false}) {
      const VANTREL_CONNECT_STRU rec =
          SearchRecord("10.0.0.7", 2, c.protocol, c.transport, "admin", "pa55", enciphered);
      CameraConnectDataST d;
      // The conversion leaves some fields to its caller, so the record must be zeroed first or the
      // checks for 0 below would read indeterminate bytes.
      std::memset(&d, 0, sizeof(d));
      EXPECT_EQ(get_camera_connect_data_by_kor(&d, rec), 0);
      const std::string what = std::to_string(c.protocol) + "/" + std::to_string(c.transport);
      // The embedded copy of the list record must stay byte for byte as it came, with its
      // credentials in their stored form and the 0x5A filler. Only the connect record's own fields
      // are converted.
      EXPECT_EQ(Bytes(d.camera), Bytes(rec)) << what;
      EXPECT_EQ(d.protocol, c.wantProtocol) << what;
      EXPECT_EQ(d.rtsp_transport, c.wantTransport) << what;
      EXPECT_EQ(Text(d.name), "Cam-10.0.0.7");
      EXPECT_EQ(Text(d.ip), "10.0.0.7");
      EXPECT_EQ(Text(d.user), "admin") << enciphered;
      EXPECT_EQ(Text(d.password), "pa55") << enciphered;
      // The list record's user field is 32 bytes, and the connect record has room for one more.
      // That byte must be NUL so that a 32-character name would still end.
      EXPECT_EQ(d.user[32], 0);
      EXPECT_EQ(d.port, 554u);
      EXPECT_EQ(d.device_type, 77u);
      EXPECT_EQ(d.camera_index, 2u);
      EXPECT_EQ(d.window, 3);
      EXPECT_EQ(d.is_third_party, c.protocol != 0 ? 1u : 0u);
      EXPECT_EQ(Text(d.rtsp_url), "rtsp://10.0.0.7/main");
      // The list record holds stream mode 2 here, so a 0 proves that the conversion did not copy
      // it.
      EXPECT_EQ(d.stream_mode, 0u);  // the caller's
      EXPECT_EQ(d.loop_time, 0u);
    }
  }
}

TEST(CameraRecords, ConnectRecordToListRecord) {
  // The reverse mapping. In these rows the transport is converted only for protocol 1: {2, 1}
  // leaves it at 9 although transport 1 is known. A type code of 0 is replaced by one that depends
  // on the transport for RTSP, while a nonzero code such as 55 or 12 is passed through.
  const struct {
    uint32_t protocol, transport;
    int32_t type;                       // connect record's type code
    int wantProtocol, wantTransport, wantType;  // list record (transport was 9)
  } cases[] = {
      {0, 0, 0, 0, 9, 0},       // the maker's protocol
      {3, 0, 0, 2, 9, 0},       // ONVIF
      {1, 1, 0, 1, 2, 132},     // RTSP over UDP
      {1, 2, 0, 1, 1, 187},     // RTSP over TCP
      {1, 3, 0, 1, 3, 188},     // RTSP over HTTP
      {1, 7, 55, 1, 9, 55},     // unknown transport leaves both
      {2, 1, 12, 3, 9, 12},     // PSIA
      {4, 0, 5, 4, 9, 5},
      {6, 0, 5, 8, 9, 5},       // unknown protocol leaves it
  };
  for (const auto& c : cases) {
    _SEL_EXTRA_NODE_ n;
    std::memset(&n, 0, sizeof(n));
    // The presets 8 and 9 are values that no conversion in the table produces, so finding them
    // afterwards shows that the field was left alone.
    n.node.camera.protocol = 8;
    n.node.camera.rtsp_mode = 9;
    CameraConnectDataST& d = n.node.connect;
    d.protocol = c.protocol;
    d.rtsp_transport = c.transport;
    d.device_type = static_cast<uint32_t>(c.type);
    // Exactly 64 characters, so the name in the list record has no terminator. That is why it is
    // compared further down with an explicit length.
    SetText(d.name, std::string(64, 'N'));
    SetText(d.ip, "192.168.1.200");
    d.port = 80;
    d.camera_index = 4;
    d.window = 6;
    d.is_third_party = 1;
    SetText(d.rtsp_url, std::string(128, 'u'));
    convertCameraDataStruct(&n);
    const std::string what = std::to_string(c.protocol) + "/" + std::to_string(c.transport);
    EXPECT_EQ(n.node.camera.protocol, c.wantProtocol) << what;
    EXPECT_EQ(n.node.camera.rtsp_mode, c.wantTransport) << what;
    EXPECT_EQ(n.node.camera.camera_type, c.wantType) << what;
    EXPECT_EQ(n.node.camera.in_use, 1);
    EXPECT_EQ(std::string(n.node.camera.name, 64), std::string(64, 'N'));
    EXPECT_EQ(Text(n.node.camera.ip), "192.168.1.200");
    EXPECT_EQ(n.node.camera.port, 80);
    EXPECT_EQ(n.node.camera.camera_index, 4);
    EXPECT_EQ(n.node.camera.window, 6);
    EXPECT_EQ(n.node.camera.is_third_party, 1);
    EXPECT_EQ(Text(n.node.camera.rtsp_url), std::string(128, 'u'));
    EXPECT_EQ(n.node.camera.key[0], 0);  // credentials are set on export
  }
}

// ----------------------------------------------------------------- files

class CameraListFiles : public ::testing::Test {
 protected:
  // Runs before each test of the fixture. It removes the directory with the list files and resets
  // the global Machine, so no test sees another's files or settings. Tests that write list files
  // directly must create the directory again first, while the export creates it itself. The
  // account and the loop time of 45 are the defaults that later checks expect to find.
  void SetUp() override {
    QDir(QStringLiteral("/opt/user/log")).removeRecursively();
    Machine = MachineProperties();
    Machine.camera_username = QStringLiteral("defuser");
    Machine.camera_password = QStringLiteral("defpass");
    Machine.loop_time = 45;
  }

  // A node as the camera setup holds it: the search record and its connect record.
  static _SEL_EXTRA_NODE_ Node(const std::string& ip, int index, const std::string& user,
                               const std::string& password, const std::string& subUrl = "") {
    _SEL_EXTRA_NODE_ n;
    // Zeroed because the conversion below does not fill every field of the connect record, and
    // because whole nodes are compared as bytes later.
    std::memset(&n, 0, sizeof(n));
    n.node.camera = SearchRecord(ip, index, 1, 1, "", "", false);
    // Must come before the assignments that follow, since it fills name, user and password from
    // the list record and would overwrite them. Afterwards the credentials exist only in the
    // connect record, in plain form; the export has to bring them into the list record.
    get_camera_connect_data_by_kor(&n.node.connect, n.node.camera);
    SetText(n.node.connect.user, user);
    SetText(n.node.connect.password, password);
    SetText(n.node.connect.name, "name of " + ip);
    n.node.connect.loop_time = 15;
    // Stream mode 2 goes with a sub-stream URL and 0 with none. The list record inside the node
    // holds 2 in both cases, so the two can differ until the export aligns them.
    n.node.connect.stream_mode = subUrl.empty() ? 0 : 2;
    SetText(n.extra.sub_rtsp_url, subUrl);
    return n;
  }

  static QString Row(const std::string& name, const std::string& ip, int index) {
    return QString::fromStdString(name + "-" + ip + "-001A2B3C4D5E-Camera " +
                                  std::to_string(index + 1));
  }
};

TEST_F(CameraListFiles, ExportWritesThreeFilesInWindowAndRowOrder) {
  QList<_SEL_EXTRA_NODE_> selected;
  selected << Node("10.0.0.1", 0, "u1", "p1") << Node("10.0.0.2", 0, "", "")
           << Node("10.0.0.2", 1, "", "onlypw") << Node("10.0.0.3", 0, "u3", "p3", "rtsp://sub3")
           << Node("10.0.0.9", 0, "u9", "p9");
  // Only the list record gets -1; the connect record still has type 77. This node also has no user
  // and no password, and its exported type is expected to be 218.
  selected[1].node.camera.camera_type = -1;
  const QMap<int, QStringList> rows = {
      {1, {Row("a-b-c", "10.0.0.3", 0), Row("x", "10.0.0.1", 0)}},
      {2, {}},
      {3, {Row("two", "10.0.0.2", 1), Row("gone", "10.0.0.77", 0), Row("one", "10.0.0.2", 0)}},
      {5, {Row("nine", "10.0.0.9", 0)}},  // beyond the layout: dropped
  };
  const QList<_SEL_EXTRA_NODE_> before = selected;
  // value() returns an empty list for a window without an entry, such as window 4, so the callback
  // can be asked for any window in the layout.
  ASSERT_TRUE(exportCameraList(4, [&](int w) { return rows.value(w); }, &selected));

  const std::string cams = FileBytes(kCamInfoListFile);
  const std::string nodes = FileBytes(kOxaCamInfoListFile);
  const std::string extras = FileBytes(kCamExtInfoListFile);
  ASSERT_EQ(cams.size(), 4 * sizeof(VANTREL_CONNECT_STRU));
  ASSERT_EQ(nodes.size(), 4 * sizeof(_SEL_NODE_));
  ASSERT_EQ(extras.size(), 4 * sizeof(CameraExtraConnectDataST));

  const struct {
    const char* ip;
    int index, window;
    const char* user;
    const char* password;
    int type;
    const char* sub;
  } want[] = {
      {"10.0.0.3", 0, 0, "u3", "p3", 77, "rtsp://sub3"},
      {"10.0.0.1", 0, 0, "u1", "p1", 77, ""},
      {"10.0.0.2", 1, 2, "", "onlypw", 77, ""},       // one field set: kept as it is
      {"10.0.0.2", 0, 2, "defuser", "defpass", 218, ""},  // both empty: the default account
  };
  // The three files run in parallel: record i in each belongs to the same camera. The records are
  // copied out with memcpy because the string's buffer need not be aligned for them.
  for (size_t i = 0; i < 4; ++i) {
    VANTREL_CONNECT_STRU c;
    std::memcpy(&c, cams.data() + i * sizeof(c), sizeof(c));
    _SEL_NODE_ n;
    std::memcpy(&n, nodes.data() + i * sizeof(n), sizeof(n));
    CameraExtraConnectDataST e;
    std::memcpy(&e, extras.data() + i * sizeof(e), sizeof(e));
    const std::string what = want[i].ip + std::string(" #") + std::to_string(i);

    EXPECT_EQ(Bytes(n.camera), Bytes(c)) << what;  // the node starts with the list record
    EXPECT_EQ(Text(c.ip), want[i].ip) << what;
    EXPECT_EQ(c.camera_index, want[i].index) << what;
    EXPECT_EQ(c.window, want[i].window) << what;
    EXPECT_EQ(n.connect.window, want[i].window) << what;
    EXPECT_EQ(c.camera_type, want[i].type) << what;
    // The list record started with loop time 0, so the 15 must have come from the connect record.
    // The same holds for the stream mode, which drops from 2 to 0 where there is no sub URL.
    EXPECT_EQ(c.loop_time, 15) << what;
    EXPECT_EQ(c.stream_mode, static_cast<int32_t>(n.connect.stream_mode)) << what;
    EXPECT_EQ(Text(c.name), "name of " + std::string(want[i].ip)) << what;
    EXPECT_EQ(std::string(c.rtsp_url, 128), std::string(n.connect.rtsp_url, 128)) << what;
    // The list record: the key field and the credentials under it, as the
    // web tool and the utility server read them.
    EXPECT_EQ(Bytes(c.key), kKey) << what;
    EXPECT_EQ(Hex(Bytes(c.user)), Hex(BoxBlowfish(kKey, Padded(want[i].user, 32), BF_ENCRYPT)))
        << what;
    EXPECT_EQ(Hex(Bytes(c.password)),
              Hex(BoxBlowfish(kKey, Padded(want[i].password, 32), BF_ENCRYPT)))
        << what;
    // The connect record, as the viewer reads it: plain credentials, sub URL.
    EXPECT_EQ(Text(n.connect.user), want[i].user) << what;
    EXPECT_EQ(Text(n.connect.password), want[i].password) << what;
    EXPECT_EQ(Text(SubStreamConnectData(n.connect, e).rtsp_url), want[i].sub) << what;
  }
  // The caller's list is not changed.
  for (int i = 0; i < before.size(); ++i) EXPECT_EQ(Bytes(selected[i]), Bytes(before[i]));

  // Each file was replaced whole, readable by its owner only, and nothing
  // temporary is left beside it.
  for (const char* path : {kCamInfoListFile, kOxaCamInfoListFile, kCamExtInfoListFile}) {
    struct stat st;
    ASSERT_EQ(::stat(path, &st), 0) << path;
    // The mask removes the file type bits and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << path;
  }
  // Hidden files are counted too, so a leftover temporary file with a leading dot would also raise
  // the count above 3.
  EXPECT_EQ(QDir(QStringLiteral("/opt/user/log")).entryList(QDir::Files | QDir::Hidden).size(), 3);

  // The same export again gives the same bytes, in new files.
  struct stat first;
  ::stat(kCamInfoListFile, &first);
  ASSERT_TRUE(exportCameraList(4, [&](int w) { return rows.value(w); }, &selected));
  struct stat second;
  ::stat(kCamInfoListFile, &second);
  // The old file still holds its inode while its replacement is being written, so a different
  // number shows that a new file took its place and the old one was not rewritten.
  EXPECT_NE(first.st_ino, second.st_ino);
  EXPECT_EQ(FileBytes(kCamInfoListFile), cams);
  EXPECT_EQ(FileBytes(kOxaCamInfoListFile), nodes);
  EXPECT_EQ(FileBytes(kCamExtInfoListFile), extras);

  // Read back, the node file and the extra file give the exported nodes.
  QList<_SEL_EXTRA_NODE_> imported;
  // This node was not exported, so it can only be in the result if the import appends. The
  // imported nodes therefore start at index 1.
  imported << selected[4];  // the list is not cleared first
  importCameraList(QLatin1String(kOxaCamInfoListFile), QLatin1String(kCamExtInfoListFile),
                   &imported);
  ASSERT_EQ(imported.size(), 5);
  EXPECT_EQ(Bytes(imported[0]), Bytes(selected[4]));
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Bytes(imported[i + 1].node), nodes.substr(i * sizeof(_SEL_NODE_), sizeof(_SEL_NODE_)));
    EXPECT_EQ(Bytes(imported[i + 1].extra),
              extras.substr(i * sizeof(CameraExtraConnectDataST), sizeof(CameraExtraConnectDataST)));
  }

  // No layout: three empty files.
  ASSERT_TRUE(exportCameraList(0, [&](int w) { return rows.value(w); }, &selected));
  EXPECT_EQ(FileBytes(kCamInfoListFile), "");
  EXPECT_EQ(FileBytes(kOxaCamInfoListFile), "");
  EXPECT_EQ(FileBytes(kCamExtInfoListFile), "");
}

// The number of imported nodes is the smaller of the whole records in the two files. Two nodes
// with one extra and 383 further bytes give 1, because those bytes are too short for a second
// extra. A node file of 1567 bytes holds no whole record and gives 0, even with a good extra
// beside it.
TEST_F(CameraListFiles, ImportTakesWholeRecordPairsOnly) {
  _SEL_EXTRA_NODE_ a = Node("10.0.0.1", 0, "u", "p", "rtsp://a");
  _SEL_EXTRA_NODE_ b = Node("10.0.0.2", 0, "u", "p", "rtsp://b");
  const struct {
    std::string nodes, extras;
    int want;
  } cases[] = {
      {Bytes(a.node) + Bytes(b.node), Bytes(a.extra) + Bytes(b.extra), 2},
      {Bytes(a.node) + Bytes(b.node).substr(0, 1000), Bytes(a.extra) + Bytes(b.extra), 1},
      {Bytes(a.node) + Bytes(b.node), Bytes(a.extra) + std::string(383, '\0'), 1},
      {Bytes(a.node) + Bytes(b.node), Bytes(a.extra), 1},
      {Bytes(a.node) + std::string(1420, 'x'), Bytes(a.extra) + Bytes(b.extra), 1},
      {std::string(1567, 'x'), Bytes(a.extra), 0},
      {"", "", 0},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(oxa::WriteFileAtomic("/tmp/nodes", c.nodes));
    ASSERT_TRUE(oxa::WriteFileAtomic("/tmp/extras", c.extras));
    QList<_SEL_EXTRA_NODE_> list;
    importCameraList(QStringLiteral("/tmp/nodes"), QStringLiteral("/tmp/extras"), &list);
    ASSERT_EQ(list.size(), c.want) << c.nodes.size() << " / " << c.extras.size();
    if (c.want > 0) {
      // When anything is imported, the first pair must be intact, so a damaged tail may not
      // disturb the records before it.
      EXPECT_EQ(Bytes(list[0]), Bytes(a));
    }
  }
  QList<_SEL_EXTRA_NODE_> list;
  importCameraList(QStringLiteral("/tmp/none"), QStringLiteral("/tmp/extras"), &list);
  importCameraList(QStringLiteral("/tmp/nodes"), QStringLiteral("/tmp/none"), &list);
  EXPECT_TRUE(list.isEmpty());
}

TEST_F(CameraListFiles, RebuildFromTheListFile) {
  // A missing list counts as success, unlike a list that exists but cannot be read, which is
  // tested at the end.
  EXPECT_TRUE(create_camera_list_for_oxa());  // no list: nothing made
  EXPECT_FALSE(QFile::exists(QLatin1String(kOxaCamInfoListFile)));

  // One record is enciphered and the other plain, and they differ in protocol, so both ways of
  // storing credentials are read from a single file. The 100 bytes written after them are less
  // than a record and must be dropped.
  VANTREL_CONNECT_STRU first = SearchRecord("10.0.0.5", 0, 2, 0, "admin", "x1", true);
  first.loop_time = 0;
  VANTREL_CONNECT_STRU second = SearchRecord("10.0.0.6", 1, 1, 2, "root", "", false);
  second.loop_time = 20;
  second.stream_mode = 1;
  QDir().mkpath(QStringLiteral("/opt/user/log"));
  ASSERT_TRUE(oxa::WriteFileAtomic(kCamInfoListFile,
                                   Bytes(first) + Bytes(second) + std::string(100, 'z')));
  ASSERT_TRUE(create_camera_list_for_oxa());
  const std::string nodes = FileBytes(kOxaCamInfoListFile);
  ASSERT_EQ(nodes.size(), 2 * sizeof(_SEL_NODE_));
  _SEL_NODE_ n[2];
  std::memcpy(n, nodes.data(), nodes.size());
  EXPECT_EQ(Bytes(n[0].camera), Bytes(first));
  // The list record is stored twice in a node: at its start and again inside the connect record.
  EXPECT_EQ(Bytes(n[0].connect.camera), Bytes(first));
  EXPECT_EQ(Text(n[0].connect.user), "admin");
  EXPECT_EQ(Text(n[0].connect.password), "x1");
  EXPECT_EQ(n[0].connect.protocol, 3u);
  EXPECT_EQ(n[0].connect.loop_time, 45u);  // 0 takes the configured loop time
  // Here the stream mode is taken from the list record, although the plain record conversion
  // leaves that field alone. Rebuilding fills it in, as it does the loop time.
  EXPECT_EQ(n[0].connect.stream_mode, 2u);
  EXPECT_EQ(Text(n[1].connect.user), "root");
  EXPECT_EQ(n[1].connect.rtsp_transport, 1u);
  EXPECT_EQ(n[1].connect.loop_time, 20u);
  EXPECT_EQ(n[1].connect.stream_mode, 1u);
  EXPECT_FALSE(QFile::exists(QLatin1String(kCamExtInfoListFile)));

  // A list that cannot be read leaves the GUI's own list as it is.
  ASSERT_TRUE(QFile::remove(QLatin1String(kCamInfoListFile)));
  // A directory with the file's name exists but cannot be read as a file, and this works whatever
  // the rights of the user running the test. The file has to be removed first because mkpath
  // cannot replace it.
  ASSERT_TRUE(QDir().mkpath(QLatin1String(kCamInfoListFile)));
  EXPECT_FALSE(create_camera_list_for_oxa());
  EXPECT_EQ(FileBytes(kOxaCamInfoListFile), nodes);
}

// A list file that holds no whole records is rebuilt from the other one, or
// cut to its whole records; a whole file is never touched.
TEST_F(CameraListFiles, RepairRebuildsACutListFromTheWholeOne) {
  VANTREL_CONNECT_STRU one = SearchRecord("10.0.0.5", 0, 2, 0, "admin", "x1", true);
  VANTREL_CONNECT_STRU two = SearchRecord("10.0.0.6", 1, 1, 2, "root", "", false);
  const std::string cameras = Bytes(one) + Bytes(two);
  QDir().mkpath(QStringLiteral("/opt/user/log"));
  ASSERT_TRUE(oxa::WriteFileAtomic(kCamInfoListFile, cameras));
  // The node list is made from the camera list, so the two describe the same cameras and either
  // can serve as the source for the other in the cases below.
  ASSERT_TRUE(create_camera_list_for_oxa());
  const std::string nodes = FileBytes(kOxaCamInfoListFile);
  ASSERT_EQ(nodes.size(), 2 * sizeof(_SEL_NODE_));
  // Stands for an absent file. An empty string would not do, because it would mean a file of zero
  // bytes.
  const std::string missing = "<missing>";
  struct Case {
    const char* name;
    std::string cameras, nodes;            // written; missing: no file
    std::string want_cameras, want_nodes;  // after the repair
    int changes;
  };
  const size_t node = sizeof(_SEL_NODE_), camera = sizeof(VANTREL_CONNECT_STRU);
  // A cut list is rebuilt if the other is whole, even when it still has a whole record: the camera
  // list with one record and 3 bytes comes back with two. With both cut, the node list keeps its
  // one whole record, and the camera list, which has only 5 bytes, is rebuilt from that one. That
  // counts as 2 changes.
  const Case cases[] = {
      {"both whole", cameras, nodes, cameras, nodes, 0},
      {"node list cut", cameras, nodes.substr(0, nodes.size() - 100), cameras, nodes, 1},
      {"node list shorter than a record", cameras, nodes.substr(0, 7), cameras, nodes, 1},
      {"node list cut, no camera list", missing, nodes.substr(0, node + 9), missing, nodes.substr(0, node), 1},
      {"camera list cut", cameras.substr(0, camera + 3), nodes, cameras, nodes, 1},
      {"both cut", cameras.substr(0, 5), nodes.substr(0, node + 1), cameras.substr(0, camera), nodes.substr(0, node), 2},
      {"no lists", missing, missing, missing, missing, 0},
  };
  // The assertion inside leaves only this lambda when it fails, not the test, so the case would
  // still go on to its checks.
  auto put = [&](const char* path, const std::string& bytes) {
    if (bytes == missing) {
      QFile::remove(QLatin1String(path));
    } else {
      ASSERT_TRUE(oxa::WriteFileAtomic(path, bytes));
    }
  };
  auto got = [&](const char* path) { return QFile::exists(QLatin1String(path)) ? FileBytes(path) : missing; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files are set again for each case, because the repair may have changed them in the one
    // before.
    put(kCamInfoListFile, c.cameras);
    put(kOxaCamInfoListFile, c.nodes);
    const QStringList report = repairCameraLists();
    // The repair reports one entry for each list it changed, so an empty report means nothing was
    // touched.
    EXPECT_EQ(report.size(), c.changes) << report.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(got(kCamInfoListFile), c.want_cameras);
    EXPECT_EQ(got(kOxaCamInfoListFile), c.want_nodes);
  }
}

TEST_F(CameraListFiles, NodeFileConvertsBetweenRecordSizes) {
  EXPECT_TRUE(create_camera_connect_data(true));  // no file: nothing made
  EXPECT_FALSE(QFile::exists(QLatin1String(kOxaCamInfoListFile)));

  _SEL_EXTRA_NODE_ a = Node("10.0.0.1", 0, "u", "p", "rtsp://sub");  // stream mode 2
  _SEL_EXTRA_NODE_ b = Node("10.0.0.2", 3, "v", "q");
  const std::string full = Bytes(a.node) + Bytes(b.node);
  // The older record is a prefix of the present one and ends before the stream mode. Converting is
  // therefore a matter of cutting each record's tail or adding zeros there, which is how the
  // expected bytes are built.
  const std::string oldA = Bytes(a.node).substr(0, kOldSelNodeSize);
  const std::string oldB = Bytes(b.node).substr(0, kOldSelNodeSize);
  const std::string zeros(sizeof(_SEL_NODE_) - kOldSelNodeSize, '\0');
  QDir().mkpath(QStringLiteral("/opt/user/log"));

  // Narrowing drops the stream mode and a part record at the end.
  ASSERT_TRUE(oxa::WriteFileAtomic(kOxaCamInfoListFile, full + std::string(700, 'p')));
  ASSERT_TRUE(create_camera_connect_data_V100());
  EXPECT_EQ(FileBytes(kOxaCamInfoListFile), oldA + oldB);

  // Widening gives stream mode 0 and keeps everything before it.
  ASSERT_TRUE(oxa::WriteFileAtomic(kOxaCamInfoListFile, oldA + oldB + std::string(10, 'p')));
  ASSERT_TRUE(create_camera_connect_data(true));
  const std::string wide = FileBytes(kOxaCamInfoListFile);
  // The zeros belong after each record, not once at the end of the file; otherwise the second node
  // would start at the wrong offset.
  EXPECT_EQ(wide, oldA + zeros + oldB + zeros);
  _SEL_NODE_ n;
  std::memcpy(&n, wide.data(), sizeof(n));
  EXPECT_EQ(n.connect.stream_mode, 0u);
  EXPECT_EQ(n.connect.loop_time, 15u);
  EXPECT_EQ(Text(n.connect.user), "u");
  struct stat st;
  ASSERT_EQ(::stat(kOxaCamInfoListFile, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(QDir(QStringLiteral("/opt/user/log")).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

#ifdef WEBCTL_BIN
// The web tool edits the list file this code writes, and this code reads
// what the web tool writes.
TEST_F(CameraListFiles, WebToolAndGuiShareTheListFile) {
  QList<_SEL_EXTRA_NODE_> selected;
  selected << Node("10.0.0.1", 0, "u1", "p1") << Node("10.0.0.2", 0, "u2", "p2")
           << Node("10.0.0.3", 0, "u3", "p3");
  const QStringList rows = {Row("a", "10.0.0.1", 0), Row("b", "10.0.0.2", 0),
                            Row("c", "10.0.0.3", 0)};
  // The layout has a single window, so the three records are written in the order of the rows and
  // share window 1, stored as 0.
  ASSERT_TRUE(exportCameraList(1, [&](int w) { return w == 1 ? rows : QStringList(); }, &selected));
  const std::string ours = FileBytes(kCamInfoListFile);
  const size_t r = sizeof(VANTREL_CONNECT_STRU);

  oxa::RunResult del = oxa::RunProgram(
      {WEBCTL_BIN, "-del_cam", "-del", "1", "2", "-file", kCamInfoListFile}, true);
  // The middle camera is removed, and the first and third must keep their exact bytes, credentials
  // included.
  ASSERT_EQ(FileBytes(kCamInfoListFile), ours.substr(0, r) + ours.substr(2 * r)) << del.output;

  oxa::RunResult save = oxa::RunProgram({WEBCTL_BIN, "-save_cam", "-ip", "10.0.0.4", "-protocol",
                                         "1", "-rtsp", "1", "-login", "web", "webpw", "-channel",
                                         "2", "-file", kCamInfoListFile},
                                        true);
  const std::string edited = FileBytes(kCamInfoListFile);
  ASSERT_EQ(edited.size(), 3 * r) << save.output;
  // Saving appends the new camera as the third record and leaves the two before it unchanged.
  EXPECT_EQ(edited.substr(0, 2 * r), ours.substr(0, r) + ours.substr(2 * r));

  ASSERT_TRUE(create_camera_list_for_oxa());
  const std::string nodes = FileBytes(kOxaCamInfoListFile);
  ASSERT_EQ(nodes.size(), 3 * sizeof(_SEL_NODE_));
  _SEL_NODE_ n[3];
  std::memcpy(n, nodes.data(), nodes.size());
  EXPECT_EQ(Text(n[0].connect.user), "u1");
  // After the deletion the second record is the camera that was selected third, hence its
  // password.
  EXPECT_EQ(Text(n[1].connect.password), "p3");
  EXPECT_EQ(Text(n[2].connect.ip), "10.0.0.4");
  EXPECT_EQ(Text(n[2].connect.user), "web");
  EXPECT_EQ(Text(n[2].connect.password), "webpw");
  EXPECT_EQ(n[2].connect.protocol, 1u);
  EXPECT_EQ(n[2].connect.rtsp_transport, 2u);  // TCP in the viewer's coding
  EXPECT_EQ(n[2].connect.window, 1);
}
#endif

}  // namespace
