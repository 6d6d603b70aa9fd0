// Frame routing: the readers of the GUI, camera, stream-server and
// /tmp/server_ui sockets.
#include <glog/logging.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "EventPool.h"
#include "FrameRouter.h"
#include "ipc_message/DisplayStatusTag.h"
#include "ipc_message/UiMessage.h"
#include "oxa/records/utility_records.h"

namespace {

// Value with which both camera sockets are read.
constexpr int CAMERA_VIEW_MODE = 1;
// Bytes a reader takes per readiness; the loop comes back for the rest.
constexpr size_t kReadBudget = 64 * 1024;

constexpr uint32_t kNoticeToHostStatus = 0xF0810;
constexpr uint32_t kNoticeToHostStarted = 0xF0811;

using FrameHandler = void (*)(const unsigned char* frame, uint32_t length, _event_pool_* pool);

// Copies the header out because frame is a plain byte pointer with no promise of alignment. The
// frame must hold at least sizeof(IPC_Header) bytes.
uint32_t Code(const unsigned char* frame) {
  IPC_Header h;
  memcpy(&h, frame, sizeof(h));
  return h.code;
}

// The meaning of length and word depends on fault: for kGarbage length counts the dropped bytes,
// for kTooLong it is the frame's length and word is its code.
void ReportFault(const char* reader, FrameAssembler::Result fault, int recv_ret, uint32_t length,
                 uint32_t word) {
  printf("In %s fail, recv_ret %d, sync %x\n", reader, recv_ret, word);
  switch (fault) {
    case FrameAssembler::kGarbage:
      LOG(WARNING) << reader << ": dropped " << length << " bytes without a sync word";
      break;
    case FrameAssembler::kBadLength:
      LOG(WARNING) << reader << ": dropped a header whose length words disagree";
      break;
    case FrameAssembler::kTooLong:
      LOG(WARNING) << reader << ": skipped a frame of " << length << " bytes, code " << std::hex
                   << word << " (longest is " << std::dec << FrameAssembler::kMaxFrame << ")";
      break;
    default:
      break;
  }
}

}  // namespace

// Alternates between one recv and handing out the frames it completed, until the socket is empty,
// fails, or the budget is used up. A partial frame stays in entry->frames for the next call, so a
// frame may arrive in pieces over several passes.
ReadResult ReadFrames(_event_handler_t* entry, _event_pool_* pool, const char* reader,
                      FrameHandler handle) {
  // One recv takes what a pass may: the camera commands it holds then
  // leave in one send.
  unsigned char chunk[kReadBudget];
  size_t total = 0;
  for (;;) {
    // MSG_DONTWAIT makes this one call non-blocking whatever mode the descriptor is in; otherwise
    // the second turn of the loop could stall every other socket.
    ssize_t r = ::recv(entry->fd, chunk, sizeof(chunk), MSG_DONTWAIT);
    if (r == 0) return ReadResult::kClosed;
    if (r < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return ReadResult::kOpen;
      LOG(WARNING) << reader << ": recv on fd " << entry->fd << " failed: " << strerror(errno);
      return ReadResult::kFailed;
    }
    entry->frames.Append(chunk, static_cast<size_t>(r));
    total += static_cast<size_t>(r);
    const unsigned char* frame;
    uint32_t length;
    uint32_t word;
    FrameAssembler::Result res;
    // A fault does not end the drain: it is reported and the search for the next frame goes on in
    // the same buffer.
    while ((res = entry->frames.Next(&frame, &length, &word)) != FrameAssembler::kNeedMore) {
      if (res != FrameAssembler::kFrame) {
        ReportFault(reader, res, static_cast<int>(r), length, word);
        continue;
      }
      handle(frame, length, pool);
      // A send while handling may have closed this very socket.
      if (!entry->Live()) return ReadResult::kStale;
    }
    // Tested only after a recv, so a call can take more than the budget: 65535 bytes are one
    // short, and the next recv may add 65536, for 131071 in all.
    if (total >= kReadBudget) return ReadResult::kOpen;
  }
}

