// The transmission manager: pages and ends built from the configuration,
// attaching and detaching destinations, and dropping idle ones.
#include <sched.h>
#include <sys/stat.h>

#include <functional>
#include <set>
#include <string>

#include "../src/shm_page.h"
#include "shm_test_support.h"

namespace shmtest {
namespace {

// Builds a manager and takes down, at the end, everything it made: queue
// ends and relays (which the manager keeps for the life of its process),
// pages, semaphores and folders.
class ManagerTest : public ::testing::Test {
protected:
    // A fatal failure here skips the test body, but TearDown still runs, with no manager, which is
    // why it checks the pointer. Starting from no entries lets the same check in TearDown blame a
    // leftover on the test that made it.
    void SetUp() override { ASSERT_TRUE(ShmEntries().empty()); }

    // The page size has to be in the configuration before the manager is constructed, because the
    // constructor already creates the pages. It also prints a line for each page; that text is
    // captured into `printed` to keep it out of the test log.
    void Build(int page = 4096)
    {
        config.load_default();
        for (auto* s : config.stream)
            s->page_size = page;
        testing::internal::CaptureStdout();
        manager.reset(new SHM_Stream_Transmission_Manager(&config));
        printed = testing::internal::GetCapturedStdout();
    }

    void TearDown() override
    {
        if (manager) {
            // The keys are built from the configuration's names with 100, 100, so this cleanup
            // reaches only the configured ends. A test that makes ends under other numbers must
            // record their semaphores in extra_sems.
            std::vector<Shm_Stream_Transmission_Index> sources, destinations;
            for (auto* d : config.distributor)
                sources.emplace_back(d->name, 100, 100);
            for (auto* r : config.receiver)
                destinations.emplace_back(r->name, 100, 100);
            // Relays go first, since they work with the receivers and distributors deleted in the
            // next two loops. The getter gives access to the manager's own slot, so setting it to
            // null leaves no dangling pointer behind when the manager itself is destroyed.
            for (auto& key : sources) {
                delete manager->get_queue_transmission(key);
                manager->get_queue_transmission(key) = nullptr;
            }
            for (auto& key : sources) {
                delete manager->get_queue_receiver(key);
                manager->get_queue_receiver(key) = nullptr;
                Unlink(IPC_SHM_SRC_CTRL_INFO(key));
            }
            for (auto& key : destinations) {
                delete manager->get_queue_distributor(key);
                manager->get_queue_distributor(key) = nullptr;
                Unlink(IPC_SHM_DST_CTRL_INFO(key));
            }
            manager.reset();
        }
        for (const auto& s : extra_sems)
            sem_unlink(s.c_str());
        // rmdir removes only an empty folder, so it has to come after the unlinking. A page left
        // inside makes it fail silently, and the check that follows reports the leftover.
        rmdir("/dev/shm/shm");
        rmdir("/dev/shm/sem");
        auto left = ShmEntries();
        EXPECT_TRUE(left.empty()) << left.size() << " left, first " << (left.empty() ? "" : left[0]);
    }

    // Taking the common base type lets source and destination names share one path. Results are
    // ignored, so a name that is already gone does no harm.
    static void Unlink(const IPC_SHM_CTRL_INFO& info)
    {
        shm_unlink(info.shm_path.c_str());
        for (const auto& s : info.sem_path)
            sem_unlink(s.c_str());
    }

    SHM_Stream_Queue_Transmission* Relay(const std::string& source)
    {
        Shm_Stream_Transmission_Index key(source, 100, 100);
        return manager->get_queue_transmission(key);
    }

    OXA_SHM_Stream_Queue_Distributor* Destination(const std::string& name)
    {
        Shm_Stream_Transmission_Index key(name, 100, 100);
        return manager->get_queue_distributor(key);
    }

    // The pair names the destination first and the source last, with one 100, 100 between them.
    // Swapping the two strings would still compile.
    void Attach(const std::string& destination, const std::string& source)
    {
        Shm_Stream_Transmission_Pair_Index key(destination, 100, 100, source);
        manager->add_distributor(key);
    }

