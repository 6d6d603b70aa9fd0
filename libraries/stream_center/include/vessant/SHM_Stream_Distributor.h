// Writer ends of a stream: they fill a page and run the writer side of the
// three-semaphore handshake.
#pragma once

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "vessant/IPC_SHMEMORY.h"
#include "vessant/IPC_SHM_CTRL_INFO.h"
#include "vessant/SEM_CTRL.h"
#include "vessant/SHM_Frame_Buffer_Pool.h"
#include "vessant/SHM_Frame_Queue.h"
#include "vessant/STREAM_FRAME_FORMAT.h"

// Semaphore entries of every stream end.
enum : unsigned {
    SHM_SEM_FRAME_WRITTEN = 0,
    SHM_SEM_FRAME_READ = 1,
    SHM_SEM_RECEIVER_PRESENT = 2,
};

class Stream_Distributor {
public:
    virtual ~Stream_Distributor() = default;
};

class SHM_Stream_Distributor : public Stream_Distributor {
public:
    SHM_Stream_Distributor() = default;
    ~SHM_Stream_Distributor() override;
    SHM_Stream_Distributor(const SHM_Stream_Distributor&) = delete;
    SHM_Stream_Distributor& operator=(const SHM_Stream_Distributor&) = delete;

    virtual void start();
    // Copies length bytes (at most the mapping) to the page start, no handshake.
    virtual int distribute_frame(void* data, int length);
    // Timed, counted wait on frame read: 0 when taken, -1 when not.
    virtual int time_wait(long ms);

    // Equal when every semaphore name of this end matches the other's at the same place.
    bool operator==(const SHM_Stream_Distributor& other) const;

    int get_sem_wait_error() const { return sem_wait_error; }
    int get_sem_value(unsigned k) const;
    int get_sem_up_value() const { return get_sem_value(SHM_SEM_FRAME_WRITTEN); }
    int get_sem_down_value() const { return get_sem_value(SHM_SEM_FRAME_READ); }
    void get_sem_value() const;

    static void set_shm_root_path(const std::string& root);

    const std::vector<SEM_CTRL*>& get_sems() const { return m_sems; }
    IPC_SHMEMORY* get_shm() const { return m_shm; }
    // Payload bytes the page holds, -1 without a mapped page.
    long get_page_size() const;

    // Frames written into the page; frames dropped (too long for the page,
    // thrown away with a queue no reader took, or written and replaced
    // before any reader took them); waits for frame read that
    // ran out; writes made although the reader had not finished the frame
    // before (it stayed longer than the grace below).
    long get_written_frames() const { return m_written; }
    long get_dropped_frames() const { return m_dropped; }
    long get_late_reads() const { return m_late_reads; }
    long get_overwrites() const { return m_overwrites; }

    // How long a writer whose wait for frame read ran out holds the next
    // frame back for that read (1000 ms by default, for every writer end of
    // the process).
    static void set_late_read_grace(long ms);
    static long get_late_read_grace();

    // Tests: called by every writer end of the process on the thread that
    // writes the page, just before it writes a frame there.
    using Write_Hook = void (*)(const SHM_Stream_Distributor* writer, const STREAM_FRAME_FORMAT& frame);
    static void set_write_hook(Write_Hook hook);

protected:
    // Takes receiver present (10 ms) unless the reader may still be copying
    // the frame written last: it took that frame, its frame read is
    // outstanding (waits up to 10 ms for it) and the grace has not run out.
    // A last frame no reader took yet is replaced once a reader announces
    // itself again. busy: the reader announced itself for the last frame
    // and has not finished it, or finished a frame within kRecentReadMs.
    bool claim_page(bool& busy);
    // Writes the frame with the next generation, posts frame written and
    // waits up to wait_ms for frame read. A leftover frame read (from a
    // reader's pause or start) is cleared first: it cannot belong to this frame.
    void write_frame(const STREAM_FRAME_FORMAT& frame, long wait_ms);
    // write_frame() without the wait: the frame read stays outstanding and
    // the next claim_page() takes it, looking for it where the writer looks,
    // then waiting until wait_ms after the post, as write_frame() would have. A reader that
    // read the frame before the next one comes costs no sleep at all.
    void write_frame_unwaited(const STREAM_FRAME_FORMAT& frame, long wait_ms);
    // The page and semaphores were replaced: nothing is outstanding on them.
    void forget_pending_read();

    bool counted_wait(unsigned k, long ms);
    // Looks for frame read without sleeping for about as long as the
    // reader's last turn took, when that was short, and no longer than a
    // copy of length bytes takes.
    bool look_for_read(uint32_t length);
    // Looks for receiver present for about as long as the reader took to
    // announce itself last time, when that was short.
    bool look_for_present();
    // Sleeps for receiver present within what is left of the outstanding
    // read wait, then takes frame read: whether read; present with it.
    bool read_then_present(bool& present);
    bool plain_wait(unsigned k);
    void post(unsigned k);
    void reset_sems();

