// Name sets of one stream: the page name and the names of its three semaphores.
#pragma once

#include <string>

#include "vessant/Shm_Stream_Transmission_Index.h"

// Longest formed name plus its terminating zero.
constexpr size_t SHM_NAME_BUFFER_SIZE = 64;

class IPC_SHM_CTRL_INFO {
public:
    IPC_SHM_CTRL_INFO() = default;
    // Page "<shm root><name>_<channel>_<stream>", semaphore k
    // "/<side>_<key name>_SEM_<channel>_<stream>_<k>".
    IPC_SHM_CTRL_INFO(const std::string& side, const std::string& name,
                      const Shm_Stream_Transmission_Index& key);
    // Single named form: page "<shm root><name>", semaphore k "/<side>_<name>_SEM_<k>".
    IPC_SHM_CTRL_INFO(const std::string& side, const std::string& name);
    virtual ~IPC_SHM_CTRL_INFO() = default;

    void reset();

    static void set_shm_root_path(const std::string& root);
    static void set_sem_root_path(const std::string& root);
    static const std::string& get_shm_root_path() { return s_shm_root; }
    static const std::string& get_sem_root_path() { return s_sem_root; }

    std::string shm_path;
    std::string sem_path[3];

private:
    static std::string s_shm_root;
    static std::string s_sem_root;
};

class IPC_SHM_SRC_CTRL_INFO : public IPC_SHM_CTRL_INFO {
public:
    explicit IPC_SHM_SRC_CTRL_INFO(const Shm_Stream_Transmission_Index& key);
};

class IPC_SHM_DST_CTRL_INFO : public IPC_SHM_CTRL_INFO {
public:
    explicit IPC_SHM_DST_CTRL_INFO(const Shm_Stream_Transmission_Index& key);
    // Reads the page of the source pair_name, waits on semaphores of its own name.
    IPC_SHM_DST_CTRL_INFO(const Shm_Stream_Transmission_Index& key, const std::string& pair_name);
};

class IPC_SHM_SINGLE_DST_CTRL_INFO : public IPC_SHM_CTRL_INFO {
public:
    explicit IPC_SHM_SINGLE_DST_CTRL_INFO(const std::string& name);
    IPC_SHM_SINGLE_DST_CTRL_INFO(const std::string& unused, const std::string& name);
};