    // The manager is constructed with this object's address. Members are destroyed in reverse
    // order, so being declared first keeps the configuration alive longer than the manager.
    OXA_SHM_CONFIG config;
    std::unique_ptr<SHM_Stream_Transmission_Manager> manager;
    std::string printed;
    std::vector<std::string> extra_sems;
};

// Build is not used here because it would replace the default page size of 1048576 that this test
// checks. The exact text also pins the order of creation: three sources, then four destinations.
TEST_F(ManagerTest, DefaultsBuildSevenPagesSourcesFirst)
{
    config.load_default();
    testing::internal::CaptureStdout();
    manager.reset(new SHM_Stream_Transmission_Manager(&config));
    printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed,
              "Mkdir /dev/shm/shm\nMkdir /dev/shm/sem\n"
              "(100, 100), 1048576\nCreate SHM at shmCAM_LOOP_100_100\n"
              "(100, 100), 1048576\nCreate SHM at shmCAM_REC_100_100\n"
              "(100, 100), 1048576\nCreate SHM at shmPLAYBACK_100_100\n"
              "Create SHM at shmPLAYER_100_100\nCreate SHM at shmRECODER_100_100\n"
              "Create SHM at shmREMOTE_LOOP_100_100\nCreate SHM at shmREMOTE_PLAYBACK_100_100\n");
    int pages = 0, sems = 0;
    // The folders shm and sem are entries too: the length check passes over the first, and the dot
    // in the prefix passes over the second. Seven pages with three semaphores each make the 21
    // expected below.
    for (const auto& n : ShmEntries()) {
        if (n.rfind("sem.", 0) == 0) {
            ++sems;
        } else if (n.rfind("shm", 0) == 0 && n.size() > 3) {
            struct stat st;
            ASSERT_EQ(stat(("/dev/shm/" + n).c_str(), &st), 0);
            EXPECT_EQ(st.st_size, 1048576 + 128) << n;
            ++pages;
        }
    }
    EXPECT_EQ(pages, 7);
    EXPECT_EQ(sems, 21);
    EXPECT_TRUE(manager->queue_pairing().empty());
    for (const char* source : {"CAM_LOOP", "CAM_REC", "PLAYBACK"}) {
        ASSERT_NE(Relay(source), nullptr);
        EXPECT_EQ(Relay(source)->get_distributor_num(), 0);
    }
    // Seven queue ends exist at this point, yet the status shows bare headings: it lists only the
    // direct ends, which KickIdleDropsDirectDestinationsThatStoppedReading creates.
    std::ostringstream status;
    status << *manager;
    EXPECT_EQ(status.str(), "======== Distributor =======\n======== Transmission ========\n"
                            "======== Receiver =======\n");
}

TEST_F(ManagerTest, AttachedDestinationGetsEveryFrameOfItsSource)
{
    Build();
    Attach("PLAYER", "CAM_LOOP");
    Attach("PLAYER", "CAM_LOOP");
    // The second, identical attach must not add the destination again.
    EXPECT_EQ(Relay("CAM_LOOP")->get_distributor_num(), 1);
    ASSERT_EQ(manager->queue_pairing().size(), 1u);
    EXPECT_EQ(manager->queue_pairing().begin()->first, Destination("PLAYER"));

    // The test plays both clients: it writes to the source's page and reads from the destination's
    // page, opening each by name. Whatever the reader gets has therefore passed through the
    // manager's relay.
    IPC_SHM_SRC_CTRL_INFO src(Shm_Stream_Transmission_Index("CAM_LOOP", 100, 100));
    IPC_SHM_DST_CTRL_INFO dst(Shm_Stream_Transmission_Index("PLAYER", 100, 100));
    OXA_SHM_Stream_Queue_Receiver reader(dst.shm_path, dst.sem_path[0], dst.sem_path[1], dst.sem_path[2]);
    OXA_SHM_Stream_Queue_Distributor writer(src.shm_path, src.sem_path[0], src.sem_path[1], src.sem_path[2]);
    Pattern p(4096);
    const uint32_t kFrames = 30;
    std::vector<unsigned char> out(4096);
    uint32_t got = 0;
    // Reads the next frame; what the relay's destination counted tells a
    // dropped frame from a wrong one.
    auto read_next = [&]() -> testing::AssertionResult {
        // The payload pointer must be set before receiving, as it tells the receiver where to put
        // the bytes. `got` moves on only after a match, so it is both the number of frames read
        // and the next serial expected.
        STREAM_FRAME_FORMAT f{};
        f.payload = out.data();
        if (!WaitFor([&] { return reader.receive_frame(&f) == 1; }, 10))
            return testing::AssertionFailure() << "no frame after " << got << "; destination dropped "
                                               << Destination("PLAYER")->get_dropped_frames();
        if (!SameFrame(f, got, 100 + got * 97, p, out.data()))
            return testing::AssertionFailure() << "frame " << got << " arrived as serial " << f.serial
                                               << "; destination dropped "
                                               << Destination("PLAYER")->get_dropped_frames();
        ++got;
        return testing::AssertionSuccess();
    };
    // Frame i carries 100 + i * 97 bytes, so the last one, i = 29, has 2913 and still fits the
    // 4096-byte page. After frame 3 is handed over, 4 - 0 is more than 3 and one frame is read;
    // from then on at most three stay unread. The unsigned difference cannot wrap, because `got`
    // never passes the number handed over.
    for (uint32_t i = 0; i < kFrames; ++i) {
        ASSERT_EQ(PatternFrame(i, 100 + i * 97, p).hand_to(writer), 1);
        // A few frames in flight at most: a destination whose reader stays
        // away for ten frames is emptied by design, and a loaded machine may
        // keep the reader's thread off the CPU that long.
        while (i + 1 - got > 3)
            ASSERT_TRUE(read_next());
        // The client's own queue is kept short as well: at most two frames may wait in it before
        // the next is handed over.
        while (writer.get_frame_queue()->size() > 2)
            usleep(500);
    }
    // Up to three frames are still on their way when the writing loop ends.
    while (got < kFrames)
        ASSERT_TRUE(read_next());
}

TEST_F(ManagerTest, DetachAndMoveBetweenSources)
{
    Build();
    Shm_Stream_Transmission_Index player("PLAYER", 100, 100);
    manager->remove_distributor(player); // never attached
    EXPECT_TRUE(manager->queue_pairing().empty());
    EXPECT_EQ(Relay("CAM_LOOP")->get_distributor_num(), 0);

    Attach("PLAYER", "CAM_LOOP");
    // Attached anew to another source, it leaves the first one's relay.
    Attach("PLAYER", "CAM_REC");
    EXPECT_EQ(Relay("CAM_LOOP")->get_distributor_num(), 0);
    EXPECT_EQ(Relay("CAM_REC")->get_distributor_num(), 1);
    Shm_Stream_Transmission_Index cam_rec("CAM_REC", 100, 100);
    // The pairing maps a destination to its source's receiver, so moving the destination replaces
    // its entry and the size stays one.
    ASSERT_EQ(manager->queue_pairing().size(), 1u);
    EXPECT_EQ(manager->queue_pairing().begin()->second, manager->get_queue_receiver(cam_rec));

    Attach("RECODER", "CAM_REC");
    EXPECT_EQ(Relay("CAM_REC")->get_distributor_num(), 2);
    manager->remove_distributor(player);
    EXPECT_EQ(Relay("CAM_REC")->get_distributor_num(), 1);
    EXPECT_EQ(manager->queue_pairing().size(), 1u);

    // Unknown names attach and detach nothing.
    Attach("GHOST", "CAM_REC");
    // PLAYER was detached just above, so this attach has a known destination and an unknown
    // source. The one pairing that remains is RECODER's.
    Attach("PLAYER", "GHOST");
    Shm_Stream_Transmission_Index ghost("GHOST", 100, 100);
    manager->remove_distributor(ghost);
    EXPECT_EQ(Relay("CAM_REC")->get_distributor_num(), 1);
    EXPECT_EQ(manager->queue_pairing().size(), 1u);

    manager->kick_idle_distributor(true); // queue destinations always stay
    EXPECT_EQ(manager->queue_pairing().size(), 1u);
}


// The CPUs come out in ascending order. The comparison with the sorted set in the PageCpu test
// relies on that.
std::vector<int> CpuList(const cpu_set_t& set)
{
    std::vector<int> out;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set))
            out.push_back(cpu);
    return out;
}

