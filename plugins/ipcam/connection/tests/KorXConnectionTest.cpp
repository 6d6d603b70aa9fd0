// KorXConnection against the test camera on loopback TCP.
#include <gtest/gtest.h>

#include "KorXConnection.h"
#include "KorXObject.h"
#include "KorXStreamFrame.h"
#include "korcam.h"

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using korcam::Get32;
using korcam::Request;

namespace {

// A copy of what one callback call carried. null_message is kept separately because an empty
// vector alone cannot tell a null pointer from a message of zero length.
struct Event {
    uint32_t status;
    int32_t channel;
    bool null_message;
    uint32_t length;
    std::vector<uint8_t> message;
};

// Records events under one mutex so that a test can wait for or count what arrives on another
// thread. The list only grows, so tests that need a fresh count register a new recorder.
class RecordingCallback : public CIPCamXObjectCallback {
public:
    int EventCallback(tagVR_STA_CALLBACK_INFO* info, void*) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        Event e{info->status, info->channel, info->message == nullptr, info->length, {}};
        // The bytes are copied during the call, so a test can look at them later whatever the
        // sender does with its buffer.
        if (info->message) e.message.assign(info->message, info->message + info->length);
        m_events.push_back(e);
        m_changed.notify_all();
        return 1;
    }
    // Checks the recorded events before sleeping, so an event that came in before the call
    // satisfies it at once. Returns false when the time runs out.
    bool WaitFor(uint32_t status, int timeout_ms) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return Find(status) != nullptr; });
    }
    size_t Count(uint32_t status) {
        std::lock_guard<std::mutex> lock(m_mutex);
        size_t n = 0;
        for (auto& e : m_events) n += e.status == status;
        return n;
    }
    size_t Total() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events.size();
    }
    // Returns the first event with this status, or a zeroed Event when there is none; wait for the
    // status first if the difference matters.
    Event Get(uint32_t status) {
        std::lock_guard<std::mutex> lock(m_mutex);
        const Event* e = Find(status);
        return e ? *e : Event{};
    }

private:
    // The caller must hold m_mutex. The pointer is good only until the lock is released, since a
    // later push_back may move the events; Get therefore copies the event while still locked.
    const Event* Find(uint32_t status) const {
        for (auto& e : m_events) {
            if (e.status == status) return &e;
        }
        return nullptr;
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Event> m_events;
};

// A bare header of size bytes whose length word says length.
std::vector<uint8_t> Head(uint32_t sync, uint32_t id, uint32_t length, size_t size = 16) {
    std::vector<uint8_t> m = korcam::Message(sync, id, uint32_t(size), 0);
    // Overwriting the word at offset 4 lets the claimed length differ from the real one: a size of
    // 40 with length 0x7FFFFFF0 gives 40 bytes that claim almost 2 GiB.
    korcam::Put32(m, 4, length);
    return m;
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
// How long a wait for what the camera or the connection does may take: only
// there to end a hung test, far beyond a loaded machine.
constexpr int kEventMs = 60000;

// Keeps the recorded order, so index 0 is the earliest request with this id and back() is the
// latest.
std::vector<Request> Of(const std::vector<Request>& all, uint32_t id) {
    std::vector<Request> out;
    for (auto& r : all) {
        if (r.id == id) out.push_back(r);
    }
    return out;
}

std::vector<uint32_t> Ids(const std::vector<Request>& all) {
    std::vector<uint32_t> ids;
    for (auto& r : all) ids.push_back(r.id);
    return ids;
}

// A 64-byte record with known values. The 7 at offset 8 is the number other tests read back as
// dome.address, and whole-record comparisons catch a shifted or shortened copy.
std::vector<uint8_t> DomeRecord() {
    std::vector<uint8_t> dome(64, 0);
    korcam::Put32(dome, 0, 1);
    korcam::Put32(dome, 8, 7);
    std::memcpy(&dome[20], "PELCO-D", 7);
    return dome;
}

// Gives each test a recorder, an object and an unconnected connection; the camera exists only once
// StartCamera has run, so Login, which reads its port, must come after that. conn is declared last
// because it works with the members above it.
class KorXConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        object.RegCallback(&events);
        conn.reset(new KorXConnection(&object));
    }
    void TearDown() override {
        // The connection goes first, while the camera is still running and while the object and
        // recorder it reports through still exist.
        conn.reset();
        if (cam) cam->Stop();
    }
    void StartCamera(korcam::Config config = korcam::Config()) {
        // An empty dome setting is replaced with the known record, so a test cannot use this
        // helper to start a camera with an empty one.
        if (config.dome.empty()) config.dome = DomeRecord();
        cam.reset(new korcam::Camera(config));
        ASSERT_TRUE(cam->Start());
    }
    int Login(const char* user = "admin", const char* password = "secret", unsigned short channel = 0,
              unsigned long recv_ms = 3000, unsigned long connect_ms = 3000) {
        return conn->Connect("127.0.0.1", cam->port(), user, password, channel, true, recv_ms, 3000, connect_ms);
    }
    // Requests recorded from now on.
    std::vector<Request> Since(size_t mark) {
        std::vector<Request> all = cam->Requests();
        // A mark is the request count taken earlier: with a mark of 5 and 7 requests recorded, the
        // last 2 are returned. The clamp gives an empty list, not an iterator past the end, if the
        // log was cleared after the mark was taken.
        return std::vector<Request>(all.begin() + long(std::min(mark, all.size())), all.end());
    }

    RecordingCallback events;
    KorXObject object;
    std::unique_ptr<korcam::Camera> cam;
    std::unique_ptr<KorXConnection> conn;
};

}  // namespace

