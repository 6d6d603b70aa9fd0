// Counts array deletes of payload buffers the tests watch (operator new[] and
// delete[] are replaced for the whole test program).
#pragma once

#include <cstddef>

namespace shmtest {

// Starts watching p; returns its slot.
void Watch(const void* p);
// How often watched buffers were released.
int WatchedFrees();
// How often the buffer last watched at p was released.
int FreesOf(const void* p);
void ClearWatch();
// False where a sanitizer keeps the array operators to itself.
bool CountingAvailable();

#define SKIP_WITHOUT_COUNTING()                                          \
    do {                                                                 \
        if (!::shmtest::CountingAvailable())                             \
            GTEST_SKIP() << "array operators are the sanitizer's here"; \
    } while (0)

} // namespace shmtest
