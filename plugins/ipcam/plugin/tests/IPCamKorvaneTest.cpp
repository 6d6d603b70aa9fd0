// The plug-in as the viewer uses it: loaded from the box image with dlopen,
// against the test camera on loopback.
#include <gtest/gtest.h>

#include "PluginLoader.h"
#include "korcam.h"
#include "testproc/AtExit.h"

#include <dirent.h>
#include <memory>
#include <unistd.h>

using korcam::Get32;

namespace {

// Stream data type and the code expected for it. Type 12 is delivered with code 0, and 28 and 29
// share one code. The size test both sends these types and looks up its expected codes here, so a
// new row is covered without further changes.
const uint32_t kFourCCs[][2] = {
    {2, IPCamXFourCC('K', 'M', '4', '0')}, {4, IPCamXFourCC('K', 'J', 'P', 'G')}, {5, IPCamXFourCC('M', 'J', 'P', 'G')},
    {6, IPCamXFourCC('K', '2', '6', '4')}, {10, IPCamXFourCC('K', 'A', 'V', 'C')}, {12, 0},
    {25, IPCamXFourCC('X', '2', '6', '4')}, {28, IPCamXFourCC('H', 'E', 'V', 'C')},
    {29, IPCamXFourCC('H', 'E', 'V', 'C')},
};

// Builds the 64-byte dome record: present flag at offset 0, address at 8, protocol name from 20.
// That leaves 44 bytes for the name; up to 43 characters stay terminated by the zero fill, and
// more than 44 would run past the vector.
std::vector<uint8_t> Dome(uint32_t present, uint32_t address, const char* name) {
    std::vector<uint8_t> d(64, 0);
    korcam::Put32(d, 0, present);
    korcam::Put32(d, 8, address);
    std::memcpy(&d[20], name, strlen(name));
    return d;
}

size_t CountEntries(const char* dir) {
    size_t n = 0;
    // Names starting with a dot are skipped, which drops "." and "..". When /proc/self/fd is
    // counted, the descriptor opened here is part of the result, but equally in each count, so two
    // counts can be compared. A directory that cannot be opened counts as 0.
    if (DIR* d = opendir(dir)) {
        while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
// How long a wait for what the camera or the connection does may take: only
// there to end a hung test, far beyond a loaded machine.
constexpr int kEventMs = 60000;

// Bytes rise by 7 from the seed and wrap at 256, so seed 5 gives 5, 12, 19. Two different seeds
// differ at every position, which exposes a payload delivered with the wrong frame.
std::vector<uint8_t> Payload(size_t n, uint8_t seed) {
    std::vector<uint8_t> p(n);
    for (size_t i = 0; i < n; ++i) p[i] = uint8_t(seed + i * 7);
    return p;
}

class IPCamKorvaneTest : public ::testing::Test {
protected:
    // Disconnects before stopping the camera, while the recorders, being members, still exist. A
    // test that disconnects by itself sets handle to 0 so that this does not do it again.
    void TearDown() override {
        if (handle) plugin.Disconnect(handle);
        if (cam) cam->Stop();
    }
    void StartCamera(korcam::Config config = korcam::Config()) {
        cam.reset(new korcam::Camera(config));
        ASSERT_TRUE(cam->Start());
    }
    // Valid defaults that each test then alters. The port comes from the running camera, so
    // StartCamera has to be called first; without a camera it is port 1. The connect time-out is
    // in seconds, the other two are in milliseconds.
    CONNECT_INFO Info() {
        CONNECT_INFO info;
        info.cmd_port = cam ? cam->port() : 1;
        std::strcpy(info.user, "admin");
        std::strcpy(info.password, "secret");
        info.connect_timeout = 5;
        info.recv_timeout = 3000;
        info.send_timeout = 3000;
        return info;
    }
    // Connects and waits for the login result.
    int Login(const CONNECT_INFO& info) {
        // Kept in the fixture, so TearDown can still disconnect when an assertion ends the test
        // early.
        handle = plugin.Connect(&info, &login, &object);
        EXPECT_NE(handle, 0);
        EXPECT_TRUE(login.Wait());
        // -1 stands for no recorded result and matches none of the codes the tests expect.
        return login.results.empty() ? -1 : login.results[0];
    }
    // Logs in, registers the frame recorder and starts the stream.
    void Stream(const CONNECT_INFO& info) {
        ASSERT_EQ(Login(info), 0);
        // Registered before the stream starts, so that no early frame finds the call-back missing.
        object->RegCallback(&frames);
        ASSERT_EQ(object->video->GetStream(true, 0, nullptr), 1);
        // Tests push frames right after this, so the camera must have its data channel ready
        // first.
        ASSERT_TRUE(cam->WaitForDataReady(1, kEventMs));
    }
    void Push(const korcam::FrameFields& fields) { cam->PushDataRaw(korcam::Frame(fields)); }
    // A last frame that tells the test everything before it was handled.
    void PushMarker(uint32_t serial) {
        korcam::FrameFields m;
        m.serial = serial;
        // A key frame passes even after a serial gap, so the marker arrives whatever the test sent
        // before it.
        m.key = true;
        m.payload = {0x4D, 0x4B};
        Push(m);
        ASSERT_TRUE(frames.WaitFor([&](FrameRecorder& r) {
            // The length is compared too, because a test frame may carry the same serial; the
            // video payloads of the tests are longer than 2 bytes.
            return !r.video.empty() && r.video.back().serial == serial && r.video.back().length == 2;
        }));
    }

    IPCamPlugin plugin;
    std::unique_ptr<korcam::Camera> cam;
    LoginRecorder login;
    FrameRecorder frames;
    IIPCamXObject* object = nullptr;
    IPCAMX_HANDLE handle = 0;
};

}  // namespace

TEST_F(IPCamKorvaneTest, ExportsAndSetInfo) {
    // Fatal checks, so the call below cannot go through a null pointer.
    ASSERT_NE(plugin.Connect, nullptr);
    ASSERT_NE(plugin.ConnectCMS, nullptr);
    ASSERT_NE(plugin.Disconnect, nullptr);
    ASSERT_NE(plugin.SetInfo, nullptr);
    EXPECT_EQ(plugin.SetInfo(), 0);
}

// Runs one complete connection per row and checks the result code together with the information
// block: filled after an accepted login, all zero after a refused one.
TEST_F(IPCamKorvaneTest, LoginResultsAndTheInformationBlock) {
    struct Case {
        const char* name;
        uint32_t camera_result;  // forced login result, kOk: checked against the account
        const char* password;
        int result;
    } cases[] = {
        {"accepted", korcam::kOk, "secret", 0},
        {"refused", korcam::kOk, "wrong", 2},
        {"camera busy", 0xF0000001, "secret", 2},
        {"account not initialised", 0xF0000024, "secret", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        korcam::Config config;
        config.login_result = c.camera_result;
        StartCamera(config);
        // The recorder is shared by all rows; without the reset, results[0] and the count at the
        // end would belong to earlier logins.
        login.Reset();
        CONNECT_INFO info = Info();
        std::strcpy(info.password, c.password);
        // A wrong password and the camera's 0xF0000001 both come back as 2, while 0xF0000024 has
        // its own result, 10.
        ASSERT_EQ(Login(info), c.result);
        EXPECT_EQ(login.reserveds[0], 0);
        EXPECT_EQ(login.objects[0], object);
        const ipcam_obj& block = login.blocks[0];
        // Copied out as raw bytes because the checks below address the block by offset.
        std::vector<uint8_t> caps(reinterpret_cast<const uint8_t*>(&block.capabilities),
                                  reinterpret_cast<const uint8_t*>(&block.capabilities) + 2648);
        std::vector<uint8_t> perm(block.permission.data, block.permission.data + 192);
        if (c.result == 0) {
            EXPECT_EQ(Get32(&caps[2584]), 1u);
            EXPECT_EQ(caps[2592], 0x14);
            EXPECT_EQ(Get32(&caps[4]), 3102u);
            // The expected bytes count up from 0 to 191, so a shifted or shortened copy fails at
            // the first wrong index.
            for (size_t i = 0; i < 192; ++i) ASSERT_EQ(perm[i], uint8_t(i));
            EXPECT_NE(object->connection, nullptr);
            EXPECT_NE(object->video, nullptr);
            EXPECT_NE(object->audio, nullptr);
            EXPECT_EQ(object->ptz, nullptr);  // the camera has no dome
            unsigned int type = 0;
            EXPECT_EQ(object->video->GetVideoType(type, 0, nullptr), 1);
            EXPECT_EQ(type, 37u);
        } else {
            EXPECT_EQ(std::vector<uint8_t>(caps.size(), 0), caps);
            EXPECT_EQ(std::vector<uint8_t>(perm.size(), 0), perm);
        }
        for (uint8_t b : block.reserved) ASSERT_EQ(b, 0);
        plugin.Disconnect(handle);
        handle = 0;
        // Disconnecting after a finished login must not report a second result.
        EXPECT_EQ(login.Count(), 1u);
        cam->Stop();
    }
}

TEST_F(IPCamKorvaneTest, ADomeKeepsThePTZObject) {
    korcam::Config config;
    config.dome = Dome(1, 1, "Pelco_D");
    StartCamera(config);
    CONNECT_INFO info = Info();
    info.channel = 70000;  // sent as 70000 mod 65535
    ASSERT_EQ(Login(info), 0);
    ASSERT_NE(object->ptz, nullptr);
    dome_info_stru dome;
    EXPECT_EQ(object->ptz->GetPTZInfo(dome, 0, nullptr), 1);
    EXPECT_STREQ(dome.protocol, "Pelco_D");
    size_t mark = cam->Requests().size();
    // The only one of the three actions that is accepted; the two after it return 0 and, as the
    // count of 50 requests shows, send nothing.
    EXPECT_EQ(object->ptz->SetPTZAction(0, LEFT, 0x30000, nullptr), 1);
    EXPECT_EQ(object->ptz->SetPTZAction(0, PRESET_SET, 1, nullptr), 0);
    EXPECT_EQ(object->ptz->SetPTZAction(0, 27, 1, nullptr), 0);
    std::vector<korcam::Request> sent;
    for (auto& r : cam->Requests()) {
        if (r.id == 50) sent.push_back(r);
    }
    ASSERT_EQ(sent.size(), 1u);
    // The channel is the 32-bit value at byte 16: 70000 - 65535 = 4465. The dome frame starts at
    // byte 20.
    EXPECT_EQ(Get32(&sent[0].bytes[16]), 4465u);
    // A Pelco-D frame ends with the sum of the bytes after the sync byte, modulo 256: 01 + 00 + 04
    // + 1F + 00 = 24 hex.
    EXPECT_EQ(std::vector<uint8_t>(sent[0].bytes.begin() + 20, sent[0].bytes.end()),
              std::vector<uint8_t>({0xFF, 0x01, 0x00, 0x04, 0x1F, 0x00, 0x24}));
    (void)mark;
}

TEST_F(IPCamKorvaneTest, ChannelIndexIsTakenModulo65535) {
    // The boundary, a value above it and a small one: they are sent as 0, 4465 and 7.
    for (uint32_t channel : {65535u, 70000u, 7u}) {
        SCOPED_TRACE(channel);
        StartCamera();
        login.Reset();
        CONNECT_INFO info = Info();
        info.channel = channel;
        ASSERT_EQ(Login(info), 0);
        // Without this wait the loop below could run over a list that has no dome request yet and
        // check nothing.
        ASSERT_TRUE(cam->WaitForCount(56, 1, kEventMs));
        for (auto& r : cam->Requests()) {
            if (r.id == 56) {
                EXPECT_EQ(Get32(&r.bytes[16]), channel % 65535);
            }
        }
        plugin.Disconnect(handle);
        handle = 0;
        cam->Stop();
    }
}

// Address 300 is more than this protocol can carry. SetPTZAction has to catch the generator's
// exception itself and return 0, since the viewer calls it through the plug-in interface.
TEST_F(IPCamKorvaneTest, OverLimitDomeAddressIsRefusedNotThrown) {
    korcam::Config config;
    config.dome = Dome(1, 300, "Korvane_Dome7");
    StartCamera(config);
    ASSERT_EQ(Login(Info()), 0);
    ASSERT_NE(object->ptz, nullptr);
    // Starts at -1 so that the 0 checked below must come from the call.
    int result = -1;
    EXPECT_NO_THROW(result = object->ptz->SetPTZAction(0, UP, 0x300, nullptr));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(cam->Count(50), 0u);
    // Still there and answering.
    EXPECT_EQ(object->ptz->SetPTZAction(0, TILT_STOP, 0, nullptr), 0);
    dome_info_stru dome;
    // Reading the dome record does not need a generator, so it still works and shows that the
    // connection survived.
    EXPECT_EQ(object->ptz->GetPTZInfo(dome, 0, nullptr), 1);
}

TEST_F(IPCamKorvaneTest, TimeOutUnitsAreChecked) {
    const char* kMsec = "Recv & Send Timeout value Must BE 'MSEC'";
    const char* kSecond = "IPCamXConnect: ConnectTimeout MUST BE 'SECOND'";
    // Tests both sides of each limit. Receive and send time-outs below 1000 are refused, each on
    // its own, and so is a connect time-out above 100. 1000/1000/100 is the last accepted set, and
    // a connect time-out of 0 is accepted too.
    struct Case {
        uint32_t recv, send, connect;
        const char* error;  // null: accepted
        const char* printed;
    } cases[] = {
        {999, 1000, 15, kMsec, "IPCamXConnect: Recv & Send Timeout value Must BE 'MSEC'\n"},
        {1000, 999, 15, kMsec, "IPCamXConnect: Recv & Send Timeout value Must BE 'MSEC'\n"},
        {15, 15, 15, kMsec, "IPCamXConnect: Recv & Send Timeout value Must BE 'MSEC'\n"},
        // The connect time-out's text is printed and thrown the same.
        {1000, 1000, 101, kSecond, "IPCamXConnect: ConnectTimeout MUST BE 'SECOND'\n"},
        {1000, 1000, 15000, kSecond, "IPCamXConnect: ConnectTimeout MUST BE 'SECOND'\n"},
        {1000, 1000, 100, nullptr, ""},
        {1000, 1000, 0, nullptr, ""},
    };
    StartCamera();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.recv) + "/" + std::to_string(c.send) + "/" + std::to_string(c.connect));
        CONNECT_INFO info = Info();
        info.recv_timeout = c.recv;
        info.send_timeout = c.send;
        info.connect_timeout = c.connect;
        LoginRecorder cb;
        IIPCamXObject* out = nullptr;
        // Capturing begins before Connect because the message is printed during the call. Reading
        // the captured text ends the capture, so each branch below must do so exactly once.
        testing::internal::CaptureStdout();
        if (c.error) {
            try {
                plugin.Connect(&info, &cb, &out);
                ADD_FAILURE() << "no exception";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), c.error);
            }
            EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
            // A refused call leaves nothing behind: no object, no call-back, and so no handle to
            // disconnect.
            EXPECT_EQ(out, nullptr);
            EXPECT_EQ(cb.Count(), 0u);
        } else {
            IPCAMX_HANDLE h = plugin.Connect(&info, &cb, &out);
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
            EXPECT_NE(h, 0);
            EXPECT_NE(out, nullptr);
            EXPECT_TRUE(cb.Wait());
            // cb is local to this round, so the connection has to be closed before it goes out of
            // scope.
            plugin.Disconnect(h);
            EXPECT_EQ(cb.Count(), 1u);
        }
    }
}

