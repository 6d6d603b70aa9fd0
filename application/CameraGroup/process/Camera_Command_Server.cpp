/*
 * Listens on a Unix domain socket and turns the commands that arrive into calls on a MosaicView.
 * CameraProcessCommand runs a select loop; each readable connection goes to ui_command_parser,
 * which feeds its FrameAssembler and hands complete frames to ui_frame_parser. From there, a frame
 * without payload goes to ui_header_command_parser and one with payload to
 * ui_headerExtraCommand_parser. Starting cameras takes several messages in order: prepare with the
 * announced count, the records, then start, which is refused if the counts disagree. Replies go to
 * one chosen connection at a time. A stop request ends the loop through bExitFlag, with a pipe to
 * wake it.
 */
#include "Camera_Command_Server.h"

#include <fcntl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glog/logging.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "MosaicView.h"
#include "ipc_message/VideoCommandSocket.h"

// The signal handler's: set by SIGINT and SIGTERM.
volatile sig_atomic_t bExitFlag = 0;

namespace {
// The signal handler's: the write end of the serving viewer's exit pipe
// (Viewer_Context), so a stop wakes the command server's select at once.
volatile sig_atomic_t g_exit_wake_fd = -1;
}  // namespace

// Runs in signal context, so it only sets a flag and calls write(), which is async-signal-safe.
// The flag is set before the write: once the pipe wakes select, the loop must already find it set.
void NoteExitRequest() {
  bExitFlag = 1;
  const int fd = g_exit_wake_fd;
  if (fd >= 0) {
    const char one = 1;
    ssize_t ignored = ::write(fd, &one, 1);
    (void)ignored;
  }
}

namespace {

// Bytes taken from one connection per readiness; the loop comes back for
// the rest so other connections are served meanwhile.
constexpr size_t kReadBudget = 64 * 1024;

// Reads the index-th 32-bit word in host byte order; index 1 covers bytes 4 to 7. The copy avoids
// an unaligned read. There is no bounds check, so the caller must supply a buffer that reaches
// that far.
uint32_t Word(const unsigned char* payload, unsigned index) {
  uint32_t w;
  memcpy(&w, payload + index * 4, sizeof(w));
  return w;
}

// The meaning of length and word depends on the fault: length is the number of bytes dropped or
// the size of the skipped message, and word is the sync word for kBadLength but the command code
// for kTooLong.
void ReportFault(int fd, FrameAssembler::Result fault, uint32_t length, uint32_t word) {
  switch (fault) {
    case FrameAssembler::kGarbage:
      LOG(WARNING) << "fd " << fd << ": dropped " << length << " bytes without a sync word";
      break;
    case FrameAssembler::kBadLength:
      LOG(WARNING) << "fd " << fd << ": dropped a header whose length words disagree, sync "
                   << std::hex << word;
      break;
    case FrameAssembler::kTooLong:
      LOG(WARNING) << "fd " << fd << ": skipped a message of " << length << " bytes, code "
                   << std::hex << word << std::dec << " (payload above " << kCommandPayloadMax
                   << " bytes)";
      break;
    default:
      break;
  }
}

// Starts the viewer if the stored records match the announced count, and otherwise aborts and
// reports the failure to all windows.
void StartCheck(MosaicView* viewer) {
  const int n = viewer->get_total_camera_size();
  const int e = viewer->get_total_camera_extra_size();
  // A reference into the context, so the reset below lasts beyond this call.
  int& nListNumber = viewer->context().announced_records();
  if (start_check(n, e, nListNumber)) {
    viewer->start();
    viewer->ui_start_reply(VIDEO_CMD_START_DONE);
  } else {
    LOG(WARNING) << "Start refused: " << n << " camera records, " << e << " extra records, "
                 << nListNumber << " announced";
    viewer->abort_start();
    viewer->ui_idx_state(VIDEO_CMD_START_FAILED, IPC_ALL_WINDOWS);
    // A camera count of zero or more cannot equal -1, so another start is refused until a new
    // prepare announces a count.
    nListNumber = -1;
  }
}

}  // namespace

