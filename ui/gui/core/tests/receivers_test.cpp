// The GUI's receivers in the sandbox: "server_ui" behind the real event
// service (Ambrel) and against raw clients that split, garble and oversize
// frames; "plus_web" with the real web command tool and with silent and
// hostile clients while the main thread keeps ticking; the IR client
// against an IR service peer; the hotplug client through the real
// libplugwire daemon endpoint.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include "ambrel_harness.h"
#include "core/HotplugReceiver.h"
#include "core/IrReceiver.h"
#include "core/LocalReceivers.h"
#include "hotplug_daemon_peer.h"
#include "irpeer/IrServicePeer.h"
#include "oxa/run_program.h"
#include "plugwire.h"
#include "raw_client.h"

namespace {

using ambrel_test::AmbrelProcess;
using ambrel_test::Filled;
using framedpeer::Bytes;
using framedpeer::FramedPeer;
using framedpeer::MakeFrame;
using framedpeer::WaitUntil;

bool Spin(const std::function<bool()>& pred, int timeout_ms = 10000) {
  return WaitUntil([&] {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return pred();
  }, timeout_ms);
}

// Serves the event loop for about ms (lets anything wrongly emitted arrive).
void Settle(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

Bytes ToBytes(const QByteArray& a) { return Bytes(a.begin(), a.end()); }

using gui_test::RawClient;

struct Seen {
  std::vector<Bytes> frames;
  std::vector<uint> codes;
  std::vector<QLocalSocket*> sockets;
};

void Record(CameraReceiver* r, Seen* seen) {
  QObject::connect(r, &CameraReceiver::messageReceived, r,
                   [seen](QByteArray m, uint code, QLocalSocket* s) {
                     seen->frames.push_back(ToBytes(m));
                     seen->codes.push_back(code);
                     seen->sockets.push_back(s);
                   });
}

_DisplayStatusTag Status(int channel) {
  _DisplayStatusTag tag;
  Bytes fill = Filled(sizeof tag, channel);
  std::memcpy(&tag, fill.data(), sizeof tag);
  tag.channel = channel;
  tag.status = 0xC00E;
  return tag;
}

// ---- server_ui behind the real event service ------------------------------

TEST(ServerUi, DisplayStatusAndUtilityRequestsThroughAmbrelArriveWholeAndInOrder) {
  CameraReceiver receiver(QStringLiteral("server_ui"));
  ASSERT_TRUE(receiver.isListening());
  Seen seen;
  Record(&receiver, &seen);
  FramedPeer viewer, recorder, host;
  ASSERT_TRUE(viewer.Listen(ambrel_test::kCameraLoop));
  ASSERT_TRUE(recorder.Listen(ambrel_test::kCameraRecord));
  ASSERT_TRUE(host.Listen(ambrel_test::kStreamServer));
  AmbrelProcess ambrel;
  ASSERT_TRUE(ambrel.Start()) << AmbrelProcess::Output();
  ASSERT_TRUE(Spin([&] { return receiver.currentSocket() != nullptr; })) << AmbrelProcess::Output();
  ASSERT_TRUE(viewer.WaitConnections(1));
  ASSERT_TRUE(host.WaitConnections(1));

  // A burst of 548-byte status frames, sent back to back (Ambrel writes
  // without waiting, so the GUI reads them in whatever pieces arrive).
  constexpr int kFrames = 40;
  for (int i = 0; i < kFrames; ++i) {
    _DisplayStatusTag tag = Status(i % 16);
    ASSERT_TRUE(viewer.Send(MakeFrame(0xC0001, static_cast<uint32_t>(i % 16), &tag, sizeof tag)));
  }
  const Bytes request = MakeFrame(0xF0912, 0xFFFF, Filled(156, 9));
  ASSERT_TRUE(host.Send(request));
  ASSERT_TRUE(Spin([&] { return seen.frames.size() >= kFrames + 1; })) << seen.frames.size();
  ASSERT_EQ(seen.frames.size(), static_cast<size_t>(kFrames + 1));
  for (int i = 0; i < kFrames; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen.codes[i], 0xC0001u);
    ASSERT_EQ(seen.frames[i].size(), 548u);
    IPC_Header h;
    std::memcpy(&h, seen.frames[i].data(), sizeof h);
    EXPECT_EQ(h.value, static_cast<uint32_t>(i % 16));
    _DisplayStatusTag got;
    std::memcpy(&got, seen.frames[i].data() + 24, sizeof got);
    EXPECT_EQ(got.channel, i % 16);
    EXPECT_EQ(got.status, 0xC00Eu);
    EXPECT_EQ(std::memcmp(got.name, Status(i % 16).name, sizeof got.name), 0);
    EXPECT_EQ(seen.sockets[i], receiver.currentSocket());
  }
  EXPECT_EQ(seen.frames.back(), request);
  EXPECT_EQ(seen.codes.back(), 0xF0912u);

  // The answer goes back on the connection the request came on.
  QLocalSocket* s = seen.sockets.back();
  ASSERT_NE(s, nullptr);
  const Bytes answer = MakeFrame(0xF0912, 0xFFFF, Filled(156, 4));
  s->write(reinterpret_cast<const char*>(answer.data()), static_cast<qint64>(answer.size()));
  EXPECT_TRUE(Spin([&] {
    for (const auto& f : host.Frames())
      if (f.bytes == answer) return true;
    return false;
  })) << AmbrelProcess::Output();
}

// The event service restarting: each old connection object is freed, and the
// new connection is read.
TEST(ServerUi, ConnectionObjectsAreFreedWhenTheServiceReconnects) {
  CameraReceiver receiver(QStringLiteral("server_ui"));
  Seen seen;
  Record(&receiver, &seen);
  FramedPeer viewer;
  ASSERT_TRUE(viewer.Listen(ambrel_test::kCameraLoop));
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    AmbrelProcess ambrel;
    ASSERT_TRUE(ambrel.Start()) << AmbrelProcess::Output();
    ASSERT_TRUE(viewer.WaitConnections(round + 1));
    _DisplayStatusTag tag = Status(round);
    ASSERT_TRUE(viewer.Send(MakeFrame(0xC0001, static_cast<uint32_t>(round), &tag, sizeof tag)));
    ASSERT_TRUE(Spin([&] { return seen.frames.size() == static_cast<size_t>(round + 1); }));
    ASSERT_EQ(ambrel.Terminate(), 0);
    ASSERT_TRUE(viewer.WaitEnded(round + 1));
    ASSERT_TRUE(Spin([&] {
      return receiver.currentSocket() == nullptr && receiver.findChildren<QLocalSocket*>().isEmpty();
    })) << receiver.findChildren<QLocalSocket*>().size();
  }
}

