// The queue writer's thread rule: a camera's call-back only queues its
// frame (one node, the header copied, the payload handed over) and returns;
// the writer thread is the one thread that writes the page.
#include <dirent.h>
#include <sched.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <mutex>
#include <set>

#include "../src/shm_page.h"
#include "shm_test_support.h"
#include "seeded_search.h"
#include "writer_class_model.h"

namespace shmtest {
namespace {

using WriterThread = ShmFixture;

// A reader on its own thread that records every serial it was given.
class ReaderLoop {
public:
    ReaderLoop(const StreamNames& n, uint32_t length, const Pattern& p)
        : m_reader(n.page, n.sem[0], n.sem[1], n.sem[2]), m_thread([this, length, &p] { Run(length, p); })
    {
    }
    ~ReaderLoop() { Stop(); }

    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    int Count() const { return m_count; }
    // After Stop().
    const std::vector<uint32_t>& Serials() const { return m_serials; }
    const std::vector<uint32_t>& Broken() const { return m_broken; }
    OXA_SHM_Stream_Receiver& End() { return m_reader; }

private:
    void Run(uint32_t length, const Pattern& p)
    {
        std::vector<unsigned char> buf(length);
        while (!m_stop) {
            STREAM_FRAME_FORMAT h{};
            h.payload = buf.data();
            if (m_reader.receive_frame(&h) != 1)
                continue;
            if (!SameFrame(h, h.serial, length, p, buf.data()))
                m_broken.push_back(h.serial);
            m_serials.push_back(h.serial);
            ++m_count;
        }
    }

