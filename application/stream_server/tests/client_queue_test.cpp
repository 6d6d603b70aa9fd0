// The per-client queues over socket pairs whose sender is held by a full
// socket buffer, so that the queue contents are known exactly.
#include "VsServerClient.h"
#include "ssvr_test_host.h"

#include <KorXMessageIO.h>
#include <gtest/gtest.h>
#include <pcutil/pcutil.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

struct Pair {
  int server = -1, peer = -1;
  Pair() {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) == 0) {
      server = sv[0];
      peer = sv[1];
      int small = 4096;
      setsockopt(server, SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
      setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
    }
  }
  ~Pair() {
    if (peer >= 0) close(peer);
  }
};

IVS_BUFFER* StaMessage(uint32_t marker, unsigned size) {
  VsBuffer* b = new VsBuffer(size);
  unsigned n;
  uint8_t* p = static_cast<uint8_t*>(b->GetPointer(n));
  uint32_t h[5] = {KORX_REPLY_SYNC, size, 0x9999, 0xDEAD, marker};
  std::memcpy(p, h, sizeof(h));
  return b;
}

TEST(ClientQueueTest, StatusQueueKeepsAHundredAndDropsTheRest) {
  Pair cmd, sta;
  std::unique_ptr<VsServerClient> client(new VsServerClient(cmd.server, 7, false, oxa::SystemClock()));
  client->SetStaSendSocket(sta.server);
  const unsigned size = 64 * 1024;

  IVS_BUFFER* first = StaMessage(1, size);
  client->PushSta(first);
  first->DecRef();
  uint8_t head[20];
  ASSERT_TRUE(pcutil::RecvExactly(sta.peer, head, sizeof(head), 20000));  // the sender holds message 1

  for (uint32_t m = 2; m <= 150; ++m) {
    IVS_BUFFER* b = StaMessage(m, size);
    client->PushSta(b);
    b->DecRef();
  }
  EXPECT_EQ(size_t(SSVR_STA_QUEUE_MAX), client->StaQueueLength());

  std::vector<uint8_t> rest(size - sizeof(head));
  ASSERT_TRUE(pcutil::RecvExactly(sta.peer, rest.data(), rest.size(), 20000));
  uint32_t head_words[5];
  std::memcpy(head_words, head, sizeof(head_words));
  EXPECT_EQ(7u, head_words[3]);
  std::vector<uint32_t> markers = {head_words[4]};
  std::vector<uint8_t> msg(size);
  while (markers.size() < 101 && pcutil::RecvExactly(sta.peer, msg.data(), size, 20000)) {
    uint32_t h[5];
    std::memcpy(h, msg.data(), sizeof(h));
    EXPECT_EQ(7u, h[3]) << "each status carries the client's own id";
    markers.push_back(h[4]);
  }
  EXPECT_FALSE(pcutil::RecvExactly(sta.peer, msg.data(), 1, 300)) << "nothing behind the hundred and first";
  ASSERT_EQ(101u, markers.size());
  for (uint32_t i = 0; i < markers.size(); ++i) EXPECT_EQ(i + 1, markers[i]);
}