// A stray connection to server_ui beside the event service's: one that comes
// and goes without a byte, one held open in silence, one that sends a frame of
// its own. The service's frames keep arriving through each, and the stray's
// frame is handed over too.
TEST(ServerUi, StrayConnectionsDoNotCutTheServiceOff) {
  struct Case {
    const char* name;
    bool closes;
    bool sends;
  };
  const Case cases[] = {
      {"opened and closed without a byte", true, false},
      {"held open in silence", false, false},
      {"held open, sending a frame", false, true},
  };
  FramedPeer viewer;
  ASSERT_TRUE(viewer.Listen(ambrel_test::kCameraLoop));
  int connections = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CameraReceiver receiver(QStringLiteral("server_ui"));
    Seen seen;
    Record(&receiver, &seen);
    AmbrelProcess ambrel;
    ASSERT_TRUE(ambrel.Start()) << AmbrelProcess::Output();
    ASSERT_TRUE(viewer.WaitConnections(++connections));
    ASSERT_TRUE(Spin([&] { return receiver.connectionCount() == 1; }));
    _DisplayStatusTag tag = Status(1);
    ASSERT_TRUE(viewer.Send(MakeFrame(0xC0001, 1, &tag, sizeof tag)));
    ASSERT_TRUE(Spin([&] { return seen.frames.size() == 1; })) << AmbrelProcess::Output();
    QLocalSocket* const service = seen.sockets[0];

    RawClient stray;
    ASSERT_TRUE(stray.Connect("/tmp/server_ui"));
    ASSERT_TRUE(Spin([&] { return receiver.connectionCount() == 2; }));
    EXPECT_NE(receiver.currentSocket(), service);  // the newest connection
    const Bytes own = MakeFrame(0xC0006, 7);
    if (c.sends) {
      ASSERT_TRUE(stray.Send(own));
    }
    if (c.closes) {
      stray.Close();
      ASSERT_TRUE(Spin([&] { return receiver.connectionCount() == 1; }));
      EXPECT_EQ(receiver.currentSocket(), service);
    }
    for (int i = 0; i < 3; ++i) {
      tag = Status(2 + i);
      ASSERT_TRUE(viewer.Send(MakeFrame(0xC0001, static_cast<uint32_t>(2 + i), &tag, sizeof tag)));
    }
    const size_t want = 4 + (c.sends ? 1 : 0);
    EXPECT_TRUE(Spin([&] { return seen.frames.size() >= want; })) << seen.frames.size();
    size_t from_service = 0;
    for (size_t i = 0; i < seen.frames.size(); ++i) {
      if (seen.codes[i] == 0xC0001u) {
        ++from_service;
        EXPECT_EQ(seen.sockets[i], service);
      } else {
        EXPECT_EQ(seen.frames[i], own);
        EXPECT_NE(seen.sockets[i], service);
      }
    }
    EXPECT_EQ(from_service, 4u);
    ASSERT_EQ(ambrel.Terminate(), 0);
    ASSERT_TRUE(viewer.WaitEnded(connections));
  }
}

