/*
 * Turns a line of camera configuration into a CameraLine and builds keys that identify a camera.
 * CameraLineText first strips the comment and outer blanks, then ParseCameraLine splits scheme,
 * account, host, port and path, and either fills the result or returns only an error text.
 * SavedCameraKey derives the same style of key from a stored record. Accounts are kept out of the
 * keys, and MaskAccount hides passwords in text.
 */
#include "camera_line.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace runcam {

namespace {

constexpr int kRtspPort = 554;
constexpr int kOnvifPort = 80;
constexpr int kMakerPort = 10000;

const char kForms[] = "a camera is rtsp://[user:password@]host[:port]/path, onvif://[user:password@]address[:port] "
                      "or [user:password@]address[:port] (the maker's protocol)";

// The empty check matters, as all_of is true for an empty range.
bool IsDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Four decimal numbers of at most 255, dotted.
bool IsIpv4(const std::string& text) {
  size_t start = 0;
  for (int part = 0; part < 4; ++part) {
    const size_t dot = text.find('.', start);
    // The first three numbers must be followed by a dot and the fourth must not, so both "1.2.3"
    // and "1.2.3.4.5" fail.
    if ((part < 3) != (dot != std::string::npos)) return false;
    const std::string number = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    // The length limit comes before stoi, which would throw on a very long number. Leading zeros
    // pass and are read as decimal.
    if (!IsDigits(number) || number.size() > 3 || std::stoi(number) > 255) return false;
    start = dot + 1;
  }
  return true;
}

// Letters, digits, dots and hyphens, as a host name is written.
bool IsHostName(const std::string& text) {
  return !text.empty() && text[0] != '-' && text[0] != '.' &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '-'; }) &&
         !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) || c == '.'; });
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

const char kSlashInAccount[] = "a \"/\" in a user name or password is written percent-encoded, as %2F";

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text with each "%XX" as the byte it encodes; a "%" without two
// hexadecimal digits stands for itself. False for "%00", which no field
// can keep.
bool PercentDecode(const std::string& text, std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    // i + 2 must be a valid index, so a "%" among the last two characters is copied as it stands.
    const int high = text[i] == '%' && i + 2 < text.size() ? HexDigit(text[i + 1]) : -1;
    const int low = high >= 0 ? HexDigit(text[i + 2]) : -1;
    if (low < 0) {
      out->push_back(text[i]);
      continue;
    }
    if (high == 0 && low == 0) return false;
    out->push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return true;
}

// "user:password@" dropped from an address's host part.
std::string WithoutAccount(const std::string& url) {
  const size_t scheme = url.find("://");
  const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  const size_t slash = url.find('/', start);
  const size_t at = url.rfind('@', slash == std::string::npos ? std::string::npos : slash);
  if (at == std::string::npos || at < start) return url;
  return url.substr(0, start) + url.substr(at + 1);
}

}  // namespace

// Overwrites before clearing, because clear() only sets the length and leaves the characters in
// the buffer.
void CameraLine::Wipe() {
  std::fill(user.begin(), user.end(), '\0');
  std::fill(password.begin(), password.end(), '\0');
  user.clear();
  password.clear();
}

std::string CameraLineText(const std::string& line) {
  std::string text = line;
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);  // a byte-order mark
  for (size_t i = 0; i < text.size(); ++i) {
    // A "#" starts a comment only at the beginning or after a blank, so one inside a password or
    // path, as in "a#b", is kept.
    if (text[i] == '#' && (i == 0 || std::isspace(static_cast<unsigned char>(text[i - 1])))) {
      text.resize(i);
      break;
    }
  }
  const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  const auto first = std::find_if_not(text.begin(), text.end(), blank);
  const auto last = std::find_if_not(text.rbegin(), text.rend(), blank).base();
  // For an all-blank line first is at the end and last at the beginning; the test avoids building
  // a string from a reversed range.
  return first < last ? std::string(first, last) : std::string();
}

