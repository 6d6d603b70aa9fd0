// The central-management client against the test management server on
// loopback: registration, requests, and package and firmware transfers
// landing on disk.
#include <gtest/gtest.h>

#include "DownloadTaskArg.h"
#include "KorXCMSConnection.h"
#include "KorXObject.h"
#include "korcam.h"
#include "korcms.h"
#include "../../plugin/tests/PluginLoader.h"

#include <condition_variable>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

using korcam::Get32;

namespace {

// Connect copies these six bytes into an eight-byte block whose last two stay zero, so the
// registration test expects 0x66, 0, 0 at the end.
const uint8_t kBlock[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};

// Repeatable test content: the same size and seed give the same bytes, so a test regenerates what
// it expects instead of keeping a copy. Each byte comes from bits 16 to 23 of the generator state,
// as the lowest bits of such a generator repeat after short cycles.
std::vector<uint8_t> Bytes(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : v) {
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 16);
    }
    return v;
}

// A file that cannot be opened reads as an empty vector, the same as an empty file. A test that
// expects no content must also ask Exists.
std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// lstat looks at the path itself, so a symbolic link counts as existing even when its target does
// not.
bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Hands every file-data frame to the task, as a host would.
class Host : public CIPCamXObjectCallback {
public:
    // The task gets its own writable copy of the frame and runs before the mutex is taken. The
    // counters change only after it has returned, so a test woken by them finds that frame's file
    // work done.
    int EventCallback(tagVR_STA_CALLBACK_INFO* e, void*) override {
        if (e->status != fs_id || e->message == nullptr) return 1;
        std::vector<uint8_t> copy(e->message, e->message + e->length);
        bool frame_error = false, failed = false, finished = false;
        task->HandleStaFsData(cms, *reinterpret_cast<_STA_CMS_FS_DATA_STRU*>(copy.data()), frame_error, failed,
                              finished);
        std::lock_guard<std::mutex> lock(mutex);
        ++frames;
        // Each flag adds 0 or 1, so the counters hold how many frames ended in each outcome.
        frame_errors += frame_error;
        failures += failed;
        finishes += finished;
        changed.notify_all();
        return 1;
    }
    // Wakes on the first outcome of any kind and returns false only on time-out, so the caller
    // still has to check which counter moved. The counters are never cleared here: a test that
    // runs a second transfer must zero them first, or the wait returns at once.
    bool WaitDone(int timeout_ms = 10000) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                [&] { return finishes + failures + frame_errors > 0; });
    }

    // Both pointers must be set before a transfer is started, because EventCallback uses them on
    // the first matching frame without a check.
    IIPCamXCmsConnection* cms = nullptr;
    DownloadTaskArg* task = nullptr;
    uint32_t fs_id = 0x0E01;
    std::mutex mutex;
    std::condition_variable changed;
    int frames = 0, frame_errors = 0, failures = 0, finishes = 0;
};