// ---- server_ui framing against raw clients --------------------------------

struct FramingCase {
  const char* name;
  std::vector<Bytes> pieces;     // written one after another, events served between
  std::vector<uint> codes;       // handed over, in order
  bool closed;                   // the receiver ends the connection
};

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Slice(const Bytes& b, size_t from, size_t to) { return Bytes(b.begin() + from, b.begin() + to); }

Bytes Header(uint32_t sync, uint32_t total, uint32_t payload, uint32_t code) {
  IPC_Header h{sync, total, payload, code, 0x1001, 0};
  const auto* p = reinterpret_cast<const uint8_t*>(&h);
  return Bytes(p, p + sizeof h);
}

TEST(ServerUi, FramingTable) {
  const Bytes status = MakeFrame(0xC0001, 3, Filled(524, 1));
  const Bytes empty = MakeFrame(0xC0006, 0xFFFF);
  const Bytes device = MakeFrame(0xF0912, 0xFFFF, Filled(156, 2));
  const std::vector<FramingCase> cases = {
      {"two frames in one write", {Join({empty, status, empty})}, {0xC0006, 0xC0001, 0xC0006}, false},
      {"header split", {Slice(status, 0, 10), Slice(status, 10, 548)}, {0xC0001}, false},
      {"payload split three ways",
       {Slice(status, 0, 24), Slice(status, 24, 300), Slice(status, 300, 548)}, {0xC0001}, false},
      {"frame ends in the next write",
       {Join({device, Slice(status, 0, 100)}), Join({Slice(status, 100, 548), empty})},
       {0xF0912, 0xC0001, 0xC0006}, false},
      {"payload length 0", {empty}, {0xC0006}, false},
      {"bad sync word", {Header(0x12345678, 24, 0, 0xC0006)}, {}, true},
      {"garbage after a good frame", {Join({empty, Bytes(30, 0xEE)})}, {0xC0006}, true},
      {"payload beyond the cap", {Header(0x0061586F, 24 + 4096, 4096, 0xC0001)}, {}, true},
      {"huge length word", {Header(0x0061586F, 0xFFFFFFFF, 0xFFFFFFDB, 0xC0001)}, {}, true},
      {"total disagrees with payload", {Header(0x0061586F, 100, 10, 0xC0001)}, {}, true},
      {"largest frame taken", {MakeFrame(0xC0009, 0, Filled(2048 - 24, 5))}, {0xC0009}, false},
  };
  for (const FramingCase& c : cases) {
    SCOPED_TRACE(c.name);
    CameraReceiver receiver(QStringLiteral("/tmp/server_ui"));
    ASSERT_TRUE(receiver.isListening());
    Seen seen;
    Record(&receiver, &seen);
    RawClient client;
    ASSERT_TRUE(client.Connect("/tmp/server_ui"));
    ASSERT_TRUE(Spin([&] { return receiver.currentSocket() != nullptr; }));
    Bytes all;
    for (const Bytes& piece : c.pieces) {
      ASSERT_TRUE(client.Send(piece));
      all.insert(all.end(), piece.begin(), piece.end());
      // The piece is read before the next one is written.
      QLocalSocket* s = receiver.currentSocket();
      Spin([&] { return receiver.currentSocket() != s || (s != nullptr && s->bytesAvailable() == 0 &&
                                                            seen.codes.size() >= c.codes.size()); },
           300);
    }
    if (c.closed) {
      EXPECT_TRUE(Spin([&] { return client.Closed(); }));
      Settle(50);
    } else {
      ASSERT_TRUE(Spin([&] { return seen.codes.size() >= c.codes.size(); }));
      Settle(50);
      EXPECT_FALSE(client.Closed());
    }
    EXPECT_EQ(seen.codes, c.codes);
    if (!c.closed) {
      size_t off = 0;
      for (const Bytes& f : seen.frames) {
        ASSERT_LE(off + f.size(), all.size());
        EXPECT_EQ(f, Slice(all, off, off + f.size()));
        off += f.size();
      }
    }
  }
}

