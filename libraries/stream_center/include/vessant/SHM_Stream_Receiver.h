// Reader ends of a stream: they copy frames out of a page and run the reader
// side of the three-semaphore handshake.
#pragma once

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "vessant/IPC_SHMEMORY.h"
#include "vessant/IPC_SHM_CTRL_INFO.h"
#include "vessant/SEM_CTRL.h"
#include "vessant/SHM_Frame_Queue.h"
#include "vessant/SHM_Stream_Distributor.h"
#include "vessant/STREAM_FRAME_FORMAT.h"

class Stream_Receiver {
public:
    virtual ~Stream_Receiver() = default;
};

class SHM_Stream_Receiver : public Stream_Receiver {
public:
    SHM_Stream_Receiver() = default;
    ~SHM_Stream_Receiver() override;
    SHM_Stream_Receiver(const SHM_Stream_Receiver&) = delete;
    SHM_Stream_Receiver& operator=(const SHM_Stream_Receiver&) = delete;

    // Takes frame written down to 0, then posts frame read.
    virtual void start();
    // Copies the page start (at most length bytes and the mapping), no handshake.
    virtual int receive_frame(void* buffer, int length);
    // shm_change_path of the page: 0, 1 or 2.
    virtual int change_shm(const char* page);

    int get_sem_value(unsigned k) const;
    int get_sem_up_value() const { return get_sem_value(SHM_SEM_FRAME_WRITTEN); }
    int get_sem_down_value() const { return get_sem_value(SHM_SEM_FRAME_READ); }
    void get_sem_value() const;

    static void set_shm_root_path(const std::string& root);

    const std::vector<SEM_CTRL*>& get_sems() const { return m_sems; }
    IPC_SHMEMORY* get_shm() const { return m_shm; }

protected:
    bool timed_wait(unsigned k, long ms);
    bool plain_wait(unsigned k);
    void post(unsigned k);

    IPC_SHMEMORY* m_shm = nullptr;
    std::vector<SEM_CTRL*> m_sems;
};

std::ostream& operator<<(std::ostream& os, const SHM_Stream_Receiver& r);

// The caller's thread reads each frame out of the page.
class OXA_SHM_Stream_Receiver : public SHM_Stream_Receiver {
public:
    OXA_SHM_Stream_Receiver() = default;
    // Names as the center's reply gives them; the page is opened read-only and locked.
    OXA_SHM_Stream_Receiver(const std::string& page, const std::string& sem0,
                            const std::string& sem1, const std::string& sem2);

    // Under the object's mutex; with no page left, posts frame read. Returns 1.
    int change_shm(const char* page) override;

    using SHM_Stream_Receiver::receive_frame;
    // Header into the record, payload into the record's buffer (which must
    // hold a page). 1 with a frame; 0 when none came within 30 ms or the
    // frame's length word does not fit the page (the frame is refused).
    virtual int receive_frame(STREAM_FRAME_FORMAT* frame);
    void receive_frame_pause();

    void post_transmission_receiver_exist();
    bool time_wait_transmission(long ms);
    bool wait_transmission();
    void post_transmission();

    // Frames delivered; frames dropped because the page changed during the
    // copy (its generation words differ); frames refused for a length word
    // beyond the page.
    long get_read_frames() const { return m_read; }
    long get_torn_frames() const { return m_torn; }
    long get_refused_frames() const { return m_refused; }

    // Tests: called by every reader of the process inside its copy, after
    // the header and before the payload.
    using Copy_Hook = void (*)(OXA_SHM_Stream_Receiver* reader, const STREAM_FRAME_FORMAT& header);
    static void set_copy_hook(Copy_Hook hook);
    // Tests: called by every reader of the process right after it announced
    // itself, before it waits for the frame.
    using Announce_Hook = void (*)(OXA_SHM_Stream_Receiver* reader);
    static void set_announce_hook(Announce_Hook hook);

