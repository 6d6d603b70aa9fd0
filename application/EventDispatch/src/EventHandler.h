// Handler entries of the event loop and the list that holds them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ipc_message/FrameAssembler.h"
#include "ipc_message/UDomainSocket.h"

struct _event_pool_;
struct _event_handler_t;

enum CB_STATUS : int32_t {
  CB_HANDLED = 0,    // nothing to do
  CB_ERROR = 1,      // reported by the call-back; the entry stays
  CB_PEER_GONE = 2,  // the loop closes the socket and removes the entry
};

using event_callback_t = CB_STATUS (*)(_event_handler_t* entry, _event_pool_* pool);

struct _event_handler_t {
  int32_t fd = -1;
  int32_t type = 1;
  int32_t flags = 0;
  void* data = nullptr;
  event_callback_t callback = nullptr;

  // The socket whose descriptor fd is; the entry goes once that socket
  // closes or opens anew. Null only for the terminal entry.
  UDomainSocket* socket = nullptr;
  // A connection accepted by the service, owned by its entry.
  std::unique_ptr<UDomainSocket> owned;
  // The entry registered for standard input.
  bool terminal = false;
  // Bytes of a frame not yet whole.
  FrameAssembler frames;
  bool removed = false;

  // True while the entry still names its socket's open descriptor.
  bool Live() const { return !removed && (terminal || (socket && socket->GetFd() == fd)); }
};

// ListEvents: the ordered entries, at most one live entry per descriptor.
class EventList {
 public:
  EventList() = default;
  EventList(const EventList&) = delete;
  EventList& operator=(const EventList&) = delete;

  // Registers socket's present descriptor. -1 for a closed socket, 0 when
  // added or already present (the present entry stays as it is).
  int Add(int32_t type, UDomainSocket* socket, void* data, event_callback_t callback);
  // Registers a connection the list then owns; -1 (and the connection
  // freed) when it is closed.
  int AddOwned(int32_t type, std::unique_ptr<UDomainSocket> connection, event_callback_t callback);
  // The terminal entry for standard input.
  void AddTerminal();
  // Drops every entry of socket: call when it was closed or opened anew.
  void Forget(const UDomainSocket* socket);
  // Frees entries that are no longer live; only between passes of the loop,
  // as call-backs hold entry pointers.
  void Prune();
  // Closes what the entry owns, or the socket when it still holds the
  // entry's descriptor, and marks the entry removed.
  void Remove(_event_handler_t* entry);
  // Every entry, live or not, in registration order.
  const std::vector<std::unique_ptr<_event_handler_t>>& Entries() const { return entries_; }
  size_t LiveCount() const;
  void Clear();

 private:
  _event_handler_t* FindLive(int32_t fd);

  std::vector<std::unique_ptr<_event_handler_t>> entries_;
};

// Sockets registered by a call-back with the loop.
int add_event_handler(EventList* list, int32_t type, UDomainSocket* socket, void* data,
                      event_callback_t callback);