// A handler that waits in a nested event loop: the next frame is neither
// handed over inside it nor lost.
TEST(ServerUi, HandlerWaitingInANestedLoopIsNotReentered) {
  CameraReceiver receiver(QStringLiteral("/tmp/server_ui"));
  std::vector<uint> order;
  int depth = 0, deepest = 0;
  RawClient client;
  QObject::connect(&receiver, &CameraReceiver::messageReceived, &receiver,
                   [&](QByteArray, uint code, QLocalSocket*) {
                     ++depth;
                     deepest = std::max(deepest, depth);
                     order.push_back(code);
                     if (code == 0xF0914) {
                       // More frames arrive while this handler waits.
                       client.Send(Join({MakeFrame(0xC0006, 1), MakeFrame(0xC0006, 2)}));
                       Settle(150);
                     }
                     --depth;
                   });
  ASSERT_TRUE(client.Connect("/tmp/server_ui"));
  ASSERT_TRUE(client.Send(Join({MakeFrame(0xF0914, 0), MakeFrame(0xC0001, 0, Filled(524, 3))})));
  ASSERT_TRUE(Spin([&] { return order.size() >= 4; }));
  EXPECT_EQ(order, (std::vector<uint>{0xF0914, 0xC0001, 0xC0006, 0xC0006}));
  EXPECT_EQ(deepest, 1);
}

// ---- plus_web ---------------------------------------------------------------

#ifdef WEBCTL_BIN
TEST(PlusWeb, NoticesOfTheRealWebToolArrive) {
  WebReceiver receiver(QStringLiteral("plus_web"));
  ASSERT_TRUE(receiver.isListening());
  std::vector<uint> codes;
  std::vector<Bytes> headers;
  QObject::connect(&receiver, &WebReceiver::messageReceived, &receiver, [&](QByteArray h, uint code) {
    codes.push_back(code);
    headers.push_back(ToBytes(h));
  });
  const std::vector<std::pair<const char*, uint>> words = {
      {"-chg_info", 0xC501},     {"-chg_cam_list", 0xC503}, {"-chg_account", 0xC504},
      {"-sys_reboot", 0xC505},   {"-load_default", 0xC506}, {"-mount_enable", 0xC508},
      {"-kill_webserver", 0xC509}};
  for (size_t i = 0; i < words.size(); ++i) {
    SCOPED_TRACE(words[i].first);
    oxa::RunResult r = oxa::RunProgram({WEBCTL_BIN, words[i].first}, true);
    EXPECT_EQ(r.output.find("Failed"), std::string::npos) << r.output;
    ASSERT_TRUE(Spin([&] { return codes.size() == i + 1; }));
    EXPECT_EQ(codes[i], words[i].second);
    EXPECT_EQ(headers[i], MakeFrame(words[i].second, 0));
  }
  EXPECT_TRUE(Spin([&] { return receiver.connectionCount() == 0; }));
}
#endif

