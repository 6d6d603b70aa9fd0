// The utility server's TCP commands after a login: the real server (the
// exported front end, its command thread and transport) on the loopback of a
// private network, a GUI stand-in behind its host call-backs, and one PC
// client logged in. The first byte of an input picks its form:
//   bit 0 clear: commands, each a u16 id, a u16 body length and the body,
//                framed with the client's header (every command's body);
//   bit 0 set:   the bytes as they are on the command socket (the framing),
//                completed by the harness so that the frame in flight ends;
//                each frame carries the client's id unless bit 1 is set.
// A keep-alive then marks the end: every reply before it belongs to the
// input. A connection the server drops is logged in again.
#include "private_box.h"

#include <KorXMessageIO.h>
#include <KorXProtocol.h>
#include <flashview_msg/flashview_msg.h>
#include <oxa/run_program.h>
#include <pcutil/pcutil.h>
#include <stream_server/OXA_Stream_Server_Interface.h>
#include <testproc/FakeClock.h>

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

const char kHost[] = "127.0.0.1";
const uint16_t kPort = 10000;
const uint32_t kMarkerId = 193;  // keep-alive
const unsigned kLongest = 65536;  // the command buffer

// Programs are never run from here.
class NoPrograms : public oxa::ProgramRunner {
 public:
  oxa::RunResult run(const std::vector<std::string>&, bool, int) override { return oxa::RunResult{1, ""}; }
  int start(const std::vector<std::string>&) override { return -1; }
  int wait(int) override { return -1; }
};

// The GUI behind the host, answering at once: admin/secret logs in, the list
// requests get the device information with the list's path, the others an
// empty answer; the firmware and reboot requests get none.
class Gui : public Abstract_Stream_Server_CB {
 public:
  OXA_Stream_Server_Interface* server = nullptr;

  void event_cb(void*, const std::string&) override {}
  void data_cb(void*, void* p, int len) override {
    auto* obj = static_cast<_KV_CLIENT_CB_OBJ_*>(p);
    if (!obj->callback || len < int(sizeof(*obj))) return;
    std::vector<char> payload;
    switch (obj->code) {
      case UTILITY_UPDATE_LOGIN: {
        uint32_t ok = obj->extra_length >= 64 && std::strncmp(obj->extra, "admin", 32) == 0 &&
                      std::strncmp(obj->extra + 32, "secret", 32) == 0;
        payload.assign(reinterpret_cast<char*>(&ok), reinterpret_cast<char*>(&ok) + 4);
        break;
      }
      case UTILITY_UPDATE_GET_CAM_INFO:
      case UTILITY_UPDATE_SET_CAM_INFO: {
        payload.assign(156, 0);
        std::strcpy(payload.data() + 124, "/opt/user/log/CamInfoList");
        break;
      }
      case UTILITY_UPDATE_USER_ACCOUNT:
      case UTILITY_UPDATE_LOAD_DEFAULT: {
        uint32_t ok = 1;
        payload.assign(reinterpret_cast<char*>(&ok), reinterpret_cast<char*>(&ok) + 4);
        break;
      }
      case UTILITY_UPDATE_FW_RECEIVED:
        return;  // the image would be handed on and the host would end
      default:
        break;
    }
    std::vector<char> msg(24 + payload.size());
    const uint32_t h[6] = {0x0061586F, uint32_t(msg.size()), uint32_t(payload.size()), obj->code, 0x1001, obj->tag};
    std::memcpy(msg.data(), h, sizeof(h));
    if (!payload.empty()) std::memcpy(msg.data() + 24, payload.data(), payload.size());
    server->write_data(msg.data(), int(msg.size()));
  }
};

// Lives until the process ends: the server's threads run to the end.
testproc::ManualClock& g_clock = *new testproc::ManualClock;
NoPrograms& g_runner = *new NoPrograms;
Gui& g_gui = *new Gui;
std::unique_ptr<pcutil::Client>& g_client = *new std::unique_ptr<pcutil::Client>;