class KorXCMSTest : public ::testing::Test {
protected:
    // The connection has to go before the fixture's members do. Members are destroyed in reverse
    // order, which would free the tasks ahead of the connection that feeds them frames. Either
    // pointer may be null when a test stopped early or already cleaned up.
    void TearDown() override {
        if (conn) conn->Disconnect(nullptr);
        conn.reset();
        if (server) server->Stop();
    }
    // Returns void because the ASSERT macros need it. StartPackage returns a pointer and therefore
    // uses EXPECT.
    void StartServer(korcms::Config config = korcms::Config()) {
        server.reset(new korcms::Server(config));
        ASSERT_TRUE(server->Start());
    }
    // Each call builds a new connection and drops the previous one. The host is registered and
    // given its interface pointer before ConnectCMS runs, so it is ready for whatever the
    // connection delivers from then on.
    int Connect(unsigned a = 11, unsigned b = 22) {
        object.RegCallback(&host);
        conn.reset(new KorXCMSConnection(&object));
        object.connection = conn.get();
        host.cms = IIPCamXCmsConnection::GetIIPCamXCmsConnection(conn.get());
        unsigned char block8[8] = {};
        std::memcpy(block8, kBlock, 6);
        return conn->ConnectCMS("127.0.0.1", server->port(), "cms", "pw", a, b, block8, 3000, 3000, 3000);
    }
    // A package task for the server's package, started on its first file.
    // sized: the package size is the sum of the entries, else left 0.
    DownloadTaskArg* StartPackage(const std::string& target, unsigned long id = 41, bool sized = true) {
        // The record is kept in the task as pkg_info and is not freed here.
        _rep_cms_get_current_package_info_stru* record = nullptr;
        unsigned long length = 0;
        EXPECT_EQ(host.cms->GetPkgInfo(&record, &length), korcms::kOk);
        DownloadTaskArg* task = new DownloadTaskArg;
        task->task_id = id;
        task->download_type = KORX_CMS_DOWNLOAD_PACKAGE;
        task->target_dir = target;
        task->name = record ? record->package : "";
        task->package_value = 0xABC;
        task->pkg_info = record;
        task->pkg_info_length = length;
        // Entries of 276 bytes follow a head of 108, so entry i ends at 108 + 276 * (i + 1). The
        // length test keeps the sum inside the reply when file_count claims too much: a two-entry
        // reply is 660 bytes long, and with a count of 5 the loop stops at i = 2, where 936
        // exceeds 660.
        for (uint32_t i = 0; sized && record && i < record->file_count && 108 + 276 * (i + 1) <= length; ++i) {
            task->package_size += record->files[i].size;
        }
        // Set before the start request, since the first frame may be delivered before that call
        // has returned.
        host.task = task;
        // The fixture owns the task from here on; the returned pointer is only borrowed.
        tasks.emplace_back(task);
        // Only the first file is requested here. The task asks for each later one itself when the
        // file before it is complete.
        if (record && record->file_count > 0) {
            EXPECT_EQ(host.cms->StartTransPackageFile(task->name.c_str(), task->package_value, record->files[0].name, 0,
                                                      unsigned(id)),
                      korcms::kOk);
        }
        return task;
    }

    // Declaration order matters: the connection holds a pointer to the object, which is given the
    // host as its callback, so both are declared first and destroyed after it.
    std::unique_ptr<korcms::Server> server;
    KorXObject object;
    Host host;
    std::unique_ptr<KorXCMSConnection> conn;
    std::vector<std::unique_ptr<DownloadTaskArg>> tasks;
};

korcms::Config TwoFiles() {
    korcms::Config config;
    config.files.push_back({"first.bin", Bytes(10000, 1)});
    config.files.push_back({"bin/tool.dat", Bytes(300000, 2)});  // beyond the 128 KiB write buffer
    return config;
}

}  // namespace

TEST_F(KorXCMSTest, RegistersOnBothConnections) {
    StartServer();
    ASSERT_EQ(Connect(), 0);
    std::vector<korcms::Registration> regs = server->Registrations();
    ASSERT_EQ(regs.size(), 2u);
    // The first registration goes out with client id 0, the second with 0x77, an id the client did
    // not have until the first exchange.
    EXPECT_EQ(regs[0].type, 0u);
    EXPECT_EQ(regs[0].client_id, 0u);
    EXPECT_EQ(regs[1].type, 3u);
    EXPECT_EQ(regs[1].client_id, 0x77u);
    for (auto& r : regs) {
        EXPECT_EQ(r.a, 11u);
        EXPECT_EQ(r.b, 22u);
        EXPECT_EQ(std::vector<uint8_t>(r.block, r.block + 8),
                  std::vector<uint8_t>({0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0, 0}));
    }
    EXPECT_EQ(conn->State(), uint32_t(KORX_STATE_CONNECTED));
    unsigned char block8[8] = {};
    // A second connect on a live connection returns 1 without sending anything, which the
    // unchanged registration count below confirms.
    EXPECT_EQ(conn->ConnectCMS("127.0.0.1", server->port(), "cms", "pw", 1, 2, block8, 3000, 3000, 3000), 1);
    EXPECT_EQ(conn->State(), uint32_t(KORX_STATE_CONNECTED));  // not disconnected: nothing changes
    EXPECT_EQ(server->Registrations().size(), 2u);
}