TEST(PlusWeb, OnlyProperHeaderOnlyNoticesAreTaken) {
  struct Case {
    const char* name;
    Bytes bytes;
    bool taken;
  };
  const std::vector<Case> cases = {
      {"0xC502 taken", MakeFrame(0xC502, 0), true},
      {"0xC507 dropped", MakeFrame(0xC507, 0), false},
      {"0xC50A dropped", MakeFrame(0xC50A, 0), false},
      {"bad sync", Header(0xDEADBEEF, 24, 0, 0xC505), false},
      {"payload announced", Header(0x0061586F, 28, 4, 0xC506), false},
      {"total not 24", Header(0x0061586F, 40, 0, 0xC505), false},
      {"short", Slice(MakeFrame(0xC505, 0), 0, 20), false},
  };
  WebReceiver receiver(QStringLiteral("/tmp/plus_web"));
  receiver.setDeadline(300);
  std::vector<uint> codes;
  QObject::connect(&receiver, &WebReceiver::messageReceived, &receiver,
                   [&](QByteArray, uint code) { codes.push_back(code); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    codes.clear();
    RawClient client;
    ASSERT_TRUE(client.Connect("/tmp/plus_web"));
    ASSERT_TRUE(client.Send(c.bytes));
    // The receiver ends every connection: after the header, or at the deadline.
    ASSERT_TRUE(Spin([&] { return client.Closed(); }));
    ASSERT_TRUE(Spin([&] { return receiver.connectionCount() == 0; }));
    EXPECT_EQ(codes.size(), c.taken ? 1u : 0u);
  }
}

// A client that sends nothing and one that floods garbage: the main thread
// keeps serving (its 10 ms timer never stalls for long), server_ui frames
// keep arriving, and both connections are ended.
TEST(PlusWeb, SilentAndHostileClientsDoNotBlockTheMainThread) {
  // A receiver that waited on the silent client would hold the main thread
  // until this deadline; a loaded machine alone keeps it away about a second.
  const int deadline_ms = 6000;
  WebReceiver web(QStringLiteral("/tmp/plus_web"));
  web.setDeadline(deadline_ms);
  CameraReceiver ui(QStringLiteral("/tmp/server_ui"));
  Seen seen;
  Record(&ui, &seen);
  std::vector<uint> notices;
  QObject::connect(&web, &WebReceiver::messageReceived, &web,
                   [&](QByteArray, uint code) { notices.push_back(code); });

  QElapsedTimer clock;
  clock.start();
  qint64 last = clock.elapsed(), longest = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    qint64 now = clock.elapsed();
    longest = std::max(longest, now - last);
    last = now;
  });
  ticker.start(10);

  RawClient silent, hostile, status;
  ASSERT_TRUE(silent.Connect("/tmp/plus_web"));
  ASSERT_TRUE(hostile.Connect("/tmp/plus_web"));
  ASSERT_TRUE(status.Connect("/tmp/server_ui"));
  Bytes junk(4000, 0x5A);
  ASSERT_TRUE(hostile.Send(junk));
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(status.Send(MakeFrame(0xC0001, i, Filled(524, i))));
  ASSERT_TRUE(Spin([&] { return seen.codes.size() == 10; }));
  ASSERT_TRUE(Spin([&] { return hostile.Closed(); }, 60000));
  ASSERT_TRUE(Spin([&] { return silent.Closed(); }, 60000));
  ASSERT_TRUE(Spin([&] { return web.connectionCount() == 0; }, 60000));
  EXPECT_TRUE(notices.empty());
  // A ceiling, not a benchmark: half the deadline a blocked thread would wait.
  EXPECT_LT(longest, deadline_ms / 2) << "main thread stalled for " << longest << " ms";
}

// ---- IR ---------------------------------------------------------------------

