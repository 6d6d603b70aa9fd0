// Client sockets of the pool: connects, reconnects, the GUI's acceptance.
#include <glog/logging.h>
#include <sys/timerfd.h>

#include <cstdio>
#include <memory>

#include "EventPool.h"

void PoolClose(_event_pool_* pool, UDomainSocket* socket) {
  if (socket == nullptr) return;
  socket->Close();
  if (pool->events) pool->events->Forget(socket);
}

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
  pool->events->AddOwned(1, std::move(client), cb_recvice_ui);
  printf("Accept New Client From UI, connect back!!\n");
  if (pool->ui->GetFd() == -1) reconnect_ui_event_element(pool);
  return CB_HANDLED;
}

int fd_handler_set_timer_periodic(int fd, long seconds, long nanoseconds) {
  itimerspec spec{};
  spec.it_interval.tv_sec = seconds;
  spec.it_interval.tv_nsec = nanoseconds;
  spec.it_value.tv_sec = 5;
  if (timerfd_settime(fd, 0, &spec, nullptr) != 0) {
    perror("timerfd_settime");
    return -1;
  }
  return 0;
}

int fd_handler_stop_timer(int fd) {
  itimerspec spec{};
  if (timerfd_settime(fd, 0, &spec, nullptr) != 0) {
    perror("timerfd_settime");
    return -1;
  }
  return 0;
}
