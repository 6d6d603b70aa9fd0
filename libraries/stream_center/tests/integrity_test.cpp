// Whole frames only: a reader never delivers a frame whose page was
// rewritten during its copy, a writer never rewrites a page its reader is
// still copying, and large payload buffers are reused rather than mapped anew.
#include <atomic>
#include <mutex>
#include <set>

#include "counting_alloc.h"
#include "shm_test_support.h"

namespace shmtest {
namespace {

StreamNames g_names;

// What the copy hook does to frames of given serials.
struct HookPlan {
    std::mutex lock;
    std::set<uint32_t> overwrite;  // another writer rewrites the page during the copy
    std::set<uint32_t> stall;      // the reader stays in its copy
    // A stall lasts until this writer has written so many frames, or, with
    // until_late_reads, until it has counted a late read for every stall so
    // far.
    const SHM_Stream_Distributor* until_writer = nullptr;
    long until_written = 0;
    bool until_late_reads = false;
    long stalls = 0;
    const Pattern* pattern = nullptr;
    uint32_t length = 0;
};
HookPlan g_plan;

// A reader that announced itself again while the writer was still filling
// the page leaves a receiver-present flag behind; that is what let a writer
// whose wait had run out go on writing.
void OnCopy(OXA_SHM_Stream_Receiver* reader, const STREAM_FRAME_FORMAT& header)
{
    bool overwrite, stall;
    long stalls = 0;
    {
        std::lock_guard<std::mutex> hold(g_plan.lock);
        overwrite = g_plan.overwrite.count(header.serial) > 0;
        stall = g_plan.stall.count(header.serial) > 0;
        if (stall)
            stalls = ++g_plan.stalls;
    }
    if (overwrite) {
        // A writer that does not follow the handshake: it writes the next
        // serial over the page while this copy runs.
        reader->post_transmission_receiver_exist();
        OXA_SHM_Stream_Distributor other(g_names.page, g_names.sem[0], g_names.sem[1], g_names.sem[2]);
        STREAM_FRAME_FORMAT f;
        FillFrame(f, header.serial + 1, g_plan.length, *g_plan.pattern);
        EXPECT_EQ(other.distribute_frame(&f), 1);
        delete[] f.payload;
    }
    if (stall) {
        reader->post_transmission_receiver_exist();
        const SHM_Stream_Distributor* w = g_plan.until_writer;
        if (w && g_plan.until_late_reads) {
            EXPECT_TRUE(WaitFor([w, stalls] { return w->get_late_reads() >= stalls; }, 20));
        } else if (w) {
            EXPECT_TRUE(WaitFor([w] { return w->get_written_frames() >= g_plan.until_written; }, 20));
        }
    }
}

class Integrity : public ShmFixture {
protected:
    void SetUp() override
    {
        ShmFixture::SetUp();
        g_names = Source("LOOP", 1 << 20);
        OXA_SHM_Stream_Receiver::set_copy_hook(OnCopy);
    }
    void TearDown() override
    {
        OXA_SHM_Stream_Receiver::set_copy_hook(nullptr);
        std::lock_guard<std::mutex> hold(g_plan.lock);
        g_plan.overwrite.clear();
        g_plan.stall.clear();
        g_plan.until_writer = nullptr;
        g_plan.until_late_reads = false;
        g_plan.stalls = 0;
        ShmFixture::TearDown();
    }
};

struct Delivered {
    STREAM_FRAME_FORMAT header{};
    std::vector<unsigned char> payload;
};

// Both reader ends behind one face: Next() gives the next delivered frame.
struct ReaderKind {
    const char* name;
    bool queue;
};

class Reader {
public:
    Reader(const StreamNames& n, bool queue)
    {
        if (queue)
            m_queue.reset(new OXA_SHM_Stream_Queue_Receiver(n.page, n.sem[0], n.sem[1], n.sem[2]));
        else
            m_direct.reset(new OXA_SHM_Stream_Receiver(n.page, n.sem[0], n.sem[1], n.sem[2]));
    }
    OXA_SHM_Stream_Receiver& end() { return m_queue ? *m_queue : *m_direct; }