TEST(IrClient, RecordsInPiecesArriveWholeAndTheClientReconnects) {
  irpeer::IrServicePeer service;
  IrReceiver ir(nullptr, "/tmp/ir_server");
  ir.setRetryInterval(50);
  std::vector<Bytes> keys;
  QObject::connect(&ir, &IrReceiver::messageReceived, &ir, [&](QByteArray k) { keys.push_back(ToBytes(k)); },
                   Qt::QueuedConnection);
  ir.start();  // the service is not there yet
  ASSERT_TRUE(service.Listen("/tmp/ir_server"));
  ASSERT_TRUE(service.WaitConnections(1, 10000));

  // 100 records, states 0, 2 (held) and 1, written in pieces of 5 bytes.
  std::vector<uint8_t> all;
  for (uint32_t i = 0; i < 100; ++i) {
    auto r = irpeer::KeyRecord(0x100 + i, i % 3 == 0 ? 0 : (i % 3 == 1 ? 2 : 1));
    all.insert(all.end(), r.begin(), r.end());
  }
  for (size_t off = 0; off < all.size(); off += 5) {
    size_t end = std::min(all.size(), off + 5);
    ASSERT_TRUE(service.Send(std::vector<uint8_t>(all.begin() + off, all.begin() + end)));
    if (off % 200 == 0) Spin([] { return false; }, 5);
  }
  ASSERT_TRUE(Spin([&] { return keys.size() >= 100; })) << keys.size();
  ASSERT_EQ(keys.size(), 100u);
  for (size_t i = 0; i < keys.size(); ++i)
    ASSERT_EQ(keys[i], Bytes(all.begin() + 8 * i, all.begin() + 8 * i + 8)) << i;

  // A partial record, then the service goes: the fragment is dropped, the
  // client connects again, and the next record is whole.
  ASSERT_TRUE(service.Send({1, 2, 3}));
  service.DropClient();
  ASSERT_TRUE(service.WaitConnections(2, 10000));
  ASSERT_TRUE(service.Send(irpeer::KeyRecord(0x42, 0)));
  ASSERT_TRUE(Spin([&] { return keys.size() >= 101; }));
  const auto k42 = irpeer::KeyRecord(0x42, 0);
  EXPECT_EQ(keys.back(), Bytes(k42.begin(), k42.end()));

  // The service restarted on the same path.
  service.Stop();
  ASSERT_TRUE(service.Listen("/tmp/ir_server"));
  ASSERT_TRUE(service.WaitConnections(3, 10000));
  ASSERT_TRUE(service.Send(irpeer::KeyRecord(0x43, 1)));
  ASSERT_TRUE(Spin([&] { return keys.size() >= 102; }));
  EXPECT_EQ(keys.size(), 102u);
  ir.stop();
  EXPECT_TRUE(ir.isFinished());
}

// Warnings of the IR receiver that name an absent service.
std::atomic<int> g_ir_absent{0};
void CountIrAbsent(QtMsgType, const QMessageLogContext&, const QString& text) {
  if (text.contains(QStringLiteral("IR service not reachable"))) ++g_ir_absent;
}

