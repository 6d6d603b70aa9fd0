// One POSIX shared-memory object and its mapping.
#pragma once

#include <string>

class IPC_SHMEMORY {
public:
    // Create form: shm_open(name, oflag, mode), ftruncate to length, map read-write.
    IPC_SHMEMORY(const char* name, int oflag, unsigned mode, int length);
    // Open form: length from the object's file under the root path; mapped
    // read-write when oflag is not 0, else read-only.
    IPC_SHMEMORY(const char* name, int oflag);
    // Unmaps; never removes the object (closing has emptied the name).
    ~IPC_SHMEMORY();
    IPC_SHMEMORY(const IPC_SHMEMORY&) = delete;
    IPC_SHMEMORY& operator=(const IPC_SHMEMORY&) = delete;

    bool oxa_shm_create(const char* name, int oflag, unsigned mode);
    bool oxa_shm_open(const char* name, int oflag);
    bool oxa_shm_map_rw();
    bool oxa_shm_map_readonly();
    int oxa_shm_close();
    int oxa_shm_destroy();
    // 0: same page, nothing done; 1: now reading the new page; 2: no page.
    int shm_change_path(char* name);

    bool operator==(const IPC_SHMEMORY& other) const;
    std::string get_shm_path() const { return m_name; }

    void* get_addr() const { return m_addr; }
    // Mapped bytes (0 when nothing is mapped, -1 when the size was unknown).
    int get_length() const { return m_length; }

    static void set_root_path(const std::string& root);
    static const std::string& get_root_path();
    // Size of root path + "/" + name, or -1.
    static int get_shm_path_size(const char* name);

private:
    bool map(int prot);

    int m_fd = -1;
    int m_length = 0;
    char m_name[256] = {};
    void* m_addr = nullptr;

    static std::string s_root_path;
};
