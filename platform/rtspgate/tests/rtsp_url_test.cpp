#include <gtest/gtest.h>

#include "rtsp_url.h"

namespace rtspgate {
namespace {

TEST(RtspUrl, PutsCredentialsIntoTheUserInformation) {
  struct Case {
    const char *url, *user, *password, *want;
  } cases[] = {
      {"rtsp://10.0.0.5:554/main", "admin", "secret", "rtsp://admin:secret@10.0.0.5:554/main"},
      {"rtsp://10.0.0.5/main", "", "", "rtsp://10.0.0.5/main"},
      {"rtsp://10.0.0.5/main", "admin", "", "rtsp://admin@10.0.0.5/main"},
      {"rtsp://old:pw@10.0.0.5/main", "admin", "x", "rtsp://admin:x@10.0.0.5/main"},
      {"rtsp://old:pw@10.0.0.5/main", "", "", "rtsp://old:pw@10.0.0.5/main"},
      // Reserved characters of the credentials are encoded.
      {"rtsp://h/p", "us:er", "p@ss:w%rd /#?", "rtsp://us%3Aer:p%40ss%3Aw%25rd%20%2F%23%3F@h/p"},
      // An '@' in the path is not user information.
      {"rtsp://h:554/a@b", "u", "p", "rtsp://u:p@h:554/a@b"},
      {"rtsp://x@y@h/s", "u", "p", "rtsp://u:p@h/s"},
      {"10.0.0.5/main", "u", "p", "rtsp://u:p@10.0.0.5/main"},
      {"rtsp://h", "u", "p", "rtsp://u:p@h"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UrlWithCredentials(c.url, c.user, c.password), c.want) << c.url;
  }
}

TEST(RtspUrl, LogTextCarriesNoCredentials) {
  EXPECT_EQ(UrlForLog("rtsp://admin:p@ss@10.0.0.5:554/main"), "rtsp://10.0.0.5:554/main");
  EXPECT_EQ(UrlForLog("rtsp://10.0.0.5/a@b"), "rtsp://10.0.0.5/a@b");
  EXPECT_EQ(PercentEncode("aZ09-._~"), "aZ09-._~");
  EXPECT_EQ(PercentEncode("\xff"), "%FF");
}

}  // namespace
}  // namespace rtspgate