void Start() {
  OXA_Stream_Server_Interface* s = stream_server_create(g_clock, g_runner);
  g_gui.server = s;
  s->callback = &g_gui;
  if (s->server_start(kPort) != 0) {
    std::fprintf(stderr, "fuzz: the server does not start\n");
    std::_Exit(1);
  }
}

pcutil::Client* Client() {
  if (!g_client) {
    // Wrong logins of earlier inputs leave refusals answered late, which
    // hold the address's next login: they are all due by now.
    g_clock.advance_s(11);
    g_client = std::make_unique<pcutil::Client>();
    pcutil::Options o;
    o.keep_payloads = false;
    if (g_client->Login(kHost, kPort, "admin", "secret", o) != ERR_OK) {
      std::fprintf(stderr, "fuzz: the login failed\n");
      std::_Exit(1);
    }
  }
  return g_client.get();
}

void Append(std::vector<uint8_t>& out, const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  out.insert(out.end(), b, b + n);
}

// Raw bytes, completed the way the server reads them: a header of 16 bytes
// whose length word tells what follows. False when the server will drop the
// connection for it (a length over its buffer).
bool CompleteFraming(std::vector<uint8_t>& bytes, const uint32_t* client) {
  size_t at = 0;
  for (;;) {
    if (bytes.size() - at < 16) {
      if (bytes.size() > at) bytes.resize(at + 16, 0);  // length word 0: a bare header
      if (bytes.size() == at) return true;
    }
    uint32_t length;
    std::memcpy(&length, bytes.data() + at + 4, 4);
    if (length > kLongest) {
      bytes.resize(at + 16);
      return false;
    }
    const size_t whole = length <= 16 ? 16 : length;
    if (bytes.size() - at < whole) bytes.resize(at + whole, 0);
    if (client) std::memcpy(bytes.data() + at + 12, client, 4);
    at += whole;
    if (at == bytes.size()) return true;
  }
}

// Reads replies until the marker's; false when the connection ended or the
// server went silent (its command thread waits on the clock: it is moved).
bool UntilMarker(int sock) {
  std::vector<uint8_t> reply;
  for (int quiet = 0; quiet < 20;) {
    pollfd p = {sock, POLLIN, 0};
    int r = poll(&p, 1, 100);
    if (r == 0) {
      g_clock.advance_s(31);  // an upload waiting for its image gives up
      ++quiet;
      continue;
    }
    if (!pcutil::RecvReply(sock, &reply, 5000)) return false;
    uint32_t id;
    std::memcpy(&id, reply.data() + 8, 4);
    if (id == kMarkerId && reply.size() == 20) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  oxa_fuzz::EnterPrivateBox();
  oxa_fuzz::EnterPrivateNetwork();
  oxa_fuzz::PrivateOpt();
  oxa_fuzz::QuietStdout();
  SetUtilityFdRetryWaitMs(0);
  Start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  oxa_fuzz::QuietStderr quiet;
  pcutil::Client* c = Client();
  const uint32_t client = c->ClientId();
  std::vector<uint8_t> out;
  bool kept = true;
  if (data[0] & 1) {
    out.assign(data + 1, data + size);
    kept = CompleteFraming(out, (data[0] & 2) ? nullptr : &client);
  } else {
    for (size_t at = 1; at + 4 <= size;) {
      uint16_t id, n;
      std::memcpy(&id, data + at, 2);
      std::memcpy(&n, data + at + 2, 2);
      at += 4;
      n = uint16_t(std::min<size_t>(n, size - at));
      const CMD_HEADER h = KorxRequestHeader(id, uint32_t(16 + n), client);
      Append(out, &h, sizeof(h));
      Append(out, data + at, n);
      at += n;
    }
  }
  const CMD_HEADER marker = KorxRequestHeader(kMarkerId, 16, client);
  if (kept) Append(out, &marker, sizeof(marker));
  const int sock = c->CommandSocket();
  bool alive = _Rsend(sock, out.data(), int(out.size()), 0) && kept && UntilMarker(sock);
  if (!alive) g_client.reset();  // dropped: log in again next time
  return 0;
}
