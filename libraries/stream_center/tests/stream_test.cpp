// Frames through one page between real processes.
#include <algorithm>
#include <atomic>
#include <future>

#include "counting_alloc.h"
#include "shm_test_support.h"

namespace shmtest {
namespace {

using StreamTest = ShmFixture;

constexpr int kFrames = 1000;

// Cycles through an empty frame, a single byte and a full page, so i = 0, 1, 2, 3 gives 0, 1,
// page, 0. Writer and reader both derive the length from the frame number, so nothing but the
// stream has to pass between them.
uint32_t LengthOf(int i, uint32_t page)
{
    const uint32_t lengths[] = {0, 1, page};
    return lengths[i % 3];
}

// Writes until a receiver has taken the frame (the direct writer gives 0
// while none announced itself).
bool WriteRetrying(OXA_SHM_Stream_Distributor& w, STREAM_FRAME_FORMAT* f, int seconds = 20)
{
    // Use this only for frames that fit the page: a refused frame also answers 0 and would use up
    // every try, 2000 with the default of 20 seconds.
    for (int tries = 0; tries < seconds * 100; ++tries)
        if (w.distribute_frame(f) == 1)
            return true;
    return false;
}

// Both children open the stream by name and inherit the same pattern from before the fork. A
// mismatch shows only in a child's exit status, so each check has its own code, and serials must
// arrive as 0 to 999 without a gap, repeat or swap.
TEST_F(StreamTest, ThousandFramesThroughOnePageBetweenTwoProcesses)
{
    const uint32_t page = kDefaultPage;
    StreamNames n = Source("LOOP");
    Pattern p(page);

    pid_t writer = Fork([&] {
        OXA_SHM_Stream_Distributor w(n.page, n.sem[0], n.sem[1], n.sem[2]);
        // The shared object is page + 128 bytes long, but the distributor must report the payload
        // part alone.
        if (w.get_page_size() != page)
            return 2;
        STREAM_FRAME_FORMAT f;
        for (int i = 0; i < kFrames; ++i) {
            // Holds for i = 50, 150, up to 950, so ten oversized frames are mixed in. Their
            // serials start at 900050, far from the expected ones, so one that slipped through
            // would fail the reader's comparison.
            if (i % 100 == 50) {
                // One byte over the page is refused and never reaches the reader.
                FillFrame(f, 900000 + i, page + 1, p, false);
                std::vector<unsigned char> big(page + 1);
                // The buffer really holds page + 1 bytes, so the refusal is due to the page size
                // and not to a missing payload.
                f.payload = big.data();
                if (w.distribute_frame(&f) != 0)
                    return 3;
            }
            // Length 0 goes both with and without a buffer.
            FillFrame(f, i, LengthOf(i, page), p, !(i % 6 == 3));
            bool ok = WriteRetrying(w, &f);
            // distribute_frame() leaves the array with the caller, so it is freed here on success
            // and failure alike. For i = 3, 9, 15 and so on the payload is null, which delete[]
            // accepts.
            delete[] f.payload;
            if (!ok)
                return 4;
        }
        return 0;
    });
    pid_t reader = Fork([&] {
        OXA_SHM_Stream_Receiver r(n.page, n.sem[0], n.sem[1], n.sem[2]);
        // One buffer serves every frame, so it must hold the longest length, a full page.
        std::vector<unsigned char> buf(page);
        STREAM_FRAME_FORMAT f{};
        f.payload = buf.data();
        int next = 0;
        // Only consecutive empty receives count towards the 1000, as each frame sets idle back to
        // 0. The limit ends the child with 6 when the writer has stopped early.
        for (int idle = 0; next < kFrames && idle < 1000;) {
            if (r.receive_frame(&f) != 1) {
                ++idle;
                continue;
            }
            idle = 0;
            if (!SameFrame(f, next, LengthOf(next, page), p, buf.data())) {
                std::printf("frame %d arrived as serial %u length %u\n", next, f.serial, f.length);
                return 5;
            }
            ++next;
        }
        return next == kFrames ? 0 : 6;
    });
    // EXPECT rather than ASSERT, so the reader is reaped even when the writer failed.
    EXPECT_EQ(Reap(writer), 0);
    EXPECT_EQ(Reap(reader), 0);
}

// What a reader that uses the page in place saw of one frame.
struct InPlaceSeen {
    const Pattern* pattern;
    // Serial expected next. The reader's loop advances it after a good frame; the callback only
    // reads it.
    int next;
    bool same;
    bool generation_clear;
};

// Runs inside receive_frame_in_place() and only records its findings in the InPlaceSeen behind
// arg; the reader's loop judges them once the call has returned 1.
void CheckInPlace(const STREAM_FRAME_FORMAT& f, void* arg)
{
    auto* seen = static_cast<InPlaceSeen*>(arg);
    const uint32_t page = kDefaultPage;
    // The payload pointer must be null exactly when the length is 0. SameFrame() does not look at
    // the payload of an empty frame, so this needs a test of its own.
    seen->same = SameFrame(f, seen->next, LengthOf(seen->next, page), *seen->pattern, f.payload) &&
                 (f.length > 0) == (f.payload != nullptr);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&f);
    // The header bytes from SHM_PAGE_GEN_BEGIN up to, but not including, SHM_FRAME_HEADER_SIZE
    // must reach the callback as zeros.
    seen->generation_clear = std::all_of(bytes + SHM_PAGE_GEN_BEGIN, bytes + SHM_FRAME_HEADER_SIZE,
                                         [](unsigned char b) { return b == 0; });
}

TEST_F(StreamTest, AReaderUsesThePageInPlaceAcrossProcesses)
{
    const uint32_t page = kDefaultPage;
    StreamNames n = Source("LOOP");
    Pattern p(page);
    const int frames = 300;

    pid_t writer = Fork([&] {
        OXA_SHM_Stream_Distributor w(n.page, n.sem[0], n.sem[1], n.sem[2]);
        STREAM_FRAME_FORMAT f;
        for (int i = 0; i < frames; ++i) {
            FillFrame(f, i, LengthOf(i, page), p);
            bool ok = WriteRetrying(w, &f);
            delete[] f.payload;
            if (!ok)
                return 4;
        }
        return 0;
    });
    pid_t reader = Fork([&] {
        OXA_SHM_Stream_Receiver r(n.page, n.sem[0], n.sem[1], n.sem[2]);
        InPlaceSeen seen{&p, 0, false, false};
        for (int idle = 0; seen.next < frames && idle < 1000;) {
            if (r.receive_frame_in_place(CheckInPlace, &seen) != 1) {
                ++idle;
                continue;
            }
            idle = 0;
            if (!seen.same || !seen.generation_clear) {
                std::printf("frame %d seen wrong in place (same %d, generation clear %d)\n", seen.next, seen.same,
                            seen.generation_clear);
                return 5;
            }
            ++seen.next;
        }
        // The receiver's own counters must agree with the loop. They are checked first, so a run
        // that counted 299 frames exits with 7 and not with 6.
        if (r.get_torn_frames() != 0 || r.get_read_frames() != frames)
            return 7;
        return seen.next == frames ? 0 : 6;
    });
    EXPECT_EQ(Reap(writer), 0);
    EXPECT_EQ(Reap(reader), 0);
}

TEST_F(StreamTest, QueueDistributorToQueueReceiverAcrossProcesses)
{
    const uint32_t page = 65536;
    StreamNames n = Source("LOOP", page);
    Pattern p(page);
    const int frames = 300;
    // Every fifth frame is empty and the one after it fills the page; the others vary. For i = 2
    // the length is 1954, and for i = 68 it is 66436 % 65536 = 900.
    auto length = [&](int i) -> uint32_t { return i % 5 == 0 ? 0 : (i % 5 == 1 ? page : (i * 977u) % page); };

    pid_t reader = Fork([&] {
        OXA_SHM_Stream_Queue_Receiver r(n.page, n.sem[0], n.sem[1], n.sem[2]);
        int next = 0;
        for (int idle = 0; next < frames && idle < 400;) {
            SHM_FRAME_NODE* node = r.receive_frame_node();
            if (!node) {
                ++idle;
                continue;
            }
            idle = 0;
            STREAM_FRAME_FORMAT f;
            node->get_frame(f);
            // The payload is compared before DecRef(): a count of 1 makes this the last reference,
            // so the bytes must not be used after it is dropped.
            bool same = SameFrame(f, next, length(next), p, f.payload);
            bool owned = node->get_count() == 1;
            node->DecRef();
            if (!same || !owned)
                return 5;
            ++next;
        }
        return next == frames ? 0 : 6;
    });
    pid_t writer = Fork([&] {
        OXA_SHM_Stream_Queue_Distributor w(n.page, n.sem[0], n.sem[1], n.sem[2]);
        for (int i = 0; i < frames; ++i) {
            // Nine queued frames are always kept: stay below that and nothing is dropped.
            if (!WaitFor([&] { return w.get_frame_queue()->size() < 8; }, 20))
                return 3;
            if (PatternFrame(i, length(i), p).hand_to(w) != 1)
                return 4;
        }
        // The queue has to drain while w still exists, since returning destroys it. Exit code 7
        // means that frames were still queued after 20 seconds.
        return WaitFor([&] { return w.get_frame_queue()->size() == 0; }, 20) ? 0 : 7;
    });
    EXPECT_EQ(Reap(writer), 0);
    EXPECT_EQ(Reap(reader), 0);
}

TEST_F(StreamTest, WithoutAReaderTheQueueKeepsNineAndEmptiesAtTen)
{
    StreamNames n = Source("LOOP", 4096);
    Pattern p(4096);
    SKIP_WITHOUT_COUNTING();
    ClearWatch();
    OXA_SHM_Stream_Queue_Distributor w(n.page, n.sem[0], n.sem[1], n.sem[2]);
    SHM_Frame_Queue* q = w.get_frame_queue();
    auto push = [&](uint32_t serial) {
        TestFrame t = PatternFrame(serial, 100, p);
        // The buffer is watched before the hand-off, because afterwards t no longer owns it and
        // the writer thread may free it at any moment.
        Watch(t.bytes());
        EXPECT_EQ(t.hand_to(w), 1);
    };

    for (uint32_t i = 0; i < 9; ++i)
        push(i);
    // The writer thread looks every 10 ms; give it many looks.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(q->size(), 9);
    EXPECT_EQ(WatchedFrees(), 0);

    // The tenth frame does not just push out the oldest: the whole queue goes, the new frame
    // included, which makes ten frees.
    push(9);
    EXPECT_TRUE(WaitFor([&] { return q->size() == 0; }));
    EXPECT_TRUE(WaitFor([&] { return WatchedFrees() == 10; }));

    // Frames queued afterwards wait again, and a reader that comes back gets
    // them first, oldest first.
    for (uint32_t i = 100; i < 105; ++i)
        push(i);
    // The writer's next look goes unanswered and is counted; the frames stay.
    EXPECT_TRUE(WaitFor([&] { return w.get_sem_wait_error() > 0; }));
    EXPECT_EQ(q->size(), 5);
    OXA_SHM_Stream_Receiver r(n.page, n.sem[0], n.sem[1], n.sem[2]);
    std::vector<unsigned char> buf(4096);
    STREAM_FRAME_FORMAT got{};
    got.payload = buf.data();
    for (uint32_t i = 100; i < 105; ++i) {
        // ASSERT stops the test here, so that a time-out does not go on to compare a stale record.
        ASSERT_TRUE(WaitFor([&] { return r.receive_frame(&got) == 1; }));
        EXPECT_TRUE(SameFrame(got, i, 100, p, buf.data())) << i;
    }
    // The count runs on from before: ten dropped frames and five delivered ones. It is polled
    // because the writer thread frees a buffer on its own time.
    EXPECT_TRUE(WaitFor([&] { return WatchedFrees() == 15; }));
}

// The writer thread sleeps without a time-out while its queue is empty: a
// renewal and the stop must wake it, with no frame pushed.
TEST_F(StreamTest, AnIdleQueueWriterWakesForRenewalAndStop)
{
    StreamNames a = Source("A", 4096);
    StreamNames b = Source("B", 4096);
    auto* w = new OXA_SHM_Stream_Queue_Distributor(a.page, a.sem[0], a.sem[1], a.sem[2]);
    w->renew(b.page, b.sem[0], b.sem[1], b.sem[2]);
    EXPECT_TRUE(WaitFor([&] { return w->get_renewals() == 1; }, 20));
    EXPECT_EQ(w->get_frame_queue()->size(), 0);

    std::promise<void> stopped;
    // Deleting on a thread of its own lets the future time the stop: it becomes ready only once
    // the destructor has returned.
    std::thread stopper([&] {
        delete w; // the stop joins the writer thread
        stopped.set_value();
    });
    EXPECT_EQ(stopped.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    stopper.join();
}

TEST_F(StreamTest, ForgedHeaderLengthsAreRefusedByReaders)
{
    const uint32_t page = 4096;
    StreamNames n = Source("LOOP", page);
    Pattern p(page);
    // One byte too many, then the largest signed int, then two values that turn negative when read
    // as signed. A signed comparison with the page size would let the last two through.
    const uint32_t forged[] = {page + 1, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu};

    // The forger follows the handshake but writes headers with bad length words.
    auto forge = [&](bool twice) {
        return Fork([&, twice] {
            SEM_CTRL written(n.sem[0].c_str(), false), read(n.sem[1].c_str(), false),
                present(n.sem[2].c_str(), false);
            IPC_SHMEMORY raw(n.page.c_str(), O_RDWR);
            if (!raw.get_addr())
                return 2;
            for (int round = 0; round < (twice ? 2 : 1); ++round) {
                for (uint32_t len : forged) {
                    // The forger plays the writer's part by hand: wait for a reader to announce
                    // itself, write the header, post that it is written, then wait for the read.
                    if (present.time_wait(10000) != 0)
                        return 3;
                    STREAM_FRAME_FORMAT f;
                    FillFrame(f, 666, 0, p, false);
                    // Set after FillFrame(), which built an empty record without a buffer, so only
                    // the header lies and no payload stands behind it.
                    f.length = len;
                    std::memcpy(raw.get_addr(), &f, 128);
                    written.post();
                    // The result is ignored, so the forger goes on after at most this wait whether
                    // or not the reader acknowledges a refused frame.
                    read.time_wait(1000);
                }
            }
            // A proper frame of a full page follows the forged ones and shows that the reader
            // still works after refusing them.
            OXA_SHM_Stream_Distributor w(n.page, n.sem[0], n.sem[1], n.sem[2]);
            STREAM_FRAME_FORMAT f;
            FillFrame(f, 7, page, p);
            bool ok = WriteRetrying(w, &f);
            delete[] f.payload;
            return ok ? 0 : 4;
        });
    };

    // A direct reader refuses each forged frame, leaves the caller's record
    // alone and then reads the good one.
    pid_t forger = forge(false);
    pid_t reader = Fork([&] {
        OXA_SHM_Stream_Receiver r(n.page, n.sem[0], n.sem[1], n.sem[2]);
        std::vector<unsigned char> buf(page);
        STREAM_FRAME_FORMAT f{};
        f.payload = buf.data();
        // A marker: the forged headers carry serial 666, so any change of this value after a
        // failed receive means that a refused header was copied out.
        f.serial = 1;
        for (int tries = 0; tries < 1000; ++tries) {
            if (r.receive_frame(&f) == 1)
                return SameFrame(f, 7, page, p, buf.data()) ? 0 : 5;
            if (f.serial != 1)
                return 6;
        }
        return 7;
    });
    EXPECT_EQ(Reap(forger), 0);
    EXPECT_EQ(Reap(reader), 0);

    // A queue reader queues none of them.
    forger = forge(true);
    reader = Fork([&] {
        OXA_SHM_Stream_Queue_Receiver r(n.page, n.sem[0], n.sem[1], n.sem[2]);
        for (int tries = 0; tries < 400; ++tries) {
            // The first node decides: a forged frame that had been queued would come out ahead of
            // frame 7 and give 5.
            if (SHM_FRAME_NODE* node = r.receive_frame_node()) {
                STREAM_FRAME_FORMAT f;
                node->get_frame(f);
                bool good = SameFrame(f, 7, page, p, f.payload);
                node->DecRef();
                return good ? 0 : 5;
            }
        }
        return 7;
    });
    EXPECT_EQ(Reap(forger), 0);
    EXPECT_EQ(Reap(reader), 0);
}

TEST_F(StreamTest, WritersRefuseFramesLongerThanThePage)
{
    const uint32_t page = 4096;
    StreamNames n = Source("LOOP", page);
    Pattern p(page);
    SKIP_WITHOUT_COUNTING();
    ClearWatch();
    SEM_CTRL present(n.sem[2].c_str(), false);
    {
        OXA_SHM_Stream_Distributor w(n.page, n.sem[0], n.sem[1], n.sem[2]);
        OXA_SHM_Stream_Queue_Distributor qw(n.page, n.sem[0], n.sem[1], n.sem[2]);
        for (uint32_t len : {page + 1, 0x80000000u, 0xFFFFFFFFu}) {
            // A record whose length word lies about a small buffer.
            TestFrame t = PatternFrame(1, 16, p);
            t.frame.length = len;
            // Announces a reader by hand. Without one, a 0 from distribute_frame() could simply
            // mean that nobody was there to read.
            present.post();
            EXPECT_EQ(w.distribute_frame(&t.frame), 0);
            EXPECT_EQ(present.get_value(), 1); // refused before the handshake
            unsigned char* buffer = t.bytes();
            Watch(buffer);
            // The queue's hand-off takes the buffer over even when it refuses the frame.
            EXPECT_EQ(t.hand_to(qw), 0);
            // Exactly one free: the refused buffer is neither leaked nor released twice.
            EXPECT_EQ(FreesOf(buffer), 1);
            EXPECT_EQ(qw.get_frame_queue()->size(), 0);
        }
        present.reset();
    }
    // Read after both distributors are gone. The refused records carried serial 1, so a header
    // that had got through would show in the serial as well as in the length.
    IPC_SHMEMORY raw(n.page.c_str(), 0);
    STREAM_FRAME_FORMAT header;
    std::memcpy(&header, raw.get_addr(), 128);
    EXPECT_EQ(header.length, 0u); // nothing reached the page
    EXPECT_EQ(header.serial, 0u);
}

} // namespace
} // namespace shmtest