TEST_F(KorXCMSTest, TheStatusRegistrationDoesNotChangeTheClientId) {
    korcms::Config config;
    config.register_status_assigns = true;
    StartServer(config);
    ASSERT_EQ(Connect(), 0);
    _cmd_cms_report_status_stru status;
    // A fill of 0x5A makes the payload recognisable: byte 100 of the sent message must still hold
    // it, while the length word at offset 4 must read 520.
    std::memset(&status, 0x5A, sizeof(status));
    EXPECT_EQ(host.cms->ReportStatus(status), korcms::kOk);
    std::vector<korcms::Request> sent = server->Of(1793);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].client_id, 0x77u);
    EXPECT_EQ(Get32(&sent[0].bytes[4]), 520u);
    EXPECT_EQ(sent[0].bytes[100], 0x5A);
}

TEST_F(KorXCMSTest, RegistrationRepliesThatFailTheConnection) {
    // Each case spoils one part of the registration reply and leaves the other two right, so a
    // failure points at a single check.
    struct Case {
        const char* name;
        uint32_t sync, id, result;
    } cases[] = {
        {"request sync", korcms::kRequestSync, 1792, korcms::kOk},
        {"other id", korcms::kReplySync, 1793, korcms::kOk},
        {"refused", korcms::kReplySync, 1792, 0xF0000001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        korcms::Config config;
        config.register_reply_sync = c.sync;
        config.register_reply_id = c.id;
        config.register_result = c.result;
        StartServer(config);
        EXPECT_EQ(Connect(), 1);
        EXPECT_EQ(conn->State(), uint32_t(KORX_STATE_DISCONNECTED));
        // The connection is destroyed before its server stops, and the next round starts with a
        // fresh pair.
        conn.reset();
        server->Stop();
    }
}

TEST_F(KorXCMSTest, ConnectThroughThePlugin) {
    StartServer();
    IPCamPlugin plugin;
    LoginRecorder login;
    CONNECT_INFO info;
    info.cmd_port = server->port();
    info.connect_timeout = 3;
    info.recv_timeout = 3000;
    info.send_timeout = 3000;
    IIPCamXObject* obj = nullptr;
    IPCAMX_HANDLE h = plugin.ConnectCMS(&info, 5, 6, kBlock, &login, &obj);
    // The login result arrives through the callback, so the results and the object are read only
    // after this wait.
    ASSERT_TRUE(login.Wait());
    EXPECT_EQ(login.results, std::vector<int>({0}));
    ASSERT_NE(obj, nullptr);
    EXPECT_NE(obj->connection, nullptr);
    // An object for the management server carries a connection but no video, audio or PTZ part.
    EXPECT_EQ(obj->video, nullptr);
    EXPECT_EQ(obj->audio, nullptr);
    EXPECT_EQ(obj->ptz, nullptr);
    std::vector<korcms::Registration> regs = server->Registrations();
    ASSERT_EQ(regs.size(), 2u);
    EXPECT_EQ(regs[1].a, 5u);
    EXPECT_EQ(regs[1].b, 6u);
    EXPECT_EQ(regs[1].block[5], 0x66);
    plugin.Disconnect(h);
    // Disconnecting must not report a second login result.
    EXPECT_EQ(login.Count(), 1u);
    // Time-out units are checked here too.
    info.recv_timeout = 10;
    EXPECT_THROW(plugin.ConnectCMS(&info, 5, 6, kBlock, &login, &obj), std::runtime_error);
}

TEST_F(KorXCMSTest, ATwoFilePackageLandsByteIdentical) {
    StartServer(TwoFiles());
    ASSERT_EQ(Connect(), 0);
    std::string target = "/tmp/cms/target";
    DownloadTaskArg* task = StartPackage(target);
    ASSERT_TRUE(host.WaitDone());
    // One finish for two files: it marks the end of the package, not of a file.
    EXPECT_EQ(host.finishes, 1);
    EXPECT_EQ(host.failures, 0);
    EXPECT_EQ(host.frame_errors, 0);
    EXPECT_EQ(ReadAll(target + "/first.bin"), Bytes(10000, 1));
    EXPECT_EQ(ReadAll(target + "/bin/tool.dat"), Bytes(300000, 2));
    EXPECT_EQ(task->package_received, 310000);

    // Both files were asked for: the second by the task itself.
    std::vector<korcms::Request> starts = server->Of(1795);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&starts[1].bytes[16])), "update-7");
    EXPECT_EQ(Get32(&starts[1].bytes[80]), 0xABCu);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&starts[1].bytes[84])), "bin/tool.dat");
    EXPECT_EQ(Get32(&starts[1].bytes[344]), 0u);
    EXPECT_EQ(Get32(&starts[1].bytes[348]), 41u);

    // One acknowledgement per frame that asked, with its serial and second word.
    std::vector<std::vector<uint8_t>> frames;
    korcms::Config config = TwoFiles();
    // This second server is never started. It only builds the same frames again, to learn which of
    // them ask for an acknowledgement.
    korcms::Server probe(config);
    for (auto& f : config.files) {
        for (auto& fr : probe.FileFrames(f, {})) frames.push_back(fr);
    }
    std::vector<std::pair<uint32_t, uint32_t>> want, got;
    for (auto& fr : frames) {
        // A non-zero byte 28 asks for an acknowledgement; the words at 16 and 20 are what it must
        // echo. Comparing the lists as a whole also checks the order and that nothing was
        // acknowledged twice.
        if (fr[28]) want.push_back({Get32(&fr[16]), Get32(&fr[20])});
    }
    for (auto& r : server->Of(1796)) got.push_back({Get32(&r.bytes[16]), Get32(&r.bytes[20])});
    EXPECT_EQ(got, want);

    // Status reports: progress below 100 percent, then one at each file's end.
    std::vector<korcms::Request> reports = server->Of(1802);
    // At least one progress report and one end report for each of the two files.
    ASSERT_GE(reports.size(), 4u);
    int ends = 0;
    for (auto& r : reports) {
        EXPECT_EQ(Get32(&r.bytes[4]), 632u);
        EXPECT_EQ(Get32(&r.bytes[24]), 0u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r.bytes[28])), "update-7");
        EXPECT_EQ(Get32(&r.bytes[372]), 0u);
        EXPECT_EQ(Get32(&r.bytes[380]), 41u);
        EXPECT_EQ(std::vector<uint8_t>(r.bytes.begin() + 16, r.bytes.begin() + 22),
                  std::vector<uint8_t>({0x02, 0, 0, 0, 0, 0x42}));
        // The file size stands at 352 and again at 356, the bytes received at 360 and the file's
        // percentage at 364. A report counts as an end report when received equals size, for
        // example 10000 of 10000 for first.bin.
        uint32_t size = Get32(&r.bytes[352]);
        EXPECT_EQ(Get32(&r.bytes[356]), size);
        if (Get32(&r.bytes[360]) == size) {
            ++ends;
            EXPECT_EQ(Get32(&r.bytes[364]), 100u);
        } else {
            EXPECT_LT(Get32(&r.bytes[364]), 100u);
        }
    }
    EXPECT_EQ(ends, 2);
    // The word at 376 is the percentage of the whole package, which reaches 100 in the last
    // report, once all 310000 bytes are in.
    EXPECT_EQ(Get32(&reports.back().bytes[376]), 100u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&reports.back().bytes[92])), "bin/tool.dat");
}

