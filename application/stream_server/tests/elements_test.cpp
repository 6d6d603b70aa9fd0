// The server's smaller elements through the real library: starting again
// after a failed start, the defaults answered by what the GUI did, the
// registration of approved logins, the base handlers, the viewer count, the
// text blocks of VsEmbedData, the self-test entry point, the backup size a
// restore can carry, an image file that cannot be written, and the socket
// helpers.
#include "bridge_fixture.h"

#include "ssvr_cmd.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>

namespace {

// Holds a TCP port as another program would.
class PortHolder {
 public:
  // Binds on all local addresses without address reuse, so another listener on the same port is
  // turned away. A failure, even of socket() itself, only leaves held_ false, so a test has to
  // assert Held() before it relies on the port being taken.
  explicit PortHolder(uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    held_ = bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 && listen(fd_, 1) == 0;
  }
  ~PortHolder() { Release(); }
  bool Held() const { return held_; }
  // May be called more than once. Setting fd_ to -1 keeps the destructor from closing a descriptor
  // number that something else has been given since. held_ stays as the constructor left it: it
  // tells that the port was taken, not that it still is.
  void Release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  bool held_ = false;
};

// Connecting alone proves little, because the kernel completes connections for a listening socket
// before anyone accepts them. Sixteen bytes arriving unasked show that the server is really
// serving.
bool Greets(uint16_t port) {
  int s = pcutil::ConnectTcp(kHost, port);
  uint8_t g[16];
  bool ok = s >= 0 && pcutil::RecvExactly(s, g, sizeof(g), 20000);
  if (s >= 0) close(s);
  return ok;
}

// Three rounds on one port: the same object retried after its failure, an object destroyed after
// nothing but a failure, and then a fresh object. The last one also fails if an earlier round left
// the port bound.
TEST(ServerStartTest, StartsAgainAfterAFailedStart) {
  {
    PortHolder holder(kPort);
    ASSERT_TRUE(holder.Held());
    OXA_Stream_Server_Interface* server = stream_server_create();
    EXPECT_EQ(-1, server->server_start(kPort));
    EXPECT_FALSE(server->is_server_start());
    // Must come before the second start. The holder's destructor at the end of the block then
    // finds nothing to close.
    holder.Release();
    EXPECT_EQ(0, server->server_start(kPort)) << "the same object after the port was freed";
    EXPECT_TRUE(server->is_server_start());
    EXPECT_TRUE(Greets(kPort));
    stream_server_destroy(server);
  }
  {
    PortHolder holder(kPort);
    ASSERT_TRUE(holder.Held());
    OXA_Stream_Server_Interface* server = stream_server_create();
    EXPECT_EQ(-1, server->server_start(kPort));
    // Destroying an object whose only start failed has to work too, without a successful start in
    // between.
    stream_server_destroy(server);
  }
  OXA_Stream_Server_Interface* server = stream_server_create();
  EXPECT_EQ(0, server->server_start(kPort)) << "a new object after a failed one";
  EXPECT_TRUE(Greets(kPort));
  stream_server_destroy(server);
}

// The self-test entry point, exported as main@SSVR_SELFTEST.
using SelfTestMain = int (*)();

// RTLD_NOLOAD yields a handle only if the library is already in the process, so the test calls the
// copy it is linked with and gets null otherwise. The lookup names the symbol version as well as
// "main". The handle is left open, which keeps the library mapped while the pointer is in use.
SelfTestMain LibraryMain() {
  void* lib = dlopen("libKVStreamServer.so", RTLD_NOW | RTLD_NOLOAD);
  if (!lib) return nullptr;
  return reinterpret_cast<SelfTestMain>(dlvsym(lib, "main", "SSVR_SELFTEST"));
}

// The entry point returns only when it cannot start. The failing case can therefore run in this
// process, while the serving case needs a child that can be killed.
TEST(LibraryMainTest, FailsOnATakenPortAndServesOtherwise) {
  SelfTestMain entry = LibraryMain();
  ASSERT_NE(nullptr, entry);
  {
    PortHolder holder(10000);
    ASSERT_TRUE(holder.Held());
    testing::internal::CaptureStdout();
    int r = entry();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(-1, r);
    EXPECT_NE(std::string::npos, out.find("Start SSVR Fail...\n")) << out;
  }
  // The holder went out of scope above, so port 10000 is free again for the child.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    entry();
    // Reached only if the entry point returns. _exit skips the exit handlers and the rest of the
    // test run, which the child inherited through fork.
    _exit(3);
  }
  // Polled, because the child needs some time before it listens.
  EXPECT_TRUE(testproc::WaitFor([] { return Greets(10000); }, 20)) << "the entry point serves port 10000";
  // With WNOHANG, 0 means the child is still running; its process id would mean it had already
  // ended.
  EXPECT_EQ(0, waitpid(child, nullptr, WNOHANG)) << "it keeps serving";
  kill(child, SIGKILL);
  // Waits until the killed child is gone, so that neither a zombie nor a bound port is left for
  // later tests.
  waitpid(child, nullptr, 0);
}

