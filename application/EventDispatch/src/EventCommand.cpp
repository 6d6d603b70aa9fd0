/*
 * Turns each datagram of the event channel into actions on the pool's sockets, timer and log
 * flags. cb_event_command reads and trims one datagram and offers it to the JSON handler first;
 * only text that does not parse as JSON goes on to be matched as a text command. JSON capture
 * results become notices to the GUI, while text commands switch the snapshot timer, change log
 * settings or restore connections. The functions share no state of their own: what they change
 * lies in the pool, which the caller provides, and in the process-wide glog flags.
 */
#include "EventCommand.h"

#include <glog/logging.h>
#include <sys/socket.h>

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// The reader's buffer; a datagram holds at most one byte less.
constexpr size_t kCommandBuffer = 2048;
// Longest part of a log command.
constexpr size_t kMaxLogPart = 63;

constexpr uint32_t kCaptureDone = 0xF0013;
constexpr uint32_t kCaptureFailed = 0xF0014;
constexpr uint32_t kNoticeLoopVideo = 0xC0006;
constexpr uint32_t kNoticeRecord = 0xC0007;

bool StartsWith(const std::string& s, const char* prefix) {
  // A string shorter than the prefix simply compares unequal. Only the start is tested, so longer
  // words with the same beginning match too.
  return s.compare(0, strlen(prefix), prefix) == 0;
}

// The decimal number after the part's first '='; false when there is none.
bool PartNumber(const std::string& part, int* out) {
  size_t eq = part.find('=');
  if (eq == std::string::npos) return false;
  const char* begin = part.c_str() + eq + 1;
  char* end = nullptr;
  errno = 0;
  long v = strtol(begin, &end, 10);
  // strtol stops at the first character that is no digit, so "verbose=2x" gives 2, while
  // "verbose=" leaves end at begin and is refused. The INT limits are needed because long may be
  // wider than int. On false, *out is not touched.
  if (end == begin || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  *out = static_cast<int>(v);
  return true;
}

// A JSON member as an int; absent gives fallback, another type false.
bool MemberInt(const Json::Value& v, const char* key, int fallback, int* out) {
  if (!v.isMember(key)) {
    *out = fallback;
    return true;
  }
  const Json::Value& m = v[key];
  // Checked before asInt, which throws for a value it cannot convert. A member that is present but
  // null is refused as well; the fallback is for an absent one only.
  if (!m.isInt()) return false;
  *out = m.asInt();
  return true;
}

void RegisterCameraTarget(_event_pool_* pool) {
  pool->events->Add(1, pool->camera_target, nullptr, cb_recvice_camera);
}

// The list request: "event=list" with an optional "&request=..." part.
void ListRequest(const std::string& text, _event_pool_* pool) {
  size_t amp = text.find('&');
  // For "event=list&request=record" the part is "request=record". Without '&' it is empty, and amp
  // tells that case apart from a bare trailing '&'.
  std::string part = amp == std::string::npos ? std::string() : text.substr(amp + 1);
  if (amp != std::string::npos && StartsWith(part, "request=streamserver")) {
    printf("Event Reconnect StreamServer\n");
    reconnect_stream_server(pool);
  }
  // Only a closed viewer connection is restored here, and the media player is reconnected along
  // with it; a working connection is left alone.
  if (pool->camera_loop->GetFd() == -1) {
    reconnect_camera_event_element(pool);
    reconnect_media_player(pool);
  }
  // Zero means that no notice is sent, which is the outcome for a streamserver request or an
  // unknown one.
  uint32_t notice = 0;
  if (amp == std::string::npos) {
    notice = kNoticeResend;
  } else if (StartsWith(part, "request=loopvideo")) {
    notice = kNoticeLoopVideo;
  } else if (StartsWith(part, "request=record")) {
    notice = kNoticeRecord;
  }
  if (notice != 0) {
    PoolSend(pool, pool->ui, static_cast<int>(notice), static_cast<int>(IPC_ALL_WINDOWS));
  }
}

}  // namespace

std::string TrimCommand(const std::string& text) {
  const char* blanks = " \t\r\n";
  size_t b = text.find_first_not_of(blanks);
  // Text of blanks only ends here, since substr would throw for npos. Past this point the search
  // from the back is sure to find a character.
  if (b == std::string::npos) return std::string();
  size_t e = text.find_last_not_of(blanks);
  return text.substr(b, e - b + 1);
}