// Extra records are all or nothing. With 4 announced, 4 cameras with 4 or 0 extras pass; 4 cameras
// with 3 extras, or 3 cameras, fail.
bool start_check(int cameras, int extras, int announced) {
  return cameras == announced && (extras == cameras || extras == 0);
}

// Lets the context's ptz_moves() translate one command into a list of actions, sent to the viewer
// in order. Gives -1 if there is no mapping. The packet is null when the command came without a
// payload.
int ui_ptz_command(MosaicView* viewer, const IPC_Header& header, PTZ_MOVE_Packet* packet) {
  std::vector<_PTZ_Control_Command_Stru> actions;
  if (!viewer->context().ptz_moves().map(header.code, packet, actions)) return -1;
  for (const _PTZ_Control_Command_Stru& a : actions) viewer->PTZCommand(a);
  return 0;
}

// Handles commands that consist of a header alone. The header's value serves as a window for many
// codes, but for others it is a count, a delay, a volume or a log level. Codes not listed and
// outside the PTZ range are ignored, and the result is 0 either way.
int ui_header_command_parser(MosaicView* viewer, const IPC_Header& header) {
  const uint32_t v = header.value;
  const int window = static_cast<int>(v);
  switch (header.code) {
    case VIDEO_CMD_FULLSCREEN_ON:
      viewer->capability(window, CAPA_FULLSCREEN, 1);
      viewer->reget_key_frame(window);
      break;
    case VIDEO_CMD_FULLSCREEN_OFF:
      viewer->capability(window, CAPA_FULLSCREEN, 0);
      viewer->reget_key_frame(window);
      break;
    case VIDEO_CMD_LOOP_ON:
      viewer->capability(window, CAPA_LOOP, 1);
      break;
    case VIDEO_CMD_LOOP_OFF:
      viewer->capability(window, CAPA_LOOP, 0);
      break;
    case VIDEO_CMD_PTZ_MODE_ON:
      viewer->capability(window, CAPA_PTZ, 1);
      break;
    case VIDEO_CMD_PTZ_MODE_OFF:
      viewer->capability(window, CAPA_PTZ, 0);
      break;
    case VIDEO_CMD_STOP:
    case VIDEO_CMD_CAMERA_STOP:
      viewer->stop();
      break;
    case VIDEO_CMD_PREPARE_START:
      // Here the value is the number of camera records to come; StartCheck compares it with what
      // was stored.
      viewer->context().announced_records() = window;
      viewer->prepare_start();
      break;
    case VIDEO_CMD_START:
      StartCheck(viewer);
      break;
    case VIDEO_CMD_STREAM_DELAY:
      viewer->camera_stream_delay_msec(window);
      break;
    case VIDEO_CMD_FREEZE_OFF:
    case VIDEO_CMD_SOURCE_LIVE:
      viewer->ui_camera_info();
      break;
    case VIDEO_CMD_AUDIO_ON:
      viewer->capability(window, CAPA_AUDIO, 1);
      break;
    case VIDEO_CMD_AUDIO_OFF:
      viewer->capability(window, CAPA_AUDIO, 0);
      break;
    case VIDEO_CMD_VOLUME:
      // The volume travels as the capability's value with window 0, and is then echoed to the
      // client.
      viewer->capability(0, CAPA_VOLUME, v);
      viewer->ui_idx_state(VIDEO_CMD_VOLUME, v);
      break;
    case VIDEO_CMD_LOG_STDERR:
      // This and FLAGS_v below are glog's global flags, so they change logging for the whole
      // process.
      FLAGS_alsologtostderr = v != 0;
      break;
    case VIDEO_CMD_LOG_LEVEL:
      FLAGS_v = window;
      break;
    case VIDEO_CMD_STATUS_OFF:
      viewer->ui_state_reply(false);
      break;
    case VIDEO_CMD_EXTEND_ON:
      viewer->capability(window, CAPA_EXTENDSCREEN, 1);
      break;
    case VIDEO_CMD_EXTEND_OFF:
      viewer->capability(window, CAPA_EXTENDSCREEN, 0);
      break;
    case VIDEO_CMD_EXTEND_TIME_CAMERA:
      viewer->capability(0, CAPA_EXTENDSCREEN_LOOPTIME, v);
      break;
    default:
      if (header.code >= VIDEO_CMD_PTZ_FIRST && header.code <= VIDEO_CMD_PTZ_LAST) {
        VLOG(5) << "Display PTZ action command:" << std::hex << header.code;
        ui_ptz_command(viewer, header, nullptr);
      }
      break;
  }
  return 0;
}