// Each row changes one thing about the camera or the credentials and names the value Connect must
// return: 0 for success, 2 for a refused login, 10 for the login code 0xF0000024, and 1 when the
// exchange itself breaks down.
TEST_F(KorXConnectionTest, LoginTable) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture anything; they work
        // on the config passed in.
        void (*edit)(korcam::Config&);
        const char* user;
        const char* password;
        int result;
    } cases[] = {
        {"accepted", [](korcam::Config&) {}, "admin", "secret", 0},
        {"wrong password", [](korcam::Config&) {}, "admin", "wrong", 2},
        {"account not initialized", [](korcam::Config& c) { c.login_result = 0xF0000024; }, "admin", "secret", 10},
        {"refused", [](korcam::Config& c) { c.login_result = 0xF0000001; }, "admin", "secret", 2},
        {"bad sync in the login reply", [](korcam::Config& c) { c.login_reply_sync = korcam::kRequestSync; }, "admin",
         "secret", 1},
        {"bad sync in INIT_IDENTIFY", [](korcam::Config& c) { c.identify_sync = korcam::kFrameSync; }, "admin",
         "secret", 1},
        {"garbage after the greeting", [](korcam::Config& c) { c.after_identify.assign(36, 0xEE); }, "admin",
         "secret", 1},
        {"closed after the greeting", [](korcam::Config& c) { c.close_after_identify = true; }, "admin", "secret", 1},
        {"bad sync in REP_GET_VERSION", [](korcam::Config& c) { c.version_reply_sync = korcam::kRequestSync; },
         "admin", "secret", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        korcam::Config config;
        c.edit(config);
        StartCamera(config);
        // Every row gets its own connection object, so state left by a failed login cannot affect
        // the next row.
        conn.reset(new KorXConnection(&object));
        EXPECT_EQ(Login(c.user, c.password), c.result);
        // State 4 is logged in and 1 is disconnected; a failed Connect has to end in 1, not in one
        // of the states in between.
        EXPECT_EQ(conn->State(), c.result == 0 ? 4u : 1u);
        if (c.result == 0) {
            _DeviceInfo device = conn->GetDeviceInfo();
            EXPECT_EQ(device.kind, 3102u);
            EXPECT_EQ(device.version, 0x15000u);
            EXPECT_EQ(device.client_id, 0x4D2u);
            EXPECT_STREQ(device.host, "127.0.0.1");
            EXPECT_STREQ(device.user, "admin");
            EXPECT_EQ(device.port, cam->port());
        } else {
            // Both sockets closed: the camera sees its connections end.
            EXPECT_TRUE(cam->WaitForAllClosed(3000));
        }
        // Also runs after a failed login, where the connection is already in state 1.
        conn->Disconnect(nullptr);
        cam->Stop();
    }
}

// Covers a user name of 32 characters, a password of 63, a host string of 17 and a host that is a
// name and not a dotted address. Connect must return 1 for each before it contacts the camera.
TEST_F(KorXConnectionTest, FieldsThatDoNotFitAreRefusedBeforeAnyTraffic) {
    StartCamera();
    std::string long_user(32, 'u');
    std::string long_password(63, 'p');
    EXPECT_EQ(Login(long_user.c_str(), "secret"), 1);
    EXPECT_EQ(Login("admin", long_password.c_str()), 1);
    EXPECT_EQ(conn->Connect("127.0.0.1.000.000", cam->port(), "admin", "secret", 0, true, 3000, 3000, 3000), 1);
    EXPECT_EQ(conn->Connect("camera", cam->port(), "admin", "secret", 0, true, 3000, 3000, 3000), 1);
    EXPECT_EQ(conn->State(), 1u);
    // Nothing is expected to arrive, so there is no event to wait for; the pause gives a stray
    // request time to be recorded.
    SleepMs(100);
    EXPECT_TRUE(cam->Requests().empty());
    // A user name of 31 characters fits.
    korcam::Config config;
    // The camera has to be restarted with the long name as its account, because a login under a
    // name it does not know would fail for another reason.
    config.user = std::string(31, 'u');
    cam->Stop();
    StartCamera(config);
    EXPECT_EQ(Login(config.user.c_str(), "secret"), 0);
}

// Pins down the traffic of a login: two connections log in, then capabilities, codec tables and
// the client key follow in a fixed order. It then checks that the codec table reaches the caller
// and that the key differs between connection objects.
TEST_F(KorXConnectionTest, LoginOnBothConnectionsThenCapabilitiesCodecsAndClientKey) {
    StartCamera();
    ASSERT_EQ(Login("admin", "secret", 3), 0);
    // 2561 is the last request of the sequence, so once it is recorded the list taken below is
    // complete.
    ASSERT_TRUE(cam->WaitForCount(2561, 1, kEventMs));
    std::vector<Request> all = cam->Requests();
    std::vector<Request> logins = Of(all, 1);
    ASSERT_EQ(logins.size(), 2u);
    EXPECT_EQ(logins[0].type, 0);
    // The first login has no client id to send yet; the second repeats the 0x4D2 that the camera
    // gave out, which ties the two connections together.
    EXPECT_EQ(logins[0].client_id, 0u);
    EXPECT_EQ(logins[1].type, 3);
    EXPECT_EQ(logins[1].client_id, 0x4D2u);
    for (auto& l : logins) {
        EXPECT_EQ(l.user, "admin");
        EXPECT_EQ(l.password, "secret");
        EXPECT_EQ(Get32(&l.bytes[80]), 1u);
    }
    EXPECT_EQ(Of(all, 3).size(), 2u);
    std::vector<uint32_t> after;
    for (auto& r : all) {
        // Ids 1 and 3 occur once per connection and are checked above. Without them the remaining
        // order is fixed, with one 133 for each of the camera's two streams.
        if (r.id != 1 && r.id != 3) after.push_back(r.id);
    }
    EXPECT_EQ(after, (std::vector<uint32_t>{8, 439, 133, 133, 2561}));
    for (auto& r : Of(all, 133)) EXPECT_EQ(Get32(&r.bytes[16]), 3u);  // channel
    Request key = Of(all, 2561)[0];
    EXPECT_EQ(Get32(&key.bytes[16]), 2u);  // session-key layer only
    ASSERT_EQ(key.inner.size(), 288u);
    EXPECT_EQ(Get32(&key.inner[8]), 2562u);
    EXPECT_EQ(Get32(&key.inner[28]), 128u);
    // The word at 28 gives 128 bytes, which run from 32 to 160; an all-zero block here would mean
    // that no key was put in.
    std::vector<uint8_t> first_key(key.inner.begin() + 32, key.inner.begin() + 160);
    EXPECT_NE(first_key, std::vector<uint8_t>(128, 0));

    IPCAMX_STREAM_CODEC_INFO info;
    ASSERT_EQ(conn->Extend(IPCAMX_EXTEND_GET_STREAM_CODEC_INFO, &info, nullptr), 1);
    EXPECT_EQ(info.stream_count, 2);
    EXPECT_EQ(info.entry_count[0], 2);
    EXPECT_EQ(info.entry_count[1], 1);
    EXPECT_EQ(info.entries[0][1][0], 0x11);
    EXPECT_EQ(info.entries[1][0][55], 0x20);
    // The second stream has a single entry, so the slot after it must be zero and not hold
    // leftover bytes.
    EXPECT_EQ(info.entries[1][1][0], 0);

    // Another connection object makes another client key.
    cam->ClearRequests();
    // The first connection stays open. The log was cleared above, so index 0 below is the new
    // object's key request and not the old one.
    KorXConnection other(&object);
    ASSERT_EQ(other.Connect("127.0.0.1", cam->port(), "admin", "secret", 3, true, 3000, 3000, 3000), 0);
    ASSERT_TRUE(cam->WaitForCount(2561, 1, kEventMs));
    Request second = Of(cam->Requests(), 2561)[0];
    EXPECT_NE(std::vector<uint8_t>(second.inner.begin() + 32, second.inner.begin() + 160), first_key);
}