TEST_F(KorXCMSTest, AFirmwareFileLandsUnderItsLastPathComponent) {
    korcms::Config config;
    config.firmware = {"/images/box/fw-2.bin", Bytes(20000, 9)};
    config.chunk = 3000;
    StartServer(config);
    ASSERT_EQ(Connect(), 0);
    _REP_CMS_GET_FIRMWARE_INFO_STRU info;
    ASSERT_EQ(host.cms->GetFirmwareInfo(info), korcms::kOk);
    EXPECT_STREQ(reinterpret_cast<const char*>(info.firmware), "/images/box/fw-2.bin");
    DownloadTaskArg* task = new DownloadTaskArg;
    tasks.emplace_back(task);
    task->task_id = 3;
    task->download_type = KORX_CMS_DOWNLOAD_FIRMWARE;
    task->target_dir = "/tmp/fw";
    task->name = "/images/box/fw-2.bin";
    // Set by hand, because a firmware task has no package record to take the size from.
    task->file_size = 20000;
    host.task = task;
    ASSERT_EQ(host.cms->StartTransFirmwareFile(task->name.c_str(), 0, 3), korcms::kOk);
    ASSERT_TRUE(host.WaitDone());
    EXPECT_EQ(host.finishes, 1);
    // The directories in the server's name are dropped: the file lands directly in the target
    // directory, not under images/box.
    EXPECT_EQ(ReadAll("/tmp/fw/fw-2.bin"), Bytes(20000, 9));
    // Firmware frames are acknowledged with request 1801 and never with 1796, which belongs to
    // packages. In the status report the word at 24 is 1 here and 0 for a package.
    EXPECT_FALSE(server->Of(1801).empty());
    EXPECT_TRUE(server->Of(1796).empty());
    EXPECT_EQ(Get32(&server->Of(1802).back().bytes[24]), 1u);
}