class ElementsTest : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    // The policy looks at guiPresent on each request, so a test can change the GUI's behaviour in
    // the middle of a connection. Login requests go to the usual account check, which LoggedIn()
    // depends on.
    gui->SetPolicy([this](const Request& r) -> std::optional<std::vector<uint8_t>> {
      if (r.code == UTILITY_UPDATE_LOGIN) return AccountPolicy(r);
      if (r.code == UTILITY_UPDATE_LOAD_DEFAULT) {
        if (guiPresent) return U32(1);  // the GUI takes the defaults, then reboots
        return std::vector<uint8_t>();  // the request comes back as it went
      }
      return std::nullopt;
    });
  }
  // Sends one command and returns its whole reply, header included. It uses EXPECT because ASSERT
  // cannot be used in a function that returns a value. After a failure the reply may be empty, so
  // callers check its size before they index into it.
  std::vector<uint8_t> Call(pcutil::Client& c, uint32_t id, std::vector<uint8_t> body = {}) {
    std::vector<uint8_t> reply;
    EXPECT_TRUE(c.Command(id, body.data(), body.size(), &reply)) << "command " << id;
    return reply;
  }

  // Atomic, so a test may change it even while the policy is reading it on another thread.
  std::atomic<bool> guiPresent{true};
};

// Reads a 32-bit word in host order; memcpy allows any alignment. A buffer too short for the word
// gives 0 instead of a read past its end, so an expected value of 0 proves nothing unless the size
// was checked too.
uint32_t WordAt(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v = 0;
  if (b.size() >= at + 4) std::memcpy(&v, b.data() + at, 4);
  return v;
}

TEST_F(ElementsTest, DefaultsSucceedOnlyWhenTheGuiTookThem) {
  auto c = LoggedIn();
  std::vector<uint8_t> reply = Call(*c, 464);
  // A plain answer is 20 bytes: a 16-byte header with the sync word at 0, the length at 4, the
  // command at 8 and the client id at 12, then one result word.
  ASSERT_EQ(20u, reply.size());
  EXPECT_EQ(464u, WordAt(reply, 8));
  EXPECT_EQ(ERR_OK, ResultOf(reply));
  guiPresent = false;
  reply = Call(*c, 464);
  ASSERT_EQ(20u, reply.size());
  EXPECT_EQ(ERR_FAILURE, ResultOf(reply)) << "defaults reported taken with no GUI";
}