    OXA_SHM_Stream_Receiver m_reader;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_count{0};
    std::vector<uint32_t> m_serials;
    std::vector<uint32_t> m_broken;
    std::thread m_thread;
};

// Which threads wrote a page, and a gate that can hold a writer just
// before it writes.
struct PageWrites {
    std::mutex lock;
    std::set<std::thread::id> threads;
    std::atomic<int> count{0};
    std::atomic<bool> hold{false};
};
PageWrites* g_writes = nullptr;

void RecordWrite(const SHM_Stream_Distributor*, const STREAM_FRAME_FORMAT&)
{
    PageWrites& w = *g_writes;
    {
        std::lock_guard<std::mutex> guard(w.lock);
        w.threads.insert(std::this_thread::get_id());
    }
    ++w.count;
    WaitFor([&] { return !w.hold.load(); }, 60);
}

// Installs the write hook for one test.
class WatchWrites {
public:
    WatchWrites()
    {
        g_writes = &m_writes;
        SHM_Stream_Distributor::set_write_hook(RecordWrite);
    }
    ~WatchWrites()
    {
        m_writes.hold = false;
        SHM_Stream_Distributor::set_write_hook(nullptr);
    }
    PageWrites& operator*() { return m_writes; }
    PageWrites* operator->() { return &m_writes; }
    std::set<std::thread::id> Threads()
    {
        std::lock_guard<std::mutex> guard(m_writes.lock);
        return m_writes.threads;
    }

private:
    PageWrites m_writes;
};

// The serial in the header at the start of a page (0 before any frame).
uint32_t PageSerial(const OXA_SHM_Stream_Receiver& r)
{
    STREAM_FRAME_FORMAT h;
    std::memcpy(&h, r.get_shm()->get_addr(), SHM_FRAME_HEADER_SIZE);
    return h.serial;
}

bool Increasing(const std::vector<uint32_t>& v)
{
    for (size_t i = 1; i < v.size(); ++i)
        if (v[i] <= v[i - 1])
            return false;
    return true;
}

// A reader that announced itself and then never reads, and a 4 MiB frame:
// the camera's call returns with the page untouched and the frame queued;
// the writer thread, not the camera's, writes it.
TEST_F(WriterThread, ACameraCallBackReturnsWithoutTouchingThePage)
{
    const uint32_t length = 4u << 20;
    StreamNames n = Source("LOOP", static_cast<int>(length));
    Pattern p(length);
    WatchWrites writes;
    writes->hold = true; // a writer that gets to the page waits there
    OXA_SHM_Stream_Queue_Distributor w(n.page, n.sem[0], n.sem[1], n.sem[2]);
    OXA_SHM_Stream_Receiver reader(n.page, n.sem[0], n.sem[1], n.sem[2]);
    reader.post_transmission_receiver_exist();

    std::thread::id camera;
    auto call = std::async(std::launch::async, [&] {
        camera = std::this_thread::get_id();
        return PatternFrame(7, length, p).hand_to(w);
    });
    ASSERT_EQ(call.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the call-back was held";
    EXPECT_EQ(call.get(), 1);
    EXPECT_EQ(PageSerial(reader), 0u) << "the page was written before the call returned";
    EXPECT_EQ(w.get_written_frames(), 0);
    EXPECT_EQ(w.get_frame_queue()->size(), 1);

    // The writer thread takes it up; the camera's thread never wrote.
    ASSERT_TRUE(WaitFor([&] { return writes->count == 1; }, 30));
    EXPECT_EQ(writes.Threads().count(camera), 0u);
    writes->hold = false;
    ASSERT_TRUE(WaitFor([&] { return w.get_written_frames() == 1; }, 30));
    EXPECT_EQ(PageSerial(reader), 7u);
    std::vector<unsigned char> out(length);
    STREAM_FRAME_FORMAT got{};
    got.payload = out.data();
    ASSERT_EQ(reader.receive_frame(&got), 1);
    EXPECT_TRUE(SameFrame(got, 7, length, p, out.data()));
    EXPECT_EQ(writes.Threads().size(), 1u);
}

// Cameras on several threads, bursts and single frames sent once the reader
// waits for the next: every frame arrives whole and in order per camera, and
// exactly one thread, none of the cameras', wrote the page.
TEST_F(WriterThread, OneThreadWritesThePageForEveryCamera)
{
    const uint32_t length = 64 * 1024;
    const int cameras = 4;
    const uint32_t per_camera = 120;
    StreamNames n = Source("LOOP", length);
    Pattern p(length);
    WatchWrites writes;
    OXA_SHM_Stream_Queue_Distributor w(n.page, n.sem[0], n.sem[1], n.sem[2]);
    ReaderLoop reader(n, length, p);
    SEM_CTRL present(n.sem[2].c_str(), false);
    std::atomic<uint32_t> sent{0};
    auto settled = [&] {
        return uint32_t(reader.Count() + w.get_dropped_frames()) == sent.load() && w.get_frame_queue()->size() == 0 &&
               present.get_value() == 1;
    };
    std::mutex ids_lock;
    std::set<std::thread::id> ids;
    std::atomic<bool> stuck{false};
    std::vector<std::thread> threads;
    for (int c = 0; c < cameras; ++c)
        threads.emplace_back([&, c] {
            {
                std::lock_guard<std::mutex> guard(ids_lock);
                ids.insert(std::this_thread::get_id());
            }
            for (uint32_t i = 0; i < per_camera; ++i) {
                // Camera c sends serials c, c + cameras, ...: each one's own increase.
                const uint32_t s = i * cameras + uint32_t(c);
                if (i % 8 >= 4 && !WaitFor(settled, 20)) {
                    stuck = true;
                    return;
                }
                ++sent;
                PatternFrame(s, length, p).hand_to(w);
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_FALSE(stuck);
    const uint32_t frames = per_camera * cameras;
    ASSERT_TRUE(WaitFor([&] { return uint32_t(reader.Count() + w.get_dropped_frames()) == frames; }, 30));
    reader.Stop();
    EXPECT_TRUE(reader.Broken().empty());
    EXPECT_EQ(reader.End().get_torn_frames(), 0);
    EXPECT_EQ(w.get_overwrites(), 0);
    for (int c = 0; c < cameras; ++c) {
        std::vector<uint32_t> own;
        for (uint32_t s : reader.Serials())
            if (s % cameras == uint32_t(c))
                own.push_back(s);
        EXPECT_TRUE(Increasing(own)) << "camera " << c;
    }
    const auto writers = writes.Threads();
    EXPECT_EQ(writers.size(), 1u);
    for (const auto& id : ids)
        EXPECT_EQ(writers.count(id), 0u) << "a camera's thread wrote the page";
}

// A restarted center: the writer thread switches pages while a camera keeps
// sending; no frame goes to the old page after one went to the new page.
// The writer keeps to the CPU of the road of the page it writes.
TEST_F(WriterThread, ARenewalWhileACameraSendsSwitchesPagesInOrder)
{
    const uint32_t length = 16 * 1024;
    StreamNames a = Source("A", length);
    StreamNames b = Source("B", length);
    Pattern p(length);
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    OXA_SHM_Stream_Queue_Distributor w(a.page, a.sem[0], a.sem[1], a.sem[2]);
    auto keeps_to_road_of = [&](const std::string& page) {
        const cpu_set_t road = shm_cpu_set(shm_page_cpu(all, page), all);
        cpu_set_t now;
        return w.get_thread_cpus(now) && CPU_EQUAL(&now, &road);
    };
    EXPECT_TRUE(keeps_to_road_of(a.page));
    ReaderLoop old_reader(a, length, p);
    ReaderLoop new_reader(b, length, p);
    std::atomic<bool> stop{false};
    std::atomic<bool> stuck{false};
    std::thread camera([&] {
        for (uint32_t s = 0; !stop; ++s) {
            if (!WaitFor([&] { return stop || w.get_frame_queue()->size() < 3; }, 20)) {
                stuck = true;
                return;
            }
            PatternFrame(s, length, p).hand_to(w);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    EXPECT_TRUE(WaitFor([&] { return old_reader.Count() >= 20; }, 20));
    w.renew(b.page, b.sem[0], b.sem[1], b.sem[2]);
    EXPECT_TRUE(WaitFor([&] { return w.get_renewals() == 1; }, 20));
    EXPECT_TRUE(keeps_to_road_of(b.page));
    EXPECT_TRUE(WaitFor([&] { return new_reader.Count() >= 20; }, 20));
    stop = true;
    camera.join();
    EXPECT_FALSE(stuck);
    old_reader.Stop();
    new_reader.Stop();
    const auto& olds = old_reader.Serials();
    const auto& news = new_reader.Serials();
    EXPECT_TRUE(Increasing(olds));
    EXPECT_TRUE(Increasing(news));
    ASSERT_FALSE(olds.empty());
    ASSERT_FALSE(news.empty());
    EXPECT_LT(olds.back(), news.front());
    EXPECT_TRUE(old_reader.Broken().empty());
    EXPECT_TRUE(new_reader.Broken().empty());
}

std::atomic<int> g_copies{0};
std::atomic<bool> g_release{false};

// The reader stays in its copy until the test lets it go.
void HoldCopy(OXA_SHM_Stream_Receiver*, const STREAM_FRAME_FORMAT&)
{
    ++g_copies;
    WaitFor([] { return g_release.load(); }, 60);
}

// Neither a missing reader nor one that stays in its copy makes the caller
// wait: its frames are queued for the writer thread, oldest first.
TEST_F(WriterThread, TheCallerNeverWaitsForTheReader)
{
    struct Case {
        const char* name;
        bool reader;
    };
    const Case cases[] = {{"no reader", false}, {"a reader that stays in its copy", true}};
    const uint32_t length = 4096;
    const uint32_t frames = 20;
    Pattern p(length);
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamNames n = Source("S" + std::to_string(k++), length);
        g_copies = 0;
        g_release = false;
        OXA_SHM_Stream_Receiver::set_copy_hook(HoldCopy);
        SHM_Stream_Distributor::set_late_read_grace(600000);
        auto* w = new OXA_SHM_Stream_Queue_Distributor(n.page, n.sem[0], n.sem[1], n.sem[2]);
        std::unique_ptr<ReaderLoop> reader;
        uint32_t first = 0;
        if (c.reader) {
            reader.reset(new ReaderLoop(n, length, p));
            EXPECT_EQ(PatternFrame(first++, length, p).hand_to(*w), 1);
            EXPECT_TRUE(WaitFor([] { return g_copies == 1; }, 20));
        }
        auto calls = std::async(std::launch::async, [&] {
            int taken = 0;
            for (uint32_t s = first; s < first + frames; ++s) {
                taken += PatternFrame(s, length, p).hand_to(*w);
            }
            return taken;
        });
        ASSERT_EQ(calls.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        EXPECT_EQ(calls.get(), static_cast<int>(frames));
        EXPECT_EQ(g_copies, c.reader ? 1 : 0);
        EXPECT_EQ(w->get_written_frames(), c.reader ? 1 : 0);
        if (c.reader) {
            g_release = true;
            ASSERT_TRUE(WaitFor([&] { return reader->Count() + w->get_dropped_frames() == frames + 1; }, 30));
            reader->Stop();
            ASSERT_FALSE(reader->Serials().empty());
            EXPECT_EQ(reader->Serials().front(), 0u);
            EXPECT_TRUE(Increasing(reader->Serials()));
            EXPECT_TRUE(reader->Broken().empty());
        }
        g_release = true;
        delete w;
        reader.reset();
        OXA_SHM_Stream_Receiver::set_copy_hook(nullptr);
        SHM_Stream_Distributor::set_late_read_grace(1000);
    }
}

// What the queue writer takes before the next frame, played by a reader
// of the page's semaphores by hand after it took frame 1: its frame read
// and its next announcement together (one wake-up), a read without an
// announcement (frame 2 waits for one), an announcement without the read
// (a new reader after one that died in its copy: the read is late, and the
// announcement serves frame 2 once the grace is over).
TEST_F(WriterThread, TheReadAndTheNextAnnouncementGoTogetherOrApart)
{
    struct Case {
        const char* name;
        bool read;
        bool announce;
        long late_reads;
        long overwrites;
    };
    const Case cases[] = {
        {"read, then announced", true, true, 0, 0},
        {"read, not announced", true, false, 0, 0},
        {"announced, not read", false, true, 1, 1},
    };
    const uint32_t length = 4096;
    Pattern p(length);
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamNames n = Source("RP" + std::to_string(k++), length);
        SEM_CTRL written(n.sem[SHM_SEM_FRAME_WRITTEN].c_str(), false);
        SEM_CTRL read(n.sem[SHM_SEM_FRAME_READ].c_str(), false);
        SEM_CTRL present(n.sem[SHM_SEM_RECEIVER_PRESENT].c_str(), false);
        SHM_Stream_Distributor::set_late_read_grace(0);
        testing::internal::CaptureStdout();
        {
            OXA_SHM_Stream_Queue_Distributor w(n.page, n.sem[0], n.sem[1], n.sem[2]);
            present.post();
            ASSERT_EQ(PatternFrame(1, length, p).hand_to(w), 1);
            ASSERT_TRUE(WaitFor([&] { return written.try_wait(); }, 20));
            if (c.read)
                read.post();
            if (c.announce)
                present.post();
            ASSERT_EQ(PatternFrame(2, length, p).hand_to(w), 1);
            if (!c.announce) {
                // Frame 2 stays queued while nobody announces itself.
                ASSERT_TRUE(WaitFor([&] { return w.get_sem_wait_error() >= 2; }, 20));
                EXPECT_EQ(w.get_written_frames(), 1);
                EXPECT_EQ(w.get_frame_queue()->size(), 1);
                present.post();
            }
            ASSERT_TRUE(WaitFor([&] { return w.get_written_frames() == 2; }, 20));
            EXPECT_TRUE(written.try_wait());
            EXPECT_EQ(w.get_late_reads(), c.late_reads);
            EXPECT_EQ(w.get_overwrites(), c.overwrites);
            EXPECT_EQ(w.get_dropped_frames(), 0);
            EXPECT_EQ(present.get_value(), 0) << "the announcement was taken for frame 2";
            EXPECT_EQ(w.get_sem_wait_error(), 0) << "the wait that took it ends the run of time-outs";
        }
        testing::internal::GetCapturedStdout();
        SHM_Stream_Distributor::set_late_read_grace(1000);
    }
}

// Frames that queue while the writer is busy go out in its next step
// together: in order and whole, one too long for the page dropped on its
// own, and when the reader goes away in the middle, those not yet written
// stay queued and follow in order once it is back.
TEST_F(WriterThread, FramesTakenTogetherGoOutInOrderAndWhole)
{
    const uint32_t page = 16 * 1024;
    const uint32_t length = 1000;
    StreamNames n = Source("LOOP", page);
    Pattern p(page + 1);
    WatchWrites writes;
    writes->hold = true; // the writer waits in its first write
    OXA_SHM_Stream_Queue_Distributor w(n.page, n.sem[0], n.sem[1], n.sem[2]);
    // A reader that announces itself once per frame and waits for it as long
    // as a loaded machine needs (one that gives up after 30 ms and announces
    // itself again lets the writer replace the frame it did not take).
    OXA_SHM_Stream_Receiver reader(n.page, n.sem[0], n.sem[1], n.sem[2]);
    std::vector<unsigned char> buf(SHM_FRAME_HEADER_SIZE + page);
    std::vector<uint32_t> got;
    std::vector<uint32_t> broken;
    auto read_one = [&](bool announce) {
        if (announce)
            reader.post_transmission_receiver_exist();
        if (!reader.time_wait_transmission(60000))
            return false;
        reader.receive_frame(buf.data(), static_cast<int>(buf.size()));
        reader.post_transmission();
        STREAM_FRAME_FORMAT h;
        std::memcpy(&h, buf.data(), SHM_FRAME_HEADER_SIZE);
        got.push_back(h.serial);
        if (!SameFrame(h, h.serial, length, p, buf.data() + SHM_FRAME_HEADER_SIZE))
            broken.push_back(h.serial);
        return true;
    };
    auto hand_off = [&](uint32_t serial) {
        return PatternFrame(serial, length, p).hand_to(w);
    };

    reader.post_transmission_receiver_exist(); // for frame 0
    ASSERT_EQ(hand_off(0), 1);
    ASSERT_TRUE(WaitFor([&] { return writes->count == 1; }, 30));
    // While frame 0 is being written: five frames, and one from a page
    // larger than this one (as a relay hands on), queue up.
    ASSERT_EQ(hand_off(1), 1);
    ASSERT_EQ(hand_off(2), 1);
    STREAM_FRAME_FORMAT big;
    FillFrame(big, 3, page + 1, p);
    w.get_frame_queue()->push_back(&big);
    for (uint32_t s : {4u, 5u, 6u})
        ASSERT_EQ(hand_off(s), 1);
    EXPECT_GE(w.get_frame_queue()->size(), 6);
    writes->hold = false;

    // The reader takes three frames (it announced itself for the first
    // already), then stays away.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(read_one(i > 0)) << i;
    EXPECT_TRUE(WaitFor([&] { return w.get_dropped_frames() == 1 && w.get_frame_queue()->size() == 3; }, 30))
        << "dropped " << w.get_dropped_frames() << ", queued " << w.get_frame_queue()->size();
    // Back: the rest, in order.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(read_one(true)) << i;

    EXPECT_EQ(got, (std::vector<uint32_t>{0, 1, 2, 4, 5, 6}));
    EXPECT_TRUE(broken.empty());
    EXPECT_EQ(w.get_written_frames(), 6);
    EXPECT_EQ(w.get_dropped_frames(), 1);
    EXPECT_EQ(w.get_frame_queue()->size(), 0);
    EXPECT_EQ(w.get_overwrites(), 0);
}

// A client's writer runs at nice -10 while it finds one frame at a time,
// taken soon after it was queued; a step that finds frames waiting (more
// than kBacklog, or the oldest queued longer than kLateNs ago) puts it in
// the real-time class, and kCalmFrames steps in a row without put it back.
TEST(WriterClass, FramesWaitingTakeItToTheRealTimeClassUntilItsTurnsComeInTimeAgain)
{
    const int64_t soon = Writer_Class::kLateNs / 20;
    const int64_t late = Writer_Class::kLateNs + 1;
    const int few = Writer_Class::kBacklog;
    const int calm = Writer_Class::kCalmFrames;
    const struct {
        const char* step;
        int64_t waited;
        int queued;
        int steps;
        bool real_time; // after them
    } steps[] = {
        {"one frame at a time, taken soon", soon, 1, 100, false},
        {"a frame queued just the limit ago", Writer_Class::kLateNs, 1, 1, false},
        {"as many frames as the backlog allows", soon, few, 1, false},
        {"a late frame", late, 1, 1, true},
        {"in time, one step short of calm", soon, 1, calm - 1, true},
        {"late again: calm starts anew", late, 1, 1, true},
        {"in time, one step short again", soon, few, calm - 1, true},
        {"calm", soon, 1, 1, false},
        {"a step finding more than the backlog", soon, few + 1, 1, true},
        {"calm again", soon, 1, calm, false},
        {"and stays so", soon, 1, 3 * calm, false},
    };
    Writer_Class c;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        for (int i = 0; i < s.steps; ++i)
            c.real_time_after(s.waited, s.queued);
        EXPECT_EQ(c.real_time(), s.real_time);
    }
}

// What a step counts as frames waiting: the most of one source. Nine
// cameras whose frames came at once (one page carries every window of a
// viewer) are one frame each, and keep the writer in the normal class;
// frames of one camera behind each other are its backlog.
TEST(WriterClass, FramesOfOneSourceAreABacklogFramesOfManySourcesAreNot)
{
    const struct {
        const char* name;
        std::vector<std::pair<int32_t, int32_t>> frames; // channel, stream
        int deepest;
    } cases[] = {
        {"none", {}, 0},
        {"nine cameras, a frame each", {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}}, 1},
        {"one camera, three frames", {{3, 0}, {3, 0}, {3, 0}}, 3},
        {"a camera's two streams", {{3, 0}, {3, 1}, {3, 0}, {3, 1}}, 2},
        {"nine cameras, then one again and again", {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {4, 0}, {4, 0}}, 3},
        {"the same numbers in the other field", {{0, 1}, {1, 0}}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int deepest = writer_class_model::DeepestOf(c.frames);
        EXPECT_EQ(deepest, c.deepest);
        Writer_Class w;
        EXPECT_EQ(w.real_time_after(Writer_Class::kLateNs / 20, deepest), deepest > Writer_Class::kBacklog);
    }
}

// The writer's class explored by machine (writer_class_model.h; the fuzz
// target vessant_writer_class_fuzz explores the same): first the viewer's
// nine cameras handing over their frames together, in time, which must
// never make the writer real-time; then random mixes of late and in-time
// steps, bursts of many cameras and backlogs of one.
TEST(WriterClass, SeededSearchKeepsTheClassToItsRule)
{
    using writer_class_model::Step;
    std::vector<Step> nine(1);
    nine[0].age_ns = Writer_Class::kLateNs / 20;
    nine[0].repeat = 4 * Writer_Class::kCalmFrames;
    for (int32_t camera = 0; camera < 9; ++camera)
        nine[0].sources.push_back({camera, 0});
    EXPECT_EQ(writer_class_model::Run(nine), "");

    const std::string wrong = seeded_search::Bytes(300, 8, 600, writer_class_model::Explore);
    if (!wrong.empty())
        ADD_FAILURE() << wrong;
}

// The scheduling a writer thread took: its policy (without the reset-on-fork
// flag) and nice value, read from the kernel.
struct Scheduling {
    int policy = -1;
    int nice = 0;
};

Scheduling WriterScheduling()
{
    Scheduling s;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            char name[32] = {};
            if (FILE* f = std::fopen((std::string("/proc/self/task/") + e->d_name + "/comm").c_str(), "r")) {
                if (std::fgets(name, sizeof name, f))
                    name[std::strcspn(name, "\n")] = '\0';
                std::fclose(f);
            }
            if (std::strcmp(name, "shm_q_writer") != 0)
                continue;
            const pid_t tid = static_cast<pid_t>(std::atoi(e->d_name));
            s.policy = sched_getscheduler(tid) & ~SCHED_RESET_ON_FORK;
            errno = 0;
            s.nice = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
        }
        closedir(d);
    }
    return s;
}

// A client's writer is woken for each frame a camera thread of the normal
// class hands it: it starts at nice -10, not in the real-time class, whose
// wake-ups cost it twice as much (WriterClass: late frames take it there).
// The center's writer, beside the other stream threads of its road, asks
// for the lowest real-time priority (or nice -10 where that is refused).
TEST_F(WriterThread, AClientsWriterStaysInTheNormalClassTheCentersAsksForRealTime)
{
    const struct {
        const char* name;
        bool center;
    } cases[] = {{"a client's end, built from the center's reply", false},
                 {"the center's end, built from its name set", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IPC_SHM_DST_CTRL_INFO info(Shm_Stream_Transmission_Index(c.center ? "CENTER" : "CLIENT", 100, 100));
        StreamNames n = CreateStream(info, 4096);
        std::unique_ptr<OXA_SHM_Stream_Queue_Distributor> w(
            c.center ? new OXA_SHM_Stream_Queue_Distributor(&info)
                     : new OXA_SHM_Stream_Queue_Distributor(n.page, n.sem[0], n.sem[1], n.sem[2]));
        EXPECT_EQ(w->is_center_end(), c.center);
        // The thread sets its own scheduling as it starts.
        Scheduling s;
        WaitFor([&] {
            s = WriterScheduling();
            return s.policy == SCHED_RR || s.nice <= -10;
        });
        if (c.center) {
            EXPECT_TRUE(s.policy == SCHED_RR || s.nice <= -10) << s.policy << " " << s.nice;
        } else {
            EXPECT_EQ(s.policy, SCHED_OTHER);
        }
        w.reset();
    }
}

} // namespace
} // namespace shmtest
