// Helpers for the stream center tests: streams created the way the center
// creates them, forked peers, and a check that nothing is left in /dev/shm.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "vessant.h"
#include "vessant_test/frame_with_payload.h"

namespace shmtest {

constexpr int kDefaultPage = 0x100000;

inline std::vector<std::string> ShmEntries()
{
    std::vector<std::string> out;
    if (DIR* dir = opendir("/dev/shm")) {
        while (dirent* e = readdir(dir)) {
            std::string n = e->d_name;
            if (n != "." && n != "..")
                out.push_back(n);
        }
        closedir(dir);
    }
    return out;
}

// Polls cond every millisecond for up to `seconds`.
inline bool WaitFor(const std::function<bool()>& cond, double seconds = 5.0)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return cond();
}

// Runs body in a forked child; its result is the exit status.
inline pid_t Fork(const std::function<int()>& body)
{
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        int rc = 99;
        try {
            rc = body();
        } catch (...) {
            rc = 98;
        }
        std::fflush(stdout);
        _exit(rc);
    }
    return pid;
}

// Exit status of a child, -1 when it had to be killed or died of a signal.
inline int Reap(pid_t pid, int seconds = 60)
{
    int status = 0;
    for (int i = 0; i < seconds * 100; ++i) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

// A block of memory shared with forked children.
template <typename T>
class Shared {
public:
    Shared()
    {
        void* p = mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::runtime_error("mmap");
        m_p = new (p) T();
    }
    ~Shared()
    {
        m_p->~T();
        munmap(m_p, sizeof(T));
    }
    T* operator->() { return m_p; }
    T& operator*() { return *m_p; }

private:
    T* m_p;
};

// Deterministic payload bytes: frame i uses a window of one pattern.
class Pattern {
public:
    explicit Pattern(size_t size) : m_bytes(size + 4096)
    {
        uint32_t x = 0x12345678;
        for (auto& b : m_bytes) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b = static_cast<unsigned char>(x);
        }
    }
    const unsigned char* at(uint32_t serial) const { return m_bytes.data() + (serial * 131u) % 4096u; }

private:
    std::vector<unsigned char> m_bytes;
};

using vessant_test::TestFrame;

// The header of frame serial: stream (100, 100), video, no payload.
inline void FillHeader(STREAM_FRAME_FORMAT& f, uint32_t serial, uint32_t length)
{
    std::memset(&f, 0, sizeof(f));
    f.channel = 100;
    f.stream = 100;
    f.frame_type = OXA_FRAME_TYPE_VIDEO;
    f.length = length;
    f.key_frame = serial % 2;
    f.width = 1920;
    f.height = 1080;
    f.serial = serial;
    f.codec_id = OXA_CODEC_H264;
}

// Fills a record whose payload is a new array copied from the pattern; the
// caller keeps it (for distribute_frame()).
inline void FillFrame(STREAM_FRAME_FORMAT& f, uint32_t serial, uint32_t length, const Pattern& p,
                      bool with_buffer = true)
{
    FillHeader(f, serial, length);
    if (with_buffer) {
        f.payload = new unsigned char[length ? length : 1];
        if (length)
            std::memcpy(f.payload, p.at(serial), length);
    }
}

// Frame serial as FillFrame() makes it, with the payload it owns (for hand_to()).
inline TestFrame PatternFrame(uint32_t serial, uint32_t length, const Pattern& p)
{
    TestFrame t = vessant_test::FrameWithPayload(100, 100, length);
    FillHeader(t.frame, serial, length);
    t.frame.payload = t.bytes();
    if (length)
        std::memcpy(t.bytes(), p.at(serial), length);
    return t;
}

inline bool SameFrame(const STREAM_FRAME_FORMAT& f, uint32_t serial, uint32_t length, const Pattern& p,
                      const unsigned char* payload)
{
    if (f.serial != serial || f.length != length || f.channel != 100 || f.stream != 100 ||
        f.codec_id != OXA_CODEC_H264 || f.key_frame != serial % 2 || f.width != 1920 || f.height != 1080)
        return false;
    return length == 0 || std::memcmp(payload, p.at(serial), length) == 0;
}

// The names of one stream and the objects behind them, created the way the
// center creates them; removed again by the fixture.
struct StreamNames {
    std::string page;
    std::string sem[3];
};

class ShmFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        IPC_SHMEMORY::set_root_path("/dev/shm");
        IPC_SHM_CTRL_INFO::set_shm_root_path("shm");
        IPC_SHM_CTRL_INFO::set_sem_root_path("sem");
        ASSERT_TRUE(ShmEntries().empty()) << "the sandbox gives every test a fresh /dev/shm";
    }

    void TearDown() override
    {
        for (const auto& n : m_pages)
            shm_unlink(n.c_str());
        for (const auto& n : m_sems)
            sem_unlink(n.c_str());
        auto left = ShmEntries();
        std::string names;
        for (const auto& n : left)
            names += n + " ";
        EXPECT_TRUE(left.empty()) << "left behind: " << names;
    }

    // Page of page_size + 128 bytes and three semaphores at value 0.
    StreamNames CreateStream(const IPC_SHM_CTRL_INFO& info, int page_size = kDefaultPage)
    {
        StreamNames n{info.shm_path, {info.sem_path[0], info.sem_path[1], info.sem_path[2]}};
        {
            IPC_SHMEMORY page(n.page.c_str(), O_RDWR | O_CREAT, 0600, page_size + 128);
        }
        for (const auto& s : n.sem) {
            SEM_CTRL sem(s.c_str(), true);
        }
        Track(n);
        return n;
    }

    StreamNames Source(const std::string& name, int page_size = kDefaultPage)
    {
        return CreateStream(IPC_SHM_SRC_CTRL_INFO(Shm_Stream_Transmission_Index(name, 100, 100)), page_size);
    }

    void Track(const StreamNames& n)
    {
        m_pages.push_back(n.page);
        for (const auto& s : n.sem)
            m_sems.push_back(s);
    }
    void Track(const IPC_SHM_CTRL_INFO& info)
    {
        Track(StreamNames{info.shm_path, {info.sem_path[0], info.sem_path[1], info.sem_path[2]}});
    }

private:
    std::vector<std::string> m_pages;
    std::vector<std::string> m_sems;
};

} // namespace shmtest