// Handles commands with a payload. Apart from the empty check, length is only logged: the
// fixed-size reads below rely on the zero-filled, full-size buffer that ui_frame_parser passes. A
// caller with a tighter buffer would cause reads past its end.
int ui_headerExtraCommand_parser(MosaicView* viewer, const IPC_Header& header,
                                 const unsigned char* payload, unsigned length) {
  if (payload == nullptr || length == 0) return -1;
  const int v = static_cast<int>(header.value);
  switch (header.code) {
    case VIDEO_CMD_CAMERA_RECORD: {
      if (v < 0) {
        SYSLOG(ERROR) << "Error Channel " << v << " with SET_LIST";
        return -1;
      }
      CameraConnectDataST record;
      memcpy(&record, payload, sizeof(record));
      viewer->add_camera(v, record);
      break;
    }
    case VIDEO_CMD_LAYOUT:
      // The division is in the second word; the first is not used.
      viewer->set_division(static_cast<int>(Word(payload, 1)));
      break;
    case VIDEO_CMD_PICK_CAMERA: {
      const uint32_t position = Word(payload, 0);
      SYSLOG(INFO) << "Channel " << v << " index change to " << position;
      if (v < 0) {
        LOG(ERROR) << "Error idx " << v;
        return -1;
      }
      // Positions arrive counted from 1 and are passed on counted from 0: 3 becomes 2.
      viewer->pickout_camera(v, position - 1);
      break;
    }
    case VIDEO_CMD_CAMERA_EXTRA_RECORD: {
      if (v < 0) {
        SYSLOG(ERROR) << "Error Channel " << v << " with SET_LIST";
        return -1;
      }
      CameraExtraConnectDataST record;
      memcpy(&record, payload, sizeof(record));
      viewer->add_camera_extra(v, record);
      break;
    }
    case VIDEO_CMD_DEWARP_MOVE:
      if (v > 9) {
        fprintf(stderr, "L:%d Error Channel handle idx %d\n", __LINE__, v);
        break;
      }
      if (viewer->query_capability(v, CAPA_PTZ)) {
        const int32_t z = static_cast<int32_t>(Word(payload, 2));
        // Only the sign of the third word matters: 5 and 500 both zoom in, and zero or less zooms
        // out.
        viewer->PTZCommand({z > 0 ? ZOOMIN : ZOOMOUT, 3});
      }
      break;
    case VIDEO_CMD_DEWARP_ENABLE: {
      const uint32_t hash = Word(payload, 0);
      // The window comes from the payload here; the header's value is only logged.
      const int window = static_cast<int>(Word(payload, 1));
      SYSLOG(INFO) << "Channel " << v << " Dewarp Enable Camera Hash:" << std::hex << hash;
      viewer->capability(window, CAPA_DEWARP, hash);
      viewer->ui_camera_info(window);
      break;
    }
    case VIDEO_CMD_WND_CTRL:
      viewer->wnd_ctrl(v, VIDEO_WND_CTRL_Packet{Word(payload, 0), Word(payload, 1)});
      break;
    default:
      if (header.code >= VIDEO_CMD_PTZ_FIRST && header.code <= VIDEO_CMD_PTZ_LAST) {
        PTZ_MOVE_Packet packet{static_cast<int32_t>(Word(payload, 0)),
                               static_cast<int32_t>(Word(payload, 1))};
        VLOG(5) << "Display PTZ MOVE action:" << std::hex << header.code
                << " Direction:" << packet.direction;
        ui_ptz_command(viewer, header, &packet);
        break;
      }
      LOG(ERROR) << "::Server NotSupport command " << std::hex << header.code << std::dec
                 << " size " << length;
      break;
  }
  return 0;
}