// Logins the GUI approved, registered by their type at 84.
TEST_F(ElementsTest, RegistrationOfApprovedLoginsByType) {
  // Replaces the fixture's policy with one that approves every login, so the outcome below depends
  // only on the login type and the client id.
  gui->SetPolicy([](const Request& r) -> std::optional<std::vector<uint8_t>> {
    if (r.code == UTILITY_UPDATE_LOGIN) return U32(1);
    return std::nullopt;
  });
  struct Case {
    const char* what;
    // client is the id sent in the login's header. Types 1 and 3 join a client that must already
    // exist, and 777 does not; types 98 and 99 send 0 and are given an id.
    uint32_t type, client;
    uint32_t result;
    bool registered;
  } cases[] = {
      {"status socket of an unknown client", 3, 777, ERR_UNKNOWN_CLIENT, false},
      {"data socket of an unknown client", 1, 777, ERR_UNKNOWN_CLIENT, false},
      {"unknown type", 7, 0, ERR_INVALID_REQUEST, false},
      {"type 98", 98, 0, ERR_OK, true},
      {"type 99", 99, 0, ERR_OK, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    int s = Greeted();
    const std::vector<uint8_t> body = record_builders::BodyBytes(record_builders::LoginRecord(k.type));
    std::vector<uint8_t> reply;
    ASSERT_TRUE(Exchange(s, Message(CMD_LOGIN, k.client, body), &reply));
    ASSERT_EQ(20u, reply.size());
    EXPECT_EQ(uint32_t(CMD_LOGIN), WordAt(reply, 8));
    EXPECT_EQ(k.result, ResultOf(reply));
    // A registered login finds its new id here; a refused one gets back the id it sent, such as
    // 777.
    const uint32_t id = WordAt(reply, 12);
    if (k.registered) {
      // The null last argument asks only whether the id is known, without fetching the client's
      // data.
      EXPECT_EQ(SSVR_OK, libssvr_get_client(Transport(), id, nullptr));
    } else {
      EXPECT_EQ(k.client, id);
    }
    // A command after login is served on a registered socket only.
    ASSERT_TRUE(Exchange(s, Message(226, id), &reply));
    // 84 bytes are the header and a 68-byte body, 20 bytes the header and a result. The refused
    // sockets send 0 or 777 here, and neither is a registered client.
    EXPECT_EQ(k.registered ? 84u : 20u, reply.size());
    if (!k.registered) { EXPECT_EQ(ERR_UNKNOWN_CLIENT, ResultOf(reply)); }
    close(s);
  }
}

TEST_F(ElementsTest, BaseHandlersAnswerTheirFixedReplies) {
  auto c = LoggedIn();
  std::vector<uint8_t> save = Call(*c, 226);
  ASSERT_EQ(84u, save.size());
  EXPECT_EQ(uint32_t(KORX_REPLY_SYNC), WordAt(save, 0));
  EXPECT_EQ(84u, WordAt(save, 4));
  EXPECT_EQ(226u, WordAt(save, 8));
  EXPECT_EQ(c->ClientId(), WordAt(save, 12));
  // The body is 84 - 16 = 68 bytes, all of them zero.
  EXPECT_EQ(std::vector<uint8_t>(68, 0), std::vector<uint8_t>(save.begin() + 16, save.end()));

  std::vector<uint8_t> ka = Call(*c, 32946);
  ASSERT_EQ(20u, ka.size());
  EXPECT_EQ(32946u, WordAt(ka, 8));
  EXPECT_EQ(c->ClientId(), WordAt(ka, 12));
  EXPECT_EQ(ERR_OK, ResultOf(ka));
  // Also before login.
  int s = Greeted();
  std::vector<uint8_t> reply;
  ASSERT_TRUE(Exchange(s, Message(32946, 0), &reply));
  EXPECT_EQ(ERR_OK, ResultOf(reply));
  close(s);
}

// The base version handler (no command id leads to it) hands out the key
// of the box's configuration.
TEST_F(ElementsTest, BaseVersionHandlerSendsTheConfigurationKey) {
  // The handler is called directly, with one end of a socket pair in place of a client's
  // connection; the reply is read from the other end.
  int pair[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
  std::vector<uint8_t> req = Message(CMD_GET_VERSION, 0);
  EXPECT_EQ(1, H_CMD_GET_VERSION(Server(), reinterpret_cast<const char*>(req.data()), unsigned(req.size()), pair[0]));
  std::vector<uint8_t> reply;
  ASSERT_TRUE(pcutil::RecvReply(pair[1], &reply, 20000));
  // 36 bytes: the header, the 16-byte key at 16 and the protocol version at 32.
  ASSERT_EQ(36u, reply.size());
  EXPECT_EQ(uint32_t(CMD_GET_VERSION), WordAt(reply, 8));
  uint8_t key[16];
  ASSERT_EQ(16, Server().config().getEncKey(key, sizeof(key)));
  EXPECT_EQ(0, std::memcmp(key, reply.data() + 16, 16));
  EXPECT_EQ(uint32_t(KORX_PROTOCOL_VERSION), WordAt(reply, 32));
  close(pair[0]);
  close(pair[1]);
}

// The count includes the client that asks. With a and b in one list and c alone in another, a gets
// 2 and c gets 1, never the total of 3. A camera nobody watches, or number 16, gives 0, while an
// unknown client gives an error code.
TEST_F(ElementsTest, CamViewerCountAddsTheListsTheClientIsIn) {
  auto a = LoggedIn();
  auto b = LoggedIn();
  auto c = LoggedIn();
  EXPECT_EQ(0, libssvr_cam_viewer_count(Transport(), a->ClientId(), 0));
  ASSERT_EQ(SSVR_OK, libssvr_video_stream_enable(Transport(), 1, 0, a->ClientId(), 1));
  ASSERT_EQ(SSVR_OK, libssvr_video_stream_enable(Transport(), 1, 0, b->ClientId(), 1));
  ASSERT_EQ(SSVR_OK, libssvr_video_stream_enable(Transport(), 1, 1, c->ClientId(), 1));
  EXPECT_EQ(2, libssvr_cam_viewer_count(Transport(), a->ClientId(), 0))
      << "a's list holds a and b; c's list is not a's";
  EXPECT_EQ(1, libssvr_cam_viewer_count(Transport(), c->ClientId(), 0));
  EXPECT_EQ(0, libssvr_cam_viewer_count(Transport(), a->ClientId(), 1));
  EXPECT_EQ(0, libssvr_cam_viewer_count(Transport(), a->ClientId(), 16));
  EXPECT_EQ(SSVR_ERR_NO_CLIENT, libssvr_cam_viewer_count(Transport(), 9999, 0));
}

// A backup is taken back by a restore as long as it fits one command; a
// larger one is refused at download instead of being lost.
TEST_F(ElementsTest, BackupLargerThanARestoreCanCarryIsRefused) {
  auto c = LoggedIn();
  // 44 bytes precede the data, in the backup reply as in the restore request. A backup of this
  // size makes a restore command of exactly SSVR_CMD_BUFFER_SIZE bytes, and one byte more no
  // longer fits.
  const size_t largest = SSVR_CMD_BUFFER_SIZE - 44;
  for (size_t size : {largest, largest + 1}) {
    SCOPED_TRACE(size);
    std::string data(size, 'b');
    // Every 97th byte gets a letter that depends on its position, for example 't' at 97 because 97
    // % 26 is 19. A lost or shifted piece then shows up in the final comparison, which a run of
    // equal bytes would hide.
    for (size_t i = 0; i < size; i += 97) data[i] = char('a' + i % 26);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the command reads it.
    std::ofstream("/tmp/backup.src", std::ios::binary) << data;
    setenv("OXA_CFGSAVE_DATA", "/tmp/backup.src", 1);
    std::vector<uint8_t> head = Call(*c, 227);
    unsetenv("OXA_CFGSAVE_DATA");
    if (size > largest) {
      ASSERT_EQ(20u, head.size());
      EXPECT_EQ(ERR_INVALID_REQUEST, ResultOf(head));
      continue;
    }
    ASSERT_EQ(44u + size, head.size());
    std::vector<uint8_t> done;
    // A second reply with the result follows the data on the same socket. It has to be read here,
    // or the restore below would take it for its own answer.
    ASSERT_TRUE(pcutil::RecvReply(c->CommandSocket(), &done, 20000));
    EXPECT_EQ(ERR_OK, ResultOf(done));
    // What came down goes back up whole, without options.
    KORX_MESSAGE<UTILITY_CONFIG_DATA> restore;
    std::memcpy(&restore, head.data(), sizeof(restore));
    restore.body.options = restore.body.options_valid = 0;
    // Only the record's body is kept, since Call sends a header of its own. The data behind the 44
    // bytes is then appended unchanged.
    std::vector<uint8_t> body = record_builders::BodyBytes(restore);
    body.insert(body.end(), head.begin() + long(sizeof(restore)), head.end());
    std::vector<uint8_t> reply = Call(*c, 228, body);
    EXPECT_EQ(ERR_OK, ResultOf(reply));
    EXPECT_EQ(data, testproc::ReadAll("/tmp/cfgsave.restored"));
  }
  // One byte more than the buffer: the restore request itself drops the connection.
  std::vector<uint8_t> big = record_builders::RestoreBody(uint32_t(Server().config().getFwVersion()), 0, 0, "");
  // The 16 bytes taken off are the header that Message adds, so the whole command is one byte
  // longer than the buffer.
  big.resize(SSVR_CMD_BUFFER_SIZE + 1 - 16, 0);
  std::vector<uint8_t> m = Message(228, c->ClientId(), big);
  // Sent raw instead of through Call, because no reply is expected, only the end of the
  // connection.
  ASSERT_TRUE(_Rsend(c->CommandSocket(), m.data(), int(m.size()), 0));
  EXPECT_TRUE(pcutil::WaitClosed(c->CommandSocket(), 20000));
}

// The image file cannot be opened: the bytes are still read, the PC hears
// the failure and the connection stays in step.
TEST_F(ElementsTest, ImageThatCannotBeWrittenIsDrainedAndFails) {
  auto c = LoggedIn();
  // A directory at the image's path makes opening it for writing fail even for root, whom
  // permission bits would not stop.
  ASSERT_EQ(0, mkdir("/tmp/tmpUpdateImg", 0700));
  std::vector<uint8_t> image(200000, 0x33);
  uint32_t magic = uint32_t(Server().config().getFwMagicNum());
  // The image carries the device's own magic number, so that the file is the only thing meant to
  // fail.
  std::memcpy(image.data() + 8, &magic, 4);
  std::vector<uint8_t> ack, sta;
  ASSERT_TRUE(c->Upload(image, uint32_t(image.size()), &ack));
  // The upload is acknowledged first; the failure follows as a separate status message, with
  // 0xF003 as its command and again as the first word of its body.
  ASSERT_TRUE(pcutil::RecvReply(c->CommandSocket(), &sta, 40000));
  ASSERT_EQ(28u, sta.size());
  EXPECT_EQ(0xF003u, WordAt(sta, 8));
  EXPECT_EQ(0xF003u, WordAt(sta, 16));
  // Image bytes left unread on the socket would be taken for the next command's header, so a
  // proper keep-alive answer shows that all 200000 were consumed.
  std::vector<uint8_t> reply = Call(*c, CMD_KEEP_ALIVE);
  EXPECT_EQ(uint32_t(CMD_KEEP_ALIVE), WordAt(reply, 8));
  EXPECT_EQ(ERR_OK, ResultOf(reply));
  // The GUI must not hear of a received image when none was stored.
  for (const Request& r : gui->Seen()) EXPECT_NE(uint32_t(UTILITY_UPDATE_FW_RECEIVED), r.code);
  rmdir("/tmp/tmpUpdateImg");
}

// VsEmbedData's blocks: u8 1, u32 5, the font record, the colour, u8 1, the
// text, its length and four markers; the four end words always.
TEST(VsEmbedDataTest, BlocksByKindAndSettings) {
  // Clears the record first, so a shorter text ends in zeros. A text that fills its field is
  // copied without a terminator.
  auto settings = [](int e1, const char* t1, int e2, const char* t2) {
    VS_EMBED_SETTINGS s;
    std::memset(&s, 0, sizeof(s));
    s.text_enable = e1;
    std::memcpy(s.text, t1, std::min(std::strlen(t1), sizeof(s.text)));
    s.text2_enable = e2;
    std::memcpy(s.text2, t2, std::min(std::strlen(t2), sizeof(s.text2)));
    return s;
  };
  const std::string longest(31, 'x'), tooLong(32, 'y');
  struct Case {
    const char* what;
    int kind;
    bool given;
    VS_EMBED_SETTINGS s;
    std::vector<std::pair<std::string, bool>> texts;  // in order; true: the second text's markers
  } cases[] = {
      {"no settings", 1, false, settings(1, "a", 1, "b"), {}},
      {"first text", 0, true, settings(1, "Cam 1", 1, "Lobby"), {{"Cam 1", false}}},
      {"both for kind 1", 1, true, settings(1, "Cam 1", 1, "Lobby"), {{"Cam 1", false}, {"Lobby", true}}},
      {"second alone for kind 1", 1, true, settings(0, "Cam 1", 1, "Lobby"), {{"Lobby", true}}},
      {"disabled", 1, true, settings(0, "Cam 1", 0, "Lobby"), {}},
      {"empty", 1, true, settings(1, "", 1, ""), {}},
      {"31 characters", 0, true, settings(1, longest.c_str(), 0, ""), {{longest, false}}},
      {"32 characters", 1, true, settings(1, tooLong.c_str(), 1, tooLong.c_str()), {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<unsigned char> buf(400, 0xEE);
    // Starting at 10 shows that writing begins at the given offset and not at the buffer's start.
    // The 0xEE filling reveals any byte written past the end.
    int offset = 10;
    int r = VsEmbedData(k.kind, buf.data(), &offset, nullptr, k.given ? &k.s : nullptr);
    size_t at = 10;
    for (const auto& text : k.texts) {
      const std::string& t = text.first;
      const bool second = text.second;
      EXPECT_EQ(1, buf[at]);
      uint32_t w;
      std::memcpy(&w, &buf[at + 1], 4);
      EXPECT_EQ(5u, w);
      // The font record takes 60 bytes from at + 5: height first, then width, the weight at 16 and
      // the face name at 28. The colour therefore follows at at + 65.
      int32_t height, width, weight;
      std::memcpy(&height, &buf[at + 5], 4);
      std::memcpy(&width, &buf[at + 9], 4);
      std::memcpy(&weight, &buf[at + 21], 4);
      EXPECT_EQ(28, height);
      EXPECT_EQ(9, width);
      EXPECT_EQ(400, weight);
      EXPECT_EQ("Arial", std::string(reinterpret_cast<char*>(&buf[at + 33])));
      std::memcpy(&w, &buf[at + 65], 4);
      EXPECT_EQ(0xFFFFFFu, w);
      EXPECT_EQ(1, buf[at + 69]);
      // The text is stored without a terminator, and its length comes after it, so the markers'
      // position depends on the text.
      EXPECT_EQ(t, std::string(reinterpret_cast<char*>(&buf[at + 70]), t.size()));
      std::memcpy(&w, &buf[at + 70 + t.size()], 4);
      EXPECT_EQ(t.size(), w);
      uint32_t markers[4];
      std::memcpy(markers, &buf[at + 74 + t.size()], 16);
      const uint32_t first[4] = {111, 222, 333, 444}, other[4] = {9, 18, 27, 36};
      EXPECT_EQ(0, std::memcmp(markers, second ? other : first, 16));
      // 70 bytes stand before the text, 4 hold its length and 16 the markers. "Cam 1" thus takes
      // 95 bytes, and the case with both texts ends at 10 + 95 + 95 + 16 = 216.
      at += t.size() + 90;
    }
    uint32_t end[4];
    std::memcpy(end, &buf[at], 16);
    const uint32_t expected[4] = {142, 153, 164, 175};
    EXPECT_EQ(0, std::memcmp(end, expected, 16));
    // The new offset and the return value are both positions in the buffer, not byte counts: with
    // no text at all they are 26.
    EXPECT_EQ(int(at + 16), offset);
    EXPECT_EQ(offset, r);
    EXPECT_EQ(0xEE, buf[at + 16]) << "nothing past the end words";
  }
}

// Socket helpers: whole sends and receives, the peer's end, the time-outs.
TEST(SocketHelpersTest, WholeTransfersEndsAndTimeOuts) {
  int pair[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
  std::vector<uint8_t> big(1 << 20);
  // 31 is odd, so the pattern runs through all 256 byte values before it repeats, and lost or
  // swapped pieces show up.
  for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 31);
  std::vector<uint8_t> got(big.size());
  int received = 0;
  // The reader has to run alongside the sender: a megabyte does not fit the socket's buffer, and
  // the send would block for good with nobody reading.
  std::thread reader([&] { received = Rrecv(pair[1], got.data(), int(got.size()), 0); });
  EXPECT_EQ(int(big.size()), Rsend(pair[0], big.data(), int(big.size()), 0)) << "larger than the socket's buffer";
  // received may be read only after the join.
  reader.join();
  EXPECT_EQ(int(big.size()), received);
  EXPECT_EQ(big, got);

  uint8_t none = 0;
  // A request for no bytes returns 1, so a result above 0 is not always a byte count.
  EXPECT_EQ(1, Rrecv(pair[1], &none, 0, 0)) << "nothing asked";
  // The peer ends after part of what was asked: the part.
  ASSERT_EQ(3, Rsend(pair[0], "abc", 3, 0));
  shutdown(pair[0], SHUT_WR);
  char part[8] = {};
  EXPECT_EQ(3, Rrecv(pair[1], part, 8, 0));
  EXPECT_STREQ("abc", part);
  close(pair[1]);
  // A write to a broken stream socket raises SIGPIPE by default. The helper has to return -1 and
  // leave the process running.
  EXPECT_EQ(-1, Rsend(pair[0], big.data(), int(big.size()), 0)) << "to a closed peer";
  close(pair[0]);

  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
  // Time-outs are given in milliseconds and split for the kernel: 150 becomes 0 s and 150000 us,
  // 2500 becomes 2 s and 500000 us.
  EXPECT_EQ(0, _SetSocketRecvTimeout(pair[0], 150));
  EXPECT_EQ(0, _SetSocketSendTimeout(pair[0], 2500));
  timeval tv = {};
  socklen_t n = sizeof(tv);
  ASSERT_EQ(0, getsockopt(pair[0], SOL_SOCKET, SO_RCVTIMEO, &tv, &n));
  EXPECT_EQ(0, tv.tv_sec);
  // The kernel keeps time-outs in clock ticks, so the value read back may be slightly rounded.
  EXPECT_NEAR(150000, tv.tv_usec, 4000);
  ASSERT_EQ(0, getsockopt(pair[0], SOL_SOCKET, SO_SNDTIMEO, &tv, &n));
  EXPECT_EQ(2, tv.tv_sec);
  EXPECT_NEAR(500000, tv.tv_usec, 4000);
  char c;
  EXPECT_EQ(-1, Rrecv(pair[0], &c, 1, 0)) << "nothing within the time-out";
  EXPECT_EQ(-1, _SetSocketRecvTimeout(-1, 10));
  close(pair[0]);
  close(pair[1]);
}

}  // namespace