    bool Next(Delivered& out, double seconds = 5)
    {
        out.payload.assign(1 << 20, 0);
        return WaitFor(
            [&] {
                if (m_queue) {
                    SHM_FRAME_NODE* node = m_queue->receive_frame_node();
                    if (!node)
                        return false;
                    STREAM_FRAME_FORMAT f;
                    node->get_frame(f);
                    std::memcpy(&out.header, &f, SHM_FRAME_HEADER_SIZE);
                    if (f.payload)
                        std::memcpy(out.payload.data(), f.payload, f.length);
                    node->DecRef();
                    return true;
                }
                out.header.payload = out.payload.data();
                return m_direct->receive_frame(&out.header) == 1;
            },
            seconds);
    }

private:
    std::unique_ptr<OXA_SHM_Stream_Receiver> m_direct;
    std::unique_ptr<OXA_SHM_Stream_Queue_Receiver> m_queue;
};

std::string Reserved(const STREAM_FRAME_FORMAT& h)
{
    return std::string(reinterpret_cast<const char*>(&h) + 44, 84);
}

TEST_F(Integrity, AReaderDropsEveryFrameRewrittenDuringItsCopy)
{
    const uint32_t length = 200000;
    Pattern p(length);
    g_plan.pattern = &p;
    g_plan.length = length;
    for (ReaderKind kind : {ReaderKind{"direct", false}, ReaderKind{"queue", true}}) {
        SCOPED_TRACE(kind.name);
        {
            std::lock_guard<std::mutex> hold(g_plan.lock);
            // 1 and 2 are rewritten in a row (one run of torn frames), 4 alone.
            g_plan.overwrite = {1, 2, 4};
        }
        testing::internal::CaptureStdout();
        Reader reader(g_names, kind.queue);
        OXA_SHM_Stream_Distributor writer(g_names.page, g_names.sem[0], g_names.sem[1], g_names.sem[2]);
        std::vector<uint32_t> got;
        for (uint32_t serial : {1u, 4u}) {
            STREAM_FRAME_FORMAT f;
            FillFrame(f, serial, length, p);
            if (!kind.queue)
                reader.end().post_transmission_receiver_exist();
            EXPECT_TRUE(WaitFor([&] { return writer.distribute_frame(&f) == 1; })) << serial;
            delete[] f.payload;
            Delivered d;
            ASSERT_TRUE(reader.Next(d)) << serial;
            EXPECT_TRUE(SameFrame(d.header, d.header.serial, length, p, d.payload.data())) << d.header.serial;
            EXPECT_EQ(Reserved(d.header), std::string(84, '\0')) << "generation words stay in the page";
            got.push_back(d.header.serial);
        }
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(got, (std::vector<uint32_t>{3, 5}));
        EXPECT_EQ(reader.end().get_torn_frames(), 3);
        EXPECT_EQ(reader.end().get_read_frames(), 2);
        size_t lines = 0;
        for (size_t at = out.find("Drop torn frame"); at != std::string::npos; at = out.find("Drop torn frame", at + 1))
            ++lines;
        EXPECT_EQ(lines, 2u) << "one line per run of torn frames:\n" << out;
    }
}

TEST_F(Integrity, AFrameOfAWriterWithoutGenerationsIsDelivered)
{
    // The page as a writer that keeps no generation words leaves it.
    Pattern p(5000);
    STREAM_FRAME_FORMAT f;
    FillFrame(f, 7, 5000, p);
    std::vector<unsigned char> raw(128 + 5000);
    std::memcpy(raw.data(), &f, 128);
    std::memcpy(raw.data() + 128, f.payload, 5000);
    delete[] f.payload;
    testing::internal::CaptureStdout();
    {
        OXA_SHM_Stream_Distributor plain(g_names.page, g_names.sem[0], g_names.sem[1], g_names.sem[2]);
        ASSERT_EQ(plain.SHM_Stream_Distributor::distribute_frame(raw.data(), static_cast<int>(raw.size())),
                  static_cast<int>(raw.size()));
    }
    SEM_CTRL(g_names.sem[0].c_str(), false).post();
    Reader reader(g_names, false);
    testing::internal::GetCapturedStdout();
    Delivered d;
    ASSERT_TRUE(reader.Next(d));
    EXPECT_TRUE(SameFrame(d.header, 7, 5000, p, d.payload.data()));
    EXPECT_EQ(reader.end().get_torn_frames(), 0);
}

// The reader stays in its copy until the writer's wait for frame read has
// run out, three times, leaving a receiver-present flag behind each time.
TEST_F(Integrity, AWriterHoldsTheNextFrameWhileItsReaderIsStillCopying)
{
    const uint32_t length = 256 * 1024;
    const uint32_t frames = 12;
    Pattern p(length);
    testing::internal::CaptureStdout();
    auto* writer = new OXA_SHM_Stream_Queue_Distributor(g_names.page, g_names.sem[0], g_names.sem[1], g_names.sem[2]);
    {
        std::lock_guard<std::mutex> hold(g_plan.lock);
        g_plan.stall = {1, 5, 9};
        g_plan.until_writer = writer;
        g_plan.until_late_reads = true;
    }
    auto* reader = new OXA_SHM_Stream_Queue_Receiver(g_names.page, g_names.sem[0], g_names.sem[1], g_names.sem[2]);
    std::vector<uint32_t> got;
    std::vector<uint32_t> broken;
    std::thread consume([&] {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (got.size() < frames && std::chrono::steady_clock::now() < end) {
            SHM_FRAME_NODE* node = reader->receive_frame_node();
            if (!node)
                continue;
            STREAM_FRAME_FORMAT f;
            node->get_frame(f);
            got.push_back(f.serial);
            if (!SameFrame(f, f.serial, length, p, f.payload))
                broken.push_back(f.serial);
            node->DecRef();
        }
    });
    for (uint32_t serial = 0; serial < frames; ++serial) {
        ASSERT_EQ(PatternFrame(serial, length, p).hand_to(*writer), 1);
        // A few frames in flight: a queue of ten without a reader is dropped.
        ASSERT_TRUE(WaitFor([&] { return writer->get_frame_queue()->size() <= 2; }, 10));
    }
    consume.join();
    ASSERT_TRUE(WaitFor([&] { return writer->get_frame_queue()->size() == 0; }));
    testing::internal::GetCapturedStdout();
    std::vector<uint32_t> all;
    for (uint32_t s = 0; s < frames; ++s)
        all.push_back(s);
    EXPECT_EQ(got, all);
    EXPECT_TRUE(broken.empty()) << "frame " << broken.front() << " delivered torn";
    EXPECT_EQ(reader->get_torn_frames(), 0);
    EXPECT_GE(writer->get_late_reads(), 3) << "the stalls outlast the writer's wait";
    EXPECT_EQ(writer->get_overwrites(), 0);
    EXPECT_EQ(writer->get_dropped_frames(), 0);
    EXPECT_EQ(writer->get_written_frames(), frames);
    delete reader;
    delete writer;
}

// A reader that never finishes its frame holds the writer for the grace
// only; the writer then writes on and the reader sees it.
TEST_F(Integrity, AfterTheGraceTheWriterWritesOnAndTheReaderDropsTheTornFrame)
{
    const uint32_t length = 100000;
    Pattern p(length);
    SHM_Stream_Distributor::set_late_read_grace(50);
    testing::internal::CaptureStdout();
    auto* writer = new OXA_SHM_Stream_Queue_Distributor(g_names.page, g_names.sem[0], g_names.sem[1], g_names.sem[2]);
    {
        // The reader stays in its copy of frame 1 until frame 2 is written.
        std::lock_guard<std::mutex> hold(g_plan.lock);
        g_plan.stall = {1};
        g_plan.until_writer = writer;
        g_plan.until_written = 2;
    }
    auto* reader = new OXA_SHM_Stream_Queue_Receiver(g_names.page, g_names.sem[0], g_names.sem[1], g_names.sem[2]);
    for (uint32_t serial : {1u, 2u}) {
        PatternFrame(serial, length, p).hand_to(*writer);
    }
    SHM_FRAME_NODE* node = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (node = reader->receive_frame_node()) != nullptr; }, 10));
    STREAM_FRAME_FORMAT f;
    node->get_frame(f);
    EXPECT_TRUE(SameFrame(f, 2, length, p, f.payload));
    node->DecRef();
    std::string out = testing::internal::GetCapturedStdout();
    SHM_Stream_Distributor::set_late_read_grace(1000);
    EXPECT_EQ(reader->get_torn_frames(), 1);
    EXPECT_EQ(writer->get_overwrites(), 1);
    EXPECT_EQ(writer->get_written_frames(), 2);
    EXPECT_EQ(reader->get_read_frames() + reader->get_torn_frames() + writer->get_dropped_frames(), 2);
    EXPECT_NE(out.find("did not finish its frame within 50 ms"), std::string::npos) << out;
    delete reader;
    delete writer;
}

