// Ends that take up the page and semaphores a restarted center made anew.
// The thread that writes or reads the page switches, between two frames.
#include <atomic>
#include <cstdio>

#include "shm_page.h"
#include "vessant/SHM_Stream_Distributor.h"
#include "vessant/SHM_Stream_Receiver.h"

namespace {

void store_names(std::mutex& lock, std::vector<std::string>& names, std::atomic<bool>& pending, const std::string& page,
                 const std::string& sem0, const std::string& sem1, const std::string& sem2)
{
    std::lock_guard<std::mutex> guard(lock);
    names = {page, sem0, sem1, sem2};
    pending = true;
}

std::vector<std::string> take_names(std::mutex& lock, std::vector<std::string>& stored, std::atomic<bool>& pending)
{
    std::vector<std::string> names;
    std::lock_guard<std::mutex> guard(lock);
    names.swap(stored);
    pending = false;
    return names;
}

// Opens the new page and semaphores and puts them in place of the old ones;
// the page pointer changes under page_lock. False without a whole set of names.
bool switch_to(const std::vector<std::string>& names, bool writer, std::mutex& page_lock, IPC_SHMEMORY*& shm,
               std::vector<SEM_CTRL*>& sems)
{
    if (names.size() != 4)
        return false;
    IPC_SHMEMORY* page = shm_open_page(names[0], writer);
    std::vector<SEM_CTRL*> fresh;
    shm_open_sems(fresh, names[1], names[2], names[3], false);
    IPC_SHMEMORY* old_page;
    {
        std::lock_guard<std::mutex> guard(page_lock);
        old_page = shm;
        shm = page;
    }
    delete old_page;
    shm_close_sems(sems);
    sems.swap(fresh);
    return true;
}

}  // namespace

void OXA_SHM_Stream_Queue_Distributor::renew(const std::string& page, const std::string& sem0,
                                             const std::string& sem1, const std::string& sem2)
{
    store_names(m_renew_lock, m_renew_names, m_renew_pending, page, sem0, sem1, sem2);
    // The writer thread sleeps until its queue is pushed: wake it to switch.
    if (m_queue)
        m_queue->push_back(static_cast<SHM_FRAME_NODE*>(nullptr));
}

void OXA_SHM_Stream_Queue_Distributor::apply_renewal()
{
    std::vector<std::string> names = take_names(m_renew_lock, m_renew_names, m_renew_pending);
    if (!switch_to(names, true, m_renew_lock, m_shm, m_sems))
        return;
    forget_pending_read();
    if (!m_center_end)
        keep_to_road_of(names[0]);
    sem_wait_error = 0;
    ++m_renewals;
    std::printf("Distributor %s renewed\n", names[0].c_str());
}

void OXA_SHM_Stream_Receiver::renew(const std::string& page, const std::string& sem0,
                                          const std::string& sem1, const std::string& sem2)
{
    store_names(m_renew_lock, m_renew_names, m_renew_pending, page, sem0, sem1, sem2);
}

void OXA_SHM_Stream_Receiver::apply_renewal()
{
    std::vector<std::string> names = take_names(m_renew_lock, m_renew_names, m_renew_pending);
    if (!switch_to(names, false, m_mutex, m_shm, m_sems))
        return;
    ++m_renewals;
    std::printf("Receiver %s renewed\n", names[0].c_str());
}
