// The pacing logic on a tick source of the test's own: no sleeping, no
// timing.
#include <gtest/gtest.h>

#include "KorXPacer.h"

#include <vector>

namespace {

uint32_t g_now = 0;
uint32_t FakeTick() { return g_now; }

struct Delivered {
    bool audio;
    uint32_t serial;
    int64_t time_ms;
    uint32_t length;
    bool data_is_copy;
};

class PacerTest : public ::testing::Test {
protected:
    PacerTest() : pacer(lock, video, audio, &FakeTick, &PacerTest::Deliver, this) {
        g_now = 50000;
        pacer.SetBuffer(400);
    }
    static void Deliver(void* self, KorXQueuedFrame* f) {
        PacerTest* t = static_cast<PacerTest*>(self);
        const uint8_t* data = f->audio ? f->sound.data : f->video.data;
        t->delivered.push_back({f->audio, f->Serial(), f->time_ms, f->audio ? f->sound.length : f->video.length,
                                data == f->payload && (!f->audio || f->sound.codec == &f->codec)});
    }
    void PushVideo(uint32_t serial, int64_t time_ms, bool key = false) {
        uint8_t bytes[3] = {uint8_t(serial), 1, 2};
        KorXQueuedFrame* f = KorXQueuedFrame::Make(false, time_ms, bytes, sizeof(bytes));
        f->video.serial = serial;
        f->video.key_frame = key ? 1 : 0;
        f->video.data = f->payload;
        f->video.length = sizeof(bytes);
        lock.Lock();
        video.PushBack(f);
        lock.Unlock();
    }
    void PushAudio(int64_t time_ms) {
        uint8_t bytes[2] = {7, 7};
        KorXQueuedFrame* f = KorXQueuedFrame::Make(true, time_ms, bytes, sizeof(bytes));
        f->sound.data = f->payload;
        f->sound.length = sizeof(bytes);
        f->sound.codec = &f->codec;
        lock.Lock();
        audio.PushBack(f);
        lock.Unlock();
    }
    // Frames 40 ms apart from time 1000 on, serials from 1.
    void FillVideo(int count, uint32_t first_serial = 1, int64_t first_time = 1000) {
        for (int i = 0; i < count; ++i) PushVideo(first_serial + uint32_t(i), first_time + 40 * i, i == 0);
    }
    std::vector<uint32_t> Serials() const {
        std::vector<uint32_t> s;
        for (auto& d : delivered) s.push_back(d.serial);
        return s;
    }

    KorOS::KorSyncLock lock;
    KorXFrameQueue video;
    KorXFrameQueue audio;
    KorXPacer pacer;
    std::vector<Delivered> delivered;
};

}  // namespace

TEST_F(PacerTest, BuffersUntilTheQueueSpansTheBufferThenFollowsTheFrameClock) {
    FillVideo(10);  // spans 360 ms
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pacer.Pass(), uint32_t(KorXPacer::IDLE_SLEEP_MS));
        g_now += 33;
    }
    EXPECT_TRUE(delivered.empty());
    EXPECT_EQ(pacer.Video().state, uint32_t(KORX_PACE_BUFFERING));

    PushVideo(11, 1400);  // now 400 ms: playing starts and the oldest frame leaves at once
    EXPECT_EQ(pacer.Pass(), 0u);
    EXPECT_EQ(pacer.Video().state, uint32_t(KORX_PACE_PLAYING));
    EXPECT_EQ(pacer.Video().stream_base, 1000);
    EXPECT_EQ(pacer.Video().wall_base, g_now);
    ASSERT_EQ(Serials(), std::vector<uint32_t>({1}));
    EXPECT_TRUE(delivered[0].data_is_copy);
    EXPECT_EQ(delivered[0].length, 3u);

    // Frame 2 is due 40 ms after the start: the pacer asks to sleep that long.
    uint32_t start = g_now;
    EXPECT_EQ(pacer.Pass(), 40u);
    EXPECT_EQ(pacer.Video().due, start + 40);
    EXPECT_EQ(delivered.size(), 1u);
    // Within 5 ms of its time it leaves.
    g_now = start + 34;
    EXPECT_EQ(pacer.Pass(), 6u);
    EXPECT_EQ(delivered.size(), 1u);
    g_now = start + 35;
    EXPECT_EQ(pacer.Pass(), 0u);
    EXPECT_EQ(Serials(), std::vector<uint32_t>({1, 2}));

    // Played out in order, one frame per pass.
    for (int i = 0; i < 200 && delivered.size() < 11; ++i) {
        g_now += pacer.Pass();
        g_now += 1;
    }
    EXPECT_EQ(Serials(), std::vector<uint32_t>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    // The queue runs empty: back to buffering.
    EXPECT_EQ(pacer.Pass(), uint32_t(KorXPacer::IDLE_SLEEP_MS));
    EXPECT_EQ(pacer.Video().state, uint32_t(KORX_PACE_BUFFERING));
}

TEST_F(PacerTest, AQueueSpanningTwiceTheBufferWhilePlayingIsDroppedWhole) {
    FillVideo(11);
    pacer.Pass();
    ASSERT_EQ(pacer.Video().state, uint32_t(KORX_PACE_PLAYING));
    // The camera bursts: 799 ms queued keeps playing, 800 ms drops it all.
    for (uint32_t s = 12; s <= 21; ++s) PushVideo(s, 1000 + 40 * (s - 1));  // newest 1800, oldest 1040
    pacer.Pass();
    EXPECT_EQ(pacer.Video().state, uint32_t(KORX_PACE_PLAYING));
    size_t before = delivered.size();
    PushVideo(22, 1000 + 40 * 21 + 40);  // newest 1880, oldest 1080 after one more left
    lock.Lock();
    int64_t span = video.Newest()->time_ms - video.Oldest()->time_ms;
    lock.Unlock();
    ASSERT_GE(span, 800);
    pacer.Pass();
    EXPECT_EQ(delivered.size(), before);
    EXPECT_TRUE(video.Empty());
    EXPECT_EQ(pacer.Video().state, uint32_t(KORX_PACE_BUFFERING));
}

