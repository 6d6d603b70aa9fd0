// The peers and runner of the webctl tests: the GUI's "plus_web" listener,
// the media player's datagram socket, and webctl itself in a child process.
#pragma once

#include <string>
#include <vector>

struct WebctlRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs webctl with the arguments after the program name; extra_env holds
// "NAME=value" entries.
WebctlRun RunWebctl(const std::vector<std::string>& args,
                    const std::vector<std::string>& extra_env = {});
// The same with the program at another path.
WebctlRun RunWebctlAt(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& extra_env = {});

// The GUI's stream socket /tmp/plus_web, listening.
class PlusWebListener {
 public:
  PlusWebListener();
  ~PlusWebListener();
  // The bytes of each connection made so far, each read to its end.
  std::vector<std::string> TakeConnections();

 private:
  int fd_ = -1;
};

// The media player's datagram socket /tmp/IPC_STREAM_MEDIA_PLAYER.
class MediaPlayerPeer {
 public:
  MediaPlayerPeer();
  ~MediaPlayerPeer();
  // The datagrams received so far.
  std::vector<std::string> TakeDatagrams();

 private:
  int fd_ = -1;
};

std::string ReadWholeFile(const std::string& path);
bool FileExists(const std::string& path);
