/*
 * Creates or opens a named shared memory page and maps it into the process. One constructor
 * creates and sizes a page; the other measures an existing one and maps it with the access it was
 * opened for. Both end in map, which gives up the descriptor whether or not the mapping succeeds.
 * A failed create or open skips the mapping.
 */
#include "vessant/IPC_SHMEMORY.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

std::string IPC_SHMEMORY::s_root_path;

namespace {

// Cuts a name to 255 bytes and turns null into an empty name, so the field is always terminated.
void store_name(char (&field)[256], const char* name)
{
    std::snprintf(field, sizeof(field), "%s", name ? name : "");
}

} // namespace

IPC_SHMEMORY::IPC_SHMEMORY(const char* name, int oflag, unsigned mode, int length)
    : m_length(length)
{
    if (oxa_shm_create(name, oflag, mode))
        oxa_shm_map_rw();
}

IPC_SHMEMORY::IPC_SHMEMORY(const char* name, int oflag)
{
    // Measured first because map needs the length; a page that cannot be measured gives -1, which
    // map turns into EINVAL.
    m_length = get_shm_path_size(name);
    if (oxa_shm_open(name, oflag)) {
        // Flag 0 is O_RDONLY, and mmap refuses a writable shared mapping of a read-only
        // descriptor.
        if (oflag != 0)
            oxa_shm_map_rw();
        else
            oxa_shm_map_readonly();
    }
}

IPC_SHMEMORY::~IPC_SHMEMORY()
{
    // The close empties m_name, so the destroy after it unlinks nothing and the page stays for
    // other processes. Swapping the two calls would remove its name.
    oxa_shm_close();
    oxa_shm_destroy();
}

bool IPC_SHMEMORY::oxa_shm_create(const char* name, int oflag, unsigned mode)
{
    store_name(m_name, name);
    m_fd = shm_open(m_name, oflag, mode);
    if (m_fd < 0) {
        std::printf("Shm open %s fail %s\n", m_name, std::strerror(errno));
        return false;
    }
    if (m_length < 0 || ftruncate(m_fd, m_length) != 0) {
        std::printf("Shm size %s fail %s\n", m_name, std::strerror(m_length < 0 ? EINVAL : errno));
        return false;
    }
    return true;
}

bool IPC_SHMEMORY::oxa_shm_open(const char* name, int oflag)
{
    store_name(m_name, name);
    m_fd = shm_open(m_name, oflag, 0);
    return m_fd >= 0;
}

bool IPC_SHMEMORY::map(int prot)
{
    void* addr = MAP_FAILED;
    int err = EINVAL;
    if (m_length > 0) {
        addr = mmap(nullptr, static_cast<size_t>(m_length), prot, MAP_SHARED, m_fd, 0);
        // Saved because the close below may change errno before the caller prints it.
        err = errno;
    }
    close(m_fd);
    m_fd = -1;
    if (addr == MAP_FAILED) {
        m_addr = nullptr;
        errno = err;
        return false;
    }
    m_addr = addr;
    return true;
}

bool IPC_SHMEMORY::oxa_shm_map_rw()
{
    if (m_fd < 0)
        return false;
    if (!map(PROT_READ | PROT_WRITE)) {
        std::printf("Map Fail...%s\n", std::strerror(errno));
        return false;
    }
    return true;
}

bool IPC_SHMEMORY::oxa_shm_map_readonly()
{
    if (m_fd < 0) {
        std::printf("In oxa_shm_map_readonly sid %d is less than 0\n", m_fd);
        return false;
    }
    if (!map(PROT_READ)) {
        std::printf("oxa_shm_map_readonly mmap fail %s\n", std::strerror(errno));
        return false;
    }
    return true;
}

int IPC_SHMEMORY::oxa_shm_close()
{
    int rc = 0;
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
    if (m_addr && m_length > 0) {
        rc = munmap(m_addr, static_cast<size_t>(m_length));
        if (rc != 0) {
            std::printf("Munmap %s fail\n", m_name);
        } else {
            m_addr = nullptr;
            m_length = 0;
        }
    }
    m_name[0] = '\0';
    return rc;
}

int IPC_SHMEMORY::oxa_shm_destroy()
{
    if (m_name[0] != '\0')
        shm_unlink(m_name);
    return 0;
}

// Returns 0 when the name is already the current one, 1 when another page was opened, and 2 when
// the object is left without a page.
int IPC_SHMEMORY::shm_change_path(char* name)
{
    if (name == nullptr) {
        oxa_shm_close();
        return 2;
    }
    std::printf("Change SHM from %s to %s\n", m_name, name);
    if (std::strcmp(m_name, name) == 0)
        return 0;
    oxa_shm_close();
    if (name[0] == '\0')
        return 2;
    m_length = get_shm_path_size(name);
    if (!oxa_shm_open(name, 0)) {
        m_length = 0;
        return 2;
    }
    oxa_shm_map_readonly();
    return 1;
}

bool IPC_SHMEMORY::operator==(const IPC_SHMEMORY& other) const
{
    return std::strcmp(m_name, other.m_name) == 0;
}

void IPC_SHMEMORY::set_root_path(const std::string& root) { s_root_path = root; }

const std::string& IPC_SHMEMORY::get_root_path() { return s_root_path; }

// Looks the page up as a file under the root path, while shm_open takes the bare name; the root
// must therefore be the directory where shared memory objects appear.
int IPC_SHMEMORY::get_shm_path_size(const char* name)
{
    if (!name)
        return -1;
    std::string path = s_root_path + "/" + name;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    int rc = fstat(fd, &st);
    close(fd);
    if (rc != 0 || st.st_size > INT_MAX)
        return -1;
    return static_cast<int>(st.st_size);
}
