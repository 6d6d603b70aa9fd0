// The benchmarks' own streams: a page and its three semaphores made before
// the ends open them, removed after.
#pragma once

#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "vessant.h"

inline void SetBenchRoots()
{
    IPC_SHMEMORY::set_root_path("/dev/shm");
    IPC_SHM_CTRL_INFO::set_shm_root_path("shm");
}

inline void Fill(STREAM_FRAME_FORMAT& f, unsigned char* payload, uint32_t length, uint32_t serial)
{
    std::memset(&f, 0, 128);
    f.channel = 100;
    f.stream = 100;
    f.length = length;
    f.serial = serial;
    f.codec_id = OXA_CODEC_H264;
    f.payload = payload;
}

inline void CreateStream(const IPC_SHM_CTRL_INFO& info, int page)
{
    {
        IPC_SHMEMORY shm(info.shm_path.c_str(), O_RDWR | O_CREAT, 0600, page + 128);
    }
    for (const auto& s : info.sem_path)
        SEM_CTRL sem(s.c_str(), true);
}

inline void RemoveStream(const IPC_SHM_CTRL_INFO& info)
{
    shm_unlink(info.shm_path.c_str());
    for (const auto& s : info.sem_path)
        sem_unlink(s.c_str());
}

// The run time in the first field of a schedstat file: on-CPU nanoseconds
// of a thread (0 when it is gone).
inline int64_t SchedstatRunNs(const char* path)
{
    long long ns = 0;
    if (FILE* f = std::fopen(path, "r")) {
        if (std::fscanf(f, "%lld", &ns) != 1)
            ns = 0;
        std::fclose(f);
    }
    return ns;
}

template <typename T>
T Median(std::vector<T> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? T() : v[v.size() / 2];
}

template <typename T>
T Min(const std::vector<T>& v)
{
    return v.empty() ? T() : *std::min_element(v.begin(), v.end());
}