LogCommand ParseLogCommand(const std::string& parts) {
  LogCommand cmd;
  size_t pos = 0;
  // Equality is allowed so that a trailing '&' gives one last empty part. For
  // "&verbose=2&target=camera" (24 characters) the parts end at 0, 10 and 24, and pos becomes 25,
  // which ends the loop.
  while (pos <= parts.size()) {
    size_t amp = parts.find('&', pos);
    size_t end = amp == std::string::npos ? parts.size() : amp;
    std::string part = parts.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty()) continue;
    if (part.size() > kMaxLogPart) {
      LOG(WARNING) << "event=log: part of " << part.size() << " characters ignored (longest "
                   << kMaxLogPart << ")";
      continue;
    }
    int number;
    if (StartsWith(part, "verbose")) {
      if (PartNumber(part, &number)) {
        // A later part overrides an earlier one, and a part without a usable number keeps the
        // earlier value. "verbose=-1" counts as not given, because -1 is the marker for that.
        cmd.verbose = number;
      } else {
        LOG(WARNING) << "event=log: no number in \"" << part << "\"";
      }
    } else if (StartsWith(part, "stderr")) {
      if (PartNumber(part, &number)) {
        cmd.stderr_on = number;
      } else {
        LOG(WARNING) << "event=log: no number in \"" << part << "\"";
      }
    } else if (StartsWith(part, "target")) {
      // A target replaces the previous one instead of adding to it; an unknown word, or none,
      // leaves targets as they were.
      size_t eq = part.find('=');
      std::string word = eq == std::string::npos ? std::string() : part.substr(eq + 1);
      if (word == "all") {
        cmd.targets = LogCommand::kPlayer | LogCommand::kCamera;
      } else if (word == "camera") {
        cmd.targets = LogCommand::kCamera;
      } else if (word == "player") {
        cmd.targets = LogCommand::kPlayer;
      }
    }
  }
  return cmd;
}

int cb_event_log_command(const char* text, int length, _event_pool_* pool) {
  if (text == nullptr || length <= 0) return -1;
  LogCommand cmd = ParseLogCommand(std::string(text, static_cast<size_t>(length)));

  if (cmd.targets & LogCommand::kPlayer) {
    // The player takes its settings as text actions, the camera process as numeric commands. Any
    // value but 0 and -1 counts as on, so "stderr=5" sends "true".
    if (cmd.stderr_on != -1) {
      pool->media_player->Send(std::string("action=glog") + "&" + "alsologtostderr" + "=" +
                               (cmd.stderr_on != 0 ? "true" : "false"));
    }
    if (cmd.verbose != -1) {
      pool->media_player->Send(std::string("action=glog") + "&" + "verbose" + "=" +
                               std::to_string(cmd.verbose));
    }
  }
  if (cmd.targets & LogCommand::kCamera) {
    if (cmd.verbose != -1) {
      if (PoolSend(pool, pool->camera_target, static_cast<int>(VIDEO_CMD_LOG_LEVEL), cmd.verbose) !=
          0) {
        RegisterCameraTarget(pool);
      }
    }
    if (cmd.stderr_on != -1) {
      if (PoolSend(pool, pool->camera_target, static_cast<int>(VIDEO_CMD_LOG_STDERR),
                   cmd.stderr_on != 0 ? 1 : 0) != 0) {
        RegisterCameraTarget(pool);
      }
    }
  }
  // The process's own flags follow the command whatever the targets are: "&verbose=2" without a
  // target changes only this process.
  if (cmd.verbose != -1) FLAGS_v = cmd.verbose;
  if (cmd.stderr_on != -1) FLAGS_alsologtostderr = cmd.stderr_on != 0;
  return 0;
}

int event_capture_result(const Json::Value& value, _event_pool_* pool) {
  printf("UiCommand Capture \n%s\n", value.toStyledString().c_str());
  int channel;
  if (!MemberInt(value, "channel", 0, &channel)) {
    LOG(WARNING) << "capture event: \"channel\" is not an integer; ignored";
    return 1;
  }
  // The presence of "result" decides which notice the GUI gets, not its value.
  if (value.isMember("result")) {
    const Json::Value& result = value["result"];
    std::string text;
    // A string is taken as it is, since writing it as JSON would add quotes; other types are
    // written on one line by the empty indentation.
    if (result.isString()) {
      text = result.asString();
    } else {
      Json::StreamWriterBuilder w;
      w["indentation"] = "";
      text = Json::writeString(w, result);
    }
    LOG(INFO) << "Channel " << channel << " Capture " << text << " success.";
    PoolSend(pool, pool->ui, static_cast<int>(kCaptureDone), channel);
  } else {
    LOG(INFO) << "Channel " << channel << " Capture failed.";
    PoolSend(pool, pool->ui, static_cast<int>(kCaptureFailed), channel);
  }
  return 1;
}