// ---- payload buffers ----

TEST(FrameBufferPool, LargeBuffersAreKeptAndReusedOthersReleased)
{
    SHM_Frame_Buffer_Pool::trim();
    struct Case {
        size_t length;
        bool pooled;
    };
    const size_t smallest = SHM_Frame_Buffer_Pool::kSmallest;
    for (Case c : {Case{1, false}, Case{smallest - 1, false}, Case{smallest, true}, Case{64 * 1024, true},
                   Case{1 << 20, true}, Case{(1 << 20) + 1, true}, Case{2 << 20, true}}) {
        SCOPED_TRACE(c.length);
        SHM_Frame_Buffer_Pool::trim();
        auto before = SHM_Frame_Buffer_Pool::counts();
        unsigned char* first = SHM_Frame_Buffer_Pool::take(c.length);
        std::memset(first, 0xa5, c.length);
        SHM_Frame_Buffer_Pool::give_back(first);
        for (int i = 0; i < 20; ++i) {
            unsigned char* again = SHM_Frame_Buffer_Pool::take(c.length);
            if (c.pooled) {
                EXPECT_EQ(again, first);
            }
            std::memset(again, i, c.length);
            SHM_Frame_Buffer_Pool::give_back(again);
        }
        auto after = SHM_Frame_Buffer_Pool::counts();
        EXPECT_EQ(after.made - before.made, c.pooled ? 1 : 0);
        EXPECT_EQ(after.reused - before.reused, c.pooled ? 20 : 0);
        EXPECT_EQ(after.in_use, 0);
    }
    EXPECT_EQ(SHM_Frame_Buffer_Pool::take(0), nullptr);
    SHM_Frame_Buffer_Pool::give_back(nullptr);
    SHM_Frame_Buffer_Pool::trim();
    EXPECT_EQ(SHM_Frame_Buffer_Pool::counts().kept_bytes, 0u);
}