// Handles one GUI frame in a fixed order: first the switch updates camera_target and camera_only,
// then the frame is forwarded using the updated values. A command that changes the target is
// therefore itself queued for the new camera, if it is a camera command.
void ui_command_parser(const unsigned char* frame, uint32_t length, _event_pool_* pool) {
  UiMessage msg(frame, length);
  if (!msg.IsValid()) {
    printf("In ui_command_parser fail, recv_ret %d, sync %x\n", static_cast<int>(length),
           msg.Header().sync);
    return;
  }
  const uint32_t code = msg.Code();
  switch (code) {
    case 0xF060B:
      pool->camera_target = pool->camera_loop;
      break;
    case 0xF060C:
      pool->camera_target = pool->camera_record;
      break;
    case VIDEO_CMD_SOURCE_LIVE:
      // Acts only on a real change, so repeating the command for the current source sends neither
      // the off status nor the player message from this branch.
      if (pool->camera_target != pool->camera_loop) {
        // The camera being left is told first. PoolSend also flushes commands already queued, so
        // they go out ahead of the off status.
        PoolSend(pool, pool->camera_record, static_cast<int>(VIDEO_CMD_STATUS_OFF),
                 static_cast<int>(IPC_ALL_WINDOWS));
        pool->camera_target = pool->camera_loop;
        PoolSendPlayer(pool, msg);
      }
      break;
    case VIDEO_CMD_SOURCE_RECORD:
      if (pool->camera_target != pool->camera_record) {
        PoolSend(pool, pool->camera_loop, static_cast<int>(VIDEO_CMD_STATUS_OFF),
                 static_cast<int>(IPC_ALL_WINDOWS));
        pool->camera_target = pool->camera_record;
        PoolSendPlayer(pool, msg);
      }
      break;
    case VIDEO_CMD_CAMERA_ONLY_ON:
      pool->camera_only = true;
      break;
    case VIDEO_CMD_CAMERA_ONLY_OFF:
      pool->camera_only = false;
      break;
    default:
      break;
  }

  // Sent when the pass ends (PoolFlush), which also keeps the camera's reader
  // registered and prints a failure.
  if (msg.IsCameraCommand()) PoolQueue(pool, pool->camera_target, msg.Frame(), msg.FrameLength(), code, true);
  // The flag was updated above, so the command that turns it on is already held back from the
  // player here, and the one that turns it off is not. The source changes in the switch reach the
  // player regardless.
  if (pool->camera_only) return;
  if (msg.IsVideoCommand()) PoolSendPlayer(pool, msg);
}

// kStale counts as handled: the entry is no longer live, so there is nothing left for the loop to
// close, and Prune frees it before the next wait.
CB_STATUS cb_recvice_ui(_event_handler_t* entry, _event_pool_* pool) {
  ReadResult r = ReadFrames(entry, pool, "ui_command_parser", ui_command_parser);
  if (r == ReadResult::kClosed || r == ReadResult::kFailed) {
    VLOG(3) << "[ UI -> Event ] " << " closed. fd " << entry->fd;
    return CB_PEER_GONE;
  }
  return CB_HANDLED;
}

// Works on a copy, overwriting four view fields with fixed values before the GUI gets the record.
// The stream server gets only a notice carrying the channel.
void rep_display_status(const _DisplayStatusTag& received, _event_pool_* pool) {
  _DisplayStatusTag tag = received;
  tag.camera_view_mode = 1;
  tag.dewarp_enable = 0;
  tag.view_mode = 0;
  tag.mount_type = 0;
  // strnlen bounds both texts by their array size, since a received record may lack the
  // terminating zero.
  VLOG(4) << "[ Event <-> DISPLAY_STATUS ]" << " IP:"
          << std::string(tag.ip_address, strnlen(tag.ip_address, sizeof(tag.ip_address)))
          << " Name:" << std::string(tag.name, strnlen(tag.name, sizeof(tag.name)));
  PoolSend(pool, pool->ui, tag);
  PoolSend(pool, pool->stream_server, static_cast<int>(kNoticeToHostStatus), tag.channel);
}

