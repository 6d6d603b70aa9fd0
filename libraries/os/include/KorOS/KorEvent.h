// Reset event with manual or automatic reset.
#pragma once

#include "KorOS/KorOSConfig.h"

#include <pthread.h>

namespace KorOS {

class KorEvent {
public:
    // Throws std::runtime_error when the condition or the mutex cannot be set up.
    KorEvent(bool manual_reset, bool initial_state);
    ~KorEvent();
    KorEvent(const KorEvent&) = delete;
    KorEvent& operator=(const KorEvent&) = delete;

    // True once the event is signalled (an auto-reset event is cleared again);
    // false when the condition wait fails.
    bool Wait();
#if KOR_OS_HAS_TIMED_WAIT
    // As Wait(), giving up after ms milliseconds of the monotonic clock.
    bool Wait(unsigned long ms);
#endif
    void SetEvent();
    void ResetEvent();

private:
    bool m_manual;
    bool m_signalled;
    pthread_cond_t m_cond;
    pthread_mutex_t m_mutex;
    pthread_condattr_t m_condattr;
};

}  // namespace KorOS
