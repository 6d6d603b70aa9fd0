// The queue writer writes a frame on the caller's thread when nothing is
// queued and the page is free at once; otherwise its own thread does.
#include <atomic>
#include <future>

#include "shm_test_support.h"

namespace shmtest {
namespace {

using CallerWrite = ShmFixture;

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

bool Increasing(const std::vector<uint32_t>& v)
{
    for (size_t i = 1; i < v.size(); ++i)
        if (v[i] <= v[i - 1])
            return false;
    return true;
}

// Bursts go through the queue; a frame sent once everything before it was
// delivered and the reader waits for the next one goes straight to the page.
TEST_F(CallerWrite, FramesWrittenAtOnceAndQueuedArriveInOrder)
{
    const uint32_t length = 64 * 1024;
    const uint32_t frames = 480;
    StreamNames n = Source("LOOP", length);
    Pattern p(length);
    OXA_SHM_Stream_Queue_Distributor w(n.page, n.sem[0], n.sem[1], n.sem[2]);
    ReaderLoop reader(n, length, p);
    SEM_CTRL present(n.sem[2].c_str(), false);
    auto settled = [&](uint32_t sent) {
        return reader.Count() + w.get_dropped_frames() == sent && w.get_frame_queue()->size() == 0 &&
               present.get_value() == 1;
    };
    for (uint32_t s = 0; s < frames; ++s) {
        if (s % 8 >= 4) {
            ASSERT_TRUE(WaitFor([&] { return settled(s); }, 20)) << s;
        }
        STREAM_FRAME_FORMAT f;
        FillFrame(f, s, length, p);
        ASSERT_EQ(w.distribute_frame(&f), 1);
    }
    ASSERT_TRUE(WaitFor([&] { return reader.Count() + w.get_dropped_frames() == frames; }, 30));
    reader.Stop();
    EXPECT_TRUE(Increasing(reader.Serials()));
    EXPECT_TRUE(reader.Broken().empty());
    EXPECT_EQ(reader.End().get_torn_frames(), 0);
    EXPECT_GT(w.get_unqueued_writes(), 0);
    EXPECT_LT(w.get_unqueued_writes(), static_cast<long>(frames));
    EXPECT_EQ(w.get_overwrites(), 0);
}

// A restarted center: the writer thread switches pages while the caller
// keeps writing frames at once; no frame goes to the old page after one
// went to the new page, and the caller writes into the new page at once.
TEST_F(CallerWrite, ARenewalWhileTheCallerWritesAtOnceSwitchesPagesInOrder)
{
    const uint32_t length = 16 * 1024;
    StreamNames a = Source("A", length);
    StreamNames b = Source("B", length);
    Pattern p(length);
    OXA_SHM_Stream_Queue_Distributor w(a.page, a.sem[0], a.sem[1], a.sem[2]);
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
            STREAM_FRAME_FORMAT f;
            FillFrame(f, s, length, p);
            w.distribute_frame(&f);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    EXPECT_TRUE(WaitFor([&] { return old_reader.Count() >= 20 && w.get_unqueued_writes() >= 5; }, 20));
    w.renew(b.page, b.sem[0], b.sem[1], b.sem[2]);
    EXPECT_TRUE(WaitFor([&] { return w.get_renewals() == 1; }, 20));
    const long before = w.get_unqueued_writes();
    EXPECT_TRUE(WaitFor([&] { return new_reader.Count() >= 20 && w.get_unqueued_writes() >= before + 5; }, 20));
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
TEST_F(CallerWrite, TheCallerNeverWaitsForTheReader)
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
            STREAM_FRAME_FORMAT f;
            FillFrame(f, first++, length, p);
            EXPECT_EQ(w->distribute_frame(&f), 1);
            EXPECT_TRUE(WaitFor([] { return g_copies == 1; }, 20));
        }
        auto calls = std::async(std::launch::async, [&] {
            int taken = 0;
            for (uint32_t s = first; s < first + frames; ++s) {
                STREAM_FRAME_FORMAT f;
                FillFrame(f, s, length, p);
                taken += w->distribute_frame(&f);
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

} // namespace
} // namespace shmtest