TEST(FrameBufferPool, KeepsNoMoreThanItsLimitAndReleasesForeignArrays)
{
    SKIP_WITHOUT_COUNTING();
    SHM_Frame_Buffer_Pool::trim();
    SHM_Frame_Buffer_Pool::set_keep_limit(2 << 20);
    ClearWatch();
    unsigned char* b[3];
    for (auto& x : b) {
        x = SHM_Frame_Buffer_Pool::take(1 << 20);
        Watch(x);
    }
    for (auto& x : b)
        SHM_Frame_Buffer_Pool::give_back(x);
    EXPECT_EQ(SHM_Frame_Buffer_Pool::counts().kept, 2);
    EXPECT_EQ(FreesOf(b[2]), 1) << "the third is beyond the limit";
    // An array the caller made itself is released as before.
    unsigned char* own = new unsigned char[300000];
    Watch(own);
    SHM_Frame_Buffer_Pool::give_back(own);
    EXPECT_EQ(FreesOf(own), 1);
    SHM_Frame_Buffer_Pool::set_keep_limit(64u << 20);
    SHM_Frame_Buffer_Pool::trim();
}

// A steady stream of 1 MiB frames through a writer end, a page and a queue
// reader makes buffers once; every later frame reuses them.
// The writer of the next frame, run by the reader as it announces itself.
struct AnnouncePlan {
    OXA_SHM_Stream_Distributor* writer = nullptr;
    const Pattern* pattern = nullptr;
    uint32_t serial = 0;
    uint32_t length = 0;
    int written = -1;
};
AnnouncePlan g_announce;

void WriteOnAnnounce(OXA_SHM_Stream_Receiver*)
{
    if (!g_announce.writer || g_announce.written >= 0)
        return;
    STREAM_FRAME_FORMAT f;
    FillFrame(f, g_announce.serial, g_announce.length, *g_announce.pattern);
    g_announce.written = g_announce.writer->distribute_frame(&f);
    delete[] f.payload;
}