    // Whether the writer looks for the reader's posts before it sleeps.
    bool m_looks = true;
    IPC_SHMEMORY* m_shm = nullptr;
    std::vector<SEM_CTRL*> m_sems;
    std::atomic<int32_t> sem_wait_error{0};
    std::atomic<long> m_written{0};
    std::atomic<long> m_dropped{0};
    std::atomic<long> m_late_reads{0};
    std::atomic<long> m_overwrites{0};

private:
    // The page written with the next generation and frame written posted.
    void post_frame(const STREAM_FRAME_FORMAT& frame);
    // What is left of the read wait write_frame_unwaited() deferred (below
    // 0 once it ran out).
    int64_t unwaited_left_ms() const;

    uint32_t m_generation = 0;
    bool m_generation_known = false;
    bool m_read_pending = false;
    bool m_read_unwaited = false;
    long m_unwaited_ms = 0;
    uint32_t m_unwaited_length = 0;
    int64_t m_posted_ns = 0;
    int64_t m_pending_since_ms = 0;
    int64_t m_last_read_ms = -1000000;
    SEM_LOOK m_read_look{20000, 0};
    SEM_LOOK m_present_look;
    static constexpr int64_t kRecentReadMs = 100;
};

std::ostream& operator<<(std::ostream& os, const SHM_Stream_Distributor& d);

class OXA_SHM_Stream_Distributor;
class OXA_SHM_Stream_Queue_Distributor;

template <class... Classes>
struct SHM_Class_List {};

// Every class that derives from OXA_SHM_Stream_Distributor, and so takes
// frames' payloads by its rules: the payload-owner test runs each of them
// through both calls and every outcome.
using SHM_Payload_Owners = SHM_Class_List<OXA_SHM_Stream_Distributor, OXA_SHM_Stream_Queue_Distributor>;

// Keeps the list complete: a virtual base, so the most derived class makes
// it in each of its constructors, as SHM_Payload_Owner_Seal(this), and it
// compiles only for a class of the list, or for the stand-in of a test,
// bench or fuzz target, which the box never runs, that says so with
// `static constexpr bool kStandIn = true`.
class SHM_Payload_Owner_Seal {
protected:
    template <class D>
    explicit SHM_Payload_Owner_Seal(const D*)
    {
        static_assert(Listed<D>(SHM_Payload_Owners()) || StandIn<D>(0),
                      "a distributor must be in SHM_Payload_Owners, which the payload-owner test runs");
    }

private:
    // A class deriving from OXA_SHM_Stream_Distributor whose constructor
    // lands here is not listed: add it to SHM_Payload_Owners and make the
    // seal in its constructors with SHM_Payload_Owner_Seal(this).
    SHM_Payload_Owner_Seal();

    template <class D, class... L>
    static constexpr bool Listed(SHM_Class_List<L...>)
    {
        return (std::is_same<D, L>::value || ...);
    }
    template <class D>
    static constexpr bool StandIn(decltype(D::kStandIn, 0))
    {
        return D::kStandIn;
    }
    template <class D>
    static constexpr bool StandIn(...)
    {
        return false;
    }
};

// The caller's thread writes each frame into the page.
//
// Who owns a frame's payload is the same for every distributor:
// - distribute_frame(frame) leaves the payload with the caller: it reads
//   the buffer at offset 128 during the call and never keeps or frees it.
// - hand_off_frame(frame, payload) takes the payload: it is released once
//   the frame is written, refused or dropped, by whichever end holds it
//   last (a queue keeps it until its writer thread is done with it).
// A distributor that overrides one of them keeps its rule.
class OXA_SHM_Stream_Distributor : public SHM_Stream_Distributor, protected virtual SHM_Payload_Owner_Seal {
public:
    OXA_SHM_Stream_Distributor() : SHM_Payload_Owner_Seal(this) {}
    // Names as the center's reply gives them: page, frame written, frame
    // read, receiver present. The page is opened read-write and locked.
    OXA_SHM_Stream_Distributor(const std::string& page, const std::string& sem0,
                               const std::string& sem1, const std::string& sem2);

    using SHM_Stream_Distributor::distribute_frame;
    // 1 when written; 0 for a null frame, a frame longer than the page, or
    // when no receiver announced itself within 10 ms. The caller keeps the payload.
    virtual int distribute_frame(STREAM_FRAME_FORMAT* frame);

    // The frame's header (bytes 0 to 127 of frame; its payload pointer is
    // not read) with its payload, which this call takes over whatever the
    // result: the frame is handed on as distribute_frame() would hand it
    // on, and the payload released after it. 1 when taken on.
    virtual int hand_off_frame(const STREAM_FRAME_FORMAT& frame, Frame_Payload payload);

    bool time_wait_receiver_exist(long ms);
    bool time_wait_transmission(long ms);
    bool wait_transmission();
    void post_transmission();
};

// The caller queues frames; the object's writer thread writes them into the page.
class OXA_SHM_Stream_Queue_Distributor : public OXA_SHM_Stream_Distributor {
public:
    // Frames kept for a reader that is still copying the last one or read
    // one a moment ago; beyond them, and beyond 9 for a reader that does
    // not announce itself, the queue is thrown away.
    static constexpr int kBusyReaderQueue = 32;
    // How long a written frame's read is waited for.
    static constexpr long kReadWaitMs = 30;

