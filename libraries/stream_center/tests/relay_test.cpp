// Frame nodes shared by queues, the center's relays and the dual receiver.
#include <algorithm>
#include <future>
#include <mutex>
#include <atomic>

#include "counting_alloc.h"
#include "shm_test_support.h"

namespace shmtest {
namespace {

// A queue distributor on a page of its own for each name, as a relay's
// destinations.
struct QueueDestinations {
    std::vector<std::unique_ptr<IPC_SHM_DST_CTRL_INFO>> infos;
    std::vector<std::unique_ptr<OXA_SHM_Stream_Queue_Distributor>> dests;
};

class RelayTest : public ShmFixture {
protected:
    template <size_t N>
    QueueDestinations MakeQueueDestinations(const char* const (&names)[N])
    {
        QueueDestinations to;
        for (const char* name : names) {
            to.infos.emplace_back(new IPC_SHM_DST_CTRL_INFO(Shm_Stream_Transmission_Index(name, 100, 100)));
            CreateStream(*to.infos.back(), 4096);
            to.dests.emplace_back(new OXA_SHM_Stream_Queue_Distributor(to.infos.back().get()));
        }
        return to;
    }
};

TEST(FrameQueue, ANodeInThreeQueuesIsFreedOnceAfterTheLastReader)
{
    SKIP_WITHOUT_COUNTING();
    ClearWatch();
    Pattern p(64);
    SHM_Frame_Queue source, q[3];
    STREAM_FRAME_FORMAT f;
    FillFrame(f, 5, 64, p);
    unsigned char* payload = f.payload;
    Watch(payload);
    source.push_back(&f);
    ASSERT_EQ(source.size(), 1);
    SHM_FRAME_NODE* node = source.take_front(); // the relay now holds the source's reference
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->get_count(), 1);
    for (auto& queue : q)
        queue.push_back(node);
    EXPECT_EQ(node->get_count(), 4);
    node->DecRef();
    EXPECT_EQ(node->get_count(), 3);
    for (int i = 0; i < 3; ++i) {
        SHM_FRAME_NODE* taken = q[i].front();
        ASSERT_EQ(taken, node);
        STREAM_FRAME_FORMAT out;
        taken->get_frame(out);
        EXPECT_TRUE(SameFrame(out, 5, 64, p, out.payload));
        EXPECT_EQ(out.payload, payload); // shared, never copied
        q[i].pop_front();
        taken->DecRef();
        EXPECT_EQ(FreesOf(payload), i == 2 ? 1 : 0) << "after reader " << i;
    }
}

// The untimed wait ends on a frame or a null push, also one pushed before
// the consumer began to wait (a stop must never be lost).
TEST(FrameQueue, UntimedWaitEndsOnEveryPush)
{
    const struct {
        const char* name;
        bool frame;          // a frame, else a null node (a stop or a wake)
        bool before_waiting; // pushed before the consumer waits
    } cases[] = {
        {"null pushed while the consumer waits", false, false},
        {"null pushed before the consumer waits", false, true},
        {"frame pushed while the consumer waits", true, false},
        {"frame pushed before the consumer waits", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SHM_Frame_Queue queue;
        auto push = [&] {
            if (c.frame) {
                STREAM_FRAME_FORMAT f{};
                queue.push_back(&f);
            } else {
                queue.push_back(static_cast<SHM_FRAME_NODE*>(nullptr));
            }
        };
        if (c.before_waiting)
            push();
        std::promise<void> started, done;
        std::thread consumer([&] {
            started.set_value();
            queue.wait_frame_or_wake();
            done.set_value();
        });
        started.get_future().wait();
        auto ended = done.get_future();
        if (!c.before_waiting)
            push();
        EXPECT_EQ(ended.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        if (ended.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            queue.push_back(static_cast<SHM_FRAME_NODE*>(nullptr)); // let the thread end
        consumer.join();
        EXPECT_EQ(queue.size(), c.frame ? 1 : 0);
    }
}

TEST(FrameQueue, WaitFrameAndRelease)
{
    SKIP_WITHOUT_COUNTING();
    ClearWatch();
    Pattern p(16);
    SHM_Frame_Queue* queue = new SHM_Frame_Queue;
    EXPECT_EQ(queue->wait_frame(), 0); // 50 ms with nothing
    EXPECT_EQ(queue->front(), nullptr);
    queue->pop_front(); // harmless on an empty queue
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        queue->push_back(static_cast<SHM_FRAME_NODE*>(nullptr));
    });
    queue->wait_frame(); // a null node only wakes
    waker.join();
    EXPECT_EQ(queue->size(), 0);
    for (uint32_t i = 0; i < 3; ++i) {
        STREAM_FRAME_FORMAT f;
        FillFrame(f, i, 16, p);
        Watch(f.payload);
        queue->push_back(&f);
    }
    EXPECT_EQ(queue->wait_frame(), 1);
    delete queue; // releases every queued frame
    EXPECT_EQ(WatchedFrees(), 3);
}

// Producers push while consumers sleep on the queue, wake, and take what is
// there: a push that finds a consumer being woken already wakes none, and
// still no frame is left queued with a consumer asleep, none is taken twice
// and each producer's frames are taken in its order.
TEST(FrameQueue, EveryFramePushedIsTakenOnceByConsumersThatSleepOnTheQueue)
{
    const int producers = 4;
    const int consumers = 2;
    const uint32_t per_producer = 5000;
    SHM_Frame_Queue queue;
    std::atomic<bool> stop{false};
    std::vector<std::vector<uint32_t>> taken(consumers);
    std::vector<std::thread> threads;
    for (int c = 0; c < consumers; ++c)
        threads.emplace_back([&, c] {
            for (;;) {
                queue.wait_frame_or_wake(&stop);
                SHM_FRAME_NODE* node = queue.take_front();
                if (!node) {
                    if (stop)
                        return;
                    continue;
                }
                STREAM_FRAME_FORMAT f;
                node->get_frame(f);
                taken[c].push_back(f.serial);
                node->DecRef();
            }
        });
    std::vector<std::thread> pushers;
    for (int p = 0; p < producers; ++p)
        pushers.emplace_back([&, p] {
            for (uint32_t i = 0; i < per_producer; ++i) {
                STREAM_FRAME_FORMAT f{};
                f.serial = i * producers + uint32_t(p); // producer p sends p, p + producers, ...
                queue.push_back(&f);
                if (i % 64 == 0)
                    std::this_thread::yield(); // now and then the consumers catch up and sleep
            }
        });
    for (auto& t : pushers)
        t.join();
    EXPECT_TRUE(WaitFor([&] { return queue.size() == 0; }, 60)) << queue.size() << " left queued";
    stop = true;
    queue.wake_all();
    for (auto& t : threads)
        t.join();
    std::vector<uint32_t> all;
    for (int c = 0; c < consumers; ++c) {
        for (int p = 0; p < producers; ++p) {
            uint32_t last = 0;
            bool first = true;
            for (uint32_t s : taken[c])
                if (s % producers == uint32_t(p)) {
                    EXPECT_TRUE(first || s > last) << "consumer " << c << " producer " << p;
                    last = s;
                    first = false;
                }
        }
        all.insert(all.end(), taken[c].begin(), taken[c].end());
    }
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), size_t(producers) * per_producer);
    for (size_t i = 0; i < all.size(); ++i)
        ASSERT_EQ(all[i], i) << "taken twice or never";
}

