// AF_UNIX socket wrappers: the base class and its stream and datagram forms.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

class UStreamSocket;

class UDomainSocket {
 public:
  enum SockType : int32_t {
    DGRAM = 1,   // SOCK_DGRAM
    STREAM = 2,  // SOCK_STREAM
  };
  // Longest socket path, in bytes without the NUL.
  static constexpr unsigned kMaxPath = 107;

  explicit UDomainSocket(SockType type);
  UDomainSocket(SockType type, const std::string& remote_path);
  virtual ~UDomainSocket();
  UDomainSocket(const UDomainSocket&) = delete;
  UDomainSocket& operator=(const UDomainSocket&) = delete;

  // True when connected or a descriptor is open, else connects to the
  // remote path.
  virtual bool ReConnect();
  // One non-blocking send(); bytes sent or -1.
  virtual int Send(const void* data, unsigned len);
  // One non-blocking recv(); bytes read, 0 at end of stream, or -1.
  virtual int Recv(void* buffer, unsigned size);

  int Socket();
  bool Bind(const std::string& path);
  bool Listen(int backlog);
  // Server set-up: socket, address reuse (stream), unlink, bind.
  int Create(const std::string& path);
  bool Connect(const std::string& path);
  // Client set-up: socket, optional bind to local, connect to remote.
  bool RemoteConnect(const std::string& remote, const std::string& local);
  int SendTo(const void* data, unsigned len, const std::string& path);
  int RecvFrom(void* buffer, unsigned size, std::string* sender_path = nullptr);
  bool NonBlock(bool on);
  // Bytes waiting to be read, or -1.
  int Readable();
  std::string GetRemotePath() const { return remote_path_; }
  std::string GetLocalPath() const { return local_path_; }
  // Takes over a descriptor opened elsewhere; -1 detaches without closing.
  void Attach(int fd) { fd_ = fd; }
  // A new connected socket the caller owns, or null.
  UStreamSocket* Accept();
  void Close();

  int GetFd() const { return fd_; }
  bool IsConnected() const { return connected_; }
  SockType GetType() const { return type_; }

 protected:
  SockType type_;
  int fd_ = -1;
  bool connected_ = false;
  std::string remote_path_;
  std::string local_path_;
  // A missing peer is logged once until it is reached again: peers such as
  // the media player or the utility host are absent by design until they run.
  bool absence_logged_ = false;
  // True the first time the peer is found missing after being reached (or at
  // start); false for every retry while it stays missing.
  bool NoteAbsent() {
    bool first = !absence_logged_;
    absence_logged_ = true;
    return first;
  }
  void NotePresent() { absence_logged_ = false; }
  // Held by the senders for a whole message.
  std::mutex send_lock_;
};

class UStreamSocket : public UDomainSocket {
 public:
  UStreamSocket() : UDomainSocket(STREAM) {}
  explicit UStreamSocket(const std::string& remote_path) : UDomainSocket(STREAM, remote_path) {}
  ~UStreamSocket() override = default;
};

class UDgramSocket : public UDomainSocket {
 public:
  UDgramSocket() : UDomainSocket(DGRAM) {}
  explicit UDgramSocket(const std::string& remote_path) : UDomainSocket(DGRAM, remote_path) {}
  ~UDgramSocket() override = default;
};
