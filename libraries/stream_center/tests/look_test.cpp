// When a side of a page looks for the other side's post before it sleeps:
// decided on the CPUs its thread may run on and on what looking cost there,
// never on the load of CPUs it does not use.
#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "../src/shm_page.h"
#include "shm_test_support.h"

namespace shmtest {
namespace {

struct UsableCase {
    const char* what;
    int allowed;
    long quota_us;
    long period_us;
    int usable;
};

TEST(Look, UsableCpusAreTheAffinityWithinTheCgroupQuota)
{
    for (const UsableCase& c : {UsableCase{"two of the machine's CPUs, no quota", 2, -1, 100000, 2},
                                UsableCase{"the whole machine, no quota", 8, 0, 0, 8},
                                UsableCase{"eight CPUs, a quota of one and a half", 8, 150000, 100000, 1},
                                UsableCase{"eight CPUs, a quota of two", 8, 200000, 100000, 2},
                                UsableCase{"two CPUs, a quota of four", 2, 400000, 100000, 2},
                                UsableCase{"a quota below one CPU", 4, 50000, 100000, 1},
                                UsableCase{"one CPU", 1, -1, 100000, 1}}) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(shm_usable_cpus(c.allowed, c.quota_us, c.period_us), c.usable);
    }
}

// What the fake CPUs report: the thread's CPU set, its involuntary
// switches, and a clock that moves one microsecond each time it is read
// (a look is never seen to lose its CPU).
std::atomic<int> g_usable{2};
std::atomic<long> g_switches{0};
std::atomic<int64_t> g_now{0};
// Looks begun on a queue writer's thread: a look asks for the usable CPUs first.
std::atomic<int> g_writer_looks{0};
int FakeUsable()
{
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    if (std::string(name) == "shm_q_writer")
        ++g_writer_looks;
    return g_usable;
}
long FakeSwitches() { return g_switches; }
int64_t FakeNow() { return g_now += 1000; }
const SEM_LOOK_CPUS kFakeCpus{FakeUsable, FakeSwitches, FakeNow};

class LookTest : public ShmFixture {
protected:
    void SetUp() override
    {
        ShmFixture::SetUp();
        g_usable = 2;
        g_switches = 0;
        sem_look_set_cpus(&kFakeCpus);
        m_sem.reset(new SEM_CTRL("/SRC_LOOK_SEM_0", true));
    }
    void TearDown() override
    {
        sem_look_set_cpus(nullptr);
        m_sem.reset();
        sem_unlink("/SRC_LOOK_SEM_0");
        ShmFixture::TearDown();
    }

    // One turn: the other side's post is there already. True when this
    // side's look took it; otherwise the sleep that follows would.
    bool LookTakesThePost()
    {
        m_sem->post();
        m_look.budget_ns = 100000;
        const bool taken = shm_look_for_post(m_sem.get(), m_look, 100000);
        m_sem->reset();
        return taken;
    }

    // One turn whose post does not come within a look long enough for the
    // look to judge what looking costs.
    void LookFindsNothing()
    {
        m_look.budget_ns = 40000;
        EXPECT_FALSE(shm_look_for_post(m_sem.get(), m_look, 40000));
    }

    // Turns until a look takes the post again (at most `limit`).
    int TurnsWithoutALook(int limit)
    {
        int turns = 0;
        while (turns < limit && !LookTakesThePost())
            ++turns;
        return turns;
    }