TEST_F(IPCamKorvaneTest, PortsOutsideTheRangeFailWithoutTraffic) {
    StartCamera();
    // Zero and two values beyond 16 bits. Cut to 16 bits, 65536 would become 0 and 0xFFFFFFFF
    // would become 65535, so the check must be made on the full value.
    for (uint32_t port : {0u, 65536u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(port);
        login.Reset();
        CONNECT_INFO info = Info();
        info.cmd_port = port;
        // The failure is reported through the login call-back as result 1, not thrown as a wrong
        // time-out is.
        ASSERT_EQ(Login(info), 1);
        const uint8_t* block = reinterpret_cast<const uint8_t*>(&login.blocks[0]);
        EXPECT_EQ(std::vector<uint8_t>(block, block + sizeof(ipcam_obj)), std::vector<uint8_t>(sizeof(ipcam_obj), 0));
        plugin.Disconnect(handle);
        handle = 0;
    }
    // The camera was running the whole time, so an empty list means that no request got through to
    // it.
    EXPECT_TRUE(cam->Requests().empty());
}

TEST_F(IPCamKorvaneTest, UnknownAndRepeatedHandlesAreIgnored) {
    StartCamera();
    // Given before any Connect in this test, so it belongs to no connection.
    plugin.Disconnect(12345);
    ASSERT_EQ(Login(Info()), 0);
    plugin.Disconnect(handle);
    // The handle is already gone; the second call must return without reporting another login
    // result.
    plugin.Disconnect(handle);
    handle = 0;
    EXPECT_EQ(login.Count(), 1u);
}

// Disconnects while the login is still waiting, once before the camera accepts the connection and
// once after it. Either way Disconnect must break off the wait, and the viewer must get exactly
// one result.
TEST_F(IPCamKorvaneTest, DisconnectDuringAHangingConnectReportsOneFailedLogin) {
    struct Case {
        const char* name;
        bool accept;
    } cases[] = {{"TCP connect in progress", false}, {"camera silent after accept", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        korcam::Config config;
        config.accept_connections = c.accept;
        config.greet = false;
        StartCamera(config);
        std::vector<int> filler;
        // These sockets occupy the camera's listening queue, so the plug-in's own connect stays
        // pending. They have to remain open until Disconnect has returned.
        if (!c.accept) filler = korcam::SaturateBacklog(cam->port());
        login.Reset();
        CONNECT_INFO info = Info();
        // 100 seconds is the largest accepted value. With the 60000 ms below it keeps the
        // time-outs far away, so that Disconnect, not a time-out, ends the wait.
        info.connect_timeout = 100;
        info.recv_timeout = 60000;
        handle = plugin.Connect(&info, &login, &object);
        if (c.accept) {
            ASSERT_TRUE(cam->WaitForOpen(-1, 2, kEventMs));
        } else {
            // The camera does not accept in this case and so has no event to wait for; a short
            // sleep lets the connect get under way.
            SleepMs(200);
        }
        // Still no result, which shows that the login really was hanging when it was cut off.
        EXPECT_EQ(login.Count(), 0u);
        plugin.Disconnect(handle);  // returns once the connect thread has ended
        handle = 0;
        EXPECT_EQ(login.Count(), 1u);
        EXPECT_EQ(login.results, std::vector<int>({1}));
        for (int s : filler) close(s);
        cam->Stop();
    }
}

// Threads and descriptors of the process come back to what they were.
TEST_F(IPCamKorvaneTest, ConnectDisconnectCyclesLeaveNothingBehind) {
    std::string path = "/tmp/cycle.h264";
    ASSERT_TRUE(korcam::MakeH264(path, 160, 120, 10, 5));
    // Both counts are taken before the camera exists. The inner block stops and destroys it again,
    // so its own threads and descriptors do not appear in the comparison.
    size_t threads0 = CountEntries("/proc/self/task");
    size_t fds0 = CountEntries("/proc/self/fd");
    {
        korcam::Config config;
        config.h264_path = path;
        config.frame_interval_ms = 5;
        config.dome = Dome(1, 1, "Pelco_D");
        // Short enough for keep-alive traffic to occur within the brief cycles.
        config.keepalive_ms = 20;
        StartCamera(config);
        for (int i = 0; i < 8; ++i) {
            SCOPED_TRACE(i);
            login.Reset();
            FrameRecorder rec;
            IIPCamXObject* obj = nullptr;
            CONNECT_INFO info = Info();
            IPCAMX_HANDLE h = plugin.Connect(&info, &login, &obj);
            // Gone before rec, also when an assertion ends the cycle.
            testproc::AtExit disconnect([&] { plugin.Disconnect(h); });
            // Cycles 2 and 5 leave here, and the disconnect object then runs while the login may
            // be at any stage.
            if (i % 3 == 2) continue;  // at once, wherever the login is
            ASSERT_TRUE(login.Wait());
            ASSERT_EQ(login.results[0], 0);
            obj->RegCallback(&rec);
            // Odd cycles pace frames with a 400 ms buffer, even ones deliver at once, so both
            // delivery paths are torn down.
            obj->video->Set_Buffer_Msec(i % 2 ? 400 : 0);
            ASSERT_EQ(obj->video->GetStream(true, 0, nullptr), 1);
            ASSERT_EQ(obj->audio->GetStream(true, 0, nullptr), 1);
            // Only cycles 0, 4 and 6 wait for frames; 1, 3 and 7 go on to disconnect while the
            // pacing buffer may still be filling.
            if (i % 2 == 0) {
                ASSERT_TRUE(rec.WaitFor([](FrameRecorder& r) { return r.video.size() >= 3; }));
            }
            ASSERT_EQ(obj->ptz->SetPTZAction(0, PAN_STOP, 0, nullptr), 1);
        }
        cam->Stop();
        cam.reset();
    }
    size_t threads = 0, fds = 0;
    // Polls for up to 300 times 10 ms, about three seconds, and stops early once both counts
    // match.
    for (int i = 0; i < 300; ++i) {  // detached threads finish their last steps
        threads = CountEntries("/proc/self/task");
        fds = CountEntries("/proc/self/fd");
        if (threads == threads0 && fds == fds0) break;
        SleepMs(10);
    }
    EXPECT_EQ(threads, threads0);
    EXPECT_EQ(fds, fds0);
}

// ---- streams -------------------------------------------------------------------

TEST_F(IPCamKorvaneTest, VideoSerialsInOrderPassAndAGapWaitsForAKeyFrame) {
    StartCamera();
    CONNECT_INFO info = Info();
    info.channel = 9;
    Stream(info);
    // After 6, serial 8 leaves a gap, so 8 and 11 are dropped until key frame 9, although 9 is
    // lower than 11. Serial 0 passes after 10 without being a key frame, and 1 follows it. Serial
    // 3 opens a new gap, which 4 cannot close.
    struct Step {
        uint32_t serial;
        bool key;
        bool passes;
    } steps[] = {
        {5, true, true}, {6, false, true}, {8, false, false}, {11, false, false}, {9, true, true},
        {10, false, true}, {0, false, true}, {1, false, true}, {3, false, false}, {4, false, false},
    };
    std::vector<uint32_t> expected;
    for (const Step& s : steps) {
        korcam::FrameFields f;
        f.serial = s.serial;
        f.key = s.key;
        // Length and content both follow from the serial, so the check below can rebuild them for
        // whichever frames arrive.
        f.payload = Payload(100 + s.serial, uint8_t(s.serial));
        Push(f);
        if (s.passes) expected.push_back(s.serial);
    }
    // Also ends the gap left open by 3 and 4, being a key frame.
    PushMarker(77);
    expected.push_back(77);
    std::vector<VideoFrame> got = frames.Video();
    std::vector<uint32_t> serials;
    for (auto& f : got) serials.push_back(f.serial);
    EXPECT_EQ(serials, expected);
    for (auto& f : got) {
        EXPECT_EQ(f.object, object);
        // The call-back carries the channel given at login.
        EXPECT_EQ(f.channel, 9);
        if (f.serial != 77) {
            EXPECT_EQ(f.data, Payload(100 + f.serial, uint8_t(f.serial)));
        }
    }
    EXPECT_EQ(frames.bad_reserved, 0);
}

TEST_F(IPCamKorvaneTest, SizesAndFourCCFromTheExtensionOrTheTable) {
    StartCamera();
    Stream(Info());
    struct Case {
        uint32_t type;
        bool extended;
        uint8_t size_index;
        uint32_t width, height;  // expected
        bool bad_checksum;
    };
    std::vector<Case> cases;
    // Extended frames carry their own width and height, so size index 0 plays no part here.
    for (auto& t : kFourCCs) cases.push_back({t[0], true, 0, 1920, 1080, false});
    // Without the extension the size is looked up by index. 43 is the last entry; 44 and 200 give
    // 0 by 0, and the frame is still delivered.
    cases.push_back({25, false, 13, 720, 288, false});
    cases.push_back({25, false, 35, 2569, 1920, false});
    cases.push_back({25, false, 43, 2560, 1920, false});
    cases.push_back({25, false, 44, 0, 0, false});     // past the table
    cases.push_back({25, false, 200, 0, 0, false});
    cases.push_back({6, true, 0, 640, 360, true});     // a failed checksum is still delivered
    uint32_t serial = 1;
    for (const Case& c : cases) {
        korcam::FrameFields f;
        f.data_type = c.type;
        // The increment comes before key and payload are derived. Case 0 is sent as serial 1, not
        // a key frame, with 302 payload bytes and seed 2, hence the i + 2 in the checks below.
        f.serial = serial++;
        f.key = serial % 2;
        f.extended = c.extended;
        f.size_index = c.size_index;
        f.width = c.width;
        f.height = c.height;
        f.payload = Payload(300 + serial, uint8_t(serial));
        if (c.bad_checksum) f.checksum_value = 12345;
        Push(f);
    }
    // Types that are not video or audio are read and dropped.
    for (uint32_t type : {1u, 11u, 13u, 22u, 24u, 27u, 30u, 200u}) {
        korcam::FrameFields f;
        f.data_type = type;
        // All of these and the marker share one serial; the marker arrives regardless because it
        // is a key frame.
        f.serial = serial;
        f.payload = Payload(64, 1);
        Push(f);
    }
    PushMarker(serial);
    std::vector<VideoFrame> got = frames.Video();
    // One frame per case plus the marker; a frame of a dropped type would raise the count.
    ASSERT_EQ(got.size(), cases.size() + 1);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        const VideoFrame& v = got[i];
        EXPECT_EQ(v.serial, i + 1);
        EXPECT_EQ(v.width, int32_t(c.width));
        EXPECT_EQ(v.height, int32_t(c.height));
        uint32_t fourcc = 0;
        for (auto& t : kFourCCs) {
            if (t[0] == c.type) fourcc = t[1];
        }
        EXPECT_EQ(v.fourcc, fourcc);
        EXPECT_EQ(v.header_size, 40u);
        EXPECT_EQ(v.length, 300 + i + 2);
        EXPECT_EQ(v.header_length, v.length);
        EXPECT_EQ(v.key, (i + 2) % 2 ? 1u : 0u);
        EXPECT_EQ(v.data, Payload(300 + i + 2, uint8_t(i + 2)));
    }
    // Dropped types are not reported as status events either.
    EXPECT_TRUE(frames.Events().empty());
}

TEST_F(IPCamKorvaneTest, AudioFramesAndEventFrames) {
    StartCamera();
    Stream(Info());
    // Data type and format as sent, then the values expected in the call-back. The rows with
    // formats 0 and 24 expect 0 for channels, rate and bits, yet their frames must still be
    // delivered.
    struct Case {
        uint32_t type;
        uint8_t format;
        uint32_t codec, channels, rate, bits;
    } cases[] = {
        {3, 1, 8, 1, 8000, 8},    {7, 15, 7, 1, 16000, 8},   {14, 23, 0, 2, 8000, 3},
        {26, 18, 14, 2, 44100, 16}, {23, 0, 15, 0, 0, 0},    {9, 24, 13, 0, 0, 0},
    };
    for (const Case& c : cases) {
        korcam::FrameFields f;
        f.data_type = c.type;
        f.audio_format = c.format;
        f.kind = 4;
        f.payload = Payload(160, uint8_t(c.type));
        Push(f);
    }
    // Stream data type 0: the video-lost event, nothing else.
    korcam::FrameFields lost;
    lost.data_type = 0;
    lost.payload = Payload(10, 0);
    Push(lost);
    korcam::FrameFields lost_id;  // frame id 0xD003 is only logged
    lost_id.frame_id = 0xD003;
    lost_id.data_type = 24;
    Push(lost_id);
    PushMarker(1);
    std::vector<AudioFrame> got = frames.Audio();
    ASSERT_EQ(got.size(), sizeof(cases) / sizeof(cases[0]));
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].codec, cases[i].codec);
        EXPECT_EQ(got[i].format_index, cases[i].format);
        EXPECT_EQ(got[i].channels, cases[i].channels);
        EXPECT_EQ(got[i].rate, cases[i].rate);
        EXPECT_EQ(got[i].bits, cases[i].bits);
        EXPECT_EQ(got[i].one, 1u);
        EXPECT_EQ(got[i].data, Payload(160, uint8_t(cases[i].type)));
    }
    std::vector<StatusEvent> events = frames.Events();
    // Only the frame of type 0 may raise an event. The one with id 0xD003 adds neither an event
    // nor a video frame.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].status, 0x8008u);
    EXPECT_TRUE(events[0].null_message);
    EXPECT_EQ(events[0].length, 0u);
    EXPECT_EQ(frames.Video().size(), 1u);  // the marker
}