TEST(ClientQueueTest, KeyFrameEmptiesTheDataQueue) {
  Pair cmd, data;
  std::unique_ptr<VsServerClient> client(new VsServerClient(cmd.server, 3, false, oxa::SystemClock()));
  client->SetDataSendSocket(data.server);
  std::vector<uint8_t> payload(256 * 1024, 0x5A);
  auto push = [&](uint32_t serial, bool video, bool key) {
    IVS_BUFFER* f = ssvrtest::MakeVideoFrame(0, serial, key, payload.data(), unsigned(payload.size()));
    EXPECT_EQ(1, client->PushData(f, 0, video, key, 0));
    f->DecRef();
  };
  push(1, true, false);
  uint8_t head[36];
  ASSERT_TRUE(pcutil::RecvExactly(data.peer, head, sizeof(head), 20000));  // the sender holds frame 1
  for (uint32_t s = 2; s <= 20; ++s) push(s, true, false);
  EXPECT_EQ(19u, client->DataQueueLength());
  push(21, false, true);  // audio never flushes
  EXPECT_EQ(20u, client->DataQueueLength());
  push(22, true, true);
  EXPECT_EQ(1u, client->DataQueueLength());
  push(23, false, false);
  push(24, true, false);
  EXPECT_EQ(3u, client->DataQueueLength());

  std::vector<uint8_t> rest(68 + payload.size() - sizeof(head));
  ASSERT_TRUE(pcutil::RecvExactly(data.peer, rest.data(), rest.size(), 20000));
  std::vector<uint32_t> serials;
  std::vector<uint8_t> frame(68 + payload.size());
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(pcutil::RecvExactly(data.peer, frame.data(), frame.size(), 20000));
    uint32_t serial;
    std::memcpy(&serial, frame.data() + 16, 4);
    serials.push_back(serial);
  }
  EXPECT_EQ((std::vector<uint32_t>{22, 23, 24}), serials);
}

TEST(ClientQueueTest, SecondStatusSocketMarksTheClientAndClosesTheNewSocket) {
  Pair cmd, sta, extra;
  std::unique_ptr<VsServerClient> client(new VsServerClient(cmd.server, 9, false, oxa::SystemClock()));
  client->SetStaSendSocket(sta.server);
  EXPECT_NE(0, client->GetLastActiveTime());
  client->SetStaSendSocket(extra.server);
  EXPECT_EQ(0, client->GetLastActiveTime());
  EXPECT_TRUE(pcutil::WaitClosed(extra.peer, 20000));

  // A client marked for removal takes nothing more.
  IVS_BUFFER* f = ssvrtest::MakeVideoFrame(0, 1, true, nullptr, 0);
  EXPECT_EQ(0, client->PushData(f, 0, true, true, 0));
  f->DecRef();
  EXPECT_EQ(0u, client->DataQueueLength());
  client.reset();
  EXPECT_TRUE(pcutil::WaitClosed(sta.peer, 20000));
  EXPECT_TRUE(pcutil::WaitClosed(cmd.peer, 20000));
}


// Frames go straight to an idle socket or wait in the queue when the socket
// is full; either way the peer reads whole frames in order. A frame handed
// in pieces of the caller's, which the caller writes over once the push
// returns, is copied when it has to wait.
TEST(ClientQueueTest, FramesSentAtOnceOrQueuedArriveWholeAndInOrder) {
  for (bool pieces : {false, true}) {
    SCOPED_TRACE(pieces ? "pieces of the caller's" : "shared buffers");
    Pair cmd, data;
    std::unique_ptr<VsServerClient> client(new VsServerClient(cmd.server, 4, false, oxa::SystemClock()));
    client->SetDataSendSocket(data.server);
    const uint32_t kFrames = 300;
    std::vector<uint32_t> got;
    bool intact = true;
    std::thread reader([&] {
      for (uint32_t i = 0; i < kFrames; ++i) {
        uint8_t head[68];
        if (!pcutil::RecvExactly(data.peer, head, sizeof(head), 20000)) return;
        uint32_t length, serial;
        std::memcpy(&length, head + 4, 4);
        std::memcpy(&serial, head + 16, 4);
        std::vector<uint8_t> payload(length - 68);
        if (!pcutil::RecvExactly(data.peer, payload.data(), payload.size(), 20000)) return;
        for (uint8_t b : payload) intact = intact && b == uint8_t(serial);
        got.push_back(serial);
      }
    });
    std::vector<uint8_t> head(68), payload(20000);
    for (uint32_t serial = 1; serial <= kFrames; ++serial) {
      // Sizes from below the socket buffer to several times it.
      const unsigned size = 1 + (serial * 7919) % 20000;
      std::fill(payload.begin(), payload.begin() + size, uint8_t(serial));
      IVS_BUFFER* f = ssvrtest::MakeVideoFrame(0, serial, false, payload.data(), size);
      if (pieces) {
        unsigned n;
        std::memcpy(head.data(), f->GetPointer(n), head.size());
        f->DecRef();
        const iovec parts[2] = {{head.data(), head.size()}, {payload.data(), size}};
        VsFrame frame(parts, 2);
        EXPECT_EQ(1, client->PushFrame(frame, true, false));
      } else {
        EXPECT_EQ(1, client->PushData(f, 0, true, false, 0));
        f->DecRef();
      }
      // The caller's memory is its own again.
      std::fill(head.begin(), head.end(), 0xEE);
      std::fill(payload.begin(), payload.end(), 0xEE);
    }
    reader.join();
    ASSERT_EQ(kFrames, got.size());
    for (uint32_t i = 0; i < kFrames; ++i) EXPECT_EQ(i + 1, got[i]);
    EXPECT_TRUE(intact);
  }
}

