// Pages and semaphores: the rules every party of a stream relies on.
#include <cerrno>
#include <ctime>

#include "shm_test_support.h"

namespace shmtest {
namespace {

double MonotonicMs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

using PageTest = ShmFixture;

TEST_F(PageTest, TwoPostsLeaveTheValueAtOne)
{
    StreamNames n = Source("LOOP");
    OXA_SHM_Stream_Distributor writer(n.page, n.sem[0], n.sem[1], n.sem[2]);
    OXA_SHM_Stream_Receiver reader(n.page, n.sem[0], n.sem[1], n.sem[2]);
    writer.post_transmission();
    writer.post_transmission();
    EXPECT_EQ(writer.get_sem_value(SHM_SEM_FRAME_WRITTEN), 1);
    reader.post_transmission_receiver_exist();
    reader.post_transmission_receiver_exist();
    EXPECT_EQ(writer.get_sem_value(SHM_SEM_RECEIVER_PRESENT), 1);
    reader.post_transmission();
    reader.post_transmission();
    EXPECT_EQ(reader.get_sem_down_value(), 1);
    EXPECT_EQ(writer.get_sem_value(3u), -1);
    // One take empties a two-valued flag.
    EXPECT_TRUE(reader.time_wait_transmission(0));
    EXPECT_FALSE(reader.time_wait_transmission(0));
}

TEST_F(PageTest, CreatingANameHeldOpenGivesAFreshSemaphore)
{
    const char* name = "/SRC_LOOP_SEM_100_100_0";
    SEM_CTRL old(name, true);
    old.post();
    EXPECT_EQ(old.get_value(), 1);
    SEM_CTRL fresh(name, true);
    EXPECT_EQ(fresh.get_value(), 0);
    old.post();
    EXPECT_EQ(fresh.get_value(), 0); // the old handle is the removed semaphore
    SEM_CTRL opened(name, false);
    EXPECT_EQ(opened.get_value(), 0);
    fresh.post();
    EXPECT_EQ(opened.get_value(), 1);
    sem_unlink(name);
}

TEST_F(PageTest, AMissingSemaphoreFailsWaitsAndSkipsPosts)
{
    SEM_CTRL missing("/SRC_NONE_SEM_100_100_0", false);
    EXPECT_EQ(missing.get_sem(), nullptr);
    EXPECT_EQ(missing.get_value(), -1);
    missing.post();
    EXPECT_NE(missing.time_wait(10), 0);
    EXPECT_NE(missing.time_wait(10), ETIMEDOUT);
    EXPECT_FALSE(missing.try_wait());

    // A writer on such semaphores gives 0 at once and counts no time-out.
    StreamNames n = Source("LOOP");
    OXA_SHM_Stream_Distributor writer(n.page, "/SRC_NONE_0", "/SRC_NONE_1", "/SRC_NONE_2");
    STREAM_FRAME_FORMAT f{};
    EXPECT_EQ(writer.distribute_frame(&f), 0);
    EXPECT_EQ(writer.get_sem_wait_error(), 0);
}

TEST_F(PageTest, TimedWaitsRunOnTheMonotonicClockAndCountTimeOuts)
{
    StreamNames n = Source("LOOP");
    OXA_SHM_Stream_Distributor writer(n.page, n.sem[0], n.sem[1], n.sem[2]);
    STREAM_FRAME_FORMAT f{};
    double start = MonotonicMs();
    EXPECT_EQ(writer.distribute_frame(&f), 0); // no receiver within 10 ms
    EXPECT_GE(MonotonicMs() - start, 9.0);
    EXPECT_EQ(writer.get_sem_wait_error(), 1);
    EXPECT_EQ(writer.time_wait(5), -1);
    EXPECT_EQ(writer.get_sem_wait_error(), 2);

    // A receiver announces itself: the frame is written, the count returns to 0
    // (the wait for frame read then runs out once more).
    SEM_CTRL present(n.sem[2].c_str(), false);
    present.post();
    EXPECT_EQ(writer.distribute_frame(&f), 1);
    EXPECT_EQ(writer.get_sem_wait_error(), 1);
    SEM_CTRL read(n.sem[1].c_str(), false);
    read.post();
    EXPECT_EQ(writer.time_wait(5), 0);
    EXPECT_EQ(writer.get_sem_wait_error(), 0);
}

// What another party does in the moment a timed wait on the named
// semaphore runs out, once.
std::string g_landing_on;
std::function<void()> g_landing;

void LandAsTheWaitRunsOut(SEM_CTRL* sem)
{
    if (!g_landing || g_landing_on != sem->get_name())
        return;
    std::function<void()> land = std::move(g_landing);
    g_landing = nullptr;
    land();
}

void Land(const std::string& sem, std::function<void()> what)
{
    g_landing_on = sem;
    g_landing = std::move(what);
}

// A post that lands as a timed wait runs out is taken by that wait, not
// left for the next one: the semaphore alone, a reader waiting for a frame,
// a writer waiting for the read of its frame.
TEST_F(PageTest, APostThatLandsAsATimedWaitRunsOutIsTaken)
{
    StreamNames n = Source("LOOP", 4096);
    Pattern p(4096);
    // Each case starts from semaphores at 0.
    auto clear = [&] {
        for (const std::string& name : n.sem)
            SEM_CTRL(name.c_str(), false).reset();
    };
    SEM_CTRL::set_timeout_hook(LandAsTheWaitRunsOut);
    {
        SEM_CTRL waiting(n.sem[0].c_str(), false);
        SEM_CTRL posting(n.sem[0].c_str(), false);
        Land(n.sem[0], [&] { posting.post(); });
        EXPECT_EQ(waiting.time_wait(5), 0);
        EXPECT_EQ(waiting.get_value(), 0);
        EXPECT_FALSE(g_landing) << "the wait did not run out";
    }
    {
        // The frame is handed out by the read whose wait ran out, not
        // reported as missing.
        clear();
        OXA_SHM_Stream_Distributor writer(n.page, n.sem[0], n.sem[1], n.sem[2]);
        OXA_SHM_Stream_Receiver reader(n.page, n.sem[0], n.sem[1], n.sem[2]);
        STREAM_FRAME_FORMAT f;
        FillFrame(f, 5, 1000, p);
        Land(n.sem[0], [&] { EXPECT_EQ(writer.distribute_frame(&f), 1); });
        std::vector<unsigned char> buf(4096);
        STREAM_FRAME_FORMAT got{};
        got.payload = buf.data();
        EXPECT_EQ(reader.receive_frame(&got), 1);
        EXPECT_FALSE(g_landing) << "the wait did not run out";
        EXPECT_TRUE(SameFrame(got, 5, 1000, p, buf.data()));
        delete[] f.payload;
    }
    {
        // The read is counted as read in time, and no post of it is left.
        clear();
        OXA_SHM_Stream_Distributor writer(n.page, n.sem[0], n.sem[1], n.sem[2]);
        SEM_CTRL present(n.sem[2].c_str(), false);
        SEM_CTRL read(n.sem[1].c_str(), false);
        STREAM_FRAME_FORMAT f;
        FillFrame(f, 6, 1000, p);
        present.post();
        Land(n.sem[1], [&] { read.post(); });
        EXPECT_EQ(writer.distribute_frame(&f), 1);
        EXPECT_FALSE(g_landing) << "the wait did not run out";
        EXPECT_EQ(writer.get_sem_wait_error(), 0);
        EXPECT_EQ(writer.get_sem_value(SHM_SEM_FRAME_READ), 0);
        delete[] f.payload;
    }
    SEM_CTRL::set_timeout_hook(nullptr);
}

TEST_F(PageTest, DefaultPageIsOneMebibytePlusTheHeader)
{
    StreamNames n = Source("LOOP");
    EXPECT_EQ(n.page, "shmLOOP_100_100");
    EXPECT_EQ(n.sem[0], "/SRC_LOOP_SEM_100_100_0");
    EXPECT_EQ(IPC_SHMEMORY::get_shm_path_size(n.page.c_str()), 1048576 + 128);
    OXA_SHM_Stream_Distributor writer(n.page, n.sem[0], n.sem[1], n.sem[2]);
    EXPECT_EQ(writer.get_page_size(), 1048576);
    EXPECT_EQ(IPC_SHMEMORY::get_shm_path_size("shmNONE"), -1);
}

TEST_F(PageTest, AReleasedPageKeepsItsLastFrame)
{
    StreamNames n = Source("LOOP", 4096);
    Pattern p(4096);
    {
        OXA_SHM_Stream_Distributor writer(n.page, n.sem[0], n.sem[1], n.sem[2]);
        SEM_CTRL present(n.sem[2].c_str(), false);
        for (uint32_t serial : {1u, 2u}) {
            STREAM_FRAME_FORMAT f;
            FillFrame(f, serial, 1000 + serial, p);
            present.post();
            EXPECT_EQ(writer.distribute_frame(&f), 1);
            delete[] f.payload; // the direct writer leaves the payload to its caller
        }
    }
    // Every end is gone; the page is still there with frame 2 in it.
    ASSERT_EQ(IPC_SHMEMORY::get_shm_path_size(n.page.c_str()), 4096 + 128);
    IPC_SHMEMORY page(n.page.c_str(), 0);
    ASSERT_NE(page.get_addr(), nullptr);
    STREAM_FRAME_FORMAT f{};
    std::memcpy(&f, page.get_addr(), 128);
    EXPECT_TRUE(SameFrame(f, 2, 1002, p, static_cast<unsigned char*>(page.get_addr()) + 128));
    // The frame written semaphore still tells a reader that a frame waits.
    OXA_SHM_Stream_Receiver reader(n.page, n.sem[0], n.sem[1], n.sem[2]);
    std::vector<unsigned char> buf(4096);
    STREAM_FRAME_FORMAT got{};
    got.payload = buf.data();
    EXPECT_EQ(reader.receive_frame(&got), 1);
    EXPECT_TRUE(SameFrame(got, 2, 1002, p, buf.data()));
}

// Large payloads go into the page past the caches; every length and source
// alignment arrives whole, and nothing past the payload is written.
TEST_F(PageTest, PayloadsOfEveryLengthAndAlignmentArriveWhole)
{
    const int page = 256 * 1024;
    StreamNames n = Source("LOOP", page);
    OXA_SHM_Stream_Distributor writer(n.page, n.sem[0], n.sem[1], n.sem[2]);
    OXA_SHM_Stream_Receiver reader(n.page, n.sem[0], n.sem[1], n.sem[2]);
    Pattern p(page);
    std::vector<unsigned char> source(page + 64);
    std::vector<unsigned char> buf(page);
    std::vector<unsigned char> raw(page + 128);
    uint32_t serial = 0;
    for (uint32_t length : {1u, 63u, 4096u, 32767u, 32768u, 32769u, 65536u + 13u, 200000u, 256u * 1024u - 1u})
        for (size_t offset : {0u, 1u, 8u, 15u}) {
            SCOPED_TRACE("length " + std::to_string(length) + ", source offset " + std::to_string(offset));
            // The page first holds a frame one byte longer of 0x5A bytes.
            STREAM_FRAME_FORMAT f{};
            std::vector<unsigned char> marks(std::min<size_t>(length + 1, page), 0x5A);
            f.length = static_cast<uint32_t>(marks.size());
            f.payload = marks.data();
            reader.post_transmission_receiver_exist();
            ASSERT_EQ(writer.distribute_frame(&f), 1);
            STREAM_FRAME_FORMAT got{};
            got.payload = buf.data();
            ASSERT_EQ(reader.receive_frame(&got), 1);
            // Then the frame from a source at the offset.
            FillFrame(f, ++serial, length, p, false);
            std::memcpy(source.data() + offset, p.at(serial), length);
            f.payload = source.data() + offset;
            reader.post_transmission_receiver_exist();
            ASSERT_EQ(writer.distribute_frame(&f), 1);
            ASSERT_EQ(reader.receive_frame(&got), 1);
            EXPECT_TRUE(SameFrame(got, serial, length, p, buf.data()));
            ASSERT_EQ(reader.receive_frame(raw.data(), static_cast<int>(raw.size())), page + 128);
            if (length < static_cast<uint32_t>(page)) {
                EXPECT_EQ(raw[128 + length], 0x5A) << "written past the payload";
            }
        }
}

TEST_F(PageTest, HeaderOnlyFramesCopyNoPayload)
{
    StreamNames n = Source("LOOP", 4096);
    OXA_SHM_Stream_Distributor writer(n.page, n.sem[0], n.sem[1], n.sem[2]);
    OXA_SHM_Stream_Receiver reader(n.page, n.sem[0], n.sem[1], n.sem[2]);
    Pattern p(4096);
    std::vector<unsigned char> buf(4096, 0xEE);
    STREAM_FRAME_FORMAT got{};
    got.payload = buf.data();

    // A first frame fills the payload area.
    STREAM_FRAME_FORMAT f;
    FillFrame(f, 1, 4096, p);
    reader.post_transmission_receiver_exist();
    ASSERT_EQ(writer.distribute_frame(&f), 1);
    ASSERT_EQ(reader.receive_frame(&got), 1);
    delete[] f.payload;

    // Length 0 with a buffer, and a null buffer: only the header moves.
    for (bool with_buffer : {true, false}) {
        FillFrame(f, 2, 0, p, with_buffer);
        std::fill(buf.begin(), buf.end(), 0xEE);
        reader.post_transmission_receiver_exist();
        ASSERT_EQ(writer.distribute_frame(&f), 1);
        ASSERT_EQ(reader.receive_frame(&got), 1);
        EXPECT_EQ(got.serial, 2u);
        EXPECT_EQ(got.length, 0u);
        EXPECT_EQ(buf[0], 0xEE);
        delete[] f.payload;
    }

    // An event frame carries a length but no payload: the reader copies the
    // older bytes of the page along with it.
    std::memset(&f, 0, sizeof(f));
    f.frame_type = OXA_FRAME_TYPE_EVENT;
    f.event_code = OXA_EVENT_CODE_1;
    f.event_value = 7;
    f.event_ms = 1234;
    f.length = 16;
    reader.post_transmission_receiver_exist();
    ASSERT_EQ(writer.distribute_frame(&f), 1);
    ASSERT_EQ(reader.receive_frame(&got), 1);
    EXPECT_EQ(got.frame_type, OXA_FRAME_TYPE_EVENT);
    EXPECT_EQ(got.event_code, OXA_EVENT_CODE_1);
    EXPECT_EQ(got.event_value, 7);
    EXPECT_EQ(got.event_ms, 1234);
    EXPECT_EQ(std::memcmp(buf.data(), p.at(1), 16), 0);
}

TEST_F(PageTest, ChangingThePage)
{
    StreamNames a = Source("A", 4096);
    StreamNames b = Source("B", 8192);
    IPC_SHMEMORY page(a.page.c_str(), 0);
    void* first = page.get_addr();
    ASSERT_NE(first, nullptr);
    std::string same = a.page;
    EXPECT_EQ(page.shm_change_path(same.data()), 0);
    EXPECT_EQ(page.get_addr(), first);
    std::string other = b.page;
    EXPECT_EQ(page.shm_change_path(other.data()), 1);
    EXPECT_EQ(page.get_length(), 8192 + 128);
    std::string missing = "shmNONE_100_100";
    EXPECT_EQ(page.shm_change_path(missing.data()), 2);
    EXPECT_EQ(page.get_addr(), nullptr);
    std::string empty;
    EXPECT_EQ(page.shm_change_path(other.data()), 1);
    EXPECT_EQ(page.shm_change_path(empty.data()), 2);
    EXPECT_EQ(page.get_addr(), nullptr);
    EXPECT_EQ(page.shm_change_path(nullptr), 2);

    // A receiver left without a page releases a writer waiting on it.
    OXA_SHM_Stream_Receiver reader(a.page, a.sem[0], a.sem[1], a.sem[2]);
    EXPECT_EQ(reader.get_sem_down_value(), 0);
    EXPECT_EQ(reader.change_shm(""), 1);
    EXPECT_EQ(reader.get_sem_down_value(), 1);
    EXPECT_EQ(reader.get_shm()->get_addr(), nullptr);
    // Reading without a page copies nothing.
    SEM_CTRL written(a.sem[0].c_str(), false);
    written.post();
    STREAM_FRAME_FORMAT got{};
    got.serial = 77;
    EXPECT_EQ(reader.receive_frame(&got), 1);
    EXPECT_EQ(got.serial, 77u);
    char raw[16];
    EXPECT_EQ(reader.receive_frame(raw, sizeof(raw)), 0);
}

TEST_F(PageTest, RawCopiesAreBoundedByTheMapping)
{
    StreamNames n = Source("LOOP", 64);
    OXA_SHM_Stream_Distributor writer(n.page, n.sem[0], n.sem[1], n.sem[2]);
    OXA_SHM_Stream_Receiver reader(n.page, n.sem[0], n.sem[1], n.sem[2]);
    std::vector<char> big(1000, 'x');
    EXPECT_EQ(writer.distribute_frame(big.data(), 1000), 64 + 128);
    EXPECT_EQ(writer.distribute_frame(nullptr, 10), 0);
    std::vector<char> out(1000, 0);
    EXPECT_EQ(reader.receive_frame(out.data(), 1000), 64 + 128);
    EXPECT_EQ(out[191], 'x');
    EXPECT_EQ(out[192], 0);
}

TEST_F(PageTest, StartTakesFrameWrittenDownAndPostsFrameRead)
{
    StreamNames n = Source("LOOP", 64);
    OXA_SHM_Stream_Receiver reader(n.page, n.sem[0], n.sem[1], n.sem[2]);
    SEM_CTRL written(n.sem[0].c_str(), false);
    written.post();
    reader.start();
    EXPECT_EQ(reader.get_sem_up_value(), 0);
    EXPECT_EQ(reader.get_sem_down_value(), 1);
}

} // namespace
} // namespace shmtest
