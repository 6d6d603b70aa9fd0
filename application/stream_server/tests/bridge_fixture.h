// The exported server object with a GUI stand-in behind its host call-backs,
// PC clients over loopback TCP: the fixture of the bridge and utility tests.
#pragma once

#include "KOR_SSVR.h"
#include "stream_server/OXA_Stream_Server_Interface.h"
#include "stream_server/SSVRConfig.h"
#include "stream_server/libssvr.h"
#include "ssvr_test_host.h"

#include <KorXHandshake.h>
#include <KorXMessageIO.h>
#include <device_info.h>
#include <oxa/run_program.h>
#include <gtest/gtest.h>
#include <openssl/blowfish.h>
#include <oxa/records/testing/utility_server_builders.h>
#include <pcutil/pcutil.h>
#include <testproc/ChildProcess.h>
#include <vessant/STREAM_FRAME_FORMAT.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <initializer_list>
#include <vector>

namespace {

const char kHost[] = "127.0.0.1";
const uint16_t kPort = 10000;

struct Request {
  uint32_t code;
  std::vector<uint8_t> extra;
  std::vector<uint8_t> request;
  int socket;
  uint32_t tag;  // the request's number; answers carry it back as the GUI does
};

// The GUI behind the host: records every request and answers on its own
// thread as the policy says (no value: no answer).
class GuiStub : public Abstract_Stream_Server_CB {
 public:
  using Policy = std::function<std::optional<std::vector<uint8_t>>(const Request&)>;

