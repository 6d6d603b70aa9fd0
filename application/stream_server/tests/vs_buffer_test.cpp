/*
 * Checks that VsBuffer holds the right bytes after each kind of construction and that its
 * reference count deletes it exactly once. A new buffer starts with one reference, so a single
 * DecRef returning 0 ends it. The threaded test counts destructor runs through a subclass.
 */
#include "stream_server/VsBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Atomic because the destructor runs on whichever thread drops the last reference.
std::atomic<int> g_destroyed{0};

class TracedBuffer : public VsBuffer {
 public:
  explicit TracedBuffer(unsigned size) : VsBuffer(size) {}

 protected:
  ~TracedBuffer() override { ++g_destroyed; }
};

TEST(VsBufferTest, ConstructorsFillTheData) {
  const char text[] = "abcdef";
  VsBuffer* copied = new VsBuffer(text, 6);
  VsBuffer* zeroed = new VsBuffer(5u);
  // The empty null piece in the middle must add nothing: 2 + 0 + 3 = 5 bytes.
  iovec pieces[3] = {{const_cast<char*>("ab"), 2}, {nullptr, 0}, {const_cast<char*>("cde"), 3}};
  VsBuffer* gathered = new VsBuffer(pieces, 3);

  unsigned size = 0;
  EXPECT_EQ(0, std::memcmp(copied->GetPointer(size), "abcdef", 6));
  EXPECT_EQ(6u, size);
  const unsigned char* z = static_cast<unsigned char*>(zeroed->GetPointer(size));
  EXPECT_EQ(5u, size);
  EXPECT_EQ(std::vector<unsigned char>(5, 0), std::vector<unsigned char>(z, z + 5));
  EXPECT_EQ(0, std::memcmp(gathered->GetPointer(size), "abcde", 5));
  EXPECT_EQ(5u, size);

  EXPECT_EQ(0, copied->DecRef());
  EXPECT_EQ(0, zeroed->DecRef());
  EXPECT_EQ(0, gathered->DecRef());
}

TEST(VsBufferTest, LastReferenceFromManyThreadsDeletesOnce) {
  g_destroyed = 0;
  const int holders = 8, rounds = 2000;
  for (int r = 0; r < 50; ++r) {
    TracedBuffer* b = new TracedBuffer(16);
    // 1 + 8 * 2000 = 16001 references; the threads drop 16000, leaving the last one for this
    // thread.
    for (int i = 0; i < holders * rounds; ++i) b->AddRef();
    std::vector<std::thread> threads;
    for (int t = 0; t < holders; ++t)
      threads.emplace_back([b] {
        for (int i = 0; i < rounds; ++i) b->DecRef();
      });
    for (auto& t : threads) t.join();
    EXPECT_EQ(r, g_destroyed.load());
    EXPECT_EQ(0, b->DecRef());
    EXPECT_EQ(r + 1, g_destroyed.load());
  }
}

}  // namespace
