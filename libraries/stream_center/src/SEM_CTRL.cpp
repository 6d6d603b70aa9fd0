#include "vessant/SEM_CTRL.h"

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

std::atomic<SEM_CTRL::Timeout_Hook> g_timeout_hook{nullptr};

void store_name(char (&field)[255], const char* name)
{
    std::snprintf(field, sizeof(field), "%s", name ? name : "");
}

} // namespace

SEM_CTRL::SEM_CTRL(const char* name, bool create)
{
    store_name(m_name, name);
    if (create) {
        sem_unlink(m_name);
        m_sem = sem_open(m_name, O_RDWR | O_CREAT | O_EXCL, 0600, 0);
        if (m_sem == SEM_FAILED) {
            std::printf("Sem is SEM_FAILED, Open it %s\n", m_name);
            m_sem = sem_open(m_name, 0);
        }
    } else {
        m_sem = sem_open(m_name, 0);
        if (m_sem == SEM_FAILED)
            std::printf("Open Sem Failed\n");
    }
    if (m_sem == SEM_FAILED)
        m_sem = nullptr;
}

SEM_CTRL::SEM_CTRL(const char* name, int oflag, unsigned mode)
{
    store_name(m_name, name);
    m_sem = sem_open(m_name, oflag, mode, 0);
    if (m_sem == SEM_FAILED)
        m_sem = sem_open(m_name, 0);
    if (m_sem == SEM_FAILED)
        m_sem = nullptr;
}

SEM_CTRL::~SEM_CTRL()
{
    if (m_sem)
        sem_close(m_sem);
}

int SEM_CTRL::get_value() const
{
    int value = -1;
    if (!m_sem || sem_getvalue(m_sem, &value) != 0)
        return -1;
    return value;
}

void SEM_CTRL::post()
{
    if (m_sem && get_value() == 0)
        sem_post(m_sem);
}

int SEM_CTRL::time_wait(long ms)
{
    if (!m_sem)
        return EINVAL;
    // Monotonic deadline: a step of the wall clock must neither stretch nor
    // cut a wait.
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    int64_t ns = static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec +
                 static_cast<int64_t>(ms) * 1000000LL;
    timespec deadline;
    deadline.tv_sec = static_cast<time_t>(ns / 1000000000LL);
    deadline.tv_nsec = static_cast<long>(ns % 1000000000LL);
    if (sem_clockwait(m_sem, CLOCK_MONOTONIC, &deadline) == 0)
        return 0;
    const int error = errno ? errno : EINVAL;
    if (error == ETIMEDOUT)
        if (Timeout_Hook hook = g_timeout_hook)
            hook(this);
    // A post that came as the wait ran out (or while this thread waited to
    // run again after it) is taken rather than left for the next wait: the
    // other side would otherwise see this one announce itself again and take
    // the post back.
    if (error == ETIMEDOUT && sem_trywait(m_sem) == 0)
        return 0;
    return error;
}

void SEM_CTRL::set_timeout_hook(Timeout_Hook hook) { g_timeout_hook = hook; }

bool SEM_CTRL::wait() { return m_sem && sem_wait(m_sem) == 0; }

bool SEM_CTRL::try_wait() { return m_sem && sem_trywait(m_sem) == 0; }

void SEM_CTRL::reset()
{
    // A named semaphore is set back to 0 by taking it down until it is empty.
    while (try_wait()) {
    }
}

std::ostream& operator<<(std::ostream& os, const SEM_CTRL& sem)
{
    return os << sem.get_name() << " " << sem.get_value();
}
