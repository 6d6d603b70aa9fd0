#pragma once
// Stands in for the IR service: a stream socket that accepts clients and
// writes raw bytes to the latest one.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace irpeer {

// One 8-byte key record: key code, state.
std::vector<uint8_t> KeyRecord(uint32_t key, uint32_t state);

class IrServicePeer {
 public:
  IrServicePeer() = default;
  ~IrServicePeer();
  IrServicePeer(const IrServicePeer&) = delete;
  IrServicePeer& operator=(const IrServicePeer&) = delete;

  bool Listen(const std::string& path);
  // Stops listening and closes every client (the path is removed).
  void Stop();
  // Clients accepted so far.
  int Connections() const { return accepted_.load(); }
  bool WaitConnections(int count, int timeout_ms) const;
  // Writes the bytes to the latest client (whole, blocking).
  bool Send(const std::vector<uint8_t>& bytes);
  // Closes the latest client's connection.
  void DropClient();

 private:
  void Run();

  std::string path_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  mutable std::mutex mutex_;
  int client_fd_ = -1;
  std::vector<int> old_fds_;
  std::atomic<int> accepted_{0};
};

}  // namespace irpeer
