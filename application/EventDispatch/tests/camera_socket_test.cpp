// The camera socket's queue: frames flushed together reach the camera
// process as if each had been sent alone, through a peer that takes all at
// once, one that takes a part, one whose connection has just ended, and no
// peer at all.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "CameraSocket.h"
#include "framedpeer/FramedPeer.h"

namespace {

using framedpeer::Bytes;
using framedpeer::FramedPeer;

enum class Peer { kReading, kDropped, kAbsent };

struct Seen {
  std::vector<int> results;  // per frame, as the caller saw it
  std::vector<int> errors;
  std::vector<uint32_t> codes;
  std::vector<int> connection;  // per frame the peer received
  std::vector<Bytes> received;
};

std::vector<Bytes> Frames(size_t count, size_t payload) {
  std::vector<Bytes> frames;
  for (size_t i = 0; i < count; ++i) {
    Bytes p(payload);
    for (size_t k = 0; k < payload; ++k) p[k] = static_cast<unsigned char>(i * 31 + k);
    frames.push_back(framedpeer::MakeFrame(0xF0001 + static_cast<uint32_t>(i % 3), static_cast<uint32_t>(i), p));
  }
  return frames;
}

class CameraSocketQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);  // as Ambrel has it
    char dir[] = "/tmp/camera_socket_testXXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override { ::rmdir(dir_.c_str()); }

  // Sends frames to a fresh peer, queued and flushed (batched) or one by
  // one through the library's Send.
  Seen Run(Peer kind, const std::vector<Bytes>& frames, bool batched) {
    const std::string path = dir_ + "/viewer";
    Seen seen;
    FramedPeer peer;
    CameraSocket socket(path);
    if (kind != Peer::kAbsent) {
      EXPECT_TRUE(peer.Listen(path));
      EXPECT_TRUE(socket.RemoteConnect(path, std::string()));
      socket.NonBlock(true);
      EXPECT_TRUE(peer.WaitConnections(1));
      if (kind == Peer::kDropped) peer.DropConnections();
    }
    if (batched) {
      for (const Bytes& f : frames) {
        IPC_Header h;
        memcpy(&h, f.data(), sizeof h);
        socket.Queue(f.data(), static_cast<unsigned>(f.size()), h.code, true);
      }
      EXPECT_TRUE(socket.HasQueued());
      socket.Flush([&](const CameraSocket::Outcome& out) {
        EXPECT_TRUE(out.marked);
        seen.results.push_back(out.result);
        seen.errors.push_back(out.result > 0 ? 0 : out.error);
        seen.codes.push_back(out.code);
      });
      EXPECT_FALSE(socket.HasQueued());
    } else {
      for (const Bytes& f : frames) {
        errno = 0;
        const int r = socket.Send(f.data(), static_cast<unsigned>(f.size()));
        const int err = errno;
        IPC_Header h;
        memcpy(&h, f.data(), sizeof h);
        seen.results.push_back(r);
        seen.errors.push_back(r > 0 ? 0 : err);
        seen.codes.push_back(h.code);
      }
    }
    size_t delivered = 0;
    for (int r : seen.results) delivered += r > 0 ? 1 : 0;
    if (kind != Peer::kAbsent) {
      EXPECT_TRUE(peer.WaitFrames(delivered, 20000));
      for (const framedpeer::Frame& f : peer.Frames()) {
        seen.connection.push_back(f.connection);
        seen.received.push_back(f.bytes);
      }
      EXPECT_EQ(peer.GarbageBytes(), 0u);
    }
    socket.Close();
    peer.Stop();
    return seen;
  }

  std::string dir_;
};

TEST_F(CameraSocketQueue, FlushedFramesArriveAsIfEachWereSentAlone) {
  struct Case {
    const char* name;
    Peer peer;
    size_t count;
    size_t payload;
  } cases[] = {
      {"a peer that takes the whole pass at once", Peer::kReading, 130, 384},
      // More than the socket buffers hold: a part goes at once, often
      // ending inside a frame; the rest waits for the peer to read.
      {"a peer that takes a part of a long pass", Peer::kReading, 900, 1024},
      // The first frame meets the end of the connection; the next ones
      // connect anew.
      {"a peer whose connection has just ended", Peer::kDropped, 12, 64},
      {"no peer", Peer::kAbsent, 5, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Bytes> frames = Frames(c.count, c.payload);
    const Seen alone = Run(c.peer, frames, false);
    const Seen batched = Run(c.peer, frames, true);
    EXPECT_EQ(batched.results, alone.results);
    EXPECT_EQ(batched.errors, alone.errors);
    EXPECT_EQ(batched.codes, alone.codes);
    EXPECT_EQ(batched.connection, alone.connection);
    EXPECT_TRUE(batched.received == alone.received);
    if (c.peer == Peer::kReading) {
      ASSERT_EQ(batched.received.size(), frames.size());
      EXPECT_TRUE(batched.received == frames);
    }
  }
}

TEST_F(CameraSocketQueue, AFrameQueuedWhileFlushingWaitsForTheNextFlush) {
  const std::string path = dir_ + "/viewer";
  FramedPeer peer;
  ASSERT_TRUE(peer.Listen(path));
  CameraSocket socket(path);
  ASSERT_TRUE(socket.RemoteConnect(path, std::string()));
  const std::vector<Bytes> frames = Frames(3, 8);
  socket.Queue(frames[0].data(), static_cast<unsigned>(frames[0].size()), 1, false);
  socket.Queue(frames[1].data(), static_cast<unsigned>(frames[1].size()), 2, false);
  std::vector<uint32_t> done;
  socket.Flush([&](const CameraSocket::Outcome& out) {
    done.push_back(out.code);
    if (out.code == 1) socket.Queue(frames[2].data(), static_cast<unsigned>(frames[2].size()), 3, false);
  });
  EXPECT_EQ(done, (std::vector<uint32_t>{1, 2}));
  ASSERT_TRUE(socket.HasQueued());
  socket.Flush([&](const CameraSocket::Outcome& out) { done.push_back(out.code); });
  EXPECT_EQ(done, (std::vector<uint32_t>{1, 2, 3}));
  ASSERT_TRUE(peer.WaitFrames(3));
  std::vector<Bytes> got;
  for (const framedpeer::Frame& f : peer.Frames()) got.push_back(f.bytes);
  EXPECT_TRUE(got == frames);
}

}  // namespace