    // Reads one frame without copying its payload out: announces the reader,
    // waits up to wait_ms for a frame and calls use(frame, arg) with the
    // page's header and frame.payload pointing at the payload in the page,
    // then posts frame read. The payload stays valid only during the call;
    // the writer waits for frame read before it writes the page again.
    // 1 when use saw a whole frame; 0 when no frame came, the page is not
    // mapped, its length word exceeds the page, or the page was rewritten
    // during the call (use was called then: its result must be dropped).
    // The reader's own turns of 30 ms wake it about once a frame more at
    // camera rates; a reader that has nothing else to look at between
    // frames may wait longer (it announces itself before every wait all the
    // same, and the writer takes the announcement when it writes).
    using Frame_Use = void (*)(const STREAM_FRAME_FORMAT& frame, void* arg);
    int receive_frame_in_place(Frame_Use use, void* arg, long wait_ms = 30);

    // Reads the page and semaphores of these names from the next frame on (a
    // restarted center made them anew); the reading thread switches at the
    // start of its next turn.
    void renew(const std::string& page, const std::string& sem0, const std::string& sem1,
               const std::string& sem2);
    // Switches made so far.
    int get_renewals() const { return m_renewals; }

protected:
    enum class Turn { none, frame, unmapped, refused, torn };
    // One turn of the reader side: announces the reader, waits up to
    // wait_ms for a frame and, under the mutex, copies the page's header into header
    // and calls consume(header, payload in the page) for the payload. Then
    // posts frame read. A frame whose generation changed during the turn is
    // torn: counted, logged once per run of them, never delivered.
    template <typename Consume>
    Turn read_turn(STREAM_FRAME_FORMAT& header, Consume consume, long wait_ms = 30);
    // Reading thread: opens the names handed to renew().
    void apply_renewal();

    std::mutex m_mutex;
    std::mutex m_renew_lock; // guards the pending names
    std::vector<std::string> m_renew_names;
    std::atomic<bool> m_renew_pending{false};
    std::atomic<int> m_renewals{0};
    std::atomic<long> m_read{0};
    std::atomic<long> m_torn{0};
    std::atomic<long> m_refused{0};
    bool m_in_torn_run = false;
    // The next turn's look for frame written before it sleeps (none while
    // the last wait was long: the stream is not busy).
    SEM_LOOK m_written_look;
};

// The object's reader thread copies frames out of the page into its queue.
class OXA_SHM_Stream_Queue_Receiver : public OXA_SHM_Stream_Receiver {
public:
    OXA_SHM_Stream_Queue_Receiver();
    OXA_SHM_Stream_Queue_Receiver(const std::string& page, const std::string& sem0,
                                  const std::string& sem1, const std::string& sem2);
    // Center form: the set's page opened read-only, its semaphores created and set to 0.
    explicit OXA_SHM_Stream_Queue_Receiver(IPC_SHM_CTRL_INFO* info);
    ~OXA_SHM_Stream_Queue_Receiver() override;

    using OXA_SHM_Stream_Receiver::receive_frame;
    // Oldest queued frame (waits up to 50 ms): header into the record and
    // payload copied into the record's buffer (which must hold a page).
    int receive_frame(STREAM_FRAME_FORMAT* frame) override;
    // One step of the reader thread: 1 when a frame was queued.
    int receive_frame();
    // Oldest queued frame with the queue's reference, which the caller gives
    // back with DecRef(); null when none came within 50 ms.
    SHM_FRAME_NODE* receive_frame_node();
    int wait_if_frame_q_empty();

    SHM_Frame_Queue* get_frame_queue() const { return m_queue; }
    bool is_stop() const { return m_stop; }

    // Keeps the reader thread on `cpus` (the center keeps a road's threads
    // on one CPU); false when the system refused. get_thread_cpus: the CPUs
    // it may run on now.
    bool keep_thread_on(const cpu_set_t& cpus);
    bool get_thread_cpus(cpu_set_t& cpus) const;

private:
    void start_thread();

    pthread_t m_thread{};
    std::atomic<bool> m_stop{false};
    SHM_Frame_Queue* m_queue = nullptr;
    bool m_thread_started = false;
};

// Reader thread of a queue receiver; the argument is the object.
void* func_shm_stream_q_receiver(void* arg);

// Source end of a direct relay: semaphores only.
class OXA_SHM_Stream_Transmission_Receiver : public SHM_Stream_Receiver {
public:
    OXA_SHM_Stream_Transmission_Receiver() = default;
    explicit OXA_SHM_Stream_Transmission_Receiver(IPC_SHM_CTRL_INFO* info);

    void post_distributor_receiver_exist();
    bool time_wait_distributor_write(long ms);
    bool wait_distributor_write();
    void post_distributor_write();
};