// The data keep-alive follows the last bytes on the socket, frames sent at
// once by the pushing thread included.
TEST(ClientQueueTest, DataKeepAliveCountsFramesSentAtOnce) {
  testproc::ManualClock clock;
  {
    Pair cmd, data;
    std::unique_ptr<VsServerClient> client(new VsServerClient(cmd.server, 5, false, clock));
    client->SetDataSendSocket(data.server);
    auto push = [&](uint32_t serial) {
      IVS_BUFFER* f = ssvrtest::MakeVideoFrame(0, serial, false, nullptr, 0);
      EXPECT_EQ(1, client->PushData(f, 0, true, false, 0));
      f->DecRef();
      uint8_t frame[68];
      ASSERT_TRUE(pcutil::RecvExactly(data.peer, frame, sizeof(frame), 20000));
      uint32_t got;
      std::memcpy(&got, frame + 16, 4);
      EXPECT_EQ(serial, got) << "a keep-alive came before the frame";
    };
    push(1);
    // The clock moves only while the sender waits for the keep-alive's time:
    // a move made while it works that time out would come as a jump it never
    // waited through.
    ASSERT_TRUE(clock.WaitForWaiters(1));
    clock.advance_s(SSVR_KEEP_ALIVE_SECONDS - 5);
    push(2);
    ASSERT_TRUE(clock.WaitForWaiters(1));
    // Past the interval since the sender began, not since frame 2; the sender
    // has looked again and waits once more.
    ASSERT_TRUE(clock.AdvanceAndSettle(int64_t(SSVR_KEEP_ALIVE_SECONDS - 5) * 1000));
    uint8_t extra[36];
    EXPECT_FALSE(pcutil::RecvExactly(data.peer, extra, sizeof(extra), 300)) << "keep-alive while frames flow";
    clock.advance_s(6);
    ASSERT_TRUE(pcutil::RecvExactly(data.peer, extra, sizeof(extra), 20000));
    EXPECT_EQ(11, extra[14]) << "a data keep-alive";
  }
}

// A client destroyed as its data sender starts or goes round its loop: the
// sender sees the end whatever step it is at. The keep-alive clock never
// moves here, so a wake-up lost between the sender's look at the mark and
// its wait would hold the destructor for ever (the test's time limit).
TEST(ClientQueueTest, AClientDestroyedAsItsDataSenderStartsEnds) {
  testproc::ManualClock clock;
  for (int round = 0; round < 500; ++round) {
    Pair cmd, data;
    std::unique_ptr<VsServerClient> client(new VsServerClient(cmd.server, 6, false, clock));
    client->SetDataSendSocket(data.server);
    if (round % 2) {
      IVS_BUFFER* f = ssvrtest::MakeVideoFrame(0, 1, false, nullptr, 0);
      client->PushData(f, 0, true, false, 0);
      f->DecRef();
    }
    client.reset();
  }
}

}  // namespace
