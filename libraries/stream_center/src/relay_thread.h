// Thread handling shared by the relays (internal).
#pragma once

#include <pthread.h>

#include <atomic>

bool relay_thread_start(pthread_t& thread, void* (*fn)(void*), void* arg);
// Waits for a relay loop that watches its relay's stop flag to report its
// end; a loop that does not (a host's own) is cancelled after two seconds.
void relay_thread_stop(pthread_t thread, const std::atomic<bool>& running);
