// The benchmarks' own streams: a page and its three semaphores made before
// the ends open them, removed after.
#pragma once

#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>

#include <cstring>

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