// The camera claims 12 streams with 9 entries each, while the table holds 8 by 6. Both counts must
// be cut before they are used as loop limits, or the copy would run past the table.
TEST_F(KorXConnectionTest, CodecCountsFromTheCameraAreClampedToTheTable) {
    korcam::Config config;
    config.stream_count = 12;
    config.entry_counts.assign(12, 9);
    StartCamera(config);
    ASSERT_EQ(Login(), 0);
    // One request per stream that fits. It is read without a wait, so the codec requests must be
    // finished before Connect returns.
    EXPECT_EQ(cam->Count(133), 8u);
    IPCAMX_STREAM_CODEC_INFO info;
    ASSERT_EQ(conn->Extend(IPCAMX_EXTEND_GET_STREAM_CODEC_INFO, &info, nullptr), 1);
    EXPECT_EQ(info.stream_count, 8);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(info.entry_count[i], 6);
    // The expected bytes follow stream plus one in the high digit and entry in the low one: stream
    // 7, entry 5 gives 0x85, just as stream 0, entry 1 gives 0x11 in the login test.
    EXPECT_EQ(info.entries[7][5][0], 0x85);
}

// Status 0x80B2 has to be answered with request 193 and also passed to the callback; other status
// messages are passed on with their header and payload unchanged.
TEST_F(KorXConnectionTest, KeepAliveIsAnsweredAndStatusMessagesAreRelayed) {
    StartCamera();
    ASSERT_EQ(Login("admin", "secret", 5), 0);
    cam->PushStatus(0x80B2, {});
    ASSERT_TRUE(cam->WaitForCount(193, 1, kEventMs));
    Request keepalive = Of(cam->Requests(), 193)[0];
    // A bare 16-byte header with no payload.
    EXPECT_EQ(keepalive.bytes.size(), 16u);
    EXPECT_EQ(keepalive.client_id, 0x4D2u);
    EXPECT_EQ(keepalive.type, 0);
    ASSERT_TRUE(events.WaitFor(0x80B2, kEventMs));

    std::vector<uint8_t> payload = {1, 0, 1, 0, 9, 9, 9, 9};
    cam->PushStatus(0x8008, payload);
    // Sent second as an end marker: messages on one connection stay in order, so once 0x10005 has
    // been relayed, 0x8008 must have been recorded too.
    cam->PushStatus(0x10005, {});
    ASSERT_TRUE(events.WaitFor(0x10005, kEventMs));
    Event lost = events.Get(0x8008);
    // The channel comes from the login above, not from the message.
    EXPECT_EQ(lost.channel, 5);
    // 16 header bytes plus the 8 bytes of payload.
    EXPECT_EQ(lost.length, 24u);
    ASSERT_EQ(lost.message.size(), 24u);
    EXPECT_EQ(Get32(&lost.message[0]), korcam::kReplySync);
    EXPECT_EQ(std::vector<uint8_t>(lost.message.begin() + 16, lost.message.end()), payload);
    EXPECT_EQ(events.Count(0x80B1), 0u);
}

// Closing from the camera's side must raise 0x80B1 with a null message and zero length. The
// connection reports the loss but does not tear itself down, so Disconnect is still needed.
TEST_F(KorXConnectionTest, CameraClosingTheStatusConnectionRaisesLostConnection) {
    StartCamera();
    ASSERT_EQ(Login(), 0);
    // 3 is the login type of the second connection, the one that carries status messages.
    cam->CloseConnections(3);
    ASSERT_TRUE(events.WaitFor(0x80B1, kEventMs));
    Event e = events.Get(0x80B1);
    EXPECT_TRUE(e.null_message);
    EXPECT_EQ(e.length, 0u);
    EXPECT_EQ(conn->State(), 4u);  // the application decides
    EXPECT_EQ(conn->Disconnect(nullptr), 1);
}

// A disconnect the application asked for must not look like a lost connection, although the status
// socket closes in both cases.
TEST_F(KorXConnectionTest, NoLostConnectionEventAfterDisconnect) {
    StartCamera();
    ASSERT_EQ(Login(), 0);
    EXPECT_EQ(conn->Disconnect(nullptr), 1);
    EXPECT_EQ(conn->State(), 1u);
    EXPECT_EQ(conn->Disconnect(nullptr), 1);  // already disconnected
    // Leaves time for a late event from the status thread; its absence can be checked only after a
    // pause.
    SleepMs(200);
    EXPECT_EQ(events.Count(0x80B1), 0u);
    // The channel goes back to -1, so a stale device record can be told from a live channel 0.
    EXPECT_EQ(conn->GetDeviceInfo().channel, -1);
}