TEST_F(IPCamKorvaneTest, WithoutACallBackFramesAreDroppedButTheirOrderCounts) {
    StartCamera();
    Stream(Info());
    // Frames 20 and 21 now arrive with nobody to receive them, but the connection must go on
    // tracking their serials.
    object->RegCallback(nullptr);
    korcam::FrameFields f;
    f.key = true;
    f.serial = 20;
    f.payload = Payload(50, 1);
    Push(f);
    f.key = false;
    f.serial = 21;
    Push(f);
    // The data thread has read both once a status round trip has passed
    // through the camera; then the call-back comes back.
    SleepMs(200);
    object->RegCallback(&frames);
    f.serial = 22;  // follows 21
    // Still not a key frame. It can pass only because 21 was counted; otherwise 22 would be a gap
    // and the wait below would fail.
    Push(f);
    ASSERT_TRUE(frames.WaitFor([](FrameRecorder& r) { return !r.video.empty(); }));
    EXPECT_EQ(frames.Video()[0].serial, 22u);
}

TEST_F(IPCamKorvaneTest, PacingBufferBelow200DeliversAtOnceFrom200Queues) {
    StartCamera();
    Stream(Info());
    // 199: every frame straight away, whatever the frame times.
    object->video->Set_Buffer_Msec(199);
    for (uint32_t s = 1; s <= 3; ++s) {
        korcam::FrameFields f;
        f.serial = s;
        f.key = s == 1;
        // All three have the same time and so span 0 ms; if they were queued at all, they would
        // never fill a buffer.
        f.time_ms = 100000;
        f.payload = Payload(20, uint8_t(s));
        Push(f);
    }
    ASSERT_TRUE(frames.WaitFor([](FrameRecorder& r) { return r.video.size() == 3; }));
    // Remembers which thread delivers unpaced frames, for comparison with the paced ones.
    std::thread::id data_thread = frames.Video()[0].thread;
    frames.Clear();

    // 200: frames wait until they span the buffer, then leave in order on
    // another thread.
    object->video->Set_Buffer_Msec(200);
    for (uint32_t s = 4; s <= 8; ++s) {
        korcam::FrameFields f;
        f.serial = s;
        f.key = s == 4;
        f.time_ms = 200000 + 40 * (s - 4);  // spans 160 ms
        f.payload = Payload(20, uint8_t(s));
        Push(f);
    }
    // Five frames 40 ms apart span 4 * 40 = 160 ms, less than the buffer. The sleep is longer than
    // 200 ms, so it also shows that passing time alone releases nothing.
    SleepMs(300);
    EXPECT_TRUE(frames.Video().empty());
    // Serial 9 brings the span to 200 ms and serial 10 to 240 ms, which sets the queue moving.
    for (uint32_t s = 9; s <= 10; ++s) {
        korcam::FrameFields f;
        f.serial = s;
        f.time_ms = 200000 + 40 * (s - 4);  // now 240 ms
        f.payload = Payload(20, uint8_t(s));
        Push(f);
    }
    // Seven frames have been queued by now; six are enough to show the order and the change of
    // thread.
    ASSERT_TRUE(frames.WaitFor([](FrameRecorder& r) { return r.video.size() >= 6; }, kEventMs));
    std::vector<VideoFrame> got = frames.Video();
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].serial, 4 + i);
        EXPECT_EQ(got[i].data, Payload(20, uint8_t(4 + i)));
        EXPECT_NE(got[i].thread, data_thread);
    }
}