    OXA_SHM_Stream_Queue_Distributor();
    OXA_SHM_Stream_Queue_Distributor(const std::string& page, const std::string& sem0,
                                     const std::string& sem1, const std::string& sem2);
    // Center form: the set's page opened read-write, its semaphores created and set to 0.
    explicit OXA_SHM_Stream_Queue_Distributor(IPC_SHM_CTRL_INFO* info);
    ~OXA_SHM_Stream_Queue_Distributor() override;

    using OXA_SHM_Stream_Distributor::distribute_frame;
    // Queues a copy of the frame's payload; the caller keeps its own. Only
    // the writer thread touches the page.
    int distribute_frame(STREAM_FRAME_FORMAT* frame) override;
    // Queues the frame and returns 1 at once: one node and its 128-byte
    // header, the payload queued as it is, never copied, and released after
    // the last reader. A frame longer than the page is refused with 0 and
    // its payload released here.
    int hand_off_frame(const STREAM_FRAME_FORMAT& frame, Frame_Payload payload) override;
    // Frames the writer thread takes in one step at most.
    static constexpr int kBatch = 64;

    // One step of the writer thread: writes the frames queued when it looks,
    // oldest first, as long as a reader takes them; how many it wrote.
    int distribute_frame();
    void reset();

    SHM_Frame_Queue* get_frame_queue() const { return m_queue; }
    bool is_stop() const { return m_stop; }

    // Writes into the page and semaphores of these names from the next frame
    // on (a restarted center made them anew); the writer thread switches,
    // queued frames stay queued.
    void renew(const std::string& page, const std::string& sem0, const std::string& sem1,
               const std::string& sem2);
    // Switches made so far.
    int get_renewals() const { return m_renewals; }

    // The reader left (it was detached): the writer thread releases every
    // frame queued until now, counted as dropped, so none reaches a later
    // reader; frames queued afterwards stay.
    void drop_queued();

    // Keeps the writer thread on `cpus` (the center keeps a road's threads
    // on one CPU, and a client's writer keeps to the CPU of its page's road);
    // false when the system refused. get_thread_cpus: the CPUs it may run on
    // now.
    bool keep_thread_on(const cpu_set_t& cpus);
    bool get_thread_cpus(cpu_set_t& cpus) const;

    // Built from the center's name set (the center's end) rather than from
    // a center's reply (a client's end).
    bool is_center_end() const { return m_center_end; }
    // How long the oldest frame the last step took had waited since it was
    // queued (-1 when that step took none), and the most frames of one
    // source (channel and stream) that step found queued. For the writer
    // thread.
    int64_t get_oldest_wait_ns() const { return m_oldest_wait_ns; }
    int get_frames_found() const { return m_found; }

private:
    void start_thread();
    // A client's writer: keeps the writer thread on the CPU of the road of
    // `page` among the CPUs the process had when this end was made.
    void keep_to_road_of(const std::string& page);
    // A frame of this length does not fit the page (said on standard output).
    bool above_page(uint32_t length);
    void queue_frame(const STREAM_FRAME_FORMAT& frame, Frame_Payload payload);
    // Writer thread: opens the names handed to renew().
    void apply_renewal();
    // Writer thread: releases what drop_queued() asked for.
    void apply_drop();

    pthread_t m_thread{};
    std::atomic<bool> m_stop{false};
    SHM_Frame_Queue* m_queue = nullptr;
    bool m_thread_started = false;
    bool m_center_end = false;
    cpu_set_t m_process_cpus{};
    int64_t m_oldest_wait_ns = -1;
    int m_found = 0;
    // Guards the pending names, and the page against the callers' size check.
    std::mutex m_renew_lock;
    std::vector<std::string> m_renew_names;
    std::atomic<bool> m_renew_pending{false};
    std::atomic<int> m_renewals{0};
    // Frames queued before this mark go (drop_queued()); 0: none.
    std::atomic<uint64_t> m_drop_mark{0};
};

// Writer thread of a queue distributor; the argument is the object.
void* func_shm_stream_q_distributor(void* arg);

// Destination end of a direct relay: semaphores only, the reader reads the source's page.
class OXA_SHM_Stream_Transmission_Distributor : public SHM_Stream_Distributor {
public:
    OXA_SHM_Stream_Transmission_Distributor() = default;
    explicit OXA_SHM_Stream_Transmission_Distributor(IPC_SHM_CTRL_INFO* info);

    bool time_wait_receiver_exist(long ms);
    bool time_wait_receiver_read(long ms);
    bool wait_receiver_read();
    void post_receiver_read();
    // A frame is announced and not yet read.
    bool is_wait_client_receiver() const;
    bool is_start_transmission() const { return m_started; }
    bool time_wait_receiver_pause(long ms);
    void start_transmission();
    void stop_transmission();
    void reset();

private:
    std::atomic<bool> m_started{false};
};