TEST_F(KorXCMSTest, SerialsOutOfOrderFailTheTransfer) {
    korcms::Config config = TwoFiles();
    // The third frame carries serial 3 where 2 is due.
    config.serials = {0, 1, 3, 4};
    // With every frame asking for an acknowledgement, the list of acknowledged serials shows
    // exactly how far the task accepted the file.
    config.ack_every = 1;
    StartServer(config);
    ASSERT_EQ(Connect(), 0);
    StartPackage("/tmp/bad");
    ASSERT_TRUE(host.WaitDone());
    EXPECT_EQ(host.failures, 1);
    EXPECT_EQ(host.finishes, 0);
    // The frame that broke the order was not acknowledged.
    std::vector<uint32_t> acked;
    for (auto& r : server->Of(1796)) acked.push_back(Get32(&r.bytes[16]));
    EXPECT_EQ(acked, std::vector<uint32_t>({0, 1}));
}

TEST_F(KorXCMSTest, HostileNamesAreRefusedAndNothingLandsOutside) {
    // The results of both mkdir calls are ignored, so directories left from an earlier run do no
    // harm. The link is different: symlink fails when the path already exists.
    mkdir("/tmp/outside", 0755);
    mkdir("/tmp/host", 0755);
    ASSERT_EQ(symlink("/tmp/outside", "/tmp/host/link"), 0);
    // The third name is split into two literals because a hex escape takes in every hex digit
    // after it, and the b would become part of the character. From /tmp/host, sub/../../up.bin
    // resolves to /tmp/up.bin. The name link/through.bin has no forbidden component and is refused
    // because link is a symbolic link leading out of the target.
    const char* names[] = {"../evil.bin", "/tmp/outside/abs.bin", ("a\x01" "b.bin"), "sub/../../up.bin", "x/\x7f.bin",
                           "link/through.bin", "dir/", ".."};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        korcms::Config config;
        config.files.push_back({name, Bytes(100, 3)});
        StartServer(config);
        // The host outlives the rounds, so its counters are cleared before the next connection can
        // deliver anything.
        host.frame_errors = host.failures = host.finishes = 0;
        ASSERT_EQ(Connect(), 0);
        StartPackage("/tmp/host");
        ASSERT_TRUE(host.WaitDone());
        EXPECT_EQ(host.frame_errors, 1);
        EXPECT_EQ(host.finishes, 0);
        // The refusal was reported with an error code.
        std::vector<korcms::Request> reports = server->Of(1802);
        // Exactly one report: the name is refused before any progress could be reported.
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(Get32(&reports[0].bytes[372]), 0u);
        conn->Disconnect(nullptr);
        conn.reset();
        server->Stop();
    }
    EXPECT_FALSE(Exists("/tmp/evil.bin"));
    EXPECT_FALSE(Exists("/tmp/up.bin"));
    EXPECT_FALSE(Exists("/tmp/outside/abs.bin"));
    EXPECT_FALSE(Exists("/tmp/outside/through.bin"));
}