// A local cpu_set_t starts with indeterminate bits, so it must be zeroed before any CPU is added.
cpu_set_t CpuSet(std::initializer_list<int> cpus)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : cpus)
        CPU_SET(cpu, &set);
    return set;
}

// Both ends of a page find its road's CPU from its name alone: one CPU of
// the set, the same for the same name, and every CPU of the set for some
// names.
TEST(PageCpu, IsOneOfTheSetByTheNameAlone)
{
    const struct {
        const char* what;
        cpu_set_t set;
    } cases[] = {
        {"no CPU", CpuSet({})},
        {"one CPU", CpuSet({5})},
        {"two CPUs", CpuSet({2, 3})},
        {"eight CPUs", CpuSet({0, 1, 2, 3, 4, 5, 6, 7})},
        {"CPUs with gaps", CpuSet({1, 4, 6})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<int> cpus = CpuList(c.set);
        std::set<int> chosen;
        // Sixty-four names give even the set of eight CPUs eight names per CPU on average, enough
        // for each to be picked by some name.
        for (int i = 0; i < 64; ++i) {
            const std::string page = "shm/CAM_LOOP_" + std::to_string(i) + "_100";
            const int cpu = shm_page_cpu(c.set, page);
            EXPECT_EQ(cpu, shm_page_cpu(c.set, page));
            if (cpus.empty()) {
                // With no CPU to choose from the answer is -1, which must not reach CPU_ISSET
                // below. `chosen` then stays empty and still equals the empty list.
                EXPECT_EQ(cpu, -1);
                continue;
            }
            EXPECT_TRUE(CPU_ISSET(cpu, &c.set)) << page << " on " << cpu;
            chosen.insert(cpu);
        }
        // Equality checks both directions: no CPU outside the set was chosen, and none inside it
        // was left out.
        EXPECT_EQ(std::vector<int>(chosen.begin(), chosen.end()), cpus);
    }
}

// A road's threads (source reader, relay, attached destination writers)
// hand each frame on to the next: they share one CPU, the one its source
// page's name gives among the CPUs the center was built on, and so does a
// client's writer of that page, from the name in the center's reply. A
// destination follows the road it is attached to and runs anywhere once
// detached.
TEST_F(ManagerTest, EachRoadKeepsItsThreadsOnOneCpu)
{
    // Read before Build, so that the expected CPUs come from the same set the manager is built on.
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    const std::vector<int> cpus = CpuList(all);
    ASSERT_FALSE(cpus.empty());
    Build();
    // Generic because relays, receivers and distributors are unrelated arguments here that only
    // need get_thread_cpus. A null end is reported as a failure and yields an empty list instead
    // of a crash.
    auto threads_of = [](auto* end) {
        cpu_set_t set;
        EXPECT_TRUE(end && end->get_thread_cpus(set));
        return end ? CpuList(set) : std::vector<int>();
    };
    const char* sources[] = {"CAM_LOOP", "CAM_REC", "PLAYBACK"};
    for (const char* source : sources) {
        SCOPED_TRACE(source);
        Shm_Stream_Transmission_Index key(source, 100, 100);
        IPC_SHM_SRC_CTRL_INFO names(key); // as the center's register reply gives them
        const std::vector<int> one = {shm_page_cpu(all, names.shm_path)};
        ASSERT_GE(one[0], 0);
        EXPECT_EQ(Relay(source)->get_road_cpu(), one[0]);
        EXPECT_EQ(threads_of(Relay(source)), one);
        EXPECT_EQ(threads_of(manager->get_queue_receiver(key)), one);
        // The client lives for one pass of the loop, so its writer is gone before the next source
        // is tried.
        OXA_SHM_Stream_Queue_Distributor client(names.shm_path, names.sem_path[0], names.sem_path[1],
                                                names.sem_path[2]);
        EXPECT_EQ(threads_of(&client), one) << "the client's writer of the page";
    }
    auto cpu_of = [&](const char* source) { return std::vector<int>{Relay(source)->get_road_cpu()}; };
    // The expected CPU lists are worked out while this table is built, but the actions run only in
    // the loop below. Each step starts from the state the previous one left, so their order
    // matters.
    const struct {
        const char* step;
        std::function<void()> act;
        std::vector<int> player;
    } steps[] = {
        {"not attached", [] {}, cpus},
        {"attached to CAM_LOOP", [&] { Attach("PLAYER", "CAM_LOOP"); }, cpu_of("CAM_LOOP")},
        {"moved to CAM_REC", [&] { Attach("PLAYER", "CAM_REC"); }, cpu_of("CAM_REC")},
        {"detached",
         [&] {
             Shm_Stream_Transmission_Index player("PLAYER", 100, 100);
             manager->remove_distributor(player);
         },
         cpus},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        s.act();
        EXPECT_EQ(threads_of(Destination("PLAYER")), s.player);
        // RECODER is the control: moving PLAYER between roads must not touch the threads of
        // another destination.
        EXPECT_EQ(threads_of(Destination("RECODER")), cpus) << "never attached";
    }
}

// A reader that deregisters while frames wait for it: they are released at
// once, and a reader that attaches later gets only frames written after.
TEST_F(ManagerTest, ADetachedDestinationKeepsNoFramesForALaterReader)
{
    Build();
    Attach("PLAYER", "CAM_LOOP");
    IPC_SHM_SRC_CTRL_INFO src(Shm_Stream_Transmission_Index("CAM_LOOP", 100, 100));
    IPC_SHM_DST_CTRL_INFO dst(Shm_Stream_Transmission_Index("PLAYER", 100, 100));
    OXA_SHM_Stream_Queue_Distributor writer(src.shm_path, src.sem_path[0], src.sem_path[1], src.sem_path[2]);
    OXA_SHM_Stream_Queue_Distributor* player = Destination("PLAYER");
    Pattern p(4096);
    uint32_t serial = 0;
    // The serial advances with each call, so the five frames written first are 0 to 4 and the one
    // after the new attach is 5. A failed ASSERT_EQ leaves only this lambda, not the test.
    auto write = [&] {
        ASSERT_EQ(PatternFrame(serial++, 100, p).hand_to(writer), 1);
    };
    // Nobody reads PLAYER yet: five frames wait in its queue.
    for (int i = 0; i < 5; ++i)
        write();
    // All five must have passed the relay before the detach. A frame still on its way would not be
    // waiting in PLAYER's queue, and the count of five dropped frames below could not be relied
    // on.
    ASSERT_TRUE(WaitFor([&] { return player->get_frame_queue()->size() == 5; }, 20));

    Shm_Stream_Transmission_Index key("PLAYER", 100, 100);
    manager->remove_distributor(key);
    // The drop is waited for rather than checked at once, since it need not be finished when
    // remove_distributor returns.
    EXPECT_TRUE(WaitFor([&] { return player->get_dropped_frames() == 5; }, 20)) << "frames kept for nobody";
    EXPECT_EQ(player->get_frame_queue()->size(), 0);

    Attach("PLAYER", "CAM_LOOP");
    OXA_SHM_Stream_Receiver reader(dst.shm_path, dst.sem_path[0], dst.sem_path[1], dst.sem_path[2]);
    write();
    std::vector<unsigned char> out(4096);
    STREAM_FRAME_FORMAT f{};
    f.payload = out.data();
    ASSERT_TRUE(WaitFor([&] { return reader.receive_frame(&f) == 1; }, 20));
    // Serial 5 as the very first frame shows that none of the frames 0 to 4 survived the detach.
    EXPECT_TRUE(SameFrame(f, 5, 100, p, out.data())) << "got serial " << f.serial;
}

TEST_F(ManagerTest, KickIdleDropsDirectDestinationsThatStoppedReading)
{
    Build();
    // The numbers 0, 0 keep these direct ends apart from the queue ends Build made under 100, 100
    // with the same names.
    Shm_Stream_Transmission_Index src("CAM_LOOP", 0, 0);
    Shm_Stream_Transmission_Index slow("PLAYER", 0, 0);
    Shm_Stream_Transmission_Index fast("RECODER", 0, 0);
    testing::internal::CaptureStdout();
    manager->create_receiver(src);
    manager->create_receiver(src); // a second time: refused
    manager->create_distributor(slow);
    manager->create_distributor(fast);
    manager->create_transmission(manager->get_receiver(src));
    manager->create_transmission(manager->get_receiver(src));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Insert Receiver CAM_LOOP, 0, 0 Fail\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Insert Reciver Transmission Fail\n"), std::string::npos) << out;
    // Source and destination names are converted to their common base so that one list can hold
    // them. TearDown derives its keys with 100, 100 and would miss these semaphores.
    for (const IPC_SHM_CTRL_INFO& info :
         {IPC_SHM_CTRL_INFO(IPC_SHM_SRC_CTRL_INFO(src)), IPC_SHM_CTRL_INFO(IPC_SHM_DST_CTRL_INFO(slow)),
          IPC_SHM_CTRL_INFO(IPC_SHM_DST_CTRL_INFO(fast))})
        for (const auto& s : info.sem_path)
            extra_sems.push_back(s);

    Shm_Stream_Transmission_Pair_Index slow_pair("PLAYER", 0, 0, "CAM_LOOP");
    Shm_Stream_Transmission_Pair_Index fast_pair("RECODER", 0, 0, "CAM_LOOP");
    manager->add_distributor(slow_pair);
    manager->add_distributor(fast_pair);
    SHM_Stream_Transmission* relay = manager->get_transmission(src);
    ASSERT_NE(relay, nullptr);
    EXPECT_EQ(relay->get_distributor_num(), 2);
    EXPECT_EQ(manager->direct_pairing().size(), 2u);

    // Ten timed-out waits in a row: no reader announces itself.
    OXA_SHM_Stream_Transmission_Distributor* idle = manager->get_distributor(slow);
    // Only PLAYER's distributor waits here. RECODER's has no failed waits, so it is the one that
    // must survive the kick.
    for (int i = 0; i < 10; ++i)
        idle->time_wait_receiver_exist(1);
    EXPECT_EQ(idle->get_sem_wait_error(), 10);
    // With false the call leaves even a destination with ten failed waits attached; only the call
    // with true removes it.
    manager->kick_idle_distributor(false);
    EXPECT_EQ(relay->get_distributor_num(), 2);
    manager->kick_idle_distributor(true);
    EXPECT_EQ(relay->get_distributor_num(), 1);
    ASSERT_EQ(manager->direct_pairing().size(), 1u);
    EXPECT_EQ(manager->direct_pairing().begin()->first, manager->get_distributor(fast));
    EXPECT_EQ(idle->get_sem_wait_error(), 0); // reset on removal

    // PLAYER is still listed after the kick: it was detached from the relay and the pairing, but
    // its distributor still exists in the manager.
    std::ostringstream status;
    status << *manager;
    EXPECT_NE(status.str().find("======== Distributor =======\nShm_Name : CAM_LOOP, Channel : 0, Stream : 0\n"),
              std::string::npos)
        << status.str();
    EXPECT_NE(status.str().find("======== Receiver =======\nShm_Name : PLAYER, Channel : 0, Stream : 0\n"
                                "Shm_Name : RECODER, Channel : 0, Stream : 0\n"),
              std::string::npos)
        << status.str();
}

} // namespace
} // namespace shmtest
