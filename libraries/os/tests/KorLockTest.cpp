/*
 * Checks the recursive KorSyncLock and the reader-writer lock using real threads. Ownership is
 * probed from a second thread, because the holder itself can always take the recursive lock again.
 * For the reader-writer lock a shared Journal records who got in and in what order. Short sleeps
 * give a wrongly admitted thread time to show itself, while flags and journal entries control when
 * threads go on.
 */
#include <gtest/gtest.h>

#include "KorOS.h"
#include "KorTestSuite.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#if KOR_OS_HAS_LOCKS
using KorOS::KorReadWriteLock;
using KorOS::KorSyncLock;

namespace {

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Reports whether the lock is free for others. The helper thread must undo its own success, since
// a mutex is released by the thread that owns it, and the join completes before taken is read.
bool TryLockFromOtherThread(KorSyncLock& lock) {
    bool taken = false;
    std::thread([&] {
        taken = lock.TryLock();
        if (taken) {
            lock.Unlock();
        }
    }).join();
    return taken;
}

TEST(KOR_SUITE(KorSyncLock), HolderReentersAndReleasesAfterMatchingUnlocks) {
    KorSyncLock lock;
    EXPECT_EQ(lock.Lock(), 0);
    EXPECT_EQ(lock.Lock(), 0);
    EXPECT_TRUE(lock.TryLock());  // holder: three levels now
    EXPECT_FALSE(TryLockFromOtherThread(lock));

    std::atomic<bool> acquired{false};
    std::thread blocker([&] {
        lock.Lock();
        acquired = true;
        lock.Unlock();
    });
    // Three levels are held, so these two unlocks leave one and the blocker must still wait. Only
    // the third lets it in.
    EXPECT_EQ(lock.Unlock(), 0);
    EXPECT_EQ(lock.Unlock(), 0);
    SleepMs(20);
    EXPECT_FALSE(acquired.load()) << "one level is still held";
    EXPECT_FALSE(TryLockFromOtherThread(lock));
    EXPECT_EQ(lock.Unlock(), 0);
    blocker.join();
    EXPECT_TRUE(acquired.load());
    EXPECT_TRUE(TryLockFromOtherThread(lock));
}

// The standard guards take and release the lock, nested ones included.
TEST(KOR_SUITE(KorSyncLock), StandardGuardsHoldItForTheirScope) {
    KorSyncLock lock;
    {
        // The standard guards call lock, unlock and try_lock in lower case, so KorSyncLock has to
        // provide those names too.
        std::lock_guard<KorSyncLock> outer(lock);
        EXPECT_FALSE(TryLockFromOtherThread(lock));
        {
            std::unique_lock<KorSyncLock> inner(lock);
            EXPECT_TRUE(inner.owns_lock());
            // Drops the count from two levels to one, so other threads stay locked out until the
            // outer guard ends.
            inner.unlock();
            EXPECT_FALSE(TryLockFromOtherThread(lock)) << "the outer guard still holds it";
        }
        EXPECT_FALSE(TryLockFromOtherThread(lock));
    }
    EXPECT_TRUE(TryLockFromOtherThread(lock));
    std::unique_lock<KorSyncLock> tried(lock, std::try_to_lock);
    EXPECT_TRUE(tried.owns_lock());
    tried.unlock();
    EXPECT_TRUE(TryLockFromOtherThread(lock));
}

// Records the order in which threads pass their lock calls.
class Journal {
public:
    void Add(const std::string& what) {
        std::lock_guard<std::mutex> g(m_);
        entries_.push_back(what);
    }
    bool Has(const std::string& what) {
        std::lock_guard<std::mutex> g(m_);
        for (const auto& e : entries_) {
            if (e == what) {
                return true;
            }
        }
        return false;
    }
    // Polls until the entry appears, and does not return if it never does. Has gives up the mutex
    // between polls, so Add can get in.
    void WaitFor(const std::string& what) {
        while (!Has(what)) {
            SleepMs(1);
        }
    }
    // Returns a copy made under the mutex, so the caller can read it while other threads go on
    // adding.
    std::vector<std::string> Entries() {
        std::lock_guard<std::mutex> g(m_);
        return entries_;
    }

private:
    std::mutex m_;
    std::vector<std::string> entries_;
};

TEST(KOR_SUITE(KorReadWriteLock), ReadersOverlap) {
    KorReadWriteLock rw;
    std::atomic<int> inside{0};
    auto reader = [&] {
        rw.LockRead();
        ++inside;
        // Neither reader leaves before both are inside. If readers excluded each other, the first
        // would wait here for ever, so such a failure shows as a hang.
        while (inside.load() < 2) {
            SleepMs(1);  // both readers hold the lock at once
        }
        rw.UnlockRead();
    };
    std::thread a(reader), b(reader);
    a.join();
    b.join();
    EXPECT_EQ(inside.load(), 2);
}

TEST(KOR_SUITE(KorReadWriteLock), WriterWaitsForReadersAndExcludesEveryone) {
    KorReadWriteLock rw;
    Journal j;
    std::atomic<bool> release{false};

    // Readers are only counted, not tied to threads, so one thread can stand for two. The first
    // UnlockRead below leaves a count of one, and the writer must still wait.
    rw.LockRead();
    rw.LockRead();  // two readers counted
    std::thread writer([&] {
        rw.LockWrite();
        j.Add("writer in");
        while (!release.load()) {
            SleepMs(1);
        }
        j.Add("writer out");
        rw.UnlockWrite();
    });
    rw.UnlockRead();
    SleepMs(30);
    EXPECT_FALSE(j.Has("writer in")) << "a reader is still counted";
    rw.UnlockRead();
    j.WaitFor("writer in");

    // Both threads start only after "writer in" is recorded, so they meet a lock that is already
    // held for writing.
    std::thread reader([&] {
        rw.LockRead();
        j.Add("reader in");
        rw.UnlockRead();
    });
    std::thread writer2([&] {
        rw.LockWrite();
        j.Add("writer2 in");
        rw.UnlockWrite();
    });
    SleepMs(30);
    EXPECT_FALSE(j.Has("reader in"));
    EXPECT_FALSE(j.Has("writer2 in"));
    release = true;
    writer.join();
    reader.join();
    writer2.join();

    const auto e = j.Entries();
    ASSERT_EQ(e.size(), 4u);
    // Only the first two entries have a fixed order, because "writer out" is added before
    // UnlockWrite. The second reader and writer may then get in either way round.
    EXPECT_EQ(e[0], "writer in");
    EXPECT_EQ(e[1], "writer out");
}

}  // namespace
#endif