TEST_F(Integrity, AFramePostedAsTheReadersWaitRanOutIsDeliveredNotWrittenOver)
{
    const uint32_t length = 5000;
    Pattern p(length);
    OXA_SHM_Stream_Receiver reader(g_names.page, g_names.sem[0], g_names.sem[1], g_names.sem[2]);
    OXA_SHM_Stream_Distributor writer(g_names.page, g_names.sem[0], g_names.sem[1], g_names.sem[2]);
    std::vector<unsigned char> payload(length);
    auto receive = [&](STREAM_FRAME_FORMAT& h) {
        h.payload = payload.data();
        return reader.receive_frame(&h);
    };
    // The reader announces itself and its wait runs out; the writer, taking
    // that announcement, posts frame 1 a moment later.
    STREAM_FRAME_FORMAT h{};
    ASSERT_EQ(receive(h), 0);
    STREAM_FRAME_FORMAT f;
    FillFrame(f, 1, length, p);
    ASSERT_EQ(writer.distribute_frame(&f), 1);
    delete[] f.payload;
    // The reader comes back. Were it to announce itself again before taking
    // the frame, frame 2 is written at that very moment.
    g_announce = AnnouncePlan{&writer, &p, 2, length, -1};
    OXA_SHM_Stream_Receiver::set_announce_hook(WriteOnAnnounce);
    const int got = receive(h);
    OXA_SHM_Stream_Receiver::set_announce_hook(nullptr);
    ASSERT_EQ(got, 1);
    EXPECT_EQ(h.serial, 1u) << "frame 1 was written over before its reader took it";
    EXPECT_TRUE(SameFrame(h, h.serial, length, p, payload.data()));
    EXPECT_EQ(writer.get_dropped_frames(), 0);
    // Frame 2 follows in its turn.
    FillFrame(f, 2, length, p);
    reader.post_transmission_receiver_exist();
    EXPECT_TRUE(WaitFor([&] { return writer.distribute_frame(&f) == 1; }));
    delete[] f.payload;
    ASSERT_EQ(receive(h), 1);
    EXPECT_EQ(h.serial, 2u);
}

TEST_F(Integrity, ASteadyStreamOfLargeFramesMakesNoNewBuffers)
{
    SHM_Frame_Buffer_Pool::trim();
    const auto base = SHM_Frame_Buffer_Pool::counts();
    const uint32_t length = 1 << 20;
    const uint32_t frames = 40;
    Pattern p(length);
    testing::internal::CaptureStdout();
    auto* writer = new OXA_SHM_Stream_Queue_Distributor(g_names.page, g_names.sem[0], g_names.sem[1], g_names.sem[2]);
    auto* reader = new OXA_SHM_Stream_Queue_Receiver(g_names.page, g_names.sem[0], g_names.sem[1], g_names.sem[2]);
    long made_after_first = 0;
    for (uint32_t serial = 0; serial < frames; ++serial) {
        ASSERT_EQ(PatternFrame(serial, length, p).hand_to(*writer), 1);
        SHM_FRAME_NODE* node = nullptr;
        ASSERT_TRUE(WaitFor([&] { return (node = reader->receive_frame_node()) != nullptr; })) << serial;
        STREAM_FRAME_FORMAT got;
        node->get_frame(got);
        EXPECT_TRUE(SameFrame(got, serial, length, p, got.payload)) << serial;
        node->DecRef();
        if (serial == 0)
            made_after_first = SHM_Frame_Buffer_Pool::counts().made - base.made;
    }
    ASSERT_TRUE(WaitFor([&] { return writer->get_frame_queue()->size() == 0; }));
    delete reader;
    delete writer;
    testing::internal::GetCapturedStdout();
    auto counts = SHM_Frame_Buffer_Pool::counts();
    EXPECT_LE(made_after_first, 2);
    EXPECT_LE(counts.made - base.made, made_after_first + 1) << "buffers made after the first frame";
    EXPECT_GE(counts.reused - base.reused, long(2 * frames) - 4);
    EXPECT_EQ(counts.in_use, 0);
}

} // namespace
} // namespace shmtest
