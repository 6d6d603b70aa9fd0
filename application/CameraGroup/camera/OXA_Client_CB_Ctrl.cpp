#include "OXA_Client_CB_Ctrl.h"

#include "Whole_Seconds.h"

OXA_Client_CB_Ctrl::OXA_Client_CB_Ctrl(oxa::Clock& clock, Monitor_Wakeup* wake)
    : m_clock(clock), m_wake(wake), m_last_ns(clock.now_ns()) {}

OXA_Client_CB_Ctrl::~OXA_Client_CB_Ctrl() = default;

void OXA_Client_CB_Ctrl::AssignStreamCB(Stream_Write_CB fn, void* context) {
  std::lock_guard<std::mutex> hold(m_pair_lock);
  m_fn = fn;
  m_context = context;
}

void OXA_Client_CB_Ctrl::EnableStreamCB(bool enable) {
  m_enabled.store(enable, std::memory_order_relaxed);
}

bool OXA_Client_CB_Ctrl::IsStreamCBEnable() { return m_enabled.load(std::memory_order_relaxed); }

void OXA_Client_CB_Ctrl::UpdateStreamCBTime() {
  const int64_t now = m_clock.now_ns();
  const int64_t before = m_last_ns.exchange(now, std::memory_order_relaxed);
  // Frames again after a silence: the window is streaming now.
  if (now - before >= kRunning.limit_s * 1000000000LL && m_wake != nullptr) m_wake->Notify();
}

int64_t OXA_Client_CB_Ctrl::SecondsSinceLastCallback() const {
  return WholeSecondsSince(m_clock, LastCallbackTimeNs());
}

bool OXA_Client_CB_Ctrl::IsStreamCBRunning() {
  return !kRunning.due(SecondsSinceLastCallback());
}

void OXA_Client_CB_Ctrl::UpdateStreamSerialNum(uint32_t serial) {
  m_serial.store(serial, std::memory_order_relaxed);
}

int OXA_Client_CB_Ctrl::Write(void* record, uint32_t length) {
  // Held through the call: once AssignStreamCB returns, the function it
  // replaced has no frame left to write (a window that moves to its next
  // camera writes the switch event after the last frame of the one it left).
  std::lock_guard<std::mutex> hold(m_pair_lock);
  Stream_Write_CB fn = m_fn;
  void* context = m_context;
  if (fn == nullptr) return -1;
  if (fn(context, record, length, NeedKeyFrame()) == 0) {
    SetNeedKeyFrame(false);
    return 0;
  }
  SetNeedKeyFrame(true);
  return -1;
}