int event_motion_trigger(const Json::Value& value, _event_pool_* pool) {
  (void)pool;
  int channel;
  if (!MemberInt(value, "channel", 0, &channel)) {
    LOG(WARNING) << "motion_trigger event: \"channel\" is not an integer; ignored";
    return 1;
  }
  uint64_t timestamp = 0;
  if (value.isMember("timestamp")) {
    const Json::Value& t = value["timestamp"];
    // Negative numbers and numbers in quotes are refused; an absent timestamp stays 0.
    if (!t.isUInt64()) {
      LOG(WARNING) << "motion_trigger event: \"timestamp\" is not an unsigned integer; ignored";
      return 1;
    }
    timestamp = t.asUInt64();
  }
  // Only a boolean true counts as a start; a missing member or another type is printed as "Stop".
  const bool start = value.isMember("motion") && value["motion"].isBool() && value["motion"].asBool();
  printf("Channel %d Motion Trigger %s timestamp %" PRIu64 "\n", channel, start ? "Start" : "Stop",
         timestamp);
  return 1;
}

// The result tells whether the text is used up, not whether an event succeeded. Only false, for
// text that does not parse, lets the caller try the text commands; a refused or unknown JSON event
// still gives true.
bool json_event_command(const std::string& text, _event_pool_* pool) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  try {
    // The parser's message in errors is not logged, because ordinary text commands fail here too.
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) return false;
    // Comes before isMember, which may only be asked of an object or null.
    if (!root.isObject()) {
      LOG(WARNING) << "[ CMD -> Event ] " << "JSON event is not an object; ignored";
      return true;
    }
    if (!root.isMember("method")) return true;
    const Json::Value& method = root["method"];
    if (method.isString() && method.asString() == "capture") {
      event_capture_result(root, pool);
    } else if (method.isString() && method.asString() == "motion_trigger") {
      event_motion_trigger(root, pool);
    } else {
      VLOG(3) << "[ CMD -> Event ] " << text;
    }
  } catch (const std::exception& e) {
    LOG(WARNING) << "[ CMD -> Event ] " << "JSON event refused: " << e.what();
  }
  return true;
}

CB_STATUS cb_event_command(_event_handler_t* entry, _event_pool_* pool) {
  char buffer[kCommandBuffer] = {};
  // MSG_TRUNC gives the datagram's whole length, so a longer one is seen.
  ssize_t n = ::recv(entry->fd, buffer, sizeof(buffer) - 1, MSG_TRUNC | MSG_DONTWAIT);
  if (n < 0) {
    // Nothing to read is no failure, so the entry is reported as handled.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return CB_HANDLED;
    LOG(INFO) << "event_command recv failure." << strerror(errno);
    return CB_ERROR;
  }
  // n can be larger than the buffer, so this check must come before the string is built from n
  // bytes. 2047 bytes are accepted, 2048 are refused.
  if (static_cast<size_t>(n) > sizeof(buffer) - 1) {
    LOG(WARNING) << "event_command: datagram of " << n << " bytes refused (longest "
                 << sizeof(buffer) - 1 << ")";
    return CB_ERROR;
  }
  const std::string text = TrimCommand(std::string(buffer, static_cast<size_t>(n)));

  if (json_event_command(text, pool)) return CB_HANDLED;
  VLOG(3) << "[ CMD -> Event ] " << text;

  if (StartsWith(text, "event=autosnap")) {
    // "event=autosnap" has 14 characters and the separator is the 15th, so the type starts at
    // index 15. The size test keeps substr from throwing on shorter text.
    const std::string type = text.size() > 15 ? text.substr(15) : std::string();
    if (StartsWith(type, "type=enable")) {
      if (pool->timer_fd > 0) fd_handler_set_timer_periodic(pool->timer_fd, 60, 0);
      LOG(INFO) << "Event:" << " Enabled auto snapshot.";
    } else if (StartsWith(type, "type=disable")) {
      if (pool->timer_fd > 0) fd_handler_stop_timer(pool->timer_fd);
      LOG(INFO) << "Event:" << " Disabled auto snapshot.";
    } else {
      return CB_ERROR;
    }
  } else if (StartsWith(text, "event=log")) {
    size_t amp = text.find('&');
    if (amp != std::string::npos) {
      // The rest keeps its leading '&'; the empty first part this gives is skipped by
      // ParseLogCommand.
      const std::string rest = text.substr(strlen("event=log"));
      cb_event_log_command(rest.c_str(), static_cast<int>(rest.size()), pool);
    }
  } else if (StartsWith(text, "event=list")) {
    ListRequest(text, pool);
  } else if (pool->camera_loop->GetFd() == -1) {
    reconnect_camera_event_element(pool);
    reconnect_media_player(pool);
  }
  return CB_HANDLED;
}
