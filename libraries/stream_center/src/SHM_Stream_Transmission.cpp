/*
 * Passes the frame handshake between one source and many destinations by semaphore alone; no frame
 * bytes are copied here. In transmission_frame() the readers' presence goes up to the source, its
 * written post goes down to the present readers, and one read answer goes back up.
 * distribute_frame() instead serves destinations marked as started, a mark that a destination gets
 * with its first read post. m_mutex guards the destination list and is held through the waits, so
 * adding or removing a destination can block for that long.
 */
#include "vessant/SHM_Stream_Transmission.h"

#include <unistd.h>

#include <cstdio>
#include <vector>

#include "relay_thread.h"

SHM_Stream_Transmission::SHM_Stream_Transmission() : m_source(nullptr) {}

SHM_Stream_Transmission::SHM_Stream_Transmission(OXA_SHM_Stream_Transmission_Receiver* source)
    : m_source(source)
{
}

SHM_Stream_Transmission::~SHM_Stream_Transmission()
{
    // Set before the thread is stopped. The steps here use timed waits, so unlike the queue relay
    // no wake is sent.
    m_stop = true;
    if (m_thread_started)
        relay_thread_stop(m_thread, m_running);
}

OXA_SHM_Stream_Transmission_Distributor*
SHM_Stream_Transmission::duplicate_distributor(OXA_SHM_Stream_Transmission_Distributor* d)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // Compares the objects, not the pointers, so a second object that equals a listed one is found
    // as well.
    for (OXA_SHM_Stream_Transmission_Distributor* listed : m_distributors)
        if (listed && d && *listed == *d)
            return listed;
    return nullptr;
}

void SHM_Stream_Transmission::insert_distributor(OXA_SHM_Stream_Transmission_Distributor* d)
{
    // With null kept out here, the loops below can use list entries without a test.
    if (!d)
        return;
    // This takes m_mutex itself, so the lock below must come after it. For a duplicate the listed
    // object is reset and the new one is not added.
    if (OXA_SHM_Stream_Transmission_Distributor* listed = duplicate_distributor(d)) {
        listed->reset();
        std::printf("Duplicate Distributor...\n");
        return;
    }
    std::lock_guard<std::mutex> guard(m_mutex);
    d->reset();
    m_distributors.push_back(d);
}

void SHM_Stream_Transmission::delete_distributor(OXA_SHM_Stream_Transmission_Distributor* d)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // Removes by pointer, unlike the comparison on insert: an equal but different object does not
    // take the listed one off.
    m_distributors.remove(d);
    if (d)
        d->reset();
}

int SHM_Stream_Transmission::get_distributor_num()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return static_cast<int>(m_distributors.size());
}

void SHM_Stream_Transmission::start_transmission()
{
    if (m_source)
        m_source->start();
}

void SHM_Stream_Transmission::collect_started(std::list<OXA_SHM_Stream_Transmission_Distributor*>& out)
{
    // The caller must hold m_mutex. A destination already started is listed without a wait;
    // another is listed only if its read post comes in time, and then the source is started again
    // too.
    for (OXA_SHM_Stream_Transmission_Distributor* d : m_distributors) {
        if (!d->is_start_transmission()) {
            if (!d->time_wait_receiver_read(5))
                continue;
            std::printf("Tell Distributor Has Receiver\n");
            int up = m_source ? m_source->get_sem_up_value() : -1;
            int down = m_source ? m_source->get_sem_down_value() : -1;
            std::printf("Before Get Receiver...(%d, %d)\n", up, down);
            std::printf("In get list %p start transmission\n", static_cast<void*>(d));
            d->start_transmission();
            start_transmission();
            up = m_source ? m_source->get_sem_up_value() : -1;
            down = m_source ? m_source->get_sem_down_value() : -1;
            std::printf("After Get Receiver...(%d, %d)\n", up, down);
        }
        out.push_back(d);
    }
}

void SHM_Stream_Transmission::get_start_transmission_distributor_list(
    std::list<OXA_SHM_Stream_Transmission_Distributor*>& out)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    collect_started(out);
}

bool SHM_Stream_Transmission::transmission_frame()
{
    std::unique_lock<std::mutex> guard(m_mutex);
    if (m_distributors.empty()) {
        // Unlocked before the sleep, so that a first destination can be added meanwhile.
        guard.unlock();
        usleep(50000);
        return false;
    }
    std::vector<OXA_SHM_Stream_Transmission_Distributor*> present;
    for (OXA_SHM_Stream_Transmission_Distributor* d : m_distributors)
        if (d->time_wait_receiver_exist(5))
            present.push_back(d);
    if (!present.empty()) {
        if (!m_source)
            return false;
        // One announcement stands for all present readers. With 3 present, the source gets one
        // announcement, 3 posts go down, and one read answer goes back after the 3 waits, whether
        // or not each reader answered.
        m_source->post_distributor_receiver_exist();
        // True is returned only here, when the source wrote nothing within 30 ms.
        if (!m_source->time_wait_distributor_write(30))
            return true;
        for (auto* d : present)
            d->post_receiver_read();
        for (auto* d : present)
            d->time_wait_receiver_read(20);
        m_source->post_distributor_write();
        return false;
    }
    // With no reader present, each read post that still comes in is passed up to the source.
    for (OXA_SHM_Stream_Transmission_Distributor* d : m_distributors)
        if (d->time_wait_receiver_read(30) && m_source)
            m_source->post_distributor_write();
    return false;
}

bool SHM_Stream_Transmission::distribute_frame()
{
    std::list<OXA_SHM_Stream_Transmission_Distributor*> started;
    get_start_transmission_distributor_list(started);
    std::lock_guard<std::mutex> guard(m_mutex);
    if (started.empty()) {
        std::printf("In SHM_Stream_Transmission distribute_frame no list\n");
        return false;
    }
    // All are posted before the first wait, so the readers work side by side and a slow one does
    // not hold up the start of the others. A reader that misses its wait is reported, and the
    // result is still true.
    for (auto* d : started)
        d->post_receiver_read();
    for (auto* d : started) {
        if (!d->time_wait_receiver_read(30)) {
            std::printf("The Receiver is too slow to read SHM, it may want to pause receive frame, or dead\n");
            d->time_wait_receiver_pause(5);
        }
    }
    return true;
}

bool SHM_Stream_Transmission::distribute_frame(std::list<OXA_SHM_Stream_Transmission_Distributor*>& list)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (list.empty()) {
        std::printf("In SHM_Stream_Transmission distribute_frame no list\n");
        return false;
    }
    // Posts to the caller's list and returns without waiting for the readers.
    for (auto* d : list)
        d->post_receiver_read();
    return true;
}

bool SHM_Stream_Transmission::check_receiver_exist()
{
    // More than a query: collecting the list can mark destinations as started and start the
    // source.
    std::list<OXA_SHM_Stream_Transmission_Distributor*> started;
    get_start_transmission_distributor_list(started);
    return !started.empty();
}

int SHM_Stream_Transmission::run(void* (*fn)(void*))
{
    return relay_thread_start(m_thread, m_thread_started, m_running, fn, this);
}

std::ostream& operator<<(std::ostream& os, SHM_Stream_Transmission& t)
{
    if (t.m_source)
        os << *t.m_source;
    std::lock_guard<std::mutex> guard(t.m_mutex);
    for (OXA_SHM_Stream_Transmission_Distributor* d : t.m_distributors)
        os << *d << std::endl;
    return os;
}
