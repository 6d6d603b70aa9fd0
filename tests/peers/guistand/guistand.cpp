// guistand: the GUI's start of the live view, played from the saved camera
// list (the 544-byte records webctl -save_cam writes).
//
//   guistand LIST > script
//   framedpeer --connect /tmp/server_video --script script
//
// Prints a framedpeer script: stop (0xF0201), the layout that fits the
// highest window (0xF0002), the count (0xF0204), one connect record per
// camera (0xF0001) and start (0xF0205). A second output, --cameras FILE,
// gets one line per camera,
// "window<TAB>address<TAB>record<TAB>ip<TAB>mac<TAB>index": the address
// without its password as the run takes it (rtsp://..., onvif://host:port,
// host:port for the maker's protocol), the record's number in the list
// (from 1), and the three keys the box tells cameras apart by (the record's
// IP address text, its MAC as 12 hexadecimal digits, its camera index), for
// the run's status lines and its updates of a saved camera.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "CBlowFish.h"
#include "oxa/records/camera_records.h"

namespace {

struct Layout {
  int windows;
  int code;
};
const Layout kLayouts[] = {{1, 0}, {4, 1}, {6, 3}, {8, 5}, {9, 6}};

std::string Hex(const void* data, size_t len) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  const auto* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < len; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

// A credential field in plain text: deciphered under the record's key, or as
// stored when the key is all zero.
std::string Credential(const VANTREL_CONNECT_STRU& r, const uint8_t (&field)[32]) {
  unsigned char plain[sizeof(field) + 1] = {0};
  static const uint8_t zero[sizeof(r.key)] = {0};
  if (std::memcmp(r.key, zero, sizeof(zero)) == 0) {
    std::memcpy(plain, field, sizeof(field));
  } else {
    unsigned char key[sizeof(r.key)];
    std::memcpy(key, r.key, sizeof(key));
    CBlowFish cipher;
    cipher.Initialize(key, sizeof(key));
    unsigned char in[sizeof(field)];
    std::memcpy(in, field, sizeof(in));
    cipher.Decode(in, plain, sizeof(in));
  }
  plain[sizeof(field)] = 0;
  return reinterpret_cast<char*>(plain);
}

template <size_t N>
void Put(char (&dst)[N], const std::string& text) {
  std::memset(dst, 0, N);
  std::strncpy(dst, text.c_str(), N - 1);
}

template <size_t N>
std::string Text(const char (&src)[N]) {
  return std::string(src, strnlen(src, N));
}

// rtsp://user:pass@host/... -> rtsp://user:***@host/...
std::string MaskPassword(const std::string& url) {
  size_t scheme = url.find("://");
  size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  size_t at = url.find('@', start);
  size_t slash = url.find('/', start);
  if (at == std::string::npos || (slash != std::string::npos && slash < at)) return url;
  size_t colon = url.find(':', start);
  if (colon == std::string::npos || colon > at) return url;
  return url.substr(0, colon + 1) + "***" + url.substr(at);
}

CameraConnectDataST Connect(const VANTREL_CONNECT_STRU& r) {
  CameraConnectDataST c;
  std::memset(&c, 0, sizeof(c));
  c.camera = r;
  c.protocol = r.protocol == 1 ? 1u : r.protocol == 2 ? 3u : 0u;
  Put(c.name, Text(r.name));
  Put(c.ip, Text(r.ip));
  Put(c.user, Credential(r, r.user));
  Put(c.password, Credential(r, r.password));
  std::memcpy(c.mac, r.mac, sizeof(c.mac));
  c.port = static_cast<uint32_t>(r.port);
  c.device_type = static_cast<uint32_t>(r.camera_type);
  c.camera_index = static_cast<uint32_t>(r.camera_index);
  c.is_third_party = static_cast<uint32_t>(r.is_third_party);
  // List coding 1 TCP, 2 UDP, 3 HTTP; the viewer's 1 UDP, 2 TCP, 3 HTTP.
  c.rtsp_transport = r.rtsp_mode == 2 ? 1u : r.rtsp_mode == 3 ? 3u : 2u;
  Put(c.rtsp_url, Text(r.rtsp_url));
  c.window = r.window;
  c.loop_time = r.loop_time > 0 ? static_cast<uint32_t>(r.loop_time) : 25u;
  Put(c.alias, Text(r.name));
  c.stream_mode = static_cast<uint32_t>(r.stream_mode);
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  std::string list, cameras_out;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--cameras" && i + 1 < argc) {
      cameras_out = argv[++i];
    } else if (list.empty() && a[0] != '-') {
      list = a;
    } else {
      list.clear();
      break;
    }
  }
  if (list.empty()) {
    std::fprintf(stderr, "usage: guistand LIST [--cameras FILE] > script\n");
    return 2;
  }
  std::ifstream in(list, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "guistand: cannot read %s\n", list.c_str());
    return 1;
  }
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (data.size() % sizeof(VANTREL_CONNECT_STRU) != 0) {
    std::fprintf(stderr, "guistand: %s holds %zu bytes, not whole %zu-byte records\n", list.c_str(),
                 data.size(), sizeof(VANTREL_CONNECT_STRU));
    return 1;
  }
  std::vector<CameraConnectDataST> cameras;
  std::vector<size_t> numbers;
  int highest = 0;
  for (size_t off = 0; off < data.size(); off += sizeof(VANTREL_CONNECT_STRU)) {
    VANTREL_CONNECT_STRU r;
    std::memcpy(&r, data.data() + off, sizeof(r));
    if (r.in_use != 1) continue;
    if (r.window < 0 || r.window >= 9) {
      std::fprintf(stderr, "guistand: camera %s has window %d, outside 0-8: left out\n",
                   Text(r.name).c_str(), r.window);
      continue;
    }
    cameras.push_back(Connect(r));
    numbers.push_back(off / sizeof(VANTREL_CONNECT_STRU) + 1);
    if (r.window > highest) highest = r.window;
  }
  Layout layout = kLayouts[4];
  for (const Layout& l : kLayouts) {
    if (l.windows > highest) {
      layout = l;
      break;
    }
  }
  std::printf("send F0201 FFFF\n");
  const uint32_t layout_words[2] = {static_cast<uint32_t>(layout.code),
                                    static_cast<uint32_t>(layout.windows)};
  std::printf("send F0002 FFFF %s\n", Hex(layout_words, sizeof(layout_words)).c_str());
  std::printf("send F0204 %zX\n", cameras.size());
  for (const CameraConnectDataST& c : cameras)
    std::printf("send F0001 %X %s\n", static_cast<unsigned>(c.window), Hex(&c, sizeof(c)).c_str());
  std::printf("send F0205 0\n");
  if (!cameras_out.empty()) {
    std::ofstream out(cameras_out);
    for (size_t i = 0; i < cameras.size(); ++i) {
      const CameraConnectDataST& c = cameras[i];
      std::string address = c.protocol == 1 ? MaskPassword(Text(c.rtsp_url))
                                             : Text(c.ip) + ":" + std::to_string(c.port);
      if (c.protocol == 3) address = "onvif://" + address;
      char mac[13];
      std::snprintf(mac, sizeof mac, "%02X%02X%02X%02X%02X%02X", c.camera.mac[0], c.camera.mac[1], c.camera.mac[2],
                    c.camera.mac[3], c.camera.mac[4], c.camera.mac[5]);
      out << c.window << "\t" << address << "\t" << numbers[i] << "\t" << Text(c.camera.ip) << "\t" << mac << "\t"
          << c.camera.camera_index << "\n";
    }
  }
  return 0;
}
