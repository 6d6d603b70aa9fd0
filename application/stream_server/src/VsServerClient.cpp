/*
 * Sends status replies and data frames to one client, each kind over its own socket with its own
 * sender thread. Status buffers always pass through a queue; a data frame is written by the
 * pushing thread when nothing is ahead of it, and otherwise waits for the data thread, which also
 * sends the keep-alive on an idle socket. Locks nest in the order m_lock, queue lock,
 * m_activeLock. A last-active time of 0 marks the client for removal and stops new pushes, while
 * m_dead, set by the destructor, is what ends the threads.
 */
#include "VsServerClient.h"
#include "ssvr_reply.h"

#include "stream_server/libssvr.h"

#include <KorOS/KorLog.h>
#include <oxa/records/korx_records.h>
#include <oxa/clock.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace {

// The data keep-alive: a 36-byte frame of kind 11 ("lost or keep alive").
struct DataKeepAlive {
  uint8_t bytes[sizeof(KORX_FRAME_HEADER)];
  DataKeepAlive() {
    KORX_FRAME_HEADER h;
    ssvr_frame_start(h, KORX_FRAME_STREAM_DATA);
    h.data_type = 11;
    std::memcpy(bytes, &h, sizeof(h));
  }
};

// Takes at most two non-empty pieces. On false, part of the data may already be on the wire, so
// the stream cannot be resumed and the callers mark the client for removal.
bool SendAll(int sock, const iovec* pieces, int count) {
  iovec iov[2];
  int n = 0;
  for (int i = 0; i < count && n < 2; ++i)
    if (pieces[i].iov_len) iov[n++] = pieces[i];
  int first = 0;
  while (first < n) {
    msghdr msg;
    std::memset(&msg, 0, sizeof(msg));
    msg.msg_iov = iov + first;
    msg.msg_iovlen = size_t(n - first);
    ssize_t sent = sendmsg(sock, &msg, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Skips what was taken: with pieces of 36 and 100 bytes and 50 sent, the first is done, 14 is
    // left over, and the second goes on at offset 14 with 86 bytes to send.
    while (first < n && size_t(sent) >= iov[first].iov_len) {
      sent -= ssize_t(iov[first].iov_len);
      ++first;
    }
    if (first < n) {
      iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + sent;
      iov[first].iov_len -= size_t(sent);
    }
  }
  return true;
}

// Shutdown makes a send blocked in another thread return, yet keeps the descriptor number reserved
// until the close.
void KillSocket(int sock) {
  if (sock >= 0) shutdown(sock, SHUT_RDWR);
}

}  // namespace

// Takes over the command socket, which the destructor closes. No thread runs until a status or
// data socket is attached.
VsServerClient::VsServerClient(int cmdSocket, uint32_t clientId, bool flag, oxa::Clock& clock,
                               Ssvr_Transport* transport)
    : m_dead(0),
      m_clock(clock),
      m_transport(transport),
      m_clientId(clientId),
      m_lastActive(clock.now_s()),
      m_staThreadRunning(false),
      m_dataThreadRunning(false),
      m_cmdSocket(cmdSocket),
      m_staSocket(-1),
      m_dataSocket(-1),
      m_staEvent(true, false),
      m_dataEvent(true, false),
      m_selChannel(-1),
      m_selStream(-1),
      m_flag(flag) {
  std::memset(&m_peer, 0, sizeof(m_peer));
  socklen_t len = sizeof(m_peer);
  getpeername(cmdSocket, reinterpret_cast<sockaddr*>(&m_peer), &len);
  _PrintString("", "VsServerClient", "Instance(%p) created. cmdSocket(%ld) c_id(%ld)", static_cast<void*>(this),
               long(cmdSocket), long(clientId));
}

int64_t VsServerClient::GetLastActiveTime() {
  std::lock_guard g(m_activeLock);
  return m_lastActive;
}

// Zero is a mark, not a time. m_activeLock is released before the wake, so the wake does not run
// under it.
void VsServerClient::SetLastActiveTime(int64_t t) {
  {
    std::lock_guard g(m_activeLock);
    m_lastActive = t;
  }
  if (t == 0 && m_transport) libssvr_wake(m_transport);  // the command thread removes the client
}

size_t VsServerClient::StaQueueLength() {
  std::lock_guard g(m_staLock);
  return m_staQueue.size();
}

size_t VsServerClient::DataQueueLength() {
  std::lock_guard g(m_dataLock);
  return m_dataQueue.size();
}