TEST_F(IPCamKorvaneTest, RealFramesFromTheCamera) {
    std::string path = "/tmp/real.h264";
    ASSERT_TRUE(korcam::MakeH264(path, 320, 240, 20, 10));
    korcam::Config config;
    config.h264_path = path;
    config.frame_interval_ms = 5;
    StartCamera(config);
    Stream(Info());
    ASSERT_TRUE(frames.WaitFor([](FrameRecorder& r) { return r.video.size() >= 25; }));
    std::vector<VideoFrame> got = frames.Video();
    const auto& units = cam->AccessUnits();
    for (size_t i = 0; i < 25; ++i) {
        EXPECT_EQ(got[i].serial, i + 1);
        // The index wraps around, as the camera starts over when its file has fewer access units
        // than the 25 frames checked.
        EXPECT_EQ(got[i].data, units[i % units.size()]);
        EXPECT_EQ(got[i].key, korcam::IsKeyUnit(units[i % units.size()]) ? 1u : 0u);
        EXPECT_EQ(got[i].fourcc, IPCamXFourCC('X', '2', '6', '4'));
        EXPECT_EQ(got[i].width, 320);
    }
    // Stream switching and stopping through the video interface.
    EXPECT_EQ(object->video->SetVideoType(36, 0, nullptr), 0);
    // Already the current type: success, and no request is made.
    EXPECT_EQ(object->video->SetVideoType(37, 0, nullptr), 1);
    EXPECT_EQ(object->video->SetVideoType(38, 0, nullptr), 1);
    unsigned int type = 0;
    object->video->GetVideoType(type, 0, nullptr);
    EXPECT_EQ(type, 38u);
    EXPECT_EQ(object->video->SetVideoType(39, 0, nullptr), 0);  // the camera has two streams
    EXPECT_EQ(object->video->GetStream(false, 0, nullptr), 1);
    EXPECT_FALSE(cam->VideoOn());
}
