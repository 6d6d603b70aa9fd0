/*
 * Keeps the loop's entries as heap objects in one vector, in registration order, so a pointer to
 * an entry stays valid while the vector grows. Removal has two stages: Remove, Forget and AddOwned
 * only set the removed flag, and Prune later frees the objects. An entry made for a socket also
 * stops being live by itself once that socket's descriptor changes, so lookups test Live() and not
 * the flag alone.
 */
#include <glog/logging.h>
#include <unistd.h>

#include <algorithm>

#include "EventHandler.h"

_event_handler_t* EventList::FindLive(int32_t fd) {
  for (auto& e : entries_) {
    if (e->fd == fd && e->Live()) return e.get();
  }
  return nullptr;
}

int EventList::Add(int32_t type, UDomainSocket* socket, void* data, event_callback_t callback) {
  const int fd = socket ? socket->GetFd() : -1;
  if (fd < 0) {
    VLOG(4) << "Bad file descriptor..";
    return -1;
  }
  // Descriptor numbers are reused after a close; a dead entry with the same number does not match,
  // so the new socket still gets its own entry.
  if (FindLive(fd)) return 0;
  auto e = std::make_unique<_event_handler_t>();
  e->fd = fd;
  e->type = type;
  e->data = data;
  e->callback = callback;
  e->socket = socket;
  entries_.push_back(std::move(e));
  return 0;
}

int EventList::AddOwned(int32_t type, std::unique_ptr<UDomainSocket> connection,
                        event_callback_t callback) {
  if (!connection || connection->GetFd() < 0) {
    VLOG(4) << "Bad file descriptor..";
    return -1;
  }
  const int fd = connection->GetFd();
  // A live entry cannot hold a descriptor the kernel has just handed out.
  if (_event_handler_t* stale = FindLive(fd)) stale->removed = true;
  auto e = std::make_unique<_event_handler_t>();
  e->fd = fd;
  e->type = type;
  e->callback = callback;
  // Taken before the move below, which leaves connection null.
  e->socket = connection.get();
  e->owned = std::move(connection);
  entries_.push_back(std::move(e));
  return 0;
}

void EventList::AddTerminal() {
  auto e = std::make_unique<_event_handler_t>();
  e->fd = STDIN_FILENO;
  e->terminal = true;
  entries_.push_back(std::move(e));
}

void EventList::Forget(const UDomainSocket* socket) {
  for (auto& e : entries_) {
    if (e->socket == socket && !e->owned) e->removed = true;
  }
}

void EventList::Prune() {
  // Erasing an entry that owns its connection destroys that socket object too.
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                [](const std::unique_ptr<_event_handler_t>& e) {
                                  return !e->Live();
                                }),
                 entries_.end());
}

// Comparing descriptors keeps a late removal from closing a newer connection: an entry for fd 7
// leaves its socket open if that socket now holds fd 9.
void EventList::Remove(_event_handler_t* entry) {
  if (entry->removed) return;
  if (entry->owned) {
    entry->owned->Close();
  } else if (entry->socket && entry->socket->GetFd() == entry->fd) {
    entry->socket->Close();
  }
  entry->removed = true;
}

size_t EventList::LiveCount() const {
  return static_cast<size_t>(std::count_if(
      entries_.begin(), entries_.end(),
      [](const std::unique_ptr<_event_handler_t>& e) { return e->Live(); }));
}

void EventList::Clear() { entries_.clear(); }

int add_event_handler(EventList* list, int32_t type, UDomainSocket* socket, void* data,
                      event_callback_t callback) {
  return list->Add(type, socket, data, callback);
}
