#include "relay_thread.h"

#include <unistd.h>

bool relay_thread_start(pthread_t& thread, void* (*fn)(void*), void* arg)
{
    return pthread_create(&thread, nullptr, fn, arg) == 0;
}

void relay_thread_stop(pthread_t thread, const std::atomic<bool>& running)
{
    for (int i = 0; i < 2000 && running; ++i)
        usleep(1000);
    if (running)
        pthread_cancel(thread);
}
