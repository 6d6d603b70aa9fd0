#pragma once
// One frame call-back of a camera client (video, audio or event): the
// function frames leave through, its enable flag, the time of its last call
// and the need-key-frame flag the function is told about. Times are read
// from the clock handed in.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "Monitor_Wakeup.h"
#include "Time_Rule.h"
#include "oxa/clock.h"

// Frame writer: (context, record, length, need key frame) -> 0 when taken.
using Stream_Write_CB = int (*)(void* context, void* record, uint32_t length, bool need_key_frame);

class OXA_Client_CB_Ctrl {
 public:
  // A first call-back after a silence wakes `wake` (none: nobody).
  explicit OXA_Client_CB_Ctrl(oxa::Clock& clock, Monitor_Wakeup* wake = nullptr);
  virtual ~OXA_Client_CB_Ctrl();
  OXA_Client_CB_Ctrl(const OXA_Client_CB_Ctrl&) = delete;
  OXA_Client_CB_Ctrl& operator=(const OXA_Client_CB_Ctrl&) = delete;

  // Waits for a call of the function it replaces to end.
  virtual void AssignStreamCB(Stream_Write_CB fn, void* context);
  virtual void EnableStreamCB(bool enable);
  virtual bool IsStreamCBEnable();
  virtual void UpdateStreamCBTime();
  // The last call-back is not older than kRunning allows (4 whole seconds).
  virtual bool IsStreamCBRunning();
  virtual void UpdateStreamSerialNum(uint32_t serial);

  // Calls the function: 0 clears the need-key-frame flag and is returned;
  // anything else sets it and gives -1. -1 without a function.
  int Write(void* record, uint32_t length);

  bool NeedKeyFrame() const { return m_need_key_frame.load(std::memory_order_relaxed); }
  void SetNeedKeyFrame(bool need) { m_need_key_frame.store(need, std::memory_order_relaxed); }
  int64_t LastCallbackTimeNs() const { return m_last_ns.load(std::memory_order_relaxed); }
  // Whole seconds since the last call-back.
  int64_t SecondsSinceLastCallback() const;

  // A call-back stream runs no more once its last call is more than 4 s old.
  static constexpr Time_Rule kRunning{4};

 private:
  oxa::Clock& m_clock;
  Monitor_Wakeup* const m_wake;
  std::mutex m_pair_lock;  // keeps function and context together; held through a call
  Stream_Write_CB m_fn = nullptr;
  void* m_context = nullptr;
  std::atomic<bool> m_enabled{false};
  std::atomic<int64_t> m_last_ns;
  std::atomic<uint32_t> m_serial{0xFFFFFFFFu};
  std::atomic<bool> m_need_key_frame{true};
};
