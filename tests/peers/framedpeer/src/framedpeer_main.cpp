// framedpeer: stands in for a peer of the box's local sockets.
//   framedpeer --listen PATH | --connect PATH  [--script FILE] [--out FILE]
//   framedpeer --dgram PATH [--out FILE]
// Records every frame (or datagram text) as one line on --out (default
// standard output). A script holds one command per line:
//   send CODE VALUE [HEXPAYLOAD]   a frame (numbers in hexadecimal)
//   raw HEXBYTES                   bytes as they are
//   wait N                         until N frames have arrived (10 s at most)
//   drop                           ends the open connections
//   quit                           stops
// Without a script, or after it, the peer runs until SIGINT or SIGTERM.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "framedpeer/FramedPeer.h"

namespace {

volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

bool ParseHex(const std::string& text, framedpeer::Bytes* out) {
  if (text.size() % 2) return false;
  for (size_t i = 0; i < text.size(); i += 2) {
    char* end = nullptr;
    std::string byte = text.substr(i, 2);
    unsigned long v = strtoul(byte.c_str(), &end, 16);
    if (*end != '\0') return false;
    out->push_back(static_cast<unsigned char>(v));
  }
  return true;
}

int Usage() {
  fprintf(stderr,
          "usage: framedpeer (--listen PATH | --connect PATH) [--script FILE] [--out FILE]\n"
          "       framedpeer --dgram PATH [--out FILE]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode, path, script, out_path;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string opt = argv[i];
    if (opt == "--listen" || opt == "--connect" || opt == "--dgram") {
      mode = opt;
      path = argv[i + 1];
    } else if (opt == "--script") {
      script = argv[i + 1];
    } else if (opt == "--out") {
      out_path = argv[i + 1];
    } else {
      return Usage();
    }
  }
  if (mode.empty()) return Usage();
  signal(SIGINT, OnSignal);
  signal(SIGTERM, OnSignal);
  signal(SIGPIPE, SIG_IGN);

  std::ofstream file;
  if (!out_path.empty()) file.open(out_path, std::ios::app);
  std::ostream& out = out_path.empty() ? std::cout : file;
  size_t shown = 0;

  if (mode == "--dgram") {
    framedpeer::DatagramPeer peer;
    if (!peer.Bind(path)) {
      perror("bind");
      return 1;
    }
    while (!g_stop) {
      peer.WaitTexts(shown + 1, 200);
      auto texts = peer.Texts();
      for (; shown < texts.size(); ++shown) out << texts[shown] << std::endl;
    }
    return 0;
  }

  framedpeer::FramedPeer peer;
  bool ok = mode == "--listen" ? peer.Listen(path) : peer.Connect(path, 10000);
  if (!ok) {
    perror(mode == "--listen" ? "listen" : "connect");
    return 1;
  }
  auto flush = [&] {
    auto frames = peer.Frames();
    for (; shown < frames.size(); ++shown) out << framedpeer::Describe(frames[shown]) << std::endl;
  };
  if (!script.empty()) {
    std::ifstream in(script);
    std::string line;
    while (!g_stop && std::getline(in, line)) {
      std::istringstream words(line);
      std::string cmd;
      words >> cmd;
      if (cmd == "send") {
        std::string code, value, hex;
        words >> code >> value >> hex;
        framedpeer::Bytes payload;
        if (!ParseHex(hex, &payload)) fprintf(stderr, "bad payload: %s\n", line.c_str());
        peer.SendFrame(static_cast<uint32_t>(strtoul(code.c_str(), nullptr, 16)),
                       static_cast<uint32_t>(strtoul(value.c_str(), nullptr, 16)), payload);
      } else if (cmd == "raw") {
        std::string hex;
        words >> hex;
        framedpeer::Bytes bytes;
        if (ParseHex(hex, &bytes)) peer.Send(bytes);
      } else if (cmd == "wait") {
        size_t n = 0;
        words >> n;
        peer.WaitFrames(n, 10000);
      } else if (cmd == "drop") {
        peer.DropConnections();
      } else if (cmd == "quit") {
        flush();
        return 0;
      }
      flush();
    }
  }
  while (!g_stop) {
    peer.WaitFrames(shown + 1, 200);
    flush();
  }
  flush();
  return 0;
}