TEST_F(KorXCMSTest, EmptyFilesAndShortRecordsAreHandled) {
    // A file of size 0: one data-less last frame, no division by zero.
    korcms::Config config;
    config.files.push_back({"empty.bin", {}});
    // With the package size left at 0, this single byte makes received larger than the total, so
    // the package percentage has to be limited as well as guarded against division by zero.
    config.files.push_back({"one.bin", {7}});
    StartServer(config);
    ASSERT_EQ(Connect(), 0);
    DownloadTaskArg* task = StartPackage("/tmp/sizes", 41, false);  // a package of size 0 as well
    (void)task;
    ASSERT_TRUE(host.WaitDone());
    EXPECT_EQ(host.finishes, 1);
    // Checked separately, because ReadAll gives an empty vector for a missing file too.
    EXPECT_TRUE(Exists("/tmp/sizes/empty.bin"));
    EXPECT_TRUE(ReadAll("/tmp/sizes/empty.bin").empty());
    EXPECT_EQ(ReadAll("/tmp/sizes/one.bin"), std::vector<uint8_t>({7}));
    for (auto& r : server->Of(1802)) {
        EXPECT_LE(Get32(&r.bytes[364]), 100u);
        EXPECT_LE(Get32(&r.bytes[376]), 100u);
    }
}