TEST_F(PacerTest, SerialGapWhilePlayingReBuffers) {
    FillVideo(11);
    pacer.Pass();  // 1 leaves
    g_now += 40;
    pacer.Pass();  // 2 leaves
    ASSERT_EQ(Serials(), std::vector<uint32_t>({1, 2}));
    // Drop 3 from the queue as if it never came.
    lock.Lock();
    KorXQueuedFrame::Free(video.PopFront());
    lock.Unlock();
    g_now += 40;
    pacer.Pass();
    EXPECT_EQ(pacer.Video().state, uint32_t(KORX_PACE_REBUFFER));
    EXPECT_EQ(Serials(), std::vector<uint32_t>({1, 2}));
    pacer.Pass();
    EXPECT_TRUE(video.Empty());
    EXPECT_EQ(pacer.Video().state, uint32_t(KORX_PACE_BUFFERING));
    EXPECT_EQ(pacer.Video().last_serial, 0u);

    // A key frame after a gap plays on.
    delivered.clear();
    FillVideo(11, 50, 5000);
    pacer.Pass();
    g_now += 40;
    pacer.Pass();
    lock.Lock();
    KorXQueuedFrame* third = video.PopFront();
    video.Oldest()->video.key_frame = 1;  // serial 53 follows 51
    lock.Unlock();
    KorXQueuedFrame::Free(third);
    g_now += 80;
    pacer.Pass();
    EXPECT_EQ(Serials(), std::vector<uint32_t>({50, 51, 53}));
    EXPECT_EQ(pacer.Video().state, uint32_t(KORX_PACE_PLAYING));
}

// Times stuck at 0 or going backwards while buffering would keep the span
// below the buffer for ever: such a queue is dropped as it is while playing.
TEST_F(PacerTest, TimesThatStopRisingDropTheQueueInEveryState) {
    struct Case {
        const char* name;
        std::vector<int64_t> times;
    } cases[] = {
        {"stuck at 0", {0, 0}},
        {"equal", {3000, 3000}},
        {"backwards", {3000, 2000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t serial = 1;
        for (int round = 0; round < 100; ++round) {
            for (int64_t t : c.times) PushVideo(serial++, t);
            pacer.Pass();
            lock.Lock();
            size_t n = video.Count();
            lock.Unlock();
            ASSERT_LE(n, 1u) << "round " << round;
        }
        EXPECT_TRUE(delivered.empty());
        lock.Lock();
        video.Clear();
        lock.Unlock();
        pacer.Pass();
    }
    // While playing as well.
    FillVideo(11);
    pacer.Pass();
    ASSERT_EQ(pacer.Video().state, uint32_t(KORX_PACE_PLAYING));
    PushVideo(12, 500);
    pacer.Pass();
    EXPECT_TRUE(video.Empty());
    EXPECT_EQ(pacer.Video().state, uint32_t(KORX_PACE_BUFFERING));
}

TEST_F(PacerTest, AFrameTimeOfZeroLeavesAtOnceWhilePlaying) {
    FillVideo(11);
    pacer.Pass();
    lock.Lock();
    video.Clear();
    lock.Unlock();
    PushVideo(2, 0);
    EXPECT_EQ(pacer.Pass(), 0u);
    EXPECT_EQ(Serials(), std::vector<uint32_t>({1, 2}));
}

TEST_F(PacerTest, SleepsUntilTheEarliestDueFrame) {
    // Only audio playing, its next frame due in 20 ms.
    for (int i = 0; i <= 10; ++i) PushAudio(1000 + 40 * i);
    EXPECT_EQ(pacer.Pass(), 0u);  // starts, the first audio frame leaves
    ASSERT_EQ(pacer.Audio().state, uint32_t(KORX_PACE_PLAYING));
    g_now += 20;
    EXPECT_EQ(pacer.Pass(), 20u);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_TRUE(delivered[0].audio);
    EXPECT_TRUE(delivered[0].data_is_copy);
}

TEST_F(PacerTest, SleepsUntilTheEarlierOfBothQueues) {
    FillVideo(11);                                     // 1000, 1040, ...
    for (int i = 0; i <= 20; ++i) PushAudio(1000 + 20 * i);  // 1000, 1020, ...
    EXPECT_EQ(pacer.Pass(), 0u);  // both start, both first frames leave
    ASSERT_EQ(delivered.size(), 2u);
    g_now += 10;                  // video due in 30 ms, audio in 10 ms
    EXPECT_EQ(pacer.Pass(), 10u);
    EXPECT_EQ(pacer.Video().due, g_now + 30);
    EXPECT_EQ(pacer.Audio().due, g_now + 10);
}

TEST_F(PacerTest, AFrameMoreThanASecondAwayIsWaitedForInShortSteps) {
    PushVideo(1, 1000, true);
    PushVideo(2, 2500);
    pacer.SetBuffer(1000);
    EXPECT_EQ(pacer.Pass(), 0u);  // plays, 1 leaves
    EXPECT_EQ(pacer.Pass(), uint32_t(KorXPacer::IDLE_SLEEP_MS));
    EXPECT_EQ(pacer.Video().due, g_now + 1500);
}