// Owns sock from here on, whichever branch is taken. A client gets one status socket in its life:
// a second one is closed and costs the client its place.
void VsServerClient::SetStaSendSocket(int sock) {
  std::lock_guard g(m_lock);
  if (GetLastActiveTime() == 0 || IsDead()) {
    _PrintString("", "SetStaSendSocket", "Instance(%p) is marked as dead.", static_cast<void*>(this));
    shutdown(sock, SHUT_RDWR);
    close(sock);
  } else if (m_staSocket == -1) {
    _PrintString("", "SetStaSendSocket", "Instance(%p) set sta socket(%ld)", static_cast<void*>(this), long(sock));
    m_staSocket = sock;
    try {
      m_staThread.Run(_StaSendThreadProc, this);
      m_staThreadRunning = true;
    } catch (const std::exception&) {
      // The socket stays in m_staSocket for the destructor to close; the running flag is still
      // false, so no join is tried.
      SetLastActiveTime(0);
    }
  } else {
    _PrintString("", "SetStaSendSocket", "Instance(%p) already has sta socket", static_cast<void*>(this));
    // If the attached descriptor itself is handed in again, it is left open for the sender thread
    // that uses it.
    if (sock != m_staSocket) close(sock);
    SetLastActiveTime(0);
  }
}

void VsServerClient::SetDataSendSocket(int sock) {
  std::lock_guard g(m_lock);
  if (GetLastActiveTime() == 0 || IsDead()) {
    _PrintString("", "SetDataSendSocket", "Instance(%p) is marked as dead.", static_cast<void*>(this));
    shutdown(sock, SHUT_RDWR);
    close(sock);
  } else if (m_dataSocket == -1) {
    _PrintString("", "SetDataSendSocket", "Instance(%p) set data socket(%ld)", static_cast<void*>(this),
                 long(sock));
    m_dataSocket = sock;
    // Before any frame can go out at once: a sender thread that starts late
    // must not move the keep-alive's reference back.
    m_lastDataMs.store(m_clock.now_ms());
    try {
      m_dataThread.Run(_DataSendThreadProc, this);
      m_dataThreadRunning = true;
    } catch (const std::exception&) {
      SetLastActiveTime(0);
    }
  } else {
    _PrintString("", "SetDataSendSocket", "Instance(%p) already has data socket", static_cast<void*>(this));
    if (sock != m_dataSocket) close(sock);
    SetLastActiveTime(0);
  }
}

// The queue holds its own reference, so the caller keeps the one it has. When the queue is full
// the new buffer is dropped and the older ones stay.
void VsServerClient::PushSta(IVS_BUFFER* buf) {
  if (GetLastActiveTime() == 0) return;
  std::lock_guard g(m_lock);
  std::lock_guard gs(m_staLock);
  if (m_staSocket != -1) {
    if (m_staQueue.size() >= SSVR_STA_QUEUE_MAX) {
      _PrintString("", "PushSta", "Instance(%p) STA overflow", static_cast<void*>(this));
    } else {
      buf->AddRef();
      m_staQueue.push_back(buf);
      m_staEvent.SetEvent();
    }
  }
}

int VsServerClient::PushData(IVS_BUFFER* buf, int /*channel*/, bool video, bool key, int /*flag*/) {
  // The frame takes a reference for the length of this call; the caller's own is untouched.
  VsFrame frame(buf);
  return PushFrame(frame, video, key);
}

int VsServerClient::PushFrame(VsFrame& frame, bool video, bool key) {
  int result = 1;
  std::lock_guard g(m_lock);
  std::lock_guard gd(m_dataLock);
  if (GetLastActiveTime() == 0) {
    result = 0;
  } else if (m_dataSocket != -1) {
    // A video key frame replaces everything still queued. m_partial is spared: its first bytes are
    // already sent, so the rest must follow.
    if (video && key) _CleanupBufferQueue(m_dataQueue, m_dataLock);
    // Writing here is allowed only when nothing can be overtaken or interleaved; m_sending covers
    // the time the sender thread writes without the lock. The thread must be running because it
    // finishes whatever the socket does not take.
    if (m_dataThreadRunning && !m_sending && !m_partial && m_dataQueue.empty()) {
      SendNowOrQueue(frame);
    } else {
      IVS_BUFFER* buf = frame.Buffer();
      buf->AddRef();
      m_dataQueue.push_back(buf);
      m_dataEvent.SetEvent();
    }
  }
  return result;
}