TEST_F(KorXCMSTest, PackageInfoLengthsAndCountsAreChecked) {
    struct Case {
        const char* name;
        int64_t length_word;  // -1: right
        int64_t file_count;   // -1: right
        bool record;          // a record comes back
    } cases[] = {
        {"length below the head", 10, -1, false},
        {"length far too large", 64 << 20, -1, false},
        {"bare head", 20, -1, true},
        {"count beyond the entries", -1, 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        korcms::Config config = TwoFiles();
        config.package_info_length = c.length_word;
        config.file_count = c.file_count;
        StartServer(config);
        ASSERT_EQ(Connect(), 0);
        _rep_cms_get_current_package_info_stru* record = nullptr;
        // A start value of 99 shows that a failed call really writes 0 to the length.
        unsigned long length = 99;
        unsigned int r = host.cms->GetPkgInfo(&record, &length);
        EXPECT_EQ(record != nullptr, c.record);
        if (!c.record) {
            EXPECT_EQ(r, 0xF0020000u);
            EXPECT_EQ(length, 0u);
        }
        // Runs in every case, with a null pointer when no record came back.
        host.cms->FreeMemory(record);
        // The outputs start non-empty and non-zero, so a field the call leaves untouched is told
        // apart from one it clears.
        char name[64] = "x";
        unsigned long v88 = 1, v92 = 1, count = 1, v84 = 1;
        long long v96 = 1;
        host.cms->GetPkgInfo(name, v88, v92, v96, count, v84);
        if (c.file_count < 0 && c.length_word >= 0) {
            EXPECT_STREQ(name, "");  // too short for the named fields
            EXPECT_EQ(count, 0u);
        }
        if (c.file_count == 5) {
            EXPECT_STREQ(name, "update-7");
            EXPECT_EQ(v88, 0x88u);
            EXPECT_EQ(v96, 0x0102030405060708LL);
            EXPECT_EQ(count, 5u);
            // The transfer stops after the entries the reply holds.
            host.frame_errors = host.failures = host.finishes = 0;
            StartPackage("/tmp/count");
            ASSERT_TRUE(host.WaitDone());
            // Both files the reply describes arrive in full. The count of 5 then promises a third
            // entry that the reply does not hold, and the transfer fails instead of finishing.
            EXPECT_EQ(host.failures, 1);
            EXPECT_EQ(ReadAll("/tmp/count/bin/tool.dat"), Bytes(300000, 2));
        }
        conn->Disconnect(nullptr);
        conn.reset();
        server->Stop();
    }
}

TEST_F(KorXCMSTest, FramesThatBreakTheTransferRules) {
    korcms::Config config = TwoFiles();
    StartServer(config);
    ASSERT_EQ(Connect(), 0);
    DownloadTaskArg task;
    task.task_id = 5;
    task.download_type = KORX_CMS_DOWNLOAD_FIRMWARE;
    task.target_dir = "/tmp/rules";
    task.name = "fw.bin";
    // Builds a frame whose header states the given length, with the serial at 16 and the
    // last-frame word at 24. The buffer is padded to 29 bytes, so that byte 28, the
    // acknowledgement flag, exists even when the header claims only 20.
    auto frame = [](uint32_t length, uint32_t serial, bool last) {
        std::vector<uint8_t> f = korcam::Message(korcms::kReplySync, 0x0E01, length, 0);
        if (f.size() < 29) f.resize(29);
        korcam::Put32(f, 16, serial);
        korcam::Put32(f, 24, last);
        return f;
    };
    struct Step {
        const char* name;
        std::vector<uint8_t> bytes;
        bool frame_error, failed, finished;
    } steps[] = {
        {"shorter than its head", frame(20, 0, false), true, false, false},
        {"serial above 0 with no file open", frame(40, 1, false), true, false, false},
        {"first frame", frame(40, 0, false), false, false, false},
        {"serial 0 again while open", frame(40, 0, false), true, false, false},
        {"gap", frame(40, 2, false), false, true, false},
    };
    // The steps share one task and depend on their order. The third opens the file, and the
    // repeated serial 0 is rejected without closing it. That is why serial 2, where 1 is due,
    // counts as a failed transfer and not as a frame error, the result of a serial above 0 with no
    // file open.
    for (auto& s : steps) {
        SCOPED_TRACE(s.name);
        bool fe = false, tf = false, fin = false;
        task.HandleStaFsData(host.cms, *reinterpret_cast<_STA_CMS_FS_DATA_STRU*>(s.bytes.data()), fe, tf, fin);
        EXPECT_EQ(fe, s.frame_error);
        EXPECT_EQ(tf, s.failed);
        EXPECT_EQ(fin, s.finished);
    }
    // Another download type.
    DownloadTaskArg other;
    other.download_type = 7;
    std::vector<uint8_t> f = frame(40, 0, true);
    bool fe = false, tf = false, fin = false;
    other.HandleStaFsData(host.cms, *reinterpret_cast<_STA_CMS_FS_DATA_STRU*>(f.data()), fe, tf, fin);
    EXPECT_TRUE(fe);
    // A package task without its package information.
    DownloadTaskArg bare;
    EXPECT_THROW(bare.HandleStaFsData(host.cms, *reinterpret_cast<_STA_CMS_FS_DATA_STRU*>(f.data()), fe, tf, fin),
                 std::runtime_error);
}

TEST_F(KorXCMSTest, RequestsCarryTheirFields) {
    StartServer();
    ASSERT_EQ(Connect(), 0);
    EXPECT_EQ(host.cms->StopTransPackageFile(0x1234), korcms::kOk);
    EXPECT_EQ(host.cms->StopTransFirmwareFile(0x4321), korcms::kOk);
    EXPECT_EQ(host.cms->AckTransFirmwareFile(9, 10), korcms::kOk);
    std::string long_name(300, 'n');
    // Both names are longer than their fields, 70 characters for 64 bytes and 300 for 260. The
    // request is sent all the same and appears as the fourth one recorded.
    EXPECT_EQ(host.cms->StartTransPackageFile(std::string(70, 'p').c_str(), 1, long_name.c_str(), 2, 3), 0xF0000016u);
    std::vector<uint8_t> record(936 + 10, 0);
    // The count at byte 857 gives the bytes that follow the fixed 936, so this record goes out
    // with 936 + 10 = 946 bytes.
    korcam::Put32(record, 857, 10);  // unaligned
    record[945] = 0xEE;
    EXPECT_EQ(host.cms->ReportGenderAgeData(reinterpret_cast<_CMD_CMS_REPORT_GENDAER_AGE_DATA_STRU*>(record.data())),
              korcms::kOk);
    // A count this large is refused before anything is sent, so the server records five requests
    // and not six.
    korcam::Put32(record, 857, 0x7FFFFFFF);
    EXPECT_EQ(host.cms->ReportGenderAgeData(reinterpret_cast<_CMD_CMS_REPORT_GENDAER_AGE_DATA_STRU*>(record.data())),
              0xF0020000u);
    std::vector<korcms::Request> all = server->Requests();
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0].id, 1797u);
    EXPECT_EQ(Get32(&all[0].bytes[16]), 0x1234u);
    EXPECT_EQ(all[1].id, 1800u);
    EXPECT_EQ(Get32(&all[1].bytes[16]), 0x4321u);
    EXPECT_EQ(all[2].id, 1801u);
    EXPECT_EQ(Get32(&all[2].bytes[16]), 9u);
    EXPECT_EQ(Get32(&all[2].bytes[20]), 10u);
    EXPECT_EQ(all[3].bytes.size(), 352u);
    // A cut name fills its field with no terminating zero. The package name takes bytes 16 to 79
    // and the file name 84 to 343, and neither spills into the word after it.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&all[3].bytes[16]), 64), std::string(64, 'p'));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&all[3].bytes[84]), 260), std::string(260, 'n'));
    EXPECT_EQ(all[4].id, 1803u);
    EXPECT_EQ(all[4].bytes.size(), 946u);
    EXPECT_EQ(all[4].bytes[945], 0xEE);
    // A closed connection: the local failure code.
    conn->Disconnect(nullptr);
    EXPECT_EQ(host.cms->StopTransPackageFile(1), 0xF0020000u);
}

