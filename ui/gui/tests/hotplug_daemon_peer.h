// The hotplug daemon's end of libplugwire, served on a thread: answers the
// all-device query (0x1601) with the status record it is given and records
// every command word.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "framedpeer/FramedPeer.h"
#include "plugwire.h"
#include "plugwire/testing/hotplug_builders.h"

namespace gui_test {

// A daemon message as it goes out: head, then 76-byte port records; `extra`
// bytes more than the records.
inline framedpeer::Bytes HotplugWire(uint32_t code, const std::vector<Hotplug_Port_Record>& ports, int extra = 0) {
  framedpeer::Bytes out(16 + 76 * ports.size() + static_cast<size_t>(extra));
  Hotplug_Msg_Head head{code, static_cast<uint32_t>(out.size()), 0, 0};
  std::memcpy(out.data(), &head, 16);
  for (size_t i = 0; i < ports.size(); ++i) std::memcpy(out.data() + 16 + 76 * i, &ports[i], 76);
  return out;
}

inline Hotplug_Port_Record HotplugPort(int index, int action, int type, const char* node, const char* mount) {
  return hotplug_builders::Port(index, action, type, node, mount);
}

class HotplugDaemonPeer {
 public:
  explicit HotplugDaemonPeer(framedpeer::Bytes status) : status_(std::move(status)) {}
  ~HotplugDaemonPeer() { Stop(); }
  HotplugDaemonPeer(const HotplugDaemonPeer&) = delete;
  HotplugDaemonPeer& operator=(const HotplugDaemonPeer&) = delete;

  bool Start() {
    subject_.reset(new Hotplug_Sock_Subject(PLUGWIRE_SOCKET_PATH));
    if (!subject_->is_open()) return false;
    stop_ = false;
    thread_ = std::thread([this] {
      while (!stop_) {
        if (!subject_->accept_socket()) continue;
        uint32_t req[64];
        int n = subject_->sock_recv(req, sizeof req);
        if (n <= 0) {
          subject_->sock_close();
          continue;
        }
        for (int i = 0; i < n / 4; ++i) {
          {
            std::lock_guard<std::mutex> lock(mutex_);
            commands_.push_back(req[i]);
          }
          if (req[i] == 0x1601) subject_->sock_send(status_.data(), static_cast<int>(status_.size()));
        }
      }
    });
    return true;
  }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    subject_.reset();
  }
  Hotplug_Sock_Subject* subject() { return subject_.get(); }
  // Every command word received so far, in order.
  std::vector<uint32_t> Commands() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
  }

 private:
  framedpeer::Bytes status_;
  std::unique_ptr<Hotplug_Sock_Subject> subject_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<uint32_t> commands_;  // written by the serving thread, under mutex_
};

}  // namespace gui_test