// Expects text already cleaned by CameraLineText, as blanks are refused here. The checks run in
// order and the first failure decides the error.
CameraLine ParseCameraLine(const std::string& text) {
  CameraLine c;
  // Wipes the account and resets the fields, so a refused line returns nothing half-parsed, only
  // the reason.
  const auto refuse = [&c](const std::string& why) {
    c.Wipe();
    c = CameraLine();
    c.error = why;
    return c;
  };
  if (text.empty()) return refuse("an empty line");
  if (std::any_of(text.begin(), text.end(), [](unsigned char ch) { return std::isspace(ch) || std::iscntrl(ch); }))
    return refuse("it holds a blank or a control character");

  std::string rest;
  const size_t scheme_end = text.find("://");
  if (scheme_end != std::string::npos) {
    const std::string scheme = Lower(text.substr(0, scheme_end));
    if (scheme == "rtsp") {
      c.kind = CameraKind::kRtsp;
    } else if (scheme == "onvif") {
      c.kind = CameraKind::kOnvif;
    } else {
      return refuse(text.substr(0, scheme_end) + ":// is no camera the box takes: " + kForms);
    }
    rest = text.substr(scheme_end + 3);
  } else {
    c.kind = CameraKind::kMaker;
    rest = text;
  }

  // The path starts at the first "/", before the account is looked for. "u:a/b@h" thus splits into
  // "u:a" and "/b@h", which the next check refuses with the hint about %2F.
  const size_t slash = rest.find('/');
  std::string authority = rest.substr(0, slash);
  const std::string path = slash == std::string::npos ? std::string() : rest.substr(slash);
  // An "@" after the first "/": the "/" stood in an account (which cannot
  // hold one as written), or the "@" in a path; neither is guessed. Without
  // a scheme, only after "user:password" (not after a mistyped "rtsp:/").
  const size_t colon_before = authority.find(':');
  if (authority.find('@') == std::string::npos && path.find('@') != std::string::npos &&
      (c.kind != CameraKind::kMaker || (colon_before != std::string::npos && colon_before + 1 < authority.size())))
    return refuse(c.kind == CameraKind::kRtsp ? std::string(kSlashInAccount) + "; an \"@\" in a path, as %40"
                                              : std::string(kSlashInAccount));
  if (c.kind == CameraKind::kMaker && slash != std::string::npos)
    return refuse("an address with a path that does not begin with rtsp://: " + std::string(kForms));
  // The last "@" ends the account and the first ":" ends the user name, so a password may hold
  // both characters as written: "u:p@s:s@h" gives the password "p@s:s".
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) {
    std::string account = authority.substr(0, at);
    const size_t colon = account.find(':');
    std::string user = account.substr(0, colon);
    std::string password = colon == std::string::npos ? std::string() : account.substr(colon + 1);
    // Decoding follows the split, so an encoded ":" or "@" becomes part of the name and is not
    // read as a separator.
    const bool decoded = PercentDecode(user, &c.user) && PercentDecode(password, &c.password);
    // Overwrites these three working copies before any of the returns below.
    for (std::string* t : {&account, &user, &password}) std::fill(t->begin(), t->end(), '\0');
    c.has_account = true;
    authority = authority.substr(at + 1);
    if (!decoded) return refuse("a user name or password holds %00, which the box cannot keep");
    if (c.user.empty()) return refuse("an account without a user name before the \"@\"");
    // Lengths are taken after decoding, so "%2F" counts as one character.
    if (c.user.size() > kAccountLength || c.password.size() > kAccountLength)
      return refuse("a user name or password longer than the " + std::to_string(kAccountLength) +
                    " characters the box keeps");
  }
  // Must come before the split at ":", which would cut a bracketed address at its first colon.
  if (!authority.empty() && authority[0] == '[')
    return refuse("an IPv6 address: the box keeps an IPv4 address or a host name");
  const size_t colon = authority.find(':');
  c.host = authority.substr(0, colon);
  if (c.host.empty()) return refuse("no address: " + std::string(kForms));
  if (colon != std::string::npos) {
    const std::string port = authority.substr(colon + 1);
    // The five-digit limit keeps stoi within range; an empty port, 0 and 65536 are all refused.
    if (!IsDigits(port) || port.size() > 5 || std::stoi(port) < 1 || std::stoi(port) > 65535)
      return refuse("the port \"" + port + "\" is no number from 1 to 65535");
    c.port = std::stoi(port);
  } else {
    c.port = c.kind == CameraKind::kRtsp ? kRtspPort : c.kind == CameraKind::kOnvif ? kOnvifPort : kMakerPort;
  }
  // Only RTSP accepts a host name; the other two kinds need an IPv4 address.
  const bool ipv4 = IsIpv4(c.host);
  if (c.kind != CameraKind::kRtsp && !ipv4)
    return refuse("\"" + c.host + "\" is no IPv4 address such as 192.168.1.64");
  if (c.kind == CameraKind::kRtsp && !ipv4 && !IsHostName(c.host))
    return refuse("\"" + c.host + "\" is neither an IPv4 address nor a host name");
  if (c.host.size() > kAddressLength)
    return refuse("the host name \"" + c.host + "\" is longer than the " + std::to_string(kAddressLength) +
                  " characters the box keeps");

  switch (c.kind) {
    case CameraKind::kRtsp:
      // The URL leaves the account out; it is carried in user and password. The port appears only
      // if it was written, so an address with :554 and the same one without it get different keys.
      c.url = "rtsp://" + authority + path;
      if (c.url.size() > kRtspUrlLength)
        return refuse("an RTSP address longer than the " + std::to_string(kRtspUrlLength) +
                      " characters the box keeps");
      c.key = c.url;
      break;
    case CameraKind::kOnvif:
      if (!path.empty() && path != "/") return refuse("a path after an ONVIF camera's address (it takes none)");
      // The port is always spelled out here and in the maker's key, so leaving out the default
      // gives the same key as writing it.
      c.key = "onvif://" + c.host + ":" + std::to_string(c.port);
      break;
    case CameraKind::kMaker:
      c.key = c.host + ":" + std::to_string(c.port);
      break;
  }
  // Reached only after the refusals above have been passed.
  c.ok = true;
  return c;
}

