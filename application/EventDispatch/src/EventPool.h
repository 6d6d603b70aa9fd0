// The one record every call-back of the event loop gets.
#pragma once

#include <cstdint>
#include <utility>

#include "CameraSocket.h"
#include "EventHandler.h"
#include "ipc_message/IpcMessageSocket.h"
#include "ipc_message/VideoCommandSocket.h"
#include "oxa/records/socket_paths.h"

// The sockets, by the names the event service's code uses.
constexpr const char* kCameraLoopPath = kCameraLoopSocket;
constexpr const char* kCameraRecordPath = kCameraRecordSocket;
constexpr const char* kMediaPlayerPath = kMediaPlayerSocket;
constexpr const char* kUiPath = kUiSocket;
constexpr const char* kStreamServerPath = kStreamServerSocket;
constexpr const char* kUiListenPath = kUiVideoSocket;
constexpr const char* kEventCommandPath = kEventCommandSocket;
constexpr char kConnStatusPath[] = "/tmp/conn_status.ini";

// Asks every window to send its status again.
constexpr uint32_t kNoticeResend = 0xC0008;

struct _event_pool_ {
  CameraSocket* camera_target = nullptr;  // camera_loop or camera_record
  CameraSocket* camera_loop = nullptr;
  CameraSocket* camera_record = nullptr;
  IpcMessageSocket* ui = nullptr;
  IpcMessageSocket* stream_server = nullptr;
  VideoCommandSocket* media_player = nullptr;
  int32_t timer_fd = 0;  // no auto-snapshot timer is created
  bool camera_only = false;
  EventList* events = nullptr;
};

// Sends the camera commands queued by PoolQueue; every other send of the
// pool calls it first, so each peer gets its frames in the order they were
// handled. The loop calls it after each call-back.
void PoolFlush(_event_pool_* pool);
// Queues a camera command for socket, sent by the next PoolFlush. A command
// from the GUI (from_gui) keeps the camera's reader registered and has its
// failure printed, as the GUI's commands always have.
void PoolQueue(_event_pool_* pool, CameraSocket* socket, const unsigned char* frame,
               uint32_t length, uint32_t code, bool from_gui);

// Sends on a client socket of the pool and keeps the loop's entries in step:
// the library closes a socket whose send failed and connects a closed one
// anew, and an entry must never outlive the connection it was made for.
template <typename... Args>
int PoolSend(_event_pool_* pool, IpcMessageSocket* socket, Args&&... args) {
  if (socket == nullptr) return -1;
  PoolFlush(pool);
  const int before = socket->GetFd();
  const int r = socket->Send(std::forward<Args>(args)...);
  if (socket->GetFd() != before && pool->events) pool->events->Forget(socket);
  return r;
}

// The media player's text for message, behind what was queued for the cameras.
int PoolSendPlayer(_event_pool_* pool, const UiMessage& message);
// Closes a client socket of the pool and drops its entries.
void PoolClose(_event_pool_* pool, UDomainSocket* socket);
// Connects a client socket of the pool to path (closed on failure).
bool PoolConnect(_event_pool_* pool, UDomainSocket* socket, const char* path, bool nonblock);

// Connections made again.
void reconnect_ui_event_element(_event_pool_* pool);
void reconnect_camera_event_element(_event_pool_* pool);
void reconnect_media_player(_event_pool_* pool);
void reconnect_stream_server(_event_pool_* pool);

// Timer of the auto snapshot; 0 or -1 after printing "timerfd_settime".
int fd_handler_set_timer_periodic(int fd, long seconds, long nanoseconds);
int fd_handler_stop_timer(int fd);

// Readers (frame routing).
CB_STATUS cb_recvice_ui(_event_handler_t* entry, _event_pool_* pool);
CB_STATUS cb_recvice_camera(_event_handler_t* entry, _event_pool_* pool);
CB_STATUS cb_receive_streamserver(_event_handler_t* entry, _event_pool_* pool);
CB_STATUS cb_remote_ui(_event_handler_t* entry, _event_pool_* pool);
// Reader of the event channel.
CB_STATUS cb_event_command(_event_handler_t* entry, _event_pool_* pool);
// Reader of the GUI listener.
CB_STATUS cb_accept_ui2event(_event_handler_t* entry, _event_pool_* pool);