    std::unique_ptr<SEM_CTRL> m_sem;
    SEM_LOOK m_look;
};

// Two CPUs of the machine, nobody else on them: looks go on, turn after turn.
TEST_F(LookTest, OnAQuietCpuSetEveryLookTakesThePost)
{
    int taken = 0;
    for (int i = 0; i < 320; ++i) {
        LookFindsNothing();
        taken += LookTakesThePost();
    }
    EXPECT_EQ(taken, 320);
}

// Two CPUs of the machine with hogs on them: another thread takes this
// one's CPU. The next look stops looking for a pause that doubles while
// looking keeps costing; once sixteen looks cost nothing, the next pause
// is short again.
TEST_F(LookTest, HogsOnTheCpuSetStopLookingForAPauseThatGrows)
{
    LookFindsNothing();
    ASSERT_TRUE(LookTakesThePost());
    ++g_switches;
    LookFindsNothing();
    EXPECT_EQ(TurnsWithoutALook(10000), 64);
    // Still crowded: the pause after the next costly look is longer.
    ++g_switches;
    LookFindsNothing();
    EXPECT_EQ(TurnsWithoutALook(10000), 128);
    // The hogs left: sixteen looks that cost nothing, and the pause after
    // the next costly look is short again.
    for (int i = 0; i < 8; ++i) {
        LookFindsNothing();
        ASSERT_TRUE(LookTakesThePost()) << i;
    }
    ++g_switches;
    LookFindsNothing();
    EXPECT_EQ(TurnsWithoutALook(10000), 64);
}

TEST_F(LookTest, WithOneUsableCpuNobodyLooks)
{
    g_usable = 1;
    EXPECT_EQ(TurnsWithoutALook(100), 100);
    g_usable = 2;
    EXPECT_TRUE(LookTakesThePost());
}

// A thread's voluntary context switches so far (it went to sleep).
long SleepsOf(pid_t tid)
{
    FILE* f = std::fopen(("/proc/self/task/" + std::to_string(tid) + "/status").c_str(), "r");
    long n = -1;
    char line[128];
    while (f && std::fgets(line, sizeof line, f))
        std::sscanf(line, "voluntary_ctxt_switches: %ld", &n);
    if (f)
        std::fclose(f);
    return n;
}

// A thread's state letter (R running, S asleep, ...).
char StateOf(pid_t tid)
{
    char text[512] = {};
    if (FILE* f = std::fopen(("/proc/self/task/" + std::to_string(tid) + "/stat").c_str(), "r")) {
        if (!std::fgets(text, sizeof text, f))
            text[0] = '\0';
        std::fclose(f);
    }
    const char* close = std::strrchr(text, ')');
    return close && close[1] == ' ' ? close[2] : '?';
}

pid_t ThreadNamed(const char* wanted)
{
    pid_t found = 0;
    for (const std::string& tid : [] {
             std::vector<std::string> out;
             if (DIR* d = opendir("/proc/self/task")) {
                 while (dirent* e = readdir(d))
                     if (e->d_name[0] != '.')
                         out.push_back(e->d_name);
                 closedir(d);
             }
             return out;
         }()) {
        char name[32] = {};
        if (FILE* f = std::fopen(("/proc/self/task/" + tid + "/comm").c_str(), "r")) {
            if (std::fgets(name, sizeof name, f))
                name[std::strcspn(name, "\n")] = '\0';
            std::fclose(f);
        }
        if (std::strcmp(name, wanted) == 0)
            found = std::atoi(tid.c_str());
    }
    return found;
}

std::atomic<bool> g_hold_copy{false};
void HoldReaderCopy(OXA_SHM_Stream_Receiver*, const STREAM_FRAME_FORMAT&)
{
    WaitFor([] { return !g_hold_copy.load(); }, 60);
}

// The queue writer runs in the real-time class, where no thread of the
// normal class can take its CPU: a look would hold that CPU against the
// reader it waits for without ever seeing it wanted. On CPUs where a look
// would pay, a frame whose reader is still copying the last one finds the
// writer asleep on the read, not looking for it.
TEST_F(LookTest, TheQueueWriterSleepsWhileTheReaderCopies)
{
    const StreamNames n = Source("LOOKQ", 4096);
    const Pattern pattern(4096);
    g_writer_looks = 0;
    OXA_SHM_Stream_Receiver::set_copy_hook(HoldReaderCopy);
    // However long the reader is held, the writer waits for its read.
    SHM_Stream_Distributor::set_late_read_grace(600000);
    std::atomic<int> read{0};
    {
        OXA_SHM_Stream_Receiver reader(n.page, n.sem[0], n.sem[1], n.sem[2]);
        std::atomic<bool> stop{false};
        std::thread reading([&] {
            std::vector<unsigned char> buf(4096);
            while (!stop) {
                STREAM_FRAME_FORMAT f{};
                f.payload = buf.data();
                read += reader.receive_frame(&f);
            }
        });
        OXA_SHM_Stream_Queue_Distributor writer(n.page, n.sem[0], n.sem[1], n.sem[2]);
        pid_t tid = 0;
        ASSERT_TRUE(WaitFor([&] { return (tid = ThreadNamed("shm_q_writer")) != 0; }));
        for (uint32_t serial = 0; serial < 16; serial += 2) {
            // The reader holds its copy of this frame until the writer,
            // given the next one, has gone to sleep again.
            g_hold_copy = true;
            ASSERT_EQ(PatternFrame(serial, 4096, pattern).hand_to(writer), 1);
            ASSERT_TRUE(WaitFor([&] {
                return writer.get_written_frames() == serial + 1 && writer.get_frame_queue()->size() == 0 &&
                       StateOf(tid) == 'S';
            })) << serial;
            const long sleeps = SleepsOf(tid);
            ASSERT_EQ(PatternFrame(serial + 1, 4096, pattern).hand_to(writer), 1);
            ASSERT_TRUE(WaitFor([&] { return SleepsOf(tid) > sleeps; })) << serial;
            EXPECT_EQ(writer.get_written_frames(), serial + 1) << "the page is the reader's until it read";
            g_hold_copy = false;
            ASSERT_TRUE(WaitFor([&] { return read.load() == int(serial + 2); })) << serial;
        }
        stop = true;
        g_hold_copy = false;
        reading.join();
    }
    OXA_SHM_Stream_Receiver::set_copy_hook(nullptr);
    SHM_Stream_Distributor::set_late_read_grace(1000);
    EXPECT_EQ(read.load(), 16);
    EXPECT_EQ(g_writer_looks.load(), 0);
}

// The real readings: this thread pinned to one CPU of a machine with more
// never looks, whatever the rest of the machine does.
TEST_F(LookTest, AThreadPinnedToOneCpuOfTheMachineNeverLooks)
{
    if (sysconf(_SC_NPROCESSORS_ONLN) < 2)
        GTEST_SKIP() << "a machine of one CPU";
    cpu_set_t was;
    ASSERT_EQ(sched_getaffinity(0, sizeof was, &was), 0);
    int cpu = 0;
    while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &was))
        ++cpu;
    sem_look_set_cpus(nullptr);
    int looks = 0;
    std::thread pinned([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0)
            return;
        for (int i = 0; i < 100; ++i)
            looks += LookTakesThePost();
    });
    pinned.join();
    EXPECT_EQ(looks, 0);
}

} // namespace
} // namespace shmtest
