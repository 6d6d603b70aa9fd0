// pcutil: logs in to a utility stream server as the PC utility does and
// prints what arrives.
//   pcutil [--host 127.0.0.1] [--port 10000] [--user U] [--password P]
//          [--seconds N] [--command ID]...
#include "pcutil/pcutil.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// Exits with 2 for a bad command line, 1 when the login fails and 0 otherwise; a command without a
// reply is reported but does not change the exit code.
int main(int argc, char** argv) {
  std::string host = "127.0.0.1", user = "admin", password;
  int port = 10000, seconds = 5;
  // Ids are parsed with base 0, so 241 and 0xF1 name the same command. They are sent in the order
  // given, after the login.
  std::vector<uint32_t> commands;
  // Options come in pairs of name and value, hence the step of 2; a name at the very end has no
  // value and is refused.
  for (int i = 1; i < argc; i += 2) {
    std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    if (!v) {
      std::fprintf(stderr, "%s needs a value\n", a.c_str());
      return 2;
    }
    if (a == "--host") host = v;
    else if (a == "--port") port = std::atoi(v);
    else if (a == "--user") user = v;
    else if (a == "--password") password = v;
    else if (a == "--seconds") seconds = std::atoi(v);
    else if (a == "--command") commands.push_back(uint32_t(std::strtoul(v, nullptr, 0)));
    else {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      return 2;
    }
  }
  pcutil::Client client;
  int where = 0;
  uint32_t r = client.Login(host, uint16_t(port), user, password, pcutil::Options(), &where);
  if (r != ERR_OK) {
    std::printf("login failed on connection type %d: 0x%08X\n", where, r);
    return 1;
  }
  std::printf("logged in: client id %u\n", client.ClientId());
  for (uint32_t id : commands) {
    std::vector<uint8_t> reply;
    if (!client.Command(id, nullptr, 0, &reply)) {
      std::printf("command %u: no reply\n", id);
      continue;
    }
    uint32_t result = 0;
    // Word 4 is bytes 16 to 19, so the reply needs at least 20 bytes; for a shorter one the
    // printed value stays 0.
    if (reply.size() >= 20) std::memcpy(&result, reply.data() + 16, 4);
    std::printf("command %u: reply of %zu bytes, word 4 0x%08X\n", id, reply.size(), result);
  }
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  // Each count takes the lock on its own, so frames arriving meanwhile may show in one and not in
  // another.
  std::printf("statuses %zu, frames %zu, data keep-alives %zu\n", client.Statuses().size(), client.FrameCount(),
              client.KeepAliveCount());
  return 0;
}