TEST_F(RelayTest, QueueRelayHandsOneNodeToEveryDestination)
{
    SKIP_WITHOUT_COUNTING();
    ClearWatch();
    Pattern p(4096);
    Shm_Stream_Transmission_Index src_key("CAM_LOOP", 100, 100);
    IPC_SHM_SRC_CTRL_INFO src_info(src_key);
    CreateStream(src_info, 4096);
    OXA_SHM_Stream_Queue_Receiver source(&src_info);
    const char* names[] = {"PLAYER", "RECODER", "REMOTE_LOOP"};
    QueueDestinations to = MakeQueueDestinations(names);
    auto& infos = to.infos;
    auto& dests = to.dests;
    SHM_Stream_Queue_Transmission relay(&source);
    for (auto& d : dests)
        relay.insert_distributor(d.get());
    relay.insert_distributor(dests[0].get()); // listed once, last
    EXPECT_EQ(relay.get_distributor_num(), 3);

    STREAM_FRAME_FORMAT f;
    FillFrame(f, 42, 4000, p);
    unsigned char* payload = f.payload;
    Watch(payload);
    source.get_frame_queue()->push_back(&f);
    ASSERT_EQ(relay.transmission_frame(), 1);
    // Without readers each destination keeps the one shared node.
    for (auto& d : dests) {
        ASSERT_EQ(d->get_frame_queue()->size(), 1);
        EXPECT_EQ(d->get_frame_queue()->front()->get_count(), 3);
    }

    // Readers come one by one; the payload goes with the last.
    for (size_t i = 0; i < dests.size(); ++i) {
        OXA_SHM_Stream_Receiver r(infos[i]->shm_path, infos[i]->sem_path[0], infos[i]->sem_path[1],
                                  infos[i]->sem_path[2]);
        std::vector<unsigned char> buf(4096);
        STREAM_FRAME_FORMAT got{};
        got.payload = buf.data();
        ASSERT_TRUE(WaitFor([&] { return r.receive_frame(&got) == 1; }));
        EXPECT_TRUE(SameFrame(got, 42, 4000, p, buf.data()));
        ASSERT_TRUE(WaitFor([&] { return dests[i]->get_frame_queue()->size() == 0; }));
        if (i + 1 < dests.size()) {
            EXPECT_EQ(FreesOf(payload), 0) << "freed before reader " << i + 1;
        }
    }
    EXPECT_TRUE(WaitFor([&] { return FreesOf(payload) == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(FreesOf(payload), 1);

    relay.delete_distributor(dests[1].get());
    relay.delete_distributor(dests[1].get()); // not listed: nothing changes
    EXPECT_EQ(relay.get_distributor_num(), 2);
    // A source without destinations loses its frames.
    relay.delete_distributor(dests[0].get());
    relay.delete_distributor(dests[2].get());
    FillFrame(f, 43, 10, p);
    Watch(f.payload);
    unsigned char* lost = f.payload;
    source.get_frame_queue()->push_back(&f);
    EXPECT_EQ(relay.transmission_frame(), 1);
    EXPECT_EQ(FreesOf(lost), 1);
}

// Frames that queued up while the relay woke move in its next step, all of
// them: each destination gets every frame once, in the order they came, as
// one shared node; the payloads go with the last holder, and a step without
// destinations counts each frame it loses.
TEST_F(RelayTest, QueueRelayStepHandsOnEveryQueuedFrameInOrder)
{
    SKIP_WITHOUT_COUNTING();
    ClearWatch();
    Pattern p(4096);
    Shm_Stream_Transmission_Index src_key("CAM_LOOP", 100, 100);
    IPC_SHM_SRC_CTRL_INFO src_info(src_key);
    CreateStream(src_info, 4096);
    OXA_SHM_Stream_Queue_Receiver source(&src_info);
    const char* names[] = {"PLAYER", "REMOTE_LOOP"};
    QueueDestinations to = MakeQueueDestinations(names);
    auto& dests = to.dests;
    SHM_Stream_Queue_Transmission relay(&source);
    for (auto& d : dests)
        relay.insert_distributor(d.get());

    const uint32_t kFrames = 5; // fewer than a writer without its reader keeps
    std::vector<unsigned char*> payloads;
    for (uint32_t serial = 1; serial <= kFrames; ++serial) {
        STREAM_FRAME_FORMAT f;
        FillFrame(f, serial, 1000 + serial, p);
        payloads.push_back(f.payload);
        Watch(f.payload);
        source.get_frame_queue()->push_back(&f);
    }
    ASSERT_EQ(relay.transmission_frame(), 1);
    EXPECT_EQ(source.get_frame_queue()->size(), 0);
    EXPECT_EQ(relay.get_lost_frames(), 0);
    SHM_FRAME_NODE* first[8] = {};
    for (size_t k = 0; k < dests.size(); ++k) {
        SCOPED_TRACE(names[k]);
        SHM_FRAME_NODE* nodes[8] = {};
        ASSERT_EQ(dests[k]->get_frame_queue()->peek_front(nodes, 8), static_cast<int>(kFrames));
        for (uint32_t i = 0; i < kFrames; ++i) {
            STREAM_FRAME_FORMAT out;
            nodes[i]->get_frame(out);
            EXPECT_TRUE(SameFrame(out, i + 1, 1000 + i + 1, p, out.payload)) << "frame " << i;
            EXPECT_EQ(out.payload, payloads[i]); // shared, never copied
            EXPECT_EQ(nodes[i]->get_count(), static_cast<int>(dests.size()));
            if (k == 0)
                first[i] = nodes[i];
            else
                EXPECT_EQ(nodes[i], first[i]);
        }
    }
    for (unsigned char* payload : payloads)
        EXPECT_EQ(FreesOf(payload), 0);
    for (auto& d : dests)
        relay.delete_distributor(d.get());
    dests.clear();
    for (unsigned char* payload : payloads)
        EXPECT_EQ(FreesOf(payload), 1);

    // Without destinations every frame of the step is lost, and counted.
    payloads.clear();
    for (uint32_t serial = 10; serial < 13; ++serial) {
        STREAM_FRAME_FORMAT f;
        FillFrame(f, serial, 64, p);
        payloads.push_back(f.payload);
        Watch(f.payload);
        source.get_frame_queue()->push_back(&f);
    }
    EXPECT_EQ(relay.transmission_frame(), 1);
    EXPECT_EQ(relay.get_lost_frames(), 3);
    for (unsigned char* payload : payloads)
        EXPECT_EQ(FreesOf(payload), 1);
}

// Consumers sharing one queue each sleep until their own stop: a wake_all()
// reaches every waiter and is taken by none, so one consumer's stop neither
// ends another nor is lost to it.
TEST(FrameQueue, WakeAllEndsTheWaitOfEachStoppedConsumerOnly)
{
    SHM_Frame_Queue queue;
    std::atomic<bool> stop[3] = {{false}, {false}, {false}};
    std::atomic<bool> done[3] = {{false}, {false}, {false}};
    std::vector<std::thread> consumers;
    for (int i = 0; i < 3; ++i)
        consumers.emplace_back([&, i] {
            while (!stop[i])
                queue.wait_frame_or_wake(&stop[i]);
            done[i] = true;
        });
    stop[0] = true;
    queue.wake_all();
    EXPECT_TRUE(WaitFor([&] { return done[0].load(); }, 30));
    EXPECT_FALSE(done[1]);
    EXPECT_FALSE(done[2]);
    stop[1] = true;
    stop[2] = true;
    queue.wake_all(); // one call for both
    EXPECT_TRUE(WaitFor([&] { return done[1] && done[2]; }, 30));
    // Release any consumer a fault left asleep, so the joins end.
    for (auto& s : stop)
        s = true;
    for (int i = 0; i < 3 && !(done[0] && done[1] && done[2]); ++i)
        queue.wake_all();
    for (auto& t : consumers)
        t.join();
}

// Relays sleep on their source's queue without a time-out; releasing one
// while it is idle wakes it, so its thread ends by itself (no cancel), and a
// second relay on the same source queue keeps relaying.
TEST_F(RelayTest, IdleQueueRelaysEndWithoutCancelWhenReleased)
{
    Pattern p(256);
    Shm_Stream_Transmission_Index src_key("CAM_LOOP", 100, 100);
    IPC_SHM_SRC_CTRL_INFO src_info(src_key);
    CreateStream(src_info, 4096);
    OXA_SHM_Stream_Queue_Receiver source(&src_info);
    IPC_SHM_DST_CTRL_INFO dst_info(Shm_Stream_Transmission_Index("PLAYER", 100, 100));
    CreateStream(dst_info, 4096);
    OXA_SHM_Stream_Queue_Distributor dest(&dst_info);

    auto* first = new SHM_Stream_Queue_Transmission(&source);
    auto* second = new SHM_Stream_Queue_Transmission(&source);
    second->insert_distributor(&dest);
    ASSERT_EQ(first->run(func_queue_transmission_stream), 0);
    ASSERT_EQ(second->run(func_queue_transmission_stream), 0);

    testing::internal::CaptureStderr();
    delete first;
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("cancel"), std::string::npos) << log;

    STREAM_FRAME_FORMAT f;
    FillFrame(f, 7, 256, p);
    source.get_frame_queue()->push_back(&f);
    EXPECT_TRUE(WaitFor([&] { return dest.get_frame_queue()->size() == 1; }, 30));

    testing::internal::CaptureStderr();
    delete second;
    log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("cancel"), std::string::npos) << log;
}

struct FanOut {
    std::atomic<int> received[3];
    std::atomic<int> go;
};

TEST_F(RelayTest, QueueRelayFansOutToThreeReaderProcesses)
{
    const uint32_t page = 65536;
    const int frames = 200;
    Pattern p(page);
    auto length = [&](int i) -> uint32_t { return i % 4 == 0 ? 0 : (i % 4 == 1 ? page : (i * 4099u) % page); };

    Shm_Stream_Transmission_Index src_key("CAM_LOOP", 100, 100);
    IPC_SHM_SRC_CTRL_INFO src_info(src_key);
    StreamNames src = CreateStream(src_info, page);
    const char* names[] = {"PLAYER", "RECODER", "REMOTE_LOOP"};
    std::vector<IPC_SHM_DST_CTRL_INFO> infos;
    for (const char* name : names) {
        infos.emplace_back(Shm_Stream_Transmission_Index(name, 100, 100));
        CreateStream(infos.back(), page);
    }
    Shared<FanOut> shared;

    // Fork the peers before this process starts any thread; they wait until
    // the center ends (which create the semaphores anew) are in place.
    std::vector<pid_t> readers;
    for (int k = 0; k < 3; ++k) {
        readers.push_back(Fork([&, k] {
            while (!shared->go)
                usleep(1000);
            const IPC_SHM_DST_CTRL_INFO& info = infos[k];
            OXA_SHM_Stream_Receiver r(info.shm_path, info.sem_path[0], info.sem_path[1], info.sem_path[2]);
            std::vector<unsigned char> buf(page);
            STREAM_FRAME_FORMAT f{};
            f.payload = buf.data();
            int next = 0;
            for (int idle = 0; next < frames && idle < 600;) {
                if (r.receive_frame(&f) != 1) {
                    ++idle;
                    continue;
                }
                idle = 0;
                if (!SameFrame(f, next, length(next), p, buf.data())) {
                    std::printf("reader %d: frame %d arrived as %u\n", k, next, f.serial);
                    return 5;
                }
                shared->received[k] = ++next;
            }
            return next == frames ? 0 : 6;
        }));
    }
    pid_t writer = Fork([&] {
        while (!shared->go)
            usleep(1000);
        OXA_SHM_Stream_Distributor w(src.page, src.sem[0], src.sem[1], src.sem[2]);
        for (int i = 0; i < frames; ++i) {
            // Keep every destination queue short so that none is dropped.
            auto slowest = [&] {
                return std::min({shared->received[0].load(), shared->received[1].load(),
                                 shared->received[2].load()});
            };
            if (!WaitFor([&] { return slowest() >= i - 4; }, 20))
                return 3;
            STREAM_FRAME_FORMAT f;
            FillFrame(f, i, length(i), p);
            bool ok = false;
            for (int tries = 0; tries < 2000 && !ok; ++tries)
                ok = w.distribute_frame(&f) == 1;
            delete[] f.payload;
            if (!ok)
                return 4;
        }
        return 0;
    });

    {
        OXA_SHM_Stream_Queue_Receiver source(&src_info);
        std::vector<std::unique_ptr<OXA_SHM_Stream_Queue_Distributor>> dests;
        SHM_Stream_Queue_Transmission relay(&source);
        for (auto& info : infos) {
            dests.emplace_back(new OXA_SHM_Stream_Queue_Distributor(&info));
            relay.insert_distributor(dests.back().get());
        }
        ASSERT_EQ(relay.run(func_queue_transmission_stream), 0);
        shared->go = 1;
        EXPECT_EQ(Reap(writer), 0);
        for (pid_t r : readers)
            EXPECT_EQ(Reap(r), 0);
        // The relay's thread ends before the relay is released; then the ends.
    }
}

// A host's loop for the direct relay.
void* DirectRelayLoop(void* arg)
{
    pthread_detach(pthread_self());
    auto* relay = static_cast<SHM_Stream_Transmission*>(arg);
    while (!relay->is_stop())
        relay->transmission_frame();
    relay->thread_exit();
    return nullptr;
}

TEST_F(RelayTest, DirectRelayLetsTheDestinationReadTheSourcePage)
{
    const uint32_t page = 4096;
    Pattern p(page);
    Shm_Stream_Transmission_Index src_key("CAM_LOOP", 2, 0);
    IPC_SHM_SRC_CTRL_INFO src_info(src_key);
    StreamNames src = CreateStream(src_info, page);
    IPC_SHM_DST_CTRL_INFO dst_info(Shm_Stream_Transmission_Index("PLAYER", 2, 0), "CAM_LOOP");
    EXPECT_EQ(dst_info.shm_path, src.page);
    Track(dst_info);

    OXA_SHM_Stream_Transmission_Receiver source(&src_info);
    OXA_SHM_Stream_Transmission_Distributor dest(&dst_info);
    SHM_Stream_Transmission relay(&source);
    EXPECT_FALSE(relay.transmission_frame()); // no destinations: a 50 ms pause
    relay.insert_distributor(&dest);
    ASSERT_EQ(relay.run(DirectRelayLoop), 0);

    const int frames = 30;
    std::atomic<int> result{-1};
    std::thread writer([&] {
        OXA_SHM_Stream_Distributor w(src.page, src.sem[0], src.sem[1], src.sem[2]);
        for (int i = 0; i < frames; ++i) {
            STREAM_FRAME_FORMAT f;
            FillFrame(f, i, i % 2 ? page : 100, p);
            bool ok = false;
            for (int tries = 0; tries < 2000 && !ok; ++tries)
                ok = w.distribute_frame(&f) == 1;
            delete[] f.payload;
            if (!ok) {
                result = 4;
                return;
            }
        }
    });
    OXA_SHM_Stream_Receiver r(dst_info.shm_path, dst_info.sem_path[0], dst_info.sem_path[1],
                              dst_info.sem_path[2]);
    std::vector<unsigned char> buf(page);
    STREAM_FRAME_FORMAT got{};
    got.payload = buf.data();
    int next = 0;
    for (int idle = 0; next < frames && idle < 600;) {
        if (r.receive_frame(&got) != 1) {
            ++idle;
            continue;
        }
        idle = 0;
        if (!SameFrame(got, next, next % 2 ? page : 100, p, buf.data())) {
            ADD_FAILURE() << "frame " << next << " differs";
            break; // the writer is joined below, a return would end the process
        }
        ++next;
    }
    writer.join();
    EXPECT_EQ(next, frames);
    EXPECT_EQ(result, -1);
    relay.delete_distributor(&dest);
    EXPECT_EQ(relay.get_distributor_num(), 0);
}

TEST_F(RelayTest, DirectRelayStartsDestinationsThatSignal)
{
    Shm_Stream_Transmission_Index src_key("CAM_LOOP", 2, 0);
    IPC_SHM_SRC_CTRL_INFO src_info(src_key);
    IPC_SHM_DST_CTRL_INFO dst_info(Shm_Stream_Transmission_Index("PLAYER", 2, 0), "CAM_LOOP");
    Track(src_info);
    Track(dst_info);
    OXA_SHM_Stream_Transmission_Receiver source(&src_info);
    OXA_SHM_Stream_Transmission_Distributor dest(&dst_info);
    SHM_Stream_Transmission relay(&source);
    relay.insert_distributor(&dest);
    EXPECT_FALSE(relay.check_receiver_exist());
    EXPECT_FALSE(relay.distribute_frame());

    // A reader's start or pause posts frame read: the destination starts.
    SEM_CTRL read(dst_info.sem_path[1].c_str(), false);
    read.post();
    EXPECT_TRUE(relay.check_receiver_exist());
    EXPECT_TRUE(dest.is_start_transmission());
    EXPECT_EQ(source.get_sem_down_value(), 1); // the source's start() posted frame read

    // A started destination stays started even when its reader is too slow.
    EXPECT_TRUE(relay.distribute_frame());
    EXPECT_TRUE(dest.is_wait_client_receiver());
    EXPECT_TRUE(dest.is_start_transmission());
    std::list<OXA_SHM_Stream_Transmission_Distributor*> list;
    EXPECT_FALSE(relay.distribute_frame(list));
    list.push_back(&dest);
    EXPECT_TRUE(relay.distribute_frame(list));

    // Re-inserting an equal destination resets the listed one.
    relay.insert_distributor(&dest);
    EXPECT_FALSE(dest.is_start_transmission());
    EXPECT_EQ(dest.get_sem_up_value(), 0);
}

TEST_F(RelayTest, DualReceiverSwitchesAndPausesTheStreamItLeaves)
{
    StreamNames main_n = Source("MAIN", 64);
    StreamNames sub_n = Source("SUB", 64);
    OXA_SHM_Stream_Receiver main_r(main_n.page, main_n.sem[0], main_n.sem[1], main_n.sem[2]);
    OXA_SHM_Stream_Receiver sub_r(sub_n.page, sub_n.sem[0], sub_n.sem[1], sub_n.sem[2]);
    OXA_SHM_Dual_Stream_Receiver dual;
    STREAM_FRAME_FORMAT f{};
    EXPECT_EQ(dual.receive_frame(&f), 0); // no cursor
    EXPECT_EQ(dual.switch_stream(), 0);
    EXPECT_EQ(dual.get_current_stream_index(), -1);

    dual.set_dual_stream(&main_r, nullptr);
    EXPECT_EQ(dual.set_cursor(&main_r), -1);
    EXPECT_EQ(dual.enable_main_stream(), 0);
    EXPECT_EQ(main_r.get_sem_down_value(), 0); // nothing paused
    EXPECT_EQ(dual.switch_stream(), 0);         // no sub stream
    EXPECT_EQ(dual.get_current_stream_index(), 0);

    dual.set_dual_stream(&main_r, &sub_r);
    EXPECT_EQ(dual.switch_stream(), 1);
    EXPECT_EQ(dual.get_current_stream_index(), 1);
    EXPECT_EQ(main_r.get_sem_down_value(), 1); // the main stream's writer was released
    EXPECT_EQ(dual.enable_sub_stream(), 1);
    EXPECT_EQ(dual.switch_stream(), 1);
    EXPECT_EQ(sub_r.get_sem_down_value(), 1);
    EXPECT_EQ(dual.get_current_stream_index(), 0);

    // Frames come from the cursor's stream.
    OXA_SHM_Stream_Distributor w(main_n.page, main_n.sem[0], main_n.sem[1], main_n.sem[2]);
    main_r.post_transmission_receiver_exist();
    STREAM_FRAME_FORMAT out{};
    out.serial = 9;
    out.length = 0;
    ASSERT_EQ(w.distribute_frame(&out), 1);
    std::vector<unsigned char> buf(64);
    f.payload = buf.data();
    EXPECT_EQ(dual.receive_frame(&f), 1);
    EXPECT_EQ(f.serial, 9u);
}

} // namespace
} // namespace shmtest