// An absent service is waited for, not polled: with a retry interval far
// longer than the test, the receiver connects as soon as the service
// creates its socket, and each absence is logged once.
TEST(IrClient, AnAbsentServiceIsWaitedForAndLoggedOncePerAbsence) {
  g_ir_absent = 0;
  QtMessageHandler old = qInstallMessageHandler(CountIrAbsent);
  {
    irpeer::IrServicePeer service;
    IrReceiver ir(nullptr, "/tmp/ir_server");
    ir.setRetryInterval(600000);
    std::vector<Bytes> keys;
    QObject::connect(&ir, &IrReceiver::messageReceived, &ir, [&](QByteArray k) { keys.push_back(ToBytes(k)); },
                     Qt::QueuedConnection);
    ir.start();
    ASSERT_TRUE(WaitUntil([] { return g_ir_absent.load() == 1; }, 10000));
    // Other files of the folder do not count as the service.
    ::close(::open("/tmp/ir_server.other", O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    ASSERT_TRUE(service.Listen("/tmp/ir_server"));
    ASSERT_TRUE(service.WaitConnections(1, 10000));
    ASSERT_TRUE(service.Send(irpeer::KeyRecord(0x44, 0)));
    ASSERT_TRUE(Spin([&] { return keys.size() >= 1; }));
    EXPECT_EQ(g_ir_absent.load(), 1);

    // Gone and back: one more line, and connected again at once.
    service.Stop();
    ASSERT_TRUE(WaitUntil([] { return g_ir_absent.load() == 2; }, 10000));
    ASSERT_TRUE(service.Listen("/tmp/ir_server"));
    ASSERT_TRUE(service.WaitConnections(2, 10000));
    EXPECT_EQ(g_ir_absent.load(), 2);
    ir.stop();
    EXPECT_TRUE(ir.isFinished());
  }
  qInstallMessageHandler(old);
}

// ---- hotplug ----------------------------------------------------------------

using gui_test::HotplugPort;
using gui_test::HotplugWire;

// The UI record expected for entries (port, type, state, node, mount).
Bytes UiRecord(uint32_t code, const std::vector<Hotplug_Port_Record>& ports) {
  Bytes out(1024, 0);
  uint32_t words[3] = {code, ports.empty() ? 0u : 76u, static_cast<uint32_t>(76 * ports.size())};
  std::memcpy(out.data(), words, sizeof words);
  for (size_t i = 0; i < ports.size(); ++i) {
    int32_t ints[3] = {ports[i].port_index, ports[i].type, ports[i].action};
    std::memcpy(out.data() + 76 + 76 * i, ints, 12);
    std::memcpy(out.data() + 76 + 76 * i + 12, ports[i].dev_point, 32);
    std::memcpy(out.data() + 76 + 76 * i + 44, ports[i].mount_point, 32);
  }
  return out;
}

TEST(HotplugFactory, RecordsFromRawMessages) {
  HotplugReceiver receiver("/tmp/no-daemon.sock");
  std::vector<Bytes> handed;
  QObject::connect(&receiver, &HotplugReceiver::messageReceived, &receiver,
                   [&](QByteArray r) { handed.push_back(ToBytes(r)); });
  const Hotplug_Port_Record usb = HotplugPort(2, 0, 0, "/dev/sda1", "/mnt/usb1");
  std::vector<Hotplug_Port_Record> six;
  for (int i = 0; i < 6; ++i) six.push_back(HotplugPort(i, i % 2, i, ("/dev/n" + std::to_string(i)).c_str(), "/mnt/x"));
  // Texts are copied up to their NUL and cut at 31 bytes; what lies past the
  // NUL is not carried.
  Hotplug_Port_Record odd = HotplugPort(1, 0, 0, "", "");
  std::memset(odd.dev_point, 'n', sizeof odd.dev_point);
  std::memcpy(odd.mount_point, "/mnt/a\0left over", 17);
  Hotplug_Port_Record odd_text = odd;
  odd_text.dev_point[31] = '\0';
  std::memset(odd_text.mount_point + 6, 0, sizeof odd_text.mount_point - 6);
  struct Case {
    const char* name;
    Bytes raw;
    int size_delta;  // bytes received differ from the raw message
    Bytes message;   // what the message's execute writes; empty: no message
    Bytes handed;    // handed over through send_message; empty: nothing
  };
  const std::vector<Case> cases = {
      {"change", HotplugWire(0x1702, {usb}), 0, UiRecord(0x1702, {usb}), {}},
      {"change with full and untidy texts", HotplugWire(0x1702, {odd}), 0, UiRecord(0x1702, {odd_text}), {}},
      {"all devices", HotplugWire(0x1704, six), 0, UiRecord(0x1704, six), {}},
      {"bare 0x1710", HotplugWire(0x1710, {}), 0, {}, UiRecord(0x1710, {})},
      {"bare 0x16F0", HotplugWire(0x16F0, {}), 0, {}, UiRecord(0x16F0, {})},
      {"length word differs", HotplugWire(0x1702, {usb}), -4, {}, {}},
      {"change of a wrong size", HotplugWire(0x1702, {usb}, 8), 0, {}, {}},
      {"unknown code", HotplugWire(0x1799, {}), 0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    handed.clear();
    Bytes raw = c.raw;
    Abstract_Hotplug_Msg* m = receiver.queryObject()->factory_create_msg(
        reinterpret_cast<char*>(raw.data()), static_cast<int>(raw.size()) + c.size_delta);
    if (c.message.empty()) {
      EXPECT_EQ(m, nullptr);
    } else {
      ASSERT_NE(m, nullptr);
      Bytes out(1024, 0xCC);
      std::fill(out.begin(), out.end(), 0);
      m->execute(out.data());
      delete m;
      EXPECT_EQ(out, c.message);
    }
    if (c.handed.empty()) {
      EXPECT_TRUE(handed.empty());
    } else {
      ASSERT_EQ(handed.size(), 1u);
      EXPECT_EQ(handed[0], c.handed);
    }
  }
}

using Daemon = gui_test::HotplugDaemonPeer;

TEST(HotplugClient, BroadcastsQueryAndCommandsThroughLibplugwire) {
  std::vector<Hotplug_Port_Record> six;
  for (int i = 0; i < 6; ++i) six.push_back(HotplugPort(i, 1, i == 1 ? 1 : 0, "", ""));
  six[1] = HotplugPort(1, 0, 1, "/dev/mmcblk0p1", "/mnt/sd");
  Daemon daemon(HotplugWire(0x1704, six));
  ASSERT_TRUE(daemon.Start());
  HotplugReceiver receiver;
  std::vector<Bytes> records;
  QObject::connect(&receiver, &HotplugReceiver::messageReceived, &receiver,
                   [&](QByteArray r) { records.push_back(ToBytes(r)); });

  // The all-device record is handled before the call returns.
  receiver.query_io_status();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], UiRecord(0x1704, six));

  receiver.start();
  ASSERT_TRUE(WaitUntil([&] { return daemon.subject()->client_count() >= 1; }, 10000));
  EXPECT_EQ(receiver.set_led_green_on(), 0);
  EXPECT_EQ(receiver.set_amp_off(), 0);
  const Hotplug_Port_Record usb = HotplugPort(3, 1, 0, "/dev/sdb1", "/mnt/usb2");
  Bytes change = HotplugWire(0x1702, {usb});
  ASSERT_GE(daemon.subject()->broadcast_send(change.data(), static_cast<int>(change.size())), 1);
  Bytes bare = HotplugWire(0x1760, {});
  ASSERT_GE(daemon.subject()->broadcast_send(bare.data(), static_cast<int>(bare.size())), 1);
  ASSERT_TRUE(Spin([&] { return records.size() >= 3; }));
  EXPECT_EQ(records[1], UiRecord(0x1702, {usb}));
  EXPECT_EQ(records[2], UiRecord(0x1760, {}));

  EXPECT_EQ(receiver.errorCount(), 0);
  // The commands reach the daemon's thread after the sends return.
  std::vector<uint32_t> cmds;
  Spin([&] {
    cmds = daemon.Commands();
    return std::find(cmds.begin(), cmds.end(), 0x1620u) != cmds.end() &&
           std::find(cmds.begin(), cmds.end(), 0x1641u) != cmds.end();
  }, 60000);
  // Stop first, then the daemon goes: the receive returns and the thread ends.
  receiver.stop(0);
  daemon.Stop();
  EXPECT_TRUE(receiver.stop(10000));
  EXPECT_NE(std::find(cmds.begin(), cmds.end(), 0x1620u), cmds.end());
  EXPECT_NE(std::find(cmds.begin(), cmds.end(), 0x1641u), cmds.end());
}

// A daemon that accepts and drops every connection: each failed receive is
// reported once and followed by the pause, not retried at once.
TEST(HotplugClient, FailingDaemonDoesNotMakeTheThreadSpin) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, PLUGWIRE_SOCKET_PATH, sizeof a.sun_path - 1);
  ::unlink(PLUGWIRE_SOCKET_PATH);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(fd, 16), 0);
  std::atomic<bool> stop{false};
  std::atomic<int> accepted{0};
  std::thread closer([&] {
    while (!stop) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      int c = ::accept(fd, nullptr, nullptr);
      if (c >= 0) {
        ++accepted;
        ::close(c);
      }
    }
  });
  constexpr int kBackoffMs = 300;
  HotplugReceiver receiver;
  receiver.setErrorBackoff(kBackoffMs);
  QElapsedTimer t;
  t.start();
  receiver.start();
  ASSERT_TRUE(WaitUntil([&] { return receiver.errorCount() >= 4; }, 30000));
  const qint64 elapsed = t.elapsed();
  const int errors = receiver.errorCount();
  // Load only makes this slower: four errors take at least three pauses.
  EXPECT_GE(elapsed, 3 * kBackoffMs);
  EXPECT_LE(errors, elapsed / kBackoffMs + 2);
  receiver.setErrorBackoff(20);
  EXPECT_TRUE(receiver.stop(10000));
  stop = true;
  closer.join();
  ::close(fd);
}

}  // namespace
