/*
 * Starting raises the running flag that stopping later polls; neither joins the thread.
 */
#include "relay_thread.h"

#include <unistd.h>

#include <cstdio>

int relay_thread_start(pthread_t& thread, bool& started, std::atomic<bool>& running, void* (*fn)(void*), void* arg)
{
    if (!fn || started)
        return -1;
    // Set before the thread exists, or it could overwrite the false of a loop that ended quickly.
    running = true;
    if (pthread_create(&thread, nullptr, fn, arg) != 0) {
        running = false;
        return -1;
    }
    started = true;
    return 0;
}

void relay_thread_stop(pthread_t thread, const std::atomic<bool>& running)
{
    for (int i = 0; i < 2000 && running; ++i)
        usleep(1000);
    if (running) {
        std::fprintf(stderr, "relay thread still running after 2 s: cancel\n");
        // Only a request: the thread may outlive this call.
        pthread_cancel(thread);
    }
}
