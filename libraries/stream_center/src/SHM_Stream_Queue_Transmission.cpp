/*
 * Passes frames from one source's queue to the queues of the destinations attached to it, on a
 * thread of its own. The loop calls transmission_frame(), which sleeps until frames come, takes a
 * batch and pushes the same nodes to each listed destination. m_mutex guards the destination list
 * and the chosen CPU, so destinations can come and go while the loop runs. The source must outlive
 * the relay, because the loop and the destructor both use its queue.
 */
#include "vessant/SHM_Stream_Queue_Transmission.h"

#include <algorithm>

#include "relay_thread.h"
#include "shm_page.h"

#include "oxa/thread_priority.h"

SHM_Stream_Queue_Transmission::SHM_Stream_Queue_Transmission(OXA_SHM_Stream_Queue_Receiver* source)
    : m_source(source)
{
}

SHM_Stream_Queue_Transmission::~SHM_Stream_Queue_Transmission()
{
    // Set before the wake, or the loop could wake, see no stop and go back to sleep.
    m_stop = true;
    // The loop sleeps on the source's queue, which other consumers may share.
    if (m_source && m_source->get_frame_queue())
        m_source->get_frame_queue()->wake_all();
    if (m_thread_started)
        relay_thread_stop(m_thread, m_running);
}

void SHM_Stream_Queue_Transmission::insert_distributor(OXA_SHM_Stream_Queue_Distributor* d)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // Removing first keeps a pointer from being listed twice, which would push each frame to it
    // twice.
    m_distributors.remove(d);
    m_distributors.push_back(d);
    if (d && m_cpu >= 0)
        d->keep_thread_on(shm_cpu_set(m_cpu, m_all_cpus));
}

void SHM_Stream_Queue_Transmission::delete_distributor(OXA_SHM_Stream_Queue_Distributor* d)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // Only a destination that was on this list gets all CPUs back; one listed by another relay
    // keeps that relay's CPU.
    const bool listed = std::find(m_distributors.begin(), m_distributors.end(), d) != m_distributors.end();
    m_distributors.remove(d);
    if (d && listed && m_cpu >= 0)
        d->keep_thread_on(m_all_cpus);
}

void SHM_Stream_Queue_Transmission::keep_road_on_cpu(int cpu, const cpu_set_t& all)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // Kept for later as well: run() and insert_distributor() apply it to a thread or destination
    // that comes after this call.
    m_cpu = cpu;
    m_all_cpus = all;
    const cpu_set_t road = shm_cpu_set(cpu, all);
    if (m_thread_started)
        shm_keep_thread_on(m_thread, road);
    if (m_source)
        m_source->keep_thread_on(road);
    for (OXA_SHM_Stream_Queue_Distributor* d : m_distributors)
        if (d)
            d->keep_thread_on(road);
}

int SHM_Stream_Queue_Transmission::get_road_cpu()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_cpu;
}

bool SHM_Stream_Queue_Transmission::get_thread_cpus(cpu_set_t& cpus) const
{
    // The loop detaches itself, so its handle is used only while m_running says the thread is
    // still there.
    return m_thread_started && m_running && shm_thread_cpus(m_thread, cpus);
}

int SHM_Stream_Queue_Transmission::get_distributor_num()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return static_cast<int>(m_distributors.size());
}

int SHM_Stream_Queue_Transmission::transmission_frame()
{
    if (!m_source)
        return 0;
    // Idle until a frame, a wake or the relay's stop; no polling.
    SHM_Frame_Queue* queue = m_source->get_frame_queue();
    queue->wait_frame_or_wake(&m_stop);
    // Every frame queued by now moves in this step, oldest first: one lock
    // round on each queue and at most one wake of each writer for all.
    SHM_FRAME_NODE* nodes[kBatch];
    const int taken = queue->take_front(nodes, kBatch);
    if (taken == 0)
        return 0;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // With no destination the batch is dropped and counted: 3 frames taken add 3.
        if (m_distributors.empty())
            m_lost += taken;
        for (OXA_SHM_Stream_Queue_Distributor* d : m_distributors)
            if (d)
                d->get_frame_queue()->push_back(nodes, taken);
    }
    // Gives up the reference that came with take_front(), only after the pushes, so a node cannot
    // go away before it is queued.
    for (int i = 0; i < taken; ++i)
        nodes[i]->DecRef();
    return 1;
}

int SHM_Stream_Queue_Transmission::run(void* (*fn)(void*))
{
    const int rc = relay_thread_start(m_thread, m_thread_started, m_running, fn, this);
    std::lock_guard<std::mutex> guard(m_mutex);
    if (rc == 0 && m_cpu >= 0)
        shm_keep_thread_on(m_thread, shm_cpu_set(m_cpu, m_all_cpus));
    return rc;
}

void* func_queue_transmission_stream(void* arg)
{
    pthread_detach(pthread_self());
    auto* relay = static_cast<SHM_Stream_Queue_Transmission*>(arg);
    oxa::RaiseThreadPriority();
    while (!relay->is_stop())
        relay->transmission_frame();
    relay->thread_exit();
    return nullptr;
}