// Copies the text up to each "@", replacing what follows the first ":" of that account with "***".
// "u:p@h" becomes "u:***@h"; the user name stays visible, and an account without a colon is copied
// as it is.
std::string MaskAccount(const std::string& text) {
  std::string out;
  size_t pos = 0;
  for (size_t at; (at = text.find('@', pos)) != std::string::npos; pos = at + 1) {
    size_t start = text.rfind("://", at);
    start = start == std::string::npos || start < pos ? pos : start + 3;
    const size_t colon = text.find(':', start);
    out += colon < at ? text.substr(pos, colon + 1 - pos) + "***@" : text.substr(pos, at + 1 - pos);
  }
  return out + text.substr(pos);
}

std::string SavedCameraKey(const VANTREL_CONNECT_STRU& record) {
  // strnlen bounds the read by the array size, since a completely filled field may lack a
  // terminator.
  const auto field = [](const char* text, size_t size) { return std::string(text, strnlen(text, size)); };
  const std::string ip = field(record.ip, sizeof(record.ip));
  const std::string hostport = ip + ":" + std::to_string(record.port);
  switch (record.protocol) {
    case 1:
      // The stored URL may contain the account while ParseCameraLine's key does not, so it is
      // removed to make the two comparable.
      return WithoutAccount(field(record.rtsp_url, sizeof(record.rtsp_url)));
    case 2:
      return "onvif://" + hostport;
    default:
      return hostport;
  }
}

}  // namespace runcam
