// The text and JSON event channel /tmp/event_command.
#pragma once

#include <json/json.h>

#include <string>

#include "EventPool.h"

// Settings of one "event=log" command.
struct LogCommand {
  enum Target { kPlayer = 1, kCamera = 2 };
  int verbose = -1;  // -1 when not given
  int stderr_on = -1;
  int targets = 0;  // Target bits; the service itself always
};

// Text with leading and trailing blanks (space, tab, CR, LF) removed.
std::string TrimCommand(const std::string& text);
// Parses the parts of an "event=log" command ("&verbose=2&target=camera").
LogCommand ParseLogCommand(const std::string& parts);

bool json_event_command(const std::string& text, _event_pool_* pool);
int event_capture_result(const Json::Value& value, _event_pool_* pool);
int event_motion_trigger(const Json::Value& value, _event_pool_* pool);
int cb_event_log_command(const char* text, int length, _event_pool_* pool);
