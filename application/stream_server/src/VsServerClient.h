// One PC client: its command, status (STA) and data sockets, the two send
// queues and their sender threads.
#pragma once

#include "stream_server/VsBuffer.h"

#include <KorOS/KorEvent.h>
#include <KorOS/KorSyncLock.h>
#include <KorOS/KorThread.h>

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <deque>

namespace oxa {
class Clock;
}
struct Ssvr_Transport;

class VsServerClient {
 public:
  // The clock times the data keep-alive; it must outlive the client. The
  // transport it belongs to (none for a client on its own) is woken when the
  // client is marked for removal.
  VsServerClient(int cmdSocket, uint32_t clientId, bool flag, oxa::Clock& clock, Ssvr_Transport* transport = nullptr);
  ~VsServerClient();
  VsServerClient(const VsServerClient&) = delete;
  VsServerClient& operator=(const VsServerClient&) = delete;

  int64_t GetLastActiveTime();
  void SetLastActiveTime(int64_t t);
  void SetStaSendSocket(int sock);
  void SetDataSendSocket(int sock);
  void PushSta(IVS_BUFFER* buf);
  // 0: not taken (client marked for removal); 1: taken or no data socket.
  int PushData(IVS_BUFFER* buf, int channel, bool video, bool key, int flag);
  // The same for a frame in pieces: copied only when it has to wait.
  int PushFrame(VsFrame& frame, bool video, bool key);

  uint32_t ClientId() const { return m_clientId; }
  int CmdSocket() const { return m_cmdSocket; }
  int StaSocket() const { return m_staSocket; }
  int DataSocket() const { return m_dataSocket; }
  int SelectedChannel() const { return m_selChannel; }
  int SelectedStream() const { return m_selStream; }
  void SetSelection(int ch, int st) {
    m_selChannel = ch;
    m_selStream = st;
  }
  bool Flag() const { return m_flag; }  // stored, never read by the server
  size_t StaQueueLength();
  size_t DataQueueLength();

 private:
  static void* _StaSendThreadProc(void* self);
  static void* _DataSendThreadProc(void* self);
  void _CleanupBufferQueue(std::deque<IVS_BUFFER*>& queue, KorOS::KorSyncLock& lock);
  bool SendSta(IVS_BUFFER* buf);
  bool SendWhole(int sock, IVS_BUFFER* buf, unsigned offset = 0);
  // Under m_dataLock with nothing queued or in flight: as much of the frame as
  // the socket takes now; the rest is left to the sender thread.
  void SendNowOrQueue(VsFrame& frame);
  bool IsDead() const { return m_dead.load(std::memory_order_acquire) != 0; }

  std::atomic<uint8_t> m_dead;
  oxa::Clock& m_clock;
  Ssvr_Transport* const m_transport;
  uint32_t m_clientId;
  KorOS::KorSyncLock m_lock;
  KorOS::KorSyncLock m_activeLock;
  int64_t m_lastActive;
  KorOS::KorThread m_staThread;
  KorOS::KorThread m_dataThread;
  bool m_staThreadRunning;
  bool m_dataThreadRunning;
  int m_cmdSocket;
  int m_staSocket;
  int m_dataSocket;
  std::deque<IVS_BUFFER*> m_staQueue;
  KorOS::KorEvent m_staEvent;
  KorOS::KorSyncLock m_staLock;
  KorOS::KorSyncLock m_dataLock;
  KorOS::KorEvent m_dataEvent;
  std::deque<IVS_BUFFER*> m_dataQueue;
  // Frames go straight to an idle data socket from the pushing thread; what
  // the socket does not take at once waits here for the sender thread.
  IVS_BUFFER* m_partial = nullptr;
  unsigned m_partialOffset = 0;
  bool m_sending = false;           // the sender thread is writing outside m_dataLock
  std::atomic<int64_t> m_lastDataMs{0};  // last bytes on the data socket (clock ms)
  sockaddr_in m_peer;
  int m_selChannel;
  int m_selStream;
  bool m_flag;
};
