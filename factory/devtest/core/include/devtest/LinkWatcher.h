#pragma once
// A watcher of one interface's link: the carrier state at start, then every
// link message of the kernel's routing socket, each reported to a call-back
// as 3 (up), 2 (down) or 5 (any other state). The device test takes its
// cable state from the hotplug program and never starts it.

#include <functional>
#include <string>
#include <thread>

namespace devtest {

enum LinkState : int { kLinkDown = 2, kLinkUp = 3, kLinkOther = 5 };

// The kernel's operational states (IFLA_OPERSTATE, RFC 2863).
enum OperState : int {
  kOperUnknown = 0,
  kOperNotPresent = 1,
  kOperDown = 2,
  kOperLowerLayerDown = 3,
  kOperTesting = 4,
  kOperDormant = 5,
  kOperUp = 6,
};

using LinkCallback = std::function<void(int state)>;

// Where the link is read. The default is the real thing.
class LinkSource {
 public:
  virtual ~LinkSource();
  // The first line of /sys/class/net/<name>/carrier; false when it cannot
  // be read.
  virtual bool ReadCarrier(const std::string& name, std::string* line);
  // A routing socket that receives link messages; -1 on failure.
  virtual int OpenLinkSocket();
};

// The carrier of the interface: "1" gives 3, "0" gives 2, anything else or
// nothing readable gives 5.
int detect_RJ45(const char* name, LinkSource* source = nullptr);

// The state a datagram of link messages gives the interface: the last
// message about it decides; -1 when none is about it.
int LinkStateOf(const char* data, int len, const std::string& name);

class NetDeviceWatcher {
 public:
  // source may be null (the real link); it must outlive the watcher.
  NetDeviceWatcher(std::string name, LinkCallback callback, LinkSource* source = nullptr);
  ~NetDeviceWatcher();
  NetDeviceWatcher(const NetDeviceWatcher&) = delete;
  NetDeviceWatcher& operator=(const NetDeviceWatcher&) = delete;

  // Opens the routing socket and starts detect_eth_thread; 0, or -1 when the
  // socket cannot be opened or it runs already.
  int Init_Net_Device();
  // Ends the thread and closes the socket; the watcher may be started again.
  void Stop();
  bool running() const { return thread_.joinable(); }

 private:
  // Reports the carrier, then the link messages until Stop().
  void detect_eth_thread();
  // One datagram: reports the state it gives the interface. -1 when the
  // socket failed.
  int func_detect_eth();

  std::string name_;
  LinkCallback callback_;
  LinkSource* source_;
  int sock_ = -1;
  int wake_ = -1;  // eventfd that Stop() signals
  std::thread thread_;
};

}  // namespace devtest
