// One named POSIX semaphore used as a two-valued flag between processes.
#pragma once

#include <semaphore.h>

#include <cstdint>
#include <ostream>

class SEM_CTRL {
public:
    // create true: removes any semaphore of that name and creates it with
    // value 0 (opening the existing one when that fails); false: opens it.
    SEM_CTRL(const char* name, bool create);
    SEM_CTRL(const char* name, int oflag, unsigned mode);
    // Closes the handle; never removes the semaphore.
    ~SEM_CTRL();
    SEM_CTRL(const SEM_CTRL&) = delete;
    SEM_CTRL& operator=(const SEM_CTRL&) = delete;

    sem_t* get_sem() const { return m_sem; }
    const char* get_name() const { return m_name; }

    // Current value, or -1 without a handle.
    int get_value() const;
    // Posts only when the value reads 0, so the value never climbs above 1.
    void post();
    // Waits up to ms on CLOCK_MONOTONIC. 0 when taken (also a post that
    // lands as the wait runs out), ETIMEDOUT on a time-out, another error
    // number for any other failure (EINVAL without a handle).
    int time_wait(long ms);
    bool wait();
    bool try_wait();
    // Takes the value back down to 0.
    void reset();

    // Tests: called when a timed wait has run out, just before it looks at
    // the value once more.
    using Timeout_Hook = void (*)(SEM_CTRL* sem);
    static void set_timeout_hook(Timeout_Hook hook);

private:
    sem_t* m_sem = nullptr;
    char m_name[255];
};

std::ostream& operator<<(std::ostream& os, const SEM_CTRL& sem);

// One side's look for the other side's post before it sleeps on a
// semaphore: how long the next look lasts, for how many more turns looking
// stays off because it cost more than it earned, how many looks in a row
// cost nothing, the thread's involuntary context switches at its last look
// (-1 before the first), and how long the next pause lasts (it grows while
// looking keeps costing).
struct SEM_LOOK {
    int64_t budget_ns = 0;
    int paused_turns = 0;
    int looks = 0;
    long switches_at = -1;
    int next_pause = 0;
};

// What the look reads of the CPUs its thread runs on; tests hand in their
// own. usable_cpus: the CPUs the thread may run on (its affinity), within
// its cgroup's CPU quota. switches: the thread's involuntary context
// switches so far (another thread took its CPU). now_ns: the monotonic
// clock the look times itself by.
struct SEM_LOOK_CPUS {
    int (*usable_cpus)();
    long (*switches)();
    int64_t (*now_ns)();
};
// Null: the system's.
void sem_look_set_cpus(const SEM_LOOK_CPUS* cpus);
