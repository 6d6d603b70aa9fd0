// Reassembles IPC_Header frames from a byte stream, one per connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class FrameAssembler {
 public:
  // Largest frame the event service exchanges (header and payload).
  static constexpr uint32_t kMaxFrame = 2048;
  // Larger frames with a sound header are skipped whole up to this length;
  // beyond it the header is taken for garbage.
  static constexpr uint32_t kMaxSkip = 65536;

  enum Result {
    kNeedMore,   // no whole frame yet
    kFrame,      // a frame is ready
    kGarbage,    // bytes without a sync word were dropped
    kBadLength,  // a header whose length words disagree was dropped
    kTooLong,    // a sound frame longer than the largest is being skipped
  };

  // max_frame: the largest frame given out whole (at most kMaxSkip).
  explicit FrameAssembler(uint32_t max_frame = kMaxFrame)
      : max_frame_(max_frame < kMaxSkip ? max_frame : kMaxSkip) {}
  uint32_t MaxFrame() const { return max_frame_; }

  void Append(const void* data, size_t len);
  // The next event. For kFrame, frame/length point into the buffer and stay
  // valid until the next Append or Next. For the faults, length is the
  // number of bytes dropped or skipped and first_word the word met.
  Result Next(const unsigned char** frame, uint32_t* length, uint32_t* first_word = nullptr);
  void Clear();
  size_t Buffered() const { return buf_.size() - start_; }

 private:
  void Drop(size_t n) { start_ += n; }

  uint32_t max_frame_;
  std::vector<unsigned char> buf_;
  size_t start_ = 0;
  uint64_t skip_ = 0;  // bytes of a too-long frame still to skip
};