void VsServerClient::SendNowOrQueue(VsFrame& frame) {
  msghdr msg;
  std::memset(&msg, 0, sizeof(msg));
  msg.msg_iov = const_cast<iovec*>(frame.Pieces());
  msg.msg_iovlen = size_t(frame.Count());
  ssize_t n;
  do {
    // MSG_DONTWAIT keeps a slow peer from stalling the pusher, which holds both m_lock and
    // m_dataLock here.
    n = sendmsg(m_dataSocket, &msg, MSG_DONTWAIT | MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n == ssize_t(frame.Size())) {
    m_lastDataMs.store(m_clock.now_ms(), std::memory_order_relaxed);
    return;
  }
  if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
    SetLastActiveTime(0);
    return;
  }
  IVS_BUFFER* buf = frame.Buffer();
  buf->AddRef();
  // If 300 of 1000 bytes went out, the thread resumes at offset 300. If none did, the frame is
  // queued whole and a later key frame may still discard it.
  if (n > 0) {
    m_partial = buf;
    m_partialOffset = unsigned(n);
  } else {
    m_dataQueue.push_back(buf);
  }
  m_dataEvent.SetEvent();
}

void VsServerClient::_CleanupBufferQueue(std::deque<IVS_BUFFER*>& queue, KorOS::KorSyncLock& lock) {
  size_t n;
  {
    // PushFrame calls this with the same lock held, so the lock type has to let its owner enter
    // again.
    std::lock_guard g(lock);
    n = queue.size();
    for (IVS_BUFFER* b : queue) b->DecRef();
    queue.clear();
  }
  if (n) _PrintString("", "_CleanupBufferQueue", "Cleanup %d frames", int(n));
}

bool VsServerClient::SendSta(IVS_BUFFER* buf) {
  unsigned size = 0;
  uint8_t* p = static_cast<uint8_t*>(buf->GetPointer(size));
  if (size < sizeof(REP_HEADER)) {
    iovec one = {p, size};
    return SendAll(m_staSocket, &one, 1);
  }
  REP_HEADER head;
  // The client id is written into a copy of the header, so the shared buffer stays unchanged;
  // header and body then go out as two pieces. Buffers shorter than a header are sent as they are.
  std::memcpy(&head, p, sizeof(head));
  head.client_id = m_clientId;
  iovec pieces[2] = {{&head, sizeof(head)}, {p + sizeof(head), size - unsigned(sizeof(head))}};
  return SendAll(m_staSocket, pieces, 2);
}

bool VsServerClient::SendWhole(int sock, IVS_BUFFER* buf, unsigned offset) {
  unsigned size = 0;
  char* p = static_cast<char*>(buf->GetPointer(size));
  if (offset >= size) return true;
  iovec one = {p + offset, size - offset};
  return SendAll(sock, &one, 1);
}

void* VsServerClient::_StaSendThreadProc(void* self) {
  VsServerClient* c = static_cast<VsServerClient*>(self);
  _PrintString("", "_StaSendThreadProc", "Instance(%p) STA thread startup", self);
  while (!c->IsDead()) {
    c->m_staEvent.Wait();
    IVS_BUFFER* buf;
    {
      std::lock_guard g(c->m_staLock);
      if (c->m_staQueue.empty()) {
        // Reset under the queue lock, where pushes set the event, so a push cannot be lost between
        // the empty check and the reset. The loop then tests m_dead again before it waits.
        c->m_staEvent.ResetEvent();
        continue;
      }
      buf = c->m_staQueue.front();
      c->m_staQueue.pop_front();
    }
    if (!c->IsDead() && !c->SendSta(buf)) {
      _PrintString("", "_StaSendThreadProc", "Instance(%p) Send STA to socket(%ld) fail", self,
                   long(c->m_staSocket));
      // The thread does not leave on a failed send; it goes on until the destructor sets m_dead.
      c->SetLastActiveTime(0);
    }
    buf->DecRef();
  }
  c->_CleanupBufferQueue(c->m_staQueue, c->m_staLock);
  _PrintString("", "_StaSendThreadProc", "Instance(%p) STA thread exit", self);
  return nullptr;
}

