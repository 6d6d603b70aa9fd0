// Queue ends that take up the page and semaphores a restarted center made
// anew. The object's own thread switches, between two frames.
#include <cstdio>

#include "shm_page.h"
#include "vessant/SHM_Stream_Distributor.h"
#include "vessant/SHM_Stream_Receiver.h"

void OXA_SHM_Stream_Queue_Distributor::renew(const std::string& page, const std::string& sem0,
                                             const std::string& sem1, const std::string& sem2)
{
    std::lock_guard<std::mutex> guard(m_renew_lock);
    m_renew_names = {page, sem0, sem1, sem2};
    m_renew_pending = true;
}

void OXA_SHM_Stream_Queue_Distributor::apply_renewal()
{
    std::vector<std::string> names;
    {
        std::lock_guard<std::mutex> guard(m_renew_lock);
        names.swap(m_renew_names);
        m_renew_pending = false;
    }
    if (names.size() != 4)
        return;
    IPC_SHMEMORY* page = shm_open_page(names[0], true);
    std::vector<SEM_CTRL*> sems;
    shm_open_sems(sems, names[1], names[2], names[3], false);
    IPC_SHMEMORY* old_page;
    {
        std::lock_guard<std::mutex> guard(m_renew_lock);
        old_page = m_shm;
        m_shm = page;
    }
    delete old_page;
    shm_close_sems(m_sems);
    m_sems.swap(sems);
    sem_wait_error = 0;
    ++m_renewals;
    std::printf("Distributor %s renewed\n", names[0].c_str());
}

void OXA_SHM_Stream_Queue_Receiver::renew(const std::string& page, const std::string& sem0,
                                          const std::string& sem1, const std::string& sem2)
{
    std::lock_guard<std::mutex> guard(m_renew_lock);
    m_renew_names = {page, sem0, sem1, sem2};
    m_renew_pending = true;
}

void OXA_SHM_Stream_Queue_Receiver::apply_renewal()
{
    std::vector<std::string> names;
    {
        std::lock_guard<std::mutex> guard(m_renew_lock);
        names.swap(m_renew_names);
        m_renew_pending = false;
    }
    if (names.size() != 4)
        return;
    IPC_SHMEMORY* page = shm_open_page(names[0], false);
    std::vector<SEM_CTRL*> sems;
    shm_open_sems(sems, names[1], names[2], names[3], false);
    IPC_SHMEMORY* old_page;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        old_page = m_shm;
        m_shm = page;
    }
    delete old_page;
    shm_close_sems(m_sems);
    m_sems.swap(sems);
    ++m_renewals;
    std::printf("Receiver %s renewed\n", names[0].c_str());
}
