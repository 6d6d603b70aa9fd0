// Client sockets of the pool: connects, reconnects, the GUI's acceptance.
#include <glog/logging.h>
#include <sys/timerfd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "EventPool.h"

namespace {

// Sends one camera socket's queue and keeps the event list in step with it, since Flush may close
// or reopen the connection between two frames.
void FlushCamera(_event_pool_* pool, CameraSocket* socket) {
  if (socket == nullptr || !socket->HasQueued()) return;
  int before = socket->GetFd();
  socket->Flush([&](const CameraSocket::Outcome& out) {
    // As PoolSend after each frame: a connection closed or made anew drops
    // the entries of the old one.
    if (socket->GetFd() != before && pool->events) pool->events->Forget(socket);
    // Updated after each frame, so one reconnect drops the old entries once and not again for the
    // frames that follow.
    before = socket->GetFd();
    if (!out.marked) return;
    // Must come after Forget, which would otherwise remove the entry just added.
    if (out.result != 0 && pool->events) pool->events->Add(1, socket, nullptr, cb_recvice_camera);
    if (out.result <= 0) {
      // perror reads errno, which may have changed since the send, so the saved value is put back.
      errno = out.error;
      perror("Send to Utility failed");
      printf("Msg %x, Error %s\n", out.code, strerror(out.error));
    }
  });
}

}  // namespace

// camera_target may point to the same object as one of the other two; its queue is then already
// empty and the last call does nothing.
void PoolFlush(_event_pool_* pool) {
  FlushCamera(pool, pool->camera_loop);
  FlushCamera(pool, pool->camera_record);
  FlushCamera(pool, pool->camera_target);
}

void PoolQueue(_event_pool_* pool, CameraSocket* socket, const unsigned char* frame,
               uint32_t length, uint32_t code, bool from_gui) {
  if (socket == nullptr) {
    if (from_gui) printf("Msg %x, Error %s\n", code, "no camera socket");
    return;
  }
  // Frames for one socket pile up, but a frame for another first sends what waits. With viewer
  // frames queued, a recorder frame makes them leave before it is queued, so the order across
  // sockets holds.
  for (CameraSocket* other : {pool->camera_loop, pool->camera_record, pool->camera_target}) {
    if (other != nullptr && other != socket && other->HasQueued()) PoolFlush(pool);
  }
  socket->Queue(frame, length, code, from_gui);
}

int PoolSendPlayer(_event_pool_* pool, const UiMessage& message) {
  // Sent first, so that the player's message does not overtake camera frames queued earlier.
  PoolFlush(pool);
  return pool->media_player->Send(message);
}

void PoolClose(_event_pool_* pool, UDomainSocket* socket) {
  if (socket == nullptr) return;
  // Queued frames leave over the old connection; flushed after the close, they would go to a new
  // one. As the flush itself may reconnect, Close has to follow it.
  PoolFlush(pool);
  socket->Close();
  if (pool->events) pool->events->Forget(socket);
}

// On false the socket stays closed, because the old connection is dropped before the new one is
// tried. Unlike PoolClose, this needs a socket that is not null.
bool PoolConnect(_event_pool_* pool, UDomainSocket* socket, const char* path, bool nonblock) {
  PoolClose(pool, socket);
  if (!socket->RemoteConnect(path, std::string())) return false;
  if (nonblock) socket->NonBlock(true);
  return true;
}

void reconnect_ui_event_element(_event_pool_* pool) {
  PoolConnect(pool, pool->ui, kUiPath, true);
  VLOG(3) << "[ Event -> UI ] " << " reconnectd. fd " << pool->ui->GetFd();
  pool->events->Add(1, pool->ui, nullptr, cb_remote_ui);
}

void reconnect_camera_event_element(_event_pool_* pool) {
  PoolConnect(pool, pool->camera_loop, kCameraLoopPath, true);
  VLOG(3) << "[ Event -> CameraLoop ] " << " connectd. fd " << pool->camera_loop->GetFd();
  pool->events->Add(1, pool->camera_loop, nullptr, cb_recvice_camera);
}

void reconnect_media_player(_event_pool_* pool) {
  // The player's socket stays in blocking mode and gets no entry in the event list.
  PoolConnect(pool, pool->media_player, kMediaPlayerPath, false);
}

void reconnect_stream_server(_event_pool_* pool) {
  PoolConnect(pool, pool->stream_server, kStreamServerPath, true);
  VLOG(3) << "[ Event -> KV Utility Server ] " << " connectd. fd " << pool->stream_server->GetFd();
  pool->events->Add(1, pool->stream_server, nullptr, cb_receive_streamserver);
}

CB_STATUS cb_accept_ui2event(_event_handler_t* entry, _event_pool_* pool) {
  std::unique_ptr<UDomainSocket> client(entry->socket->Accept());
  if (!client) return CB_ERROR;
  const int fd = client->GetFd();
  VLOG(3) << "[ UI -> Event ]" << " Create new socket client:" << fd;
  client->NonBlock(true);
  // The list takes ownership and client is empty afterwards, so the descriptor is read and set to
  // non-blocking before this.
  pool->events->AddOwned(1, std::move(client), cb_recvice_ui);
  printf("Accept New Client From UI, connect back!!\n");
  // A further GUI client does not disturb a connection to the GUI that is still open.
  if (pool->ui->GetFd() == -1) reconnect_ui_event_element(pool);
  return CB_HANDLED;
}

int fd_handler_set_timer_periodic(int fd, long seconds, long nanoseconds) {
  itimerspec spec{};
  spec.it_interval.tv_sec = seconds;
  spec.it_interval.tv_nsec = nanoseconds;
  // The first expiry comes 5 seconds after the call, whatever the interval: with 60 seconds the
  // timer fires at 5, 65 and 125. A zero interval would make it fire just once.
  spec.it_value.tv_sec = 5;
  if (timerfd_settime(fd, 0, &spec, nullptr) != 0) {
    perror("timerfd_settime");
    return -1;
  }
  return 0;
}

int fd_handler_stop_timer(int fd) {
  // An all-zero it_value disarms a timerfd.
  itimerspec spec{};
  if (timerfd_settime(fd, 0, &spec, nullptr) != 0) {
    perror("timerfd_settime");
    return -1;
  }
  return 0;
}