void* VsServerClient::_DataSendThreadProc(void* self) {
  VsServerClient* c = static_cast<VsServerClient*>(self);
  static const DataKeepAlive keepAlive;
  const int64_t keepAliveMs = int64_t(SSVR_KEEP_ALIVE_SECONDS) * 1000;
  oxa::Clock& clock = c->m_clock;
  _PrintString("", "_DataSendThreadProc", "Instance(%p) Data thread startup", self);
  while (!c->IsDead()) {
    std::unique_lock g(c->m_dataLock);
    IVS_BUFFER* buf = nullptr;
    unsigned offset = 0;
    // The rest of a started frame goes before anything queued, or other bytes would land in the
    // middle of it.
    if (c->m_partial) {
      buf = c->m_partial;
      offset = c->m_partialOffset;
      c->m_partial = nullptr;
    } else if (!c->m_dataQueue.empty()) {
      buf = c->m_dataQueue.front();
      c->m_dataQueue.pop_front();
    }
    if (buf) {
      // Set before the lock is released, so that pushers queue their frames instead of writing to
      // the same socket.
      c->m_sending = true;
      g.unlock();
      if (!c->SendWhole(c->m_dataSocket, buf, offset)) c->SetLastActiveTime(0);
      buf->DecRef();
      g.lock();
      c->m_sending = false;
      c->m_lastDataMs.store(clock.now_ms());
      continue;
    }
    c->m_dataEvent.ResetEvent();
    // The destructor marks the client dead before it sets the event under
    // this lock: a mark made before the reset is seen here, and the event
    // set after it ends the wait below.
    if (c->IsDead()) break;
    g.unlock();
    // The keep-alive goes out once the socket has carried nothing for the
    // interval, frames sent by the pushing thread included.
    const int64_t due = c->m_lastDataMs.load() + keepAliveMs;
    if (clock.now_ms() < due) {
      const bool woken = clock.wait_until(due, [c](int slice) {
        return slice < 0 ? c->m_dataEvent.Wait() : c->m_dataEvent.Wait(static_cast<unsigned long>(slice));
      });
      if (woken) continue;
      // A complete direct send does not set the event. Were the interval 5000 ms, with last bytes
      // at 10000 and a direct send at 12000, the wait would end at 15000 with only 3000 passed,
      // and the next round would wait until 17000.
      if (clock.now_ms() - c->m_lastDataMs.load() < keepAliveMs) continue;
    }
    if (c->IsDead()) break;
    g.lock();
    // A frame may have arrived while the lock was free; it goes first and makes the keep-alive
    // needless.
    if (c->m_partial || !c->m_dataQueue.empty()) continue;
    c->m_sending = true;
    g.unlock();
    iovec one = {const_cast<uint8_t*>(keepAlive.bytes), sizeof(keepAlive.bytes)};
    if (!SendAll(c->m_dataSocket, &one, 1)) c->SetLastActiveTime(0);
    g.lock();
    c->m_sending = false;
    c->m_lastDataMs.store(clock.now_ms());
  }
  c->_CleanupBufferQueue(c->m_dataQueue, c->m_dataLock);
  _PrintString("", "_DataSendThreadProc", "Instance(%p) Data thread exit", self);
  return nullptr;
}

VsServerClient::~VsServerClient() {
  // Must come before the events are set below: a woken thread that finds no mark would go back to
  // waiting and the join would not return.
  m_dead.store(1, std::memory_order_release);
  void* self = static_cast<void*>(this);
  _PrintString("", "~VsServerClient", "Instance(%p) begin destroy..", self);
  std::unique_lock g(m_lock);
  _PrintString("", "~VsServerClient", "Instance(%p) kill cmdSocket(%ld)", self, long(m_cmdSocket));
  KillSocket(m_cmdSocket);
  _PrintString("", "~VsServerClient", "Instance(%p) kill staSocket(%ld)", self, long(m_staSocket));
  KillSocket(m_staSocket);
  _PrintString("", "~VsServerClient", "Instance(%p) kill dataSocket(%ld)", self, long(m_dataSocket));
  KillSocket(m_dataSocket);
  if (m_staThreadRunning) {
    g.unlock();
    {
      // Under the queue lock the event is set either before the thread's reset, after which it
      // sees m_dead, or after it, which ends the wait.
      std::lock_guard gq(m_staLock);
      m_staEvent.SetEvent();
    }
    _PrintString("", "~VsServerClient", "Instance(%p) waiting STA thread exit...", self);
    m_staThread.Join();
    _PrintString("", "~VsServerClient", "Instance(%p) waiting STA thread exit...success", self);
    g.lock();
  }
  if (m_dataThreadRunning) {
    g.unlock();
    {
      std::lock_guard gq(m_dataLock);
      m_dataEvent.SetEvent();
    }
    _PrintString("", "~VsServerClient", "Instance(%p) waiting Data thread exit...", self);
    m_dataThread.Join();
    _PrintString("", "~VsServerClient", "Instance(%p) waiting Data thread exit...success", self);
    g.lock();
  }
  // Closed only after the joins: a number freed earlier could be reused by another open while a
  // sender still writes to it.
  if (m_cmdSocket >= 0) close(m_cmdSocket);
  if (m_staSocket >= 0) close(m_staSocket);
  if (m_dataSocket >= 0) close(m_dataSocket);
  _PrintString("", "~VsServerClient", "Instance(%p) cleanup data queue", self);
  _CleanupBufferQueue(m_dataQueue, m_dataLock);
  // An unfinished frame is in no queue, so its reference is dropped separately.
  if (m_partial) {
    m_partial->DecRef();
    m_partial = nullptr;
  }
  _PrintString("", "~VsServerClient", "Instance(%p) cleanup sta queue", self);
  _CleanupBufferQueue(m_staQueue, m_staLock);
  g.unlock();
  _PrintString("", "~VsServerClient", "Instance(%p) destroy success", self);
}