// Tasks are found by task_id, and a second task with the same id is refused without replacing the
// first. Removing one hands back the pointer and does not delete it, so the caller keeps ownership
// and must remove a task before freeing it.
TEST(DownloadTaskRegistry, AddFindRemove) {
    std::unique_ptr<DownloadTaskArg> a(new DownloadTaskArg), b(new DownloadTaskArg);
    a->task_id = 77;
    b->task_id = 77;
    EXPECT_EQ(AddDownloadTask(a.get()), 1);
    EXPECT_EQ(AddDownloadTask(b.get()), 0);
    EXPECT_EQ(FindDownloadTask(77), a.get());
    EXPECT_EQ(FindDownloadTask(78), nullptr);
    EXPECT_EQ(RemoveDownloadTask(77), a.get());
    EXPECT_EQ(RemoveDownloadTask(77), nullptr);
}

TEST(CmsNames, SafeRelativeNames) {
    EXPECT_TRUE(CmsSafeRelativeName("a.bin", 260));
    EXPECT_TRUE(CmsSafeRelativeName("sub/dir/a.bin", 260));
    // Only a whole component of two dots is refused, so a..b passes. A leading ./ is accepted,
    // while a lone dot names no file.
    EXPECT_TRUE(CmsSafeRelativeName("./a..b", 260));
    EXPECT_FALSE(CmsSafeRelativeName("../a", 260));
    EXPECT_FALSE(CmsSafeRelativeName("a/..", 260));
    EXPECT_FALSE(CmsSafeRelativeName("/a", 260));
    EXPECT_FALSE(CmsSafeRelativeName("a\nb", 260));
    EXPECT_FALSE(CmsSafeRelativeName("", 260));
    EXPECT_FALSE(CmsSafeRelativeName(".", 260));
    // The limit itself is already too long: 260 characters against a limit of 260 are refused.
    EXPECT_FALSE(CmsSafeRelativeName(std::string(260, 'a').c_str(), 260));
}

// Depends on the machine that runs it: eth0 must exist and have the address the test expects, the
// same one the status reports carry at offset 16.
TEST(CmsMac, HardwareAddressOfTheBoxInterface) {
    unsigned char mac[6];
    GetMacAddress("eth0", mac);
    EXPECT_EQ(std::vector<unsigned char>(mac, mac + 6), std::vector<unsigned char>({0x02, 0, 0, 0, 0, 0x42}));
    // The array still holds the first address, so zeros here prove that an unknown interface
    // clears all six bytes.
    GetMacAddress("nosuch0", mac);
    EXPECT_EQ(std::vector<unsigned char>(mac, mac + 6), std::vector<unsigned char>(6, 0));
}