  explicit GuiStub(OXA_Stream_Server_Interface* server) : server_(server) {
    thread_ = std::thread([this] { Loop(); });
  }
  ~GuiStub() override { Stop(); }
  // Ends the answering thread; requests are still recorded. The server is
  // destroyed only after this, since an answer in flight writes to it.
  void Stop() {
    {
      std::lock_guard<std::mutex> l(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  void SetPolicy(Policy p) {
    std::lock_guard<std::mutex> l(mu_);
    policy_ = std::move(p);
  }
  std::vector<Request> Seen() {
    std::lock_guard<std::mutex> l(mu_);
    return seen_;
  }
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> l(mu_);
    return events_;
  }
  // An answer as the GUI writes it: the request's header (its number in the
  // value word) with the lengths of the answer.
  void Answer(uint32_t code, const std::vector<uint8_t>& payload, uint32_t tag = 0) {
    std::vector<uint8_t> msg(24 + payload.size());
    uint32_t h[6] = {0x0061586F, uint32_t(msg.size()), uint32_t(payload.size()), code, 0x1001, tag};
    std::memcpy(msg.data(), h, sizeof(h));
    if (!payload.empty()) std::memcpy(msg.data() + 24, payload.data(), payload.size());
    server_->write_data(reinterpret_cast<char*>(msg.data()), int(msg.size()));
  }

  void event_cb(void*, const std::string& text) override {
    std::lock_guard<std::mutex> l(mu_);
    events_.push_back(text);
  }
  void data_cb(void*, void* obj, int) override {
    auto* o = static_cast<_KV_CLIENT_CB_OBJ_*>(obj);
    Request r{o->code, std::vector<uint8_t>(o->extra, o->extra + o->extra_length),
              std::vector<uint8_t>(o->request, o->request + o->request_length), o->socket, o->tag};
    std::lock_guard<std::mutex> l(mu_);
    seen_.push_back(r);
    queue_.push_back(r);
    cv_.notify_all();
  }

 private:
  void Loop() {
    std::unique_lock<std::mutex> l(mu_);
    for (;;) {
      cv_.wait(l, [this] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      Request r = queue_.front();
      queue_.pop_front();
      Policy p = policy_;
      l.unlock();
      if (p) {
        auto answer = p(r);
        if (answer) Answer(r.code, *answer, r.tag);
      }
      l.lock();
    }
  }

  OXA_Stream_Server_Interface* server_;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  Policy policy_;
  std::vector<Request> seen_;
  std::deque<Request> queue_;
  std::vector<std::string> events_;
};

// Words in the box's byte order, one after another.
inline std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> b;
  for (uint32_t w : words) {
    uint8_t p[4];
    std::memcpy(p, &w, 4);
    b.insert(b.end(), p, p + 4);
  }
  return b;
}

inline std::vector<uint8_t> U32(uint32_t v) {
  std::vector<uint8_t> b(4);
  std::memcpy(b.data(), &v, 4);
  return b;
}

inline std::string Text(const std::vector<uint8_t>& b, size_t at, size_t n) {
  return std::string(reinterpret_cast<const char*>(b.data() + at), strnlen(reinterpret_cast<const char*>(b.data() + at), n));
}

// The bytes in hex, each run of four or more zero bytes as "(n)".
inline std::string Hex(const std::vector<uint8_t>& b) {
  std::string out;
  for (size_t i = 0; i < b.size();) {
    size_t zeros = 0;
    while (i + zeros < b.size() && b[i + zeros] == 0) ++zeros;
    if (zeros >= 4) {
      out += "(" + std::to_string(zeros) + ")";
      i += zeros;
      continue;
    }
    char two[3];
    std::snprintf(two, sizeof(two), "%02x", b[i]);
    out += two;
    ++i;
  }
  return out;
}

struct Mask {
  size_t at;
  size_t n;
};

inline std::string Masked(std::vector<uint8_t> b, std::initializer_list<Mask> masks) {
  for (const Mask& m : masks)
    for (size_t i = m.at; i < m.at + m.n && i < b.size(); ++i) b[i] = 0;
  return Hex(b);
}

// The word at a byte offset, 0 past the end.
inline uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v = 0;
  if (at + 4 <= b.size()) std::memcpy(&v, b.data() + at, 4);
  return v;
}

// Approves admin/`password`, refuses the rest.
inline std::optional<std::vector<uint8_t>> AccountPolicyOf(const Request& r, const std::string& password) {
  if (r.code != UTILITY_UPDATE_LOGIN) return std::nullopt;
  bool ok = Text(r.extra, 0, 32) == "admin" && Text(r.extra, 32, 32) == password;
  return U32(ok ? 1 : 0);
}

// Approves admin/secret, refuses the rest.
inline std::optional<std::vector<uint8_t>> AccountPolicy(const Request& r) { return AccountPolicyOf(r, "secret"); }

// Enciphered commands: reads the 40-byte outer part and deciphers the rest
// (session key, then the client key in mode 3).
struct EncReply {
  uint32_t outer = 0, mode = 0;
  std::vector<uint8_t> inner;
};

inline EncReply SendEncrypted(pcutil::Client& c, uint32_t mode, const void* inner, size_t n, const std::string& clientKey) {
  std::vector<uint8_t> msg = KorxBuildEncryptCommand(
      c.ClientId(), mode == 3 ? 3 : mode == 2 ? 2 : 0, inner, n, reinterpret_cast<const uint8_t*>(clientKey.data()),
      clientKey.size(), c.ServerKey());
  if (mode != 2 && mode != 3) {
    uint32_t m = mode;
    std::memcpy(msg.data() + 16, &m, 4);
  }
  EncReply r;
  std::vector<uint8_t> reply;
  if (!_Rsend(c.CommandSocket(), msg.data(), int(msg.size()), 0) || !pcutil::RecvReply(c.CommandSocket(), &reply, 20000))
    return r;
  std::memcpy(&r.outer, reply.data() + 16, 4);
  std::memcpy(&r.mode, reply.data() + 20, 4);
  r.inner.assign(reply.begin() + 40, reply.end());
  if (!r.inner.empty()) {
    KorxDecipher(c.ServerKey(), 16, r.inner.data(), r.inner.size());
    if (mode == 3)
      KorxDecipher(reinterpret_cast<const uint8_t*>(clientKey.data()), clientKey.size(), r.inner.data(), r.inner.size());
  }
  return r;
}

inline uint32_t InnerResult(const EncReply& r) {
  uint32_t v = 0xFFFFFFFF;
  if (r.inner.size() >= 20) std::memcpy(&v, r.inner.data() + 16, 4);
  return v;
}

// The account change (inner command 2564) from admin/secret to admin/`newPassword`.
inline std::vector<uint8_t> ChangeAccount(const std::string& newPassword) {
  return record_builders::RecordBytes(record_builders::AccountChangeCommand("admin", "secret", "admin", newPassword, 2));
}

// The GUI's device information, its answer when it is asked for the camera
// list or given one: a box's name, addresses and screen, the layout code and
// the list file.
inline UTILITY_DEVICE_INFO GuiDeviceInfo(uint32_t layout, const std::string& list_path) {
  UTILITY_DEVICE_INFO r = record_builders::DeviceInfoRecord(layout, list_path);
  r.firmware_version = 20250101;
  r.screen_width = 1920;
  r.screen_height = 1080;
  record_builders::Put(r.device_name, "Lobby");
  record_builders::Put(r.ip, "10.0.0.5");
  const uint8_t mac[6] = {0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
  std::memcpy(r.mac, mac, sizeof(mac));
  return r;
}

inline uint32_t ResultOf(const std::vector<uint8_t>& reply) {
  uint32_t r = 0;
  if (reply.size() >= 20) std::memcpy(&r, reply.data() + 16, 4);
  return r;
}

// Sends `batch` on the non-blocking socket `s` over and over and never reads
// a reply, until `stop` or the peer drops the connection (then true).
// `on_stall` runs once, the first time the socket stays full for stall_ms.
inline bool FloodUnread(int s, const std::vector<uint8_t>& batch, const std::atomic<bool>& stop, int stall_ms,
                        const std::function<void()>& on_stall) {
  size_t at = 0;
  bool stalled = false;
  for (long round = 0; !stop && round < 10000000; ++round) {
    ssize_t n = send(s, batch.data() + at, batch.size() - at, MSG_NOSIGNAL);
    if (n > 0) {
      at = (at + size_t(n)) % batch.size();
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p = {s, POLLOUT, 0};
      if (poll(&p, 1, stall_ms) == 0 && !stalled) {
        stalled = true;
        on_stall();
      }
      continue;
    }
    return true;
  }
  return false;
}

// Refusals the server has on record for a peer address (its record file
// under /tmp); -1 when the file is missing or not the server's.
inline int RefusalsOnRecord(const std::string& address) {
  FILE* f = std::fopen("/tmp/ssvr_login_refusals", "r");
  if (!f) return -1;
  char head[64] = "";
  int found = std::fgets(head, sizeof(head), f) ? 0 : -1;
  in_addr a;
  inet_pton(AF_INET, address.c_str(), &a);
  unsigned key, count;
  long long last;
  while (found == 0 && std::fscanf(f, "%x %u %lld", &key, &count, &last) == 3)
    if (key == a.s_addr) found = int(count);
  std::fclose(f);
  return found;
}

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server = stream_server_create(ServerClock(), ServerRunner());
    gui = std::make_unique<GuiStub>(server);
    gui->SetPolicy(AccountPolicy);
    server->user = this;
    server->callback = gui.get();
    ASSERT_EQ(0, server->server_start(kPort));
    ASSERT_TRUE(server->is_server_start());
  }
  void TearDown() override {
    gui->Stop();
    stream_server_destroy(server);
    gui.reset();
  }