// Takes one complete frame, header included, and picks the parser by payload_length. The header is
// copied out, so the frame need not be aligned.
void ui_frame_parser(MosaicView* viewer, const unsigned char* frame, uint32_t length) {
  IPC_Header header;
  memcpy(&header, frame, sizeof(header));
  if (header.payload_length == 0) {
    ui_header_command_parser(viewer, header);
    return;
  }
  // The payload in a zeroed buffer of the largest size, so fixed-size
  // records read zeros past a short payload.
  unsigned char payload[kCommandPayloadMax];
  memset(payload, 0, sizeof(payload));
  const uint32_t n = length - IPC_HEADER_SIZE;
  // Fits because the assembler reports payloads above kCommandPayloadMax as kTooLong instead of
  // delivering them as frames.
  memcpy(payload, frame + IPC_HEADER_SIZE, n);
  ui_headerExtraCommand_parser(viewer, header, payload, n);
}

// Reads what is waiting on a connection and runs each complete frame. Gives -1 only when the peer
// has closed; on 0 the connection is kept. A frame cut off at the end of a read stays in the
// assembler until more bytes arrive.
int ui_command_parser(MosaicView* viewer, Command_Connection& conn) {
  const int fd = conn.socket->GetFd();
  unsigned char chunk[4096];
  size_t total = 0;
  for (;;) {
    // recv() leaves errno alone when it returns 0, so without this the PLOG below would print a
    // stale error.
    errno = 0;
    ssize_t r = ::recv(fd, chunk, sizeof(chunk), MSG_DONTWAIT);
    if (r == 0) {
      PLOG(INFO) << "Maybe connected close";
      return -1;
    }
    if (r < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
      PLOG(ERROR) << "Receive failure.";
      return 0;
    }
    conn.frames.Append(chunk, static_cast<size_t>(r));
    const unsigned char* frame;
    uint32_t length;
    uint32_t word;
    FrameAssembler::Result res;
    // One chunk can hold several frames, so the assembler is drained before the next read. Faults
    // are reported and parsing goes on.
    while ((res = conn.frames.Next(&frame, &length, &word)) != FrameAssembler::kNeedMore) {
      if (res == FrameAssembler::kFrame) {
        if (!conn.sent) {
          // Set before first_frame, which looks at this flag to choose the reply connection, and
          // before the frame is parsed, so replies to this very command can already go to its
          // sender.
          conn.sent = true;
          if (conn.first_frame) conn.first_frame();
        }
        ui_frame_parser(viewer, frame, length);
      } else {
        ReportFault(fd, res, length, word);
      }
    }
    total += static_cast<size_t>(r);
    // At full chunks of 4096 bytes this is reached after 16 reads. select() reports the socket
    // again as long as data is left.
    if (total >= kReadBudget) return 0;
  }
}

