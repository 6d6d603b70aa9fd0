/*
 * Builds the names two processes need to meet on a stream: one page path and three semaphore
 * names. The derived types only choose the side tag and whose name goes into the page path. Both
 * roots are static and are read during construction, so they must be set before an object is
 * built.
 */
#include "vessant/IPC_SHM_CTRL_INFO.h"

#include <cstdio>

std::string IPC_SHM_CTRL_INFO::s_shm_root;
std::string IPC_SHM_CTRL_INFO::s_sem_root;

// The page is named after name, the semaphores after key.name. Side DST, name A and key (B, 1, 0)
// give the root followed by A_1_0, and /DST_B_SEM_1_0_0 to /DST_B_SEM_1_0_2. The root is joined
// without a separator.
IPC_SHM_CTRL_INFO::IPC_SHM_CTRL_INFO(const std::string& side, const std::string& name,
                                     const Shm_Stream_Transmission_Index& key)
{
    char buf[SHM_NAME_BUFFER_SIZE];
    std::snprintf(buf, sizeof(buf), "%s%s_%d_%d", s_shm_root.c_str(), name.c_str(),
                  key.channel, key.stream);
    shm_path = buf;
    for (int k = 0; k < 3; ++k) {
        std::snprintf(buf, sizeof(buf), "/%s_%s_SEM_%d_%d_%d", side.c_str(), key.name.c_str(),
                      key.channel, key.stream, k);
        sem_path[k] = buf;
    }
}

IPC_SHM_CTRL_INFO::IPC_SHM_CTRL_INFO(const std::string& side, const std::string& name)
{
    char buf[SHM_NAME_BUFFER_SIZE];
    std::snprintf(buf, sizeof(buf), "%s%s", s_shm_root.c_str(), name.c_str());
    shm_path = buf;
    for (int k = 0; k < 3; ++k) {
        std::snprintf(buf, sizeof(buf), "/%s_%s_SEM_%d", side.c_str(), name.c_str(), k);
        sem_path[k] = buf;
    }
}

void IPC_SHM_CTRL_INFO::reset()
{
    shm_path.clear();
    for (auto& s : sem_path)
        s.clear();
}

void IPC_SHM_CTRL_INFO::set_shm_root_path(const std::string& root) { s_shm_root = root; }

void IPC_SHM_CTRL_INFO::set_sem_root_path(const std::string& root) { s_sem_root = root; }

IPC_SHM_SRC_CTRL_INFO::IPC_SHM_SRC_CTRL_INFO(const Shm_Stream_Transmission_Index& key)
    : IPC_SHM_CTRL_INFO("SRC", key.name, key)
{
}

IPC_SHM_DST_CTRL_INFO::IPC_SHM_DST_CTRL_INFO(const Shm_Stream_Transmission_Index& key)
    : IPC_SHM_CTRL_INFO("DST", key.name, key)
{
}

// Destinations of one source share its page but keep semaphores of their own.
IPC_SHM_DST_CTRL_INFO::IPC_SHM_DST_CTRL_INFO(const Shm_Stream_Transmission_Index& key,
                                             const std::string& pair_name)
    : IPC_SHM_CTRL_INFO("DST", pair_name, key)
{
}

IPC_SHM_SINGLE_DST_CTRL_INFO::IPC_SHM_SINGLE_DST_CTRL_INFO(const std::string& name)
    : IPC_SHM_CTRL_INFO("DST", name)
{
}

IPC_SHM_SINGLE_DST_CTRL_INFO::IPC_SHM_SINGLE_DST_CTRL_INFO(const std::string&, const std::string& name)
    : IPC_SHM_CTRL_INFO("DST", name)
{
}
