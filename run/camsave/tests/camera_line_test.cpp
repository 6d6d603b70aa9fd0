// Camera lines as a user types them: what the run saves of each, and the
// lines it refuses, with why.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "camera_line.h"

namespace {

using runcam::CameraKind;
using runcam::CameraLine;
using runcam::ParseCameraLine;

struct Good {
  const char* text;
  CameraKind kind;
  const char* host;
  int port;
  const char* url;  // what the list keeps of an RTSP address
  const char* key;
  const char* user;
  const char* password;
};

TEST(CameraLine, CamerasAsTheListKeepsThem) {
  const Good cases[] = {
      {"rtsp://10.77.0.1:8554/main", CameraKind::kRtsp, "10.77.0.1", 8554, "rtsp://10.77.0.1:8554/main",
       "rtsp://10.77.0.1:8554/main", "", ""},
      {"rtsp://viewer:secret@10.77.0.1:8600/main", CameraKind::kRtsp, "10.77.0.1", 8600, "rtsp://10.77.0.1:8600/main",
       "rtsp://10.77.0.1:8600/main", "viewer", "secret"},
      {"RTSP://cam.local/live?ch=1", CameraKind::kRtsp, "cam.local", 554, "rtsp://cam.local/live?ch=1",
       "rtsp://cam.local/live?ch=1", "", ""},
      {"rtsp://u:p:q@192.168.1.64", CameraKind::kRtsp, "192.168.1.64", 554, "rtsp://192.168.1.64",
       "rtsp://192.168.1.64", "u", "p:q"},
      {"onvif://admin:pass@192.168.1.66:8080", CameraKind::kOnvif, "192.168.1.66", 8080, "",
       "onvif://192.168.1.66:8080", "admin", "pass"},
      {"onvif://192.168.1.66/", CameraKind::kOnvif, "192.168.1.66", 80, "", "onvif://192.168.1.66:80", "", ""},
      {"admin:pass@192.168.1.70", CameraKind::kMaker, "192.168.1.70", 10000, "", "192.168.1.70:10000", "admin",
       "pass"},
      {"192.168.1.70:10001", CameraKind::kMaker, "192.168.1.70", 10001, "", "192.168.1.70:10001", "", ""},
      // An account written percent-encoded is kept as it reads; a "%" that
      // encodes nothing stands for itself.
      {"rtsp://viewer:pa%2Fss@10.77.0.1:8600/main", CameraKind::kRtsp, "10.77.0.1", 8600, "rtsp://10.77.0.1:8600/main",
       "rtsp://10.77.0.1:8600/main", "viewer", "pa/ss"},
      {"admin:p%40ss%25%2f@192.168.1.70", CameraKind::kMaker, "192.168.1.70", 10000, "", "192.168.1.70:10000", "admin",
       "p@ss%/"},
      {"rtsp://u:pa%2Fss%2Fss%2Fss%2Fss%2Fss%2Fss%2Fss%2Fss@10.0.0.1/a", CameraKind::kRtsp, "10.0.0.1", 554,
       "rtsp://10.0.0.1/a", "rtsp://10.0.0.1/a", "u", "pa/ss/ss/ss/ss/ss/ss/ss/ss"},
      {"onvif://ad%6Din:50%zz%4@192.168.1.66", CameraKind::kOnvif, "192.168.1.66", 80, "", "onvif://192.168.1.66:80",
       "admin", "50%zz%4"},
  };
  for (const Good& g : cases) {
    SCOPED_TRACE(g.text);
    const CameraLine c = ParseCameraLine(g.text);
    ASSERT_TRUE(c.ok) << c.error;
    EXPECT_EQ(c.kind, g.kind);
    EXPECT_EQ(c.host, g.host);
    EXPECT_EQ(c.port, g.port);
    EXPECT_EQ(c.url, g.url);
    EXPECT_EQ(c.key, g.key);
    EXPECT_EQ(c.user, g.user);
    EXPECT_EQ(c.password, g.password);
    EXPECT_EQ(c.has_account, *g.user != 0);
  }
}

struct Bad {
  const char* text;
  const char* why;  // a part of the reason given
};

TEST(CameraLine, LinesThatAreNoCameraAreRefusedWithTheirReason) {
  const std::string long_name(16, 'a');
  const std::string long_user(32, 'u');
  const std::string long_path(120, 'p');
  const std::string too_long_user = "rtsp://" + long_user + ":x@10.0.0.1/a";
  const std::string too_long_host = "rtsp://" + long_name + "/a";
  const std::string too_long_url = "rtsp://10.0.0.1/" + long_path;
  const Bad cases[] = {
      {"rtsp//10.77.0.1:8554/main", "does not begin with rtsp://"},
      {"http://10.77.0.1:8080", "http:// is no camera"},
      {"rtsp:/10.77.0.1/main", "does not begin with rtsp://"},
      {"onvif://10.77.0.1:8080/onvif/device_service", "ONVIF camera"},
      {"rtsp://10.77.0.1:85540/main", "the port \"85540\""},
      {"rtsp://10.77.0.1:/main", "the port \"\""},
      {"10.77.0.1:http", "the port \"http\""},
      {"admin:secret@cam.local", "no IPv4 address"},
      {"onvif://10.77.0.300", "no IPv4 address"},
      {"10.77.0", "no IPv4 address"},
      {"rtsp://10.77.0.256/main", "neither an IPv4 address nor a host name"},
      {"rtsp://[fe80::1]:554/main", "IPv6"},
      {"rtsp:///main", "no address"},
      {"admin:secret@", "no address"},
      {"rtsp://:pw@10.0.0.1/a", "without a user name"},
      {"rtsp://10.0.0.1/a b", "blank"},
      {too_long_user.c_str(), "longer than the 31 characters"},
      {too_long_host.c_str(), "longer than the 15 characters"},
      {too_long_url.c_str(), "longer than the 128 characters"},
      // A "/" in a password ends the address's host part: said so, not
      // taken for a port or a path.
      {"rtsp://viewer:pa/ss@10.77.0.1:8600/main", "a \"/\" in a user name or password is written percent-encoded, as %2F"},
      {"rtsp://viewer:12/34@10.77.0.1:8600/main", "a \"/\" in a user name or password is written percent-encoded, as %2F"},
      {"admin:pa/ss@10.77.0.1", "a \"/\" in a user name or password is written percent-encoded, as %2F"},
      {"onvif://admin:pa/ss@10.77.0.1:8080", "a \"/\" in a user name or password is written percent-encoded, as %2F"},
      {"rtsp://10.77.0.1/live@main", "an \"@\" in a path, as %40"},
      {"rtsp//viewer:secret@10.77.0.1:8554/main", "does not begin with rtsp://"},
      {"rtsp:/viewer:secret@10.77.0.1:8554/main", "does not begin with rtsp://"},
      {"rtsp://viewer:pa%00ss@10.77.0.1/main", "%00"},
      {"rtsp://viewer:pa%2Fss%2Fss%2Fss%2Fss%2Fss%2Fss%2Fss%2Fss%2Fss%2Fss%2Fss@10.0.0.1/a",
       "longer than the 31 characters"},
  };
  for (const Bad& b : cases) {
    SCOPED_TRACE(b.text);
    const CameraLine c = ParseCameraLine(b.text);
    EXPECT_FALSE(c.ok);
    EXPECT_NE(c.error.find(b.why), std::string::npos) << c.error;
    EXPECT_TRUE(c.key.empty());
    EXPECT_TRUE(c.password.empty());
  }
}

TEST(CameraLine, CommentsBlanksAndMaskedAccounts) {
  const struct {
    const char* line;
    const char* text;
  } texts[] = {
      {"  rtsp://10.0.0.1/a   # the hall  ", "rtsp://10.0.0.1/a"},
      {"# a comment", ""},
      {"   ", ""},
      {"rtsp://10.0.0.1/a#b\r", "rtsp://10.0.0.1/a#b"},
      // A byte-order mark, as some editors begin a file with.
      {"\xEF\xBB\xBFrtsp://10.0.0.1/a", "rtsp://10.0.0.1/a"},
      {"\xEF\xBB\xBF# a comment", ""},
  };
  for (const auto& t : texts) EXPECT_EQ(runcam::CameraLineText(t.line), t.text) << t.line;
  EXPECT_EQ(runcam::MaskAccount("rtsp//viewer:secret@10.77.0.1/main"), "rtsp//viewer:***@10.77.0.1/main");
  EXPECT_EQ(runcam::MaskAccount("http://a:b@h x c:d@e"), "http://a:***@h x c:***@e");
  EXPECT_EQ(runcam::MaskAccount("user@host"), "user@host");
}

TEST(CameraLine, ASavedRecordIsKnownByTheKeyOfItsLine) {
  const char* lines[] = {"rtsp://viewer:secret@10.77.0.1:8600/main", "onvif://a:b@10.77.0.1", "10.77.0.1"};
  for (const char* line : lines) {
    const CameraLine c = ParseCameraLine(line);
    VANTREL_CONNECT_STRU r;
    std::memset(&r, 0, sizeof(r));
    r.protocol = c.kind == CameraKind::kRtsp ? 1 : c.kind == CameraKind::kOnvif ? 2 : 0;
    std::strncpy(r.ip, c.host.c_str(), sizeof(r.ip) - 1);
    r.port = c.port;
    // An earlier run kept the account in the address: the key leaves it out.
    std::strncpy(r.rtsp_url, line, sizeof(r.rtsp_url) - 1);
    EXPECT_EQ(runcam::SavedCameraKey(r), c.key) << line;
  }
}

}  // namespace