  // The server behind the front end, and its transport.
  Ssvr_Context& Server() { return *ssvr_context(server); }
  Ssvr_Transport* Transport() { return Server().transport(); }

  // The clock of the server's timers.
  virtual oxa::Clock& ServerClock() { return oxa::SystemClock(); }
  // The runner of the server's outside programs.
  virtual oxa::ProgramRunner& ServerRunner() { return oxa::SystemRunner(); }

  std::unique_ptr<pcutil::Client> LoggedIn() {
    auto c = std::make_unique<pcutil::Client>();
    EXPECT_EQ(ERR_OK, c->Login(kHost, kPort, "admin", "secret"));
    EXPECT_TRUE(ssvrtest::WaitAttached(Transport(), *c)) << "status and data sockets attached";
    return c;
  }

  // A greeted socket that has not logged in, from the local address
  // `source` (any when empty).
  static int Greeted(const std::string& source = "") {
    int s = pcutil::ConnectTcp(kHost, kPort, 20000, source);
    uint8_t g[16];
    EXPECT_TRUE(s >= 0 && pcutil::RecvExactly(s, g, sizeof(g), 20000));
    return s;
  }

  // A greeted socket that sent its version request and a login with these
  // credentials, enciphered under the server key; the login's reply is next.
  static int SendLogin(const char* user, const char* password, const std::string& source = "") {
    int s = Greeted(source);
    std::vector<uint8_t> reply;
    EXPECT_TRUE(Exchange(s, Message(CMD_GET_VERSION, 0), &reply));
    EXPECT_EQ(36u, reply.size());
    const std::vector<uint8_t> body = LoginBody(reply, user, password);
    std::vector<uint8_t> m = Message(CMD_LOGIN, 0, body);
    EXPECT_TRUE(_Rsend(s, m.data(), int(m.size()), 0));
    return s;
  }

  // The login's result; ERR_LOCAL_FAILURE when none came.
  static uint32_t LoginResult(int s, int timeout_ms = 20000) {
    std::vector<uint8_t> reply;
    if (!pcutil::RecvReply(s, &reply, timeout_ms)) return ERR_LOCAL_FAILURE;
    return ResultOf(reply);
  }