// Each header cannot be followed: 8 is less than the 16-byte header itself, the next two lengths
// are too large, and the last row has a valid length but the wrong sync. The thread must give up
// and report a lost connection, without relaying the message.
TEST_F(KorXConnectionTest, HostileStatusMessagesEndTheStatusThreadCleanly) {
    struct Case {
        const char* name;
        uint32_t sync;
        uint32_t length;
    } cases[] = {
        {"length below the header", korcam::kReplySync, 8},
        {"length above the cap", korcam::kReplySync, 1u << 20},
        {"length word 0xFFFFFFFF", korcam::kReplySync, 0xFFFFFFFF},
        {"request sync", korcam::kRequestSync, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A recorder for this row alone, so the total of 1 below is not disturbed by events from
        // earlier rows.
        RecordingCallback local;
        object.RegCallback(&local);
        StartCamera();
        conn.reset(new KorXConnection(&object));
        ASSERT_EQ(Login(), 0);
        cam->PushStatusRaw(Head(c.sync, 0x8051, c.length));
        EXPECT_TRUE(local.WaitFor(0x80B1, kEventMs));
        EXPECT_EQ(local.Total(), 1u);  // nothing but the lost connection
        // The connection is destroyed before the callback is switched back, and local is
        // unregistered before it goes out of scope at the end of the row; otherwise the object
        // would keep a pointer to a dead recorder.
        conn.reset();
        object.RegCallback(&events);
        cam->Stop();
    }
}

namespace {

// Fills the listen queue of a camera that never accepts, so that the next
// connect stays in progress.
std::vector<int> SaturateBacklog(uint16_t port) {
    std::vector<int> socks;
    for (int i = 0; i < 16; ++i) {
        // Non-blocking, so connect returns at once and the poll below decides whether the
        // handshake finished.
        int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        // Kept open and handed to the caller, who must close them. Closing one here could free a
        // place in the queue.
        socks.push_back(s);
        pollfd pfd{s, POLLOUT, 0};
        // Zero means the socket did not become writable within 300 ms. The limit of 16 ends the
        // loop even if the queue never fills.
        if (poll(&pfd, 1, 300) == 0) break;  // this one hangs: the queue is full
    }
    return socks;
}

}  // namespace

// Another thread must be able to break off a Connect that is blocked, both during the TCP
// handshake and while waiting for the greeting. Connect then returns 1 and the state goes back to
// 1.
TEST_F(KorXConnectionTest, DisconnectDuringConnectEndsIt) {
    struct Case {
        const char* name;
        bool accept;
        uint32_t state;  // where the connect is held
    } cases[] = {{"TCP connect in progress", false, 2}, {"camera silent after accept", true, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        korcam::Config config;
        config.accept_connections = c.accept;
        // Without a greeting the accepted connection stays silent, which holds the second case in
        // state 3.
        config.greet = false;
        StartCamera(config);
        std::vector<int> filler;
        if (!c.accept) filler = SaturateBacklog(cam->port());
        conn.reset(new KorXConnection(&object));
        // Differs from each value Connect is expected to return, so the 1 checked below was really
        // set by the thread.
        int result = -1;
        // Time-outs of 60 seconds make sure that Disconnect ends the wait, not an expired timer.
        std::thread connecting([&] { result = Login("admin", "secret", 0, 60000, 60000); });
        for (int i = 0; i < kEventMs / 10 && conn->State() != c.state; ++i) SleepMs(10);
        EXPECT_EQ(conn->State(), c.state);
        // The state can be visible shortly before the thread blocks; the pause lets it get into
        // the wait that Disconnect has to interrupt.
        SleepMs(100);
        EXPECT_EQ(conn->Disconnect(nullptr), 1);
        // result is written by the other thread, so it may be read only after the join.
        connecting.join();
        EXPECT_EQ(result, 1);
        EXPECT_EQ(conn->State(), 1u);
        for (int s : filler) close(s);
        cam->Stop();
    }
}

// The second Connect returns 1 like a failed one, but the existing session must survive: the state
// stays 4 and the camera sees no new request.
TEST_F(KorXConnectionTest, ConnectWhenNotDisconnectedChangesNothing) {
    StartCamera();
    ASSERT_EQ(Login(), 0);
    size_t mark = cam->Requests().size();
    EXPECT_EQ(Login(), 1);
    EXPECT_EQ(conn->State(), 4u);
    EXPECT_TRUE(Since(mark).empty());
}

// The server kind, channel and camera number decide the command. Request 100 carries a bit mask,
// so camera 2 gives 1 << 2 = 4, and camera 33, beyond the 32 bits, gives 0. Request 104 carries
// the plain number. The row with channel 40 starts with 104 but stops with 100, so the two ids are
// listed separately.
TEST_F(KorXConnectionTest, VideoCommandsByServerKindAndChannel) {
    struct Case {
        uint32_t kind;
        unsigned short channel;
        unsigned camera;
        uint32_t start_id;
        uint32_t start_word16;  // mask or camera number
        uint32_t stop_id;
    } cases[] = {
        {3102, 0, 2, 100, 1u << 2, 100},
        {600, 0, 2, 104, 2, 104},
        {601, 0, 1, 104, 1, 104},
        {605, 0, 1, 104, 1, 104},
        {608, 0, 0, 104, 0, 104},
        {3102, 40, 1, 104, 1, 100},
        {3102, 0, 33, 100, 0, 100},
    };
    for (const Case& c : cases) {
        // Packs kind and channel into one number for the failure message: 3102 and 40 give
        // 3102040.
        SCOPED_TRACE(c.kind * 1000 + c.channel);
        korcam::Config config;
        config.kind = c.kind;
        StartCamera(config);
        conn.reset(new KorXConnection(&object));
        ASSERT_EQ(Login("admin", "secret", c.channel), 0);
        // Lets the login traffic finish first, so none of it lands after the mark.
        ASSERT_TRUE(cam->WaitForCount(2561, 1, kEventMs));
        size_t mark = cam->Requests().size();
        EXPECT_EQ(conn->StopStreaming(), ERR_OK);  // video off: nothing sent
        EXPECT_EQ(conn->StartStreaming(37, c.camera), ERR_OK);
        std::vector<Request> start = Since(mark);
        // The first start also opens the data connection: 3 and 1 are the same ids seen for the
        // login connections, here with login type 1. The video command goes last, once that
        // connection is logged in.
        EXPECT_EQ(Ids(start), (std::vector<uint32_t>{18, 3, 1, 19, c.start_id}));
        ASSERT_EQ(start.size(), 5u);
        EXPECT_EQ(start[2].type, 1);  // the data connection's login
        EXPECT_EQ(start[2].client_id, 0x4D2u);
        EXPECT_EQ(Get32(&start[4].bytes[16]), c.start_word16);
        if (c.start_id == 104) {
            EXPECT_EQ(start[4].bytes.size(), 32u);
            // Request 104 has a second word that switches: 1 starts and 0 stops, with the camera
            // number sent both times.
            EXPECT_EQ(Get32(&start[4].bytes[20]), 1u);
        } else {
            EXPECT_EQ(start[4].bytes.size(), 28u);
        }
        mark = cam->Requests().size();
        EXPECT_EQ(conn->StopStreaming(), ERR_OK);
        std::vector<Request> stop = Since(mark);
        ASSERT_EQ(Ids(stop), (std::vector<uint32_t>{c.stop_id}));
        if (c.stop_id == 104) {
            EXPECT_EQ(Get32(&stop[0].bytes[16]), c.camera);
            EXPECT_EQ(Get32(&stop[0].bytes[20]), 0u);
        } else {
            // For request 100, stopping is an empty mask, so no camera number is sent.
            EXPECT_EQ(Get32(&stop[0].bytes[16]), 0u);
        }
        // The data connection stays open: a second start does not reopen it.
        mark = cam->Requests().size();
        EXPECT_EQ(conn->StartStreaming(37, c.camera), ERR_OK);
        EXPECT_EQ(Ids(Since(mark)), (std::vector<uint32_t>{c.start_id}));
        conn->Disconnect(nullptr);
        cam->Stop();
    }
}

// No camera is started here, so each command has to fail on the state alone.
TEST_F(KorXConnectionTest, CommandsOutsideTheConnectedStateAreRefused) {
    dome_info_stru dome;
    unsigned char frame[4] = {1, 2, 3, 4};
    EXPECT_EQ(conn->StartStreaming(37, 0), ERR_LOCAL_FAILURE);
    EXPECT_EQ(conn->StopStreaming(), ERR_LOCAL_FAILURE);
    EXPECT_EQ(conn->ChangeVideoStream(0), ERR_LOCAL_FAILURE);
    EXPECT_EQ(conn->EnableAudioStreaming(0), ERR_LOCAL_FAILURE);
    EXPECT_EQ(conn->DisableAudioStreaming(), ERR_LOCAL_FAILURE);
    EXPECT_EQ(conn->GetDomeInfo(dome), ERR_LOCAL_FAILURE);
    EXPECT_EQ(conn->SendRS485Cmd(frame, sizeof(frame)), ERR_LOCAL_FAILURE);
    IPCAMX_STREAM_CODEC_INFO info;
    // Filled with 0xFF so that the zeros checked below prove that the failed call cleared the
    // table, up to the last byte of the last entry.
    std::memset(&info, 0xFF, sizeof(info));
    EXPECT_EQ(conn->Extend(IPCAMX_EXTEND_GET_STREAM_CODEC_INFO, &info, nullptr), 0);
    EXPECT_EQ(info.stream_count, 0);
    EXPECT_EQ(info.entries[7][5][55], 0);
}

// Switching streams stops what is running, changes the choice and starts it again with the camera
// numbers used before, so the caller does not have to restart video or audio.
TEST_F(KorXConnectionTest, ChangeVideoStream) {
    StartCamera();
    ASSERT_EQ(Login("admin", "secret", 2), 0);
    ASSERT_TRUE(cam->WaitForCount(2561, 1, kEventMs));
    size_t mark = cam->Requests().size();
    EXPECT_EQ(conn->ChangeVideoStream(2), ERR_NOT_SUPPORTED);  // the camera has 2 streams
    // The capabilities are asked for before the stream number is judged, so even the refused call
    // sends 439. Nothing else follows, and the streams are left as they were.
    EXPECT_EQ(Ids(Since(mark)), (std::vector<uint32_t>{439}));

    ASSERT_EQ(conn->StartStreaming(37, 1), ERR_OK);
    ASSERT_EQ(conn->EnableAudioStreaming(1), ERR_OK);
    mark = cam->Requests().size();
    EXPECT_EQ(conn->ChangeVideoStream(1), ERR_OK);
    std::vector<Request> change = Since(mark);
    // After 439, video and audio stop, one 99 goes out per stream, and then both are started
    // again. Sending 99 while media still runs would break this order.
    EXPECT_EQ(Ids(change), (std::vector<uint32_t>{439, 100, 211, 99, 99, 100, 211}));
    ASSERT_EQ(change.size(), 7u);
    EXPECT_EQ(Get32(&change[1].bytes[16]), 0u);       // video stopped
    EXPECT_EQ(Get32(&change[2].bytes[16]), 0u);       // audio stopped
    EXPECT_EQ(Get32(&change[3].bytes[16]), 2u);       // channel
    EXPECT_EQ(Get32(&change[3].bytes[24]), 37u);
    EXPECT_EQ(Get32(&change[3].bytes[28]), 1u);       // not chosen
    // Streams are numbered upward from 37, so stream 0 is 37 and stream 1 is 38.
    EXPECT_EQ(Get32(&change[4].bytes[24]), 38u);
    EXPECT_EQ(Get32(&change[4].bytes[28]), 0u);       // chosen
    EXPECT_EQ(Get32(&change[5].bytes[16]), 1u << 1);  // same camera again
    EXPECT_EQ(Get32(&change[6].bytes[16]), 1u << 1);  // audio again
}

// Switching audio off is harmless when it is already off: no request goes out, before the first
// start or after a stop.
TEST_F(KorXConnectionTest, AudioSwitchedOffTwice) {
    StartCamera();
    ASSERT_EQ(Login(), 0);
    ASSERT_TRUE(cam->WaitForCount(2561, 1, kEventMs));
    EXPECT_EQ(conn->DisableAudioStreaming(), 0u);  // audio off: 0, nothing sent
    size_t mark = cam->Requests().size();
    EXPECT_EQ(conn->EnableAudioStreaming(2), ERR_OK);
    std::vector<Request> on = Since(mark);
    // 210 goes out first, then the data connection is opened as it is for video, then 211 starts
    // the audio.
    EXPECT_EQ(Ids(on), (std::vector<uint32_t>{210, 18, 3, 1, 19, 211}));
    ASSERT_EQ(on.size(), 6u);
    // Camera 2 as a mask: 1 << 2 = 4. The later 211 carries the same mask, and an empty one to
    // stop.
    EXPECT_EQ(Get32(&on[0].bytes[16]), 4u);
    EXPECT_EQ(Get32(&on[0].bytes[20]), 1u);
    EXPECT_EQ(Get32(&on[5].bytes[16]), 4u);
    mark = cam->Requests().size();
    EXPECT_EQ(conn->DisableAudioStreaming(), ERR_OK);
    std::vector<Request> off = Since(mark);
    ASSERT_EQ(Ids(off), (std::vector<uint32_t>{211}));
    EXPECT_EQ(Get32(&off[0].bytes[16]), 0u);
    mark = cam->Requests().size();
    EXPECT_EQ(conn->DisableAudioStreaming(), 0u);
    // Lets a stray request reach the log before the list is checked for being empty.
    SleepMs(50);
    EXPECT_TRUE(Since(mark).empty());
}

// With kind 605, audio is switched off with 213, which names the camera by plain number, 3,
// followed by 0 for off. Kind 3102 sends 211 with an empty mask instead.
TEST_F(KorXConnectionTest, LaterServerSwitchesAudioWith213) {
    korcam::Config config;
    config.kind = 605;
    StartCamera(config);
    ASSERT_EQ(Login(), 0);
    ASSERT_TRUE(cam->WaitForCount(2561, 1, kEventMs));
    ASSERT_EQ(conn->EnableAudioStreaming(3), ERR_OK);
    size_t mark = cam->Requests().size();
    ASSERT_EQ(conn->DisableAudioStreaming(), ERR_OK);
    std::vector<Request> off = Since(mark);
    ASSERT_EQ(Ids(off), (std::vector<uint32_t>{213}));
    EXPECT_EQ(Get32(&off[0].bytes[16]), 3u);
    EXPECT_EQ(Get32(&off[0].bytes[20]), 0u);
}

// Checks that the dome record arrives byte for byte and that serial bytes are sent up to the size
// of the message buffer and no further.
TEST_F(KorXConnectionTest, DomeInfoAndRS485Limits) {
    StartCamera();
    unsigned char early[2] = {0xFF, 0x01};
    EXPECT_EQ(conn->SendRS485Cmd(early, 2), ERR_LOCAL_FAILURE);  // disconnected
    ASSERT_EQ(Login("admin", "secret", 6), 0);
    dome_info_stru dome;
    ASSERT_EQ(conn->GetDomeInfo(dome), ERR_OK);
    // Compares the raw struct with the record sent, so dome_info_stru must keep the 64-byte layout
    // of the wire; reordered or added fields would break this.
    EXPECT_EQ(std::vector<uint8_t>(reinterpret_cast<uint8_t*>(&dome), reinterpret_cast<uint8_t*>(&dome) + 64),
              DomeRecord());
    // One byte more than fits. The counting values show up a shifted or truncated copy.
    std::vector<unsigned char> bytes(237);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = (unsigned char)(i);
    size_t mark = cam->Requests().size();
    // The frame starts at offset 20, after the 16-byte header and the channel word, so 236 bytes
    // make a message of exactly 256 and 237 would need 257.
    EXPECT_EQ(conn->SendRS485Cmd(bytes.data(), 236), ERR_OK);
    EXPECT_EQ(conn->SendRS485Cmd(bytes.data(), 237), ERR_LOCAL_FAILURE);  // does not fit the message buffer
    EXPECT_EQ(conn->SendRS485Cmd(bytes.data(), 7), ERR_OK);
    std::vector<Request> sent = Since(mark);
    // Two requests for three calls: the oversized one was dropped whole, not cut short.
    ASSERT_EQ(Ids(sent), (std::vector<uint32_t>{50, 50}));
    EXPECT_EQ(sent[0].bytes.size(), 256u);
    EXPECT_EQ(Get32(&sent[0].bytes[4]), 256u);
    EXPECT_EQ(Get32(&sent[0].bytes[16]), 6u);
    EXPECT_EQ(std::vector<uint8_t>(sent[0].bytes.begin() + 20, sent[0].bytes.end()),
              std::vector<uint8_t>(bytes.begin(), bytes.begin() + 236));
    // 20 bytes in front plus 7 of data; the message is not padded to the buffer size.
    EXPECT_EQ(sent[1].bytes.size(), 27u);
}

// A reply that stops halfway leaves its remaining bytes to arrive later. The next command must
// skip them, or it would take the tail of the old reply for the start of its own.
TEST_F(KorXConnectionTest, CommandConnectionIsResynchronisedAfterAStalledReply) {
    StartCamera();
    ASSERT_EQ(Login("admin", "secret", 0, 1000), 0);
    korcam::Reply stall;
    // 30 bytes reach past the 16-byte header and into the record, so the time-out hits while the
    // payload is being read.
    stall.stall_after = 30;
    stall.stall_ms = -1;  // the rest only once the client has timed out (1000 ms) and the test says so
    cam->SetReply(56, stall);
    dome_info_stru dome;
    EXPECT_EQ(conn->GetDomeInfo(dome), ERR_LOCAL_FAILURE);  // time-out mid reply
    cam->ClearReply(56);
    // Without this wait the second request could go out before the leftover bytes arrive, and
    // there would be nothing to skip.
    ASSERT_TRUE(cam->WaitForReplied(56, 1, kEventMs));  // the rest of the stalled reply is now on the socket
    // Cleared so that bytes from the failed call cannot make the comparison below pass.
    std::memset(&dome, 0, sizeof(dome));
    ASSERT_EQ(conn->GetDomeInfo(dome), ERR_OK);
    EXPECT_EQ(std::vector<uint8_t>(reinterpret_cast<uint8_t*>(&dome), reinterpret_cast<uint8_t*>(&dome) + 64),
              DomeRecord());
}

// Each row replaces one reply with a malformed one, expects the call to fail, and then runs an
// ordinary command on the same connection. This catches both a reply copied beyond its buffer and
// a failure that leaves the command stream out of step.
TEST_F(KorXConnectionTest, HostileRepliesFailAndLeaveTheConnectionUsable) {
    struct Case {
        const char* name;
        uint32_t id;
        std::vector<uint8_t> reply;
        // A function pointer without captures, so the lambdas below get the connection as an
        // argument and make their own buffers.
        int (*call)(KorXConnection&);
        int expected;
    };
    auto reso = [](KorXConnection& c) {
        uint8_t record[72] = {};
        record[0] = 1;
        int r = c.Extend(IPCAMX_EXTEND_GET_RESO2, record, nullptr);
        // Turns the outcome into one number: 1 for success, -1 for a failure with
        // ERR_LOCAL_FAILURE in the word at 36, 0 for another failure. Expecting -1 thus checks the
        // return value and the error word together.
        return r == 1 ? 1 : int(Get32(record + 36) == ERR_LOCAL_FAILURE ? -1 : 0);
    };
    auto fisheye = [](KorXConnection& c) {
        uint8_t record[152] = {};
        return c.Extend(IPCAMX_EXTEND_GET_FISHEYE_SETTING, record, nullptr);
    };
    auto ports = [](KorXConnection& c) {
        std::vector<uint8_t> in(136), out(1372);
        return c.Extend(IPCAMX_EXTEND_SET_PORT_MAPPING, in.data(), out.data());
    };
    auto account = [](KorXConnection& c) {
        std::vector<uint8_t> record(720, 0x41);
        return c.Extend(IPCAMX_EXTEND_UPDATE_USERNAME_PWD, record.data(), nullptr);
    };
    auto padded = [](std::vector<uint8_t> m, size_t n) {
        // Sets the real byte count and leaves the length word alone: the overlong encrypted reply
        // sends 400 bytes under a length of 0x7FFFFFF0.
        m.resize(n, 0x5A);
        return m;
    };
    std::vector<Case> cases = {
        {"resolution length below the header", 289, Head(korcam::kReplySync, 289, 15), reso, -1},
        {"resolution bare header", 289, korcam::Message(korcam::kReplySync, 289, 16, 0x4D2), reso, -1},
        {"resolution over the buffer", 289, padded(korcam::Message(korcam::kReplySync, 289, 1000, 0x4D2), 1000),
         reso, -1},
        {"fisheye over the buffer", 468, padded(korcam::Message(korcam::kReplySync, 468, 300, 0x4D2), 300), fisheye,
         0},
        {"port mapping for another client", 1543, korcam::Message(korcam::kReplySync, 1543, 1392, 7), ports, 0},
        {"port mapping bad sync", 1543, korcam::Message(korcam::kRequestSync, 1543, 1392, 0x4D2), ports, 0},
        {"encrypted reply too long", 2561,
         padded(Head(korcam::kReplySync, 2561, 0x7FFFFFF0, 40), 400), account, 0},
        {"encrypted reply with another id", 2561, korcam::Message(korcam::kReplySync, 2560, 40, 0x4D2), account, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartCamera();
        conn.reset(new KorXConnection(&object));
        ASSERT_EQ(Login(), 0);
        // The login sends a 2561 of its own; if the raw reply were set before that exchange, it
        // could be used up there and not by the call being tested.
        ASSERT_TRUE(cam->WaitForCount(2561, 1, kEventMs));
        korcam::Reply raw;
        raw.raw = true;
        raw.bytes = c.reply;
        cam->SetReply(c.id, raw);
        EXPECT_EQ(c.call(*conn), c.expected);
        // The normal reply is restored before the dome query, which must then succeed with the
        // known address 7.
        cam->ClearReply(c.id);
        dome_info_stru dome;
        ASSERT_EQ(conn->GetDomeInfo(dome), ERR_OK);
        EXPECT_EQ(dome.address, 7u);
        conn.reset();
        cam->Stop();
    }
}

// Walks through the Extend commands against a camera that offers them, checking what goes on the
// wire and where the answer lands in the caller's record.
TEST_F(KorXConnectionTest, ExtendCommands) {
    StartCamera();
    uint8_t reso[72] = {};
    reso[0] = 1;
    EXPECT_EQ(conn->Extend(IPCAMX_EXTEND_GET_RESO2, reso, nullptr), 0);  // not connected
    ASSERT_EQ(Login("admin", "secret", 4), 0);
    ASSERT_TRUE(cam->WaitForCount(2561, 1, kEventMs));

    size_t mark = cam->Requests().size();
    uint8_t past[72] = {};
    // Stream numbers run from 0 to 7, so 8 is just outside. It is refused locally, with the reason
    // in the word at 36 and no request sent.
    past[0] = 8;
    EXPECT_EQ(conn->Extend(IPCAMX_EXTEND_GET_RESO2, past, nullptr), 0);
    EXPECT_EQ(Get32(past + 36), ERR_OUT_OF_RANGE);
    EXPECT_TRUE(Since(mark).empty());

    ASSERT_EQ(conn->Extend(IPCAMX_EXTEND_GET_RESO2, reso, nullptr), 1);
    EXPECT_EQ(Get32(reso + 36), ERR_OK);
    // The answer is stored from offset 40, behind the error word; width and height lie 4 and 6
    // bytes into it.
    EXPECT_EQ(korcam::Get16(reso + 40 + 4), 320);
    EXPECT_EQ(korcam::Get16(reso + 40 + 6), 240);
    Request get = Of(cam->Requests(), 289).back();
    EXPECT_EQ(korcam::Get16(&get.bytes[16]), 4);
    EXPECT_EQ(korcam::Get16(&get.bytes[18]), 1);

    uint8_t set[36] = {};
    set[4] = 0x80;
    ASSERT_EQ(conn->Extend(IPCAMX_EXTEND_SET_RESO2, set, nullptr), 1);
    Request s = Of(cam->Requests(), 288).back();
    EXPECT_EQ(s.bytes.size(), 64u);
    // The record follows the 16-byte header, so set[4] lands at 20. The channel at 48 is filled in
    // from the login.
    EXPECT_EQ(s.bytes[16 + 4], 0x80);
    EXPECT_EQ(korcam::Get16(&s.bytes[48]), 4);

    uint8_t fisheye[152] = {};
    // This number goes out in the request as given, in place of the login channel 4.
    fisheye[0] = 9;
    ASSERT_EQ(conn->Extend(IPCAMX_EXTEND_GET_FISHEYE_SETTING, fisheye, nullptr), 1);
    EXPECT_EQ(fisheye[4], 0xA0);
    // The 148 answer bytes start at offset 4 and repeat from 0xA0 every 16: the last one is 0xA0 +
    // 147 % 16 = 0xA3, which proves the whole block was copied.
    EXPECT_EQ(fisheye[4 + 147], 0xA0 + 147 % 16);
    EXPECT_EQ(Get32(&Of(cam->Requests(), 468).back().bytes[16]), 9u);

    std::vector<uint8_t> open_port(136, 0x22), answer(1372, 0);
    ASSERT_EQ(conn->Extend(IPCAMX_EXTEND_SET_PORT_MAPPING, open_port.data(), answer.data()), 1);
    // The answer bytes count up and wrap at 256, so index 1000 holds 1000 - 768 = 232.
    EXPECT_EQ(answer[1000], uint8_t(1000));
    EXPECT_EQ(conn->Extend(IPCAMX_EXTEND_SET_PORT_MAPPING, open_port.data(), nullptr), 0);

    std::vector<uint8_t> account(720);
    for (size_t i = 0; i < account.size(); ++i) account[i] = uint8_t(i * 3);
    mark = cam->Requests().size();
    ASSERT_EQ(conn->Extend(IPCAMX_EXTEND_UPDATE_USERNAME_PWD, account.data(), nullptr), 1);
    std::vector<Request> enc = Since(mark);
    // An encrypted command takes two requests: a fresh key exchange, 2562 inside, and then the
    // command itself.
    ASSERT_EQ(Ids(enc), (std::vector<uint32_t>{2561, 2561}));
    EXPECT_EQ(Get32(&enc[0].inner[8]), 2562u);
    EXPECT_EQ(Get32(&enc[1].bytes[16]), 3u);  // both layers
    // 720 bytes of record plus a 16-byte inner header make 736, and the 36 bytes in front of them
    // bring the message to 772.
    EXPECT_EQ(enc[1].bytes.size(), 772u);
    ASSERT_EQ(enc[1].inner.size(), 736u);
    EXPECT_EQ(Get32(&enc[1].inner[0]), korcam::kRequestSync);
    EXPECT_EQ(Get32(&enc[1].inner[4]), 736u);
    EXPECT_EQ(Get32(&enc[1].inner[8]), 2564u);
    EXPECT_EQ(std::vector<uint8_t>(enc[1].inner.begin() + 16, enc[1].inner.end()), account);

    std::vector<uint8_t> portal(964, 0x31);
    mark = cam->Requests().size();
    ASSERT_EQ(conn->Extend(IPCAMX_EXTEND_REGISTER_PORTAL_INFO, portal.data(), nullptr), 1);
    enc = Since(mark);
    ASSERT_EQ(enc.size(), 2u);
    // 16 + 964 = 980 is rounded up to 984, the next multiple of 8. The 4 added bytes must be zero,
    // as checked below.
    EXPECT_EQ(enc[1].bytes.size(), 36u + 984u);
    EXPECT_EQ(Get32(&enc[1].inner[8]), 2563u);
    EXPECT_EQ(std::vector<uint8_t>(enc[1].inner.begin() + 16, enc[1].inner.begin() + 980), portal);
    EXPECT_EQ(std::vector<uint8_t>(enc[1].inner.begin() + 980, enc[1].inner.end()), std::vector<uint8_t>(4, 0));

    EXPECT_EQ(conn->Extend(999, portal.data(), nullptr), 0);
    // Null records are turned down for each of these codes on a connected session, so the refusal
    // is about the pointer and not the state.
    for (int cmd : {256, 257, 258, 259, 260, 261, 267}) EXPECT_EQ(conn->Extend(cmd, nullptr, nullptr), 0) << cmd;
}

// With the capability block zeroed, the login skips the codec and key requests, and the commands
// that depend on those features fail without sending anything.
TEST_F(KorXConnectionTest, CapabilitiesDecideWhatIsAskedAndOffered) {
    korcam::Config config;
    config.capabilities.assign(2648, 0);  // no resolution word, no feature flags
    StartCamera(config);
    ASSERT_EQ(Login(), 0);
    // There is no final 2561 to wait for here, so a pause stands in for it.
    SleepMs(100);
    std::vector<uint32_t> ids = Ids(cam->Requests());
    // The first four requests are ids 1 and 3 from the two connections; after them only the
    // capability request 8 is left.
    EXPECT_EQ(std::vector<uint32_t>(ids.begin() + 4, ids.end()), (std::vector<uint32_t>{8}));
    size_t mark = cam->Requests().size();
    std::vector<uint8_t> account(720, 1);
    EXPECT_EQ(conn->Extend(IPCAMX_EXTEND_UPDATE_USERNAME_PWD, account.data(), nullptr), 0);
    uint8_t reso[72] = {};
    EXPECT_EQ(conn->Extend(IPCAMX_EXTEND_GET_RESO2, reso, nullptr), 0);
    EXPECT_EQ(Get32(reso + 36), ERR_NOT_SUPPORTED);
    IPCAMX_STREAM_CODEC_INFO info;
    EXPECT_EQ(conn->Extend(IPCAMX_EXTEND_GET_STREAM_CODEC_INFO, &info, nullptr), 0);
    EXPECT_TRUE(Since(mark).empty());

    device_capabilities2_stru caps;
    ASSERT_EQ(conn->GetIPCamInfo(caps, nullptr), 1);
    access_permission2_stru permission;
    ASSERT_EQ(conn->GetAccessPermission(permission, nullptr), 1);
    // The byte at 191 equals its index, so the block was copied at least that far without a shift.
    EXPECT_EQ(permission.data[191], 191);
}

TEST_F(KorXConnectionTest, StreamingOverTheDataConnectionAndHostileFrames) {
    std::string path = "/tmp/korcam.h264";
    // A clip of 30 frames with a key frame every 10, which is what the unit count and the
    // key-frame check below rely on.
    ASSERT_TRUE(korcam::MakeH264(path, 320, 240, 30, 10));
    korcam::Config config;
    config.h264_path = path;
    config.frame_interval_ms = 5;
    StartCamera(config);
    const auto& units = cam->AccessUnits();
    ASSERT_EQ(units.size(), 30u);
    // Every frame the camera makes passes our parser and checksum rule.
    for (size_t i = 0; i < units.size(); ++i) {
        // Frame numbers start at 1, while the unit index starts at 0.
        std::vector<uint8_t> f = korcam::Frame(25, uint32_t(i + 1), korcam::IsKeyUnit(units[i]), units[i], true, 320,
                                               240, true);
        KorxFrameInfo info;
        const uint8_t* payload;
        ASSERT_EQ(KorxParseFrame(f.data(), f.size(), &info, &payload), KORX_FRAME_OK);
        EXPECT_EQ(info.payload_length, units[i].size());
        EXPECT_TRUE(KorxChecksumPasses(info.extension.checksum, payload, info.payload_length));
        EXPECT_EQ(info.width, 320u);
        EXPECT_EQ(info.key_frame, i % 10 == 0);
        EXPECT_EQ(KorxClassifyStream(info.header.data_type), KORX_STREAM_VIDEO);
    }
    ASSERT_EQ(Login(), 0);
    ASSERT_EQ(conn->StartStreaming(37, 0), ERR_OK);
    EXPECT_TRUE(cam->WaitForOpen(1, 1, kEventMs));
    // 40 is more than the 30 units in the clip, so the camera has to go past its end and keep
    // sending.
    for (int i = 0; i < kEventMs / 10 && cam->FramesSent() < 40; ++i) SleepMs(10);
    EXPECT_GE(cam->FramesSent(), 40u);
    // A frame length the reader cannot follow ends the data thread; the
    // connection stays usable and disconnects cleanly.
    cam->PushDataRaw(Head(korcam::kFrameSync, 0xD000, 16u << 20, 36));
    // The header claims 16 MiB but comes with 36 bytes. Commands travel on another connection, so
    // the dome query must still succeed after the data connection has been given up.
    dome_info_stru dome;
    EXPECT_EQ(conn->GetDomeInfo(dome), ERR_OK);
    EXPECT_EQ(conn->Disconnect(nullptr), 1);
}