// Runs until a stop is requested and then gives 0, or -1 if the socket can't be created. Commands
// are carried out on the calling thread, so a slow viewer call holds up all connections.
int CameraProcessCommand(MosaicView* viewer, const char* path, bool restart, const char* name) {
  UStreamSocket listener;
  if (listener.Create(path) < 0) {
    LOG(ERROR) << "Can't create " << path << " unix domain oscket.";
    return -1;
  }
  listener.Listen(5);
  VLOG(1) << "Listen " << path;
  // Removed at a clean end, so a socket file found at start means an unclean one.
  struct stat own;
  // Remembers the identity of our socket file for the check before the unlink at the end.
  const bool have_own = ::stat(path, &own) == 0;

  // Sent only after Listen, so a client that connects in response finds the socket ready.
  if (restart) {
    VideoCommandSocket event_command(kEventCommandSocket);
    event_command.Send(std::string(kLoopVideoRequest));
  }

  const int exit_wait = viewer != nullptr ? viewer->context().exit_wait_fd() : -1;
  // A signal before this line writes to no pipe, but it has set bExitFlag, which the loop tests
  // before its first select.
  if (viewer != nullptr) g_exit_wake_fd = viewer->context().exit_wake_fd();
  std::vector<std::unique_ptr<Command_Connection>> conns;
  // A silent connection, held open or not, never takes the replies from one
  // that sends.
  auto choose_reply = [&] {
    // Takes the last connection in accept order that has sent a frame, else the newest one, else
    // -1. With A, B and C open and only A and B having sent, B is chosen. Nothing is done if the
    // viewer already uses that descriptor.
    int fd = -1;
    for (const auto& c : conns) {
      if (c->sent) fd = c->socket->GetFd();
    }
    if (fd < 0 && !conns.empty()) fd = conns.back()->socket->GetFd();
    if (viewer == nullptr || viewer->is_reply_socket(fd)) return;
    viewer->ui_socket_fd(fd);
    if (fd >= 0) LOG(INFO) << name << " replies go to socket client " << fd;
  };
  while (!bExitFlag) {
    fd_set readable;
    // select() overwrites the set with the ready descriptors, so it is rebuilt on each pass.
    FD_ZERO(&readable);
    int max_fd = listener.GetFd();
    FD_SET(listener.GetFd(), &readable);
    if (exit_wait >= 0) {
      FD_SET(exit_wait, &readable);
      if (exit_wait > max_fd) max_fd = exit_wait;
    }
    for (const auto& c : conns) {
      const int fd = c->socket->GetFd();
      FD_SET(fd, &readable);
      if (fd > max_fd) max_fd = fd;
    }
    // Untimed when a stop can wake it; else a stop is seen within 100 ms.
    timeval timeout{0, 100 * 1000};
    int ready = ::select(max_fd + 1, &readable, nullptr, nullptr, exit_wait >= 0 ? nullptr : &timeout);
    if (ready < 0) {
      if (errno == EINTR) {
        if (bExitFlag) {
          LOG(INFO) << "proc term";
          break;
        }
        PLOG(WARNING) << "select ?? ";
        continue;
      }
      PLOG(ERROR) << "select failure.";
      usleep(100 * 1000);
      continue;
    }
    if (ready == 0) {
      if (bExitFlag) {
        printf("Select Time Out, And Exit!!\n");
        break;
      }
      continue;
    }

    if (FD_ISSET(listener.GetFd(), &readable)) {
      UStreamSocket* peer = listener.Accept();
      // FD_SET on a descriptor of FD_SETSIZE or more writes outside the fd_set, so such a peer is
      // closed before it joins the list.
      if (peer != nullptr && peer->GetFd() >= FD_SETSIZE) {
        LOG(ERROR) << name << " refused a connection: descriptor " << peer->GetFd()
                   << " is beyond what select() can watch";
        peer->Close();
        delete peer;
      } else if (peer != nullptr) {
        LOG(INFO) << name << " Create new socket client " << peer->GetFd();
        peer->NonBlock(true);
        auto conn = std::make_unique<Command_Connection>();
        conn->socket.reset(peer);
        // The callback refers to this function's locals, so the connections must not outlive this
        // call; conns is cleared before the return.
        conn->first_frame = choose_reply;
        conns.push_back(std::move(conn));
        // Must follow the push_back, since the choice is made from conns.
        choose_reply();
      }
    }

    for (size_t i = 0; i < conns.size();) {
      Command_Connection& c = *conns[i];
      const int fd = c.socket->GetFd();
      // A connection accepted in this pass is not in the set that select() returned, so its first
      // read comes in the next pass.
      if (!FD_ISSET(fd, &readable) || ui_command_parser(viewer, c) >= 0) {
        ++i;
        continue;
      }
      // Closed: out of the set at once, and the replies chosen again.
      const bool was_reply = viewer->is_reply_socket(fd);
      // Detached before the close, because the system may give the same descriptor number to
      // another file.
      if (was_reply) viewer->ui_socket_fd(-1);
      c.socket->Close();
      // The next connection moves into slot i, so i is not advanced: after erasing 1 of 0 to 2,
      // the former 2 is checked as 1.
      conns.erase(conns.begin() + static_cast<std::ptrdiff_t>(i));
      choose_reply();
    }
  }

  if (viewer != nullptr) viewer->ui_socket_fd(-1);
  g_exit_wake_fd = -1;  // the pipe goes with the context
  for (auto& c : conns) c->socket->Close();
  conns.clear();
  listener.Close();
  struct stat now;
  // Unlinks only if the path still has the same inode and device. If another process has put its
  // own socket there meanwhile, that one stays.
  if (have_own && ::stat(path, &now) == 0 && now.st_ino == own.st_ino && now.st_dev == own.st_dev)
    ::unlink(path);
  return 0;
}
