#include "rtsp_url.h"

namespace rtspgate {

namespace {

struct Parts {
  std::string scheme;     // "rtsp://"
  std::string userinfo;   // without the '@'
  std::string rest;       // host, port, path
};

Parts Split(const std::string& url) {
  Parts p;
  size_t at = url.find("://");
  size_t auth = 0;
  if (at != std::string::npos) {
    p.scheme = url.substr(0, at + 3);
    auth = at + 3;
  } else {
    p.scheme = "rtsp://";
  }
  size_t end = url.find_first_of("/?#", auth);
  if (end == std::string::npos) end = url.size();
  // The user information ends at the last '@' of the authority.
  size_t sep = url.rfind('@', end == 0 ? 0 : end - 1);
  if (sep != std::string::npos && sep >= auth && sep < end) {
    p.userinfo = url.substr(auth, sep - auth);
    p.rest = url.substr(sep + 1);
  } else {
    p.rest = url.substr(auth);
  }
  return p;
}

}  // namespace

std::string PercentEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string UrlWithCredentials(const std::string& url, const std::string& user,
                               const std::string& password) {
  Parts p = Split(url);
  if (user.empty() && password.empty()) {
    return p.scheme + (p.userinfo.empty() ? "" : p.userinfo + "@") + p.rest;
  }
  std::string info = PercentEncode(user);
  if (!password.empty()) info += ":" + PercentEncode(password);
  return p.scheme + info + "@" + p.rest;
}

std::string UrlForLog(const std::string& url) {
  Parts p = Split(url);
  return p.scheme + p.rest;
}

}  // namespace rtspgate