// Splits camera frames by payload. A bare header is forwarded to the GUI unchanged; a frame with
// payload passes only as a display status of exactly the expected size, and any other is logged
// and dropped.
void recv_camera_message(const unsigned char* frame, uint32_t length, _event_pool_* pool) {
  IPC_Header h;
  memcpy(&h, frame, sizeof(h));
  if (h.payload_length == 0) {
    int r = PoolSend(pool, pool->ui, static_cast<const void*>(frame), length);
    // Only -100 leads to a new connection; -1 is just logged. The frame is not sent again here in
    // either case.
    if (r == -100) {
      PoolClose(pool, pool->ui);
      LOG(INFO) << "[ Camera<" << CAMERA_VIEW_MODE << "> -> Event ] "
                << " failed with send to UI.";
      reconnect_ui_event_element(pool);
    } else if (r == -1) {
      LOG(INFO) << "[ Camera<" << CAMERA_VIEW_MODE << "> -> Event ] "
                << " failed with send socket error.";
    }
    // Runs whatever the GUI send returned, so the stream server hears of the start even when the
    // GUI is away.
    if (h.code == VIDEO_CMD_START_DONE) {
      PoolSend(pool, pool->stream_server, static_cast<int>(kNoticeToHostStarted),
               static_cast<int>(IPC_ALL_WINDOWS));
    }
    return;
  }
  // The exact size match keeps the memcpy below within the payload and fills the whole record.
  if (h.code == IPC_NOTICE_DISPLAY_STATUS && h.payload_length == sizeof(_DisplayStatusTag)) {
    _DisplayStatusTag tag;
    memcpy(&tag, frame + sizeof(IPC_Header), sizeof(tag));
    rep_display_status(tag, pool);
    return;
  }
  LOG(WARNING) << "[ Camera<" << CAMERA_VIEW_MODE << "> -> Event ] "
               << " dropped code " << std::hex << h.code << std::dec << " with "
               << h.payload_length << " payload bytes";
}

CB_STATUS cb_recvice_camera(_event_handler_t* entry, _event_pool_* pool) {
  ReadResult r = ReadFrames(entry, pool, "cb_recvice_camera", recv_camera_message);
  if (r == ReadResult::kClosed || r == ReadResult::kFailed) {
    LOG(INFO) << "[ Camera<" << CAMERA_VIEW_MODE << "> -> Event ] "
              << (r == ReadResult::kFailed ? " ioctl failure." : " ioctl data is zero.");
    VLOG(3) << "[ CameraLoopView -> Event ] " << " closed. fd " << entry->fd;
    return CB_PEER_GONE;
  }
  VLOG(5) << "[ CameraLoopView -> Event ] ";
  return CB_HANDLED;
}

// The three tests are independent, so one frame can go to more than one peer. Unlike the GUI's
// path, camera_only is not consulted before sending to the player.
void streamserver_command(const unsigned char* frame, uint32_t length, _event_pool_* pool) {
  UiMessage msg(frame, length);
  if (msg.IsCameraCommand()) {
    PoolQueue(pool, pool->camera_target, msg.Frame(), msg.FrameLength(), msg.Code(), false);
  }
  if (msg.IsVideoCommand()) PoolSendPlayer(pool, msg);
  const uint32_t code = Code(frame);
  if (code >= UTILITY_UPDATE_FIRST && code <= UTILITY_UPDATE_LAST) {
    // With no GUI connection the frame goes back unchanged to the server that sent it, so the
    // request does not go unanswered. Both ends of the code range are included.
    if (pool->ui->GetFd() == -1) {
      printf("GUI is not ready, return fail\n");
      PoolSend(pool, pool->stream_server, static_cast<const void*>(frame), length);
    } else {
      PoolSend(pool, pool->ui, static_cast<const void*>(frame), length);
    }
  }
}

CB_STATUS cb_receive_streamserver(_event_handler_t* entry, _event_pool_* pool) {
  ReadResult r = ReadFrames(entry, pool, "cb_receive_streamserver", streamserver_command);
  if (r == ReadResult::kClosed || r == ReadResult::kFailed) {
    VLOG(3) << "[ KV Utility Server -> Event ] " << " closed. fd " << entry->fd;
    return CB_PEER_GONE;
  }
  return CB_HANDLED;
}

// Every whole frame the GUI sends on this socket goes to the stream server as it came, with no
// look at its code.
void remote_ui_answer(const unsigned char* frame, uint32_t length, _event_pool_* pool) {
  PoolSend(pool, pool->stream_server, static_cast<const void*>(frame), length);
}

CB_STATUS cb_remote_ui(_event_handler_t* entry, _event_pool_* pool) {
  ReadResult r = ReadFrames(entry, pool, "cb_remote_ui", remote_ui_answer);
  if (r == ReadResult::kClosed || r == ReadResult::kFailed) {
    VLOG(3) << "[ UI -> Event ] " << " server_ui closed. fd " << entry->fd;
    return CB_PEER_GONE;
  }
  return CB_HANDLED;
}
