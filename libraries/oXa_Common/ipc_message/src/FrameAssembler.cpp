/*
 * Cuts a byte stream into header-framed messages and gets back in step after damaged input. Append
 * adds bytes at the end of the buffer; Next reports one event per call and moves start_ past what
 * it has dealt with, so a caller repeats Next until kNeedMore. The rest of an overlong frame is
 * counted in skip_, which Append uses up before it stores anything.
 */
#include "ipc_message/FrameAssembler.h"

#include <cstring>

#include "ipc_message/IPC_Header.h"

namespace {

const unsigned char kSync[4] = {
    IPC_HEADER_SYNC & 0xFF, (IPC_HEADER_SYNC >> 8) & 0xFF, (IPC_HEADER_SYNC >> 16) & 0xFF,
    (IPC_HEADER_SYNC >> 24) & 0xFF};

uint32_t WordAt(const unsigned char* p) {
  uint32_t w;
  memcpy(&w, p, sizeof(w));
  return w;
}

}  // namespace

void FrameAssembler::Append(const void* data, size_t len) {
  if (len == 0) return;
  // Keep the buffer small: move what is left to the front first.
  if (start_ > 0) {
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }
  const auto* p = static_cast<const unsigned char*>(data);
  if (skip_ > 0) {
    size_t n = len < skip_ ? len : static_cast<size_t>(skip_);
    skip_ -= n;
    p += n;
    len -= n;
  }
  buf_.insert(buf_.end(), p, p + len);
}

void FrameAssembler::Clear() {
  buf_.clear();
  start_ = 0;
  skip_ = 0;
}

FrameAssembler::Result FrameAssembler::Next(const unsigned char** frame, uint32_t* length,
                                            uint32_t* first_word) {
  *frame = nullptr;
  *length = 0;
  if (first_word) *first_word = 0;
  const unsigned char* p = buf_.data() + start_;
  const size_t avail = Buffered();
  if (avail == 0) return kNeedMore;

  // Find the sync word; a tail that may begin one is kept.
  size_t at = 0;
  while (at + 4 <= avail && memcmp(p + at, kSync, 4) != 0) ++at;
  if (at + 4 > avail) {
    size_t keep = 0;
    // Longest match first: a tail of 6F 58 keeps two bytes, so a sync word split between two
    // Appends is still found.
    for (size_t k = (avail < 3 ? avail : 3); k > 0; --k) {
      if (memcmp(p + avail - k, kSync, k) == 0) {
        keep = k;
        break;
      }
    }
    at = avail - keep;
  }
  if (at > 0) {
    if (first_word) *first_word = avail >= 4 ? WordAt(p) : 0;
    *length = static_cast<uint32_t>(at);
    Drop(at);
    return kGarbage;
  }
  if (avail < IPC_HEADER_SIZE) return kNeedMore;

  IPC_Header h;
  memcpy(&h, p, sizeof(h));
  // The sum is made in 64 bits: with payload_length 0xFFFFFFF0 a 32-bit sum would wrap to 8 and
  // match a total_length of 8.
  if (h.total_length != static_cast<uint64_t>(IPC_HEADER_SIZE) + h.payload_length) {
    // Not a frame start after all: look for the next sync word.
    if (first_word) *first_word = h.sync;
    *length = 1;
    Drop(1);
    return kBadLength;
  }
  if (h.total_length > max_frame_) {
    if (h.total_length > kMaxSkip) {
      if (first_word) *first_word = h.sync;
      *length = 1;
      Drop(1);
      return kBadLength;
    }
    if (first_word) *first_word = h.code;
    *length = h.total_length;
    // With 1000 bytes of a 5000-byte frame buffered, 1000 are dropped here and skip_ becomes 4000
    // for the coming Appends.
    size_t n = avail < h.total_length ? avail : h.total_length;
    Drop(n);
    skip_ = h.total_length - n;
    return kTooLong;
  }
  if (avail < h.total_length) return kNeedMore;
  *frame = p;
  *length = h.total_length;
  if (first_word) *first_word = h.sync;
  Drop(h.total_length);
  return kFrame;
}
