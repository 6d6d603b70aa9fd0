// The center's queue relay: hands every frame node read from one source to
// the queue of every attached destination.
#pragma once

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <list>
#include <mutex>

#include "vessant/SHM_Stream_Distributor.h"
#include "vessant/SHM_Stream_Receiver.h"

class SHM_Stream_Queue_Transmission {
public:
    explicit SHM_Stream_Queue_Transmission(OXA_SHM_Stream_Queue_Receiver* source = nullptr);
    // Stops the relay's thread; the source and the destinations are not touched.
    virtual ~SHM_Stream_Queue_Transmission();
    SHM_Stream_Queue_Transmission(const SHM_Stream_Queue_Transmission&) = delete;
    SHM_Stream_Queue_Transmission& operator=(const SHM_Stream_Queue_Transmission&) = delete;

    // Lists d once, last.
    void insert_distributor(OXA_SHM_Stream_Queue_Distributor* d);
    void delete_distributor(OXA_SHM_Stream_Queue_Distributor* d);
    int get_distributor_num();
    // One relay step: waits untimed for a frame, a wake or the stop, then
    // hands on every frame queued by then; 1 when it handed any on.
    int transmission_frame();
    // Starts a thread running fn with the relay as argument.
    int run(void* (*fn)(void*));

    // Keeps the road's threads on one CPU: this relay's, its source's reader
    // and the writer of every destination listed now or later, so that each
    // hands its frame to the next without waking another CPU. A destination
    // taken off the list, and every thread of the road for cpu -1, may run
    // on `all` again.
    void keep_road_on_cpu(int cpu, const cpu_set_t& all);
    int get_road_cpu();
    // The CPUs the relay's thread may run on now; false before it runs.
    bool get_thread_cpus(cpu_set_t& cpus) const;

    OXA_SHM_Stream_Queue_Receiver* get_source() const { return m_source; }
    // Frames taken from the source while no destination was listed.
    long get_lost_frames() const { return m_lost; }
    // For relay loops: whether the relay is being released, and the loop's last word.
    bool is_stop() const { return m_stop; }
    void thread_exit() { m_running = false; }

private:
    OXA_SHM_Stream_Queue_Receiver* m_source;
    std::mutex m_mutex;
    std::list<OXA_SHM_Stream_Queue_Distributor*> m_distributors;
    pthread_t m_thread{};
    bool m_thread_started = false;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_running{false};
    std::atomic<long> m_lost{0};
    // The road's CPU (-1: none) and the CPUs its threads may use otherwise;
    // guarded by m_mutex.
    int m_cpu = -1;
    cpu_set_t m_all_cpus{};
    // Frames moved in one step at most.
    static constexpr int kBatch = 64;
};

// Relay loop: detaches its thread and repeats transmission_frame() until the
// relay is released.
void* func_queue_transmission_stream(void* arg);