  static std::vector<uint8_t> Message(uint32_t id, uint32_t client, std::vector<uint8_t> body = {}) {
    std::vector<uint8_t> m(16 + body.size());
    CMD_HEADER h = KorxRequestHeader(id, uint32_t(m.size()), client);
    std::memcpy(m.data(), &h, sizeof(h));
    if (!body.empty()) std::memcpy(m.data() + 16, body.data(), body.size());
    return m;
  }

  // A login request's body: user and password, each in a 32-byte field
  // enciphered with standard Blowfish (each 8-byte block two little-endian
  // words) under the key of the version reply `version`.
  // (OpenSSL 3 keeps the low-level Blowfish calls, deprecated: the reference here.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  static std::vector<uint8_t> LoginBody(const std::vector<uint8_t>& version, const char* user,
                                        const char* password) {
    BF_KEY key;
    BF_set_key(&key, 16, version.data() + 16);
    auto encipher = [&](const char* text, uint8_t (&field)[KORX_LOGIN_FIELD_SIZE]) {
      std::memset(field, 0, sizeof field);
      record_builders::Put(field, text);
      for (size_t at = 0; at < sizeof field; at += 8) {
        BF_LONG d[2];
        std::memcpy(d, field + at, 8);
        BF_encrypt(d, &key);
        std::memcpy(field + at, d, 8);
      }
    };
    uint8_t userField[KORX_LOGIN_FIELD_SIZE], passwordField[KORX_LOGIN_FIELD_SIZE];
    encipher(user, userField);
    encipher(password, passwordField);
    return record_builders::BodyBytes(record_builders::LoginRecord(KORX_CONN_COMMAND, userField, passwordField));
  }
#pragma GCC diagnostic pop

  static bool Exchange(int sock, const std::vector<uint8_t>& msg, std::vector<uint8_t>* reply) {
    return _Rsend(sock, msg.data(), int(msg.size()), 0) && pcutil::RecvReply(sock, reply, 20000);
  }

  int WriteFrame(uint32_t type, uint32_t codec, bool key, int ch, int st, const std::string& payload,
                 uint32_t serial = 7, uint32_t event = 0) {
    STREAM_FRAME_FORMAT f;
    std::memset(&f, 0, sizeof(f));
    f.channel = ch;
    f.stream = st;
    f.frame_type = type;
    f.length = uint32_t(payload.size());
    if (type == OXA_FRAME_TYPE_EVENT)
      f.event_code = event;
    else
      f.key_frame = key ? 1 : 0;
    if (type == OXA_FRAME_TYPE_VIDEO) {
      f.width = 1280;
      f.height = 720;
    }
    f.serial = serial;
    f.codec_id = codec;
    std::vector<unsigned char> bytes(payload.begin(), payload.end());
    f.payload = bytes.empty() ? nullptr : bytes.data();
    return server->write_stream(ch, st, &f);
  }

  OXA_Stream_Server_Interface* server = nullptr;
  std::unique_ptr<GuiStub> gui;
};

// A bridge whose server runs on a clock the test moves.
class ClockedBridgeTest : public BridgeTest {
 protected:
  oxa::Clock& ServerClock() override { return clock; }

  // Moves the server clock a second at a time until the login on `s` is
  // answered: the GUI's answer may reach the server after the test moved
  // the clock, so the delay can start late but never ends early. The
  // seconds it took go to `*seconds`. Before the expected delay each second
  // gets a short look; from then on the server's turn may come late on a
  // loaded machine, and a second too many would take the connection towards
  // its login window.
  uint32_t AnswerAfterDelay(int s, int64_t expected, int64_t* seconds) {
    *seconds = 0;
    for (int step = 0; step < 60; ++step) {
      clock.advance_s(1);
      ++*seconds;
      const uint32_t r = LoginResult(s, *seconds < expected ? 300 : 5000);
      if (r != ERR_LOCAL_FAILURE) return r;
    }
    return ERR_LOCAL_FAILURE;
  }

  testproc::ManualClock clock;
};

// A bridge with one PC client `c`, logged in while the GUI stand-in answers
// with the policy given.
class LoggedInBridgeTest : public BridgeTest {
 protected:
  void LogIn(GuiStub::Policy policy) {
    gui->SetPolicy(std::move(policy));
    c = LoggedIn();
  }
  void TearDown() override {
    c.reset();
    BridgeTest::TearDown();
  }

  // The reply to one command of the client's.
  std::vector<uint8_t> Call(uint32_t id, std::vector<uint8_t> body = {}) {
    std::vector<uint8_t> reply;
    EXPECT_TRUE(c->Command(id, body.data(), body.size(), &reply)) << "command " << id;
    return reply;
  }

  std::unique_ptr<pcutil::Client> c;
};

}  // namespace
