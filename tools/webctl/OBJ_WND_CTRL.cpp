/*
 * Turns window-control options into one line of text and sends it to the media player. parse
 * stores the channel, the action and an index for its value; text looks that index up in the
 * tables, and send_cmd_to_player sends what text returns. The value is understood through the
 * action, so "-t" has to come before "-v".
 */
#include "OBJ_WND_CTRL.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "ipc_message/ipc_message.h"
#include "webctl.h"
#include "webctl_text.h"

namespace {

// Words and texts are paired by index: "90" is found at 1, and text() then takes "value=90" at 1.
// A change to one table needs the same change in its partner, and IndexOf and text() are both
// fixed to four entries.
const char* const kRotateWords[] = {"0", "90", "180", "270"};
const char* const kRotateTexts[] = {"value=0", "value=90", "value=180", "value=270"};
const char* const kFlipWords[] = {"n", "h", "v", "b"};
const char* const kFlipTexts[] = {"value=normal", "value=horizontal", "value=vertical",
                                  "value=both"};

int IndexOf(const char* const (&words)[4], const char* word) {
  for (int i = 0; i < 4; ++i) {
    if (std::strcmp(words[i], word) == 0) return i;
  }
  return -1;
}

}  // namespace

void PrintWndCtrlHelp() {
  printf("**********************************************************\n");
  printf("* wnd_ctrl_command                                       *\n");
  printf("* -t [rotate, flip, reset]                               *\n");
  printf("* -v [0,90,180,270][n,h,v,b]                             *\n");
  printf("* -c [0-8]                                               *\n");
  printf("**********************************************************\n");
  fflush(stdout);
}

bool OBJ_WND_CTRL::parse(int argc, char** argv) {
  if (argc < 1) return false;
  // The command word stands where getopt expects the program name.
  optind = 0;  // a full restart of glibc's getopt
  // Counts accepted options. Plain words alone leave it at 0, and parse then returns false.
  int read = 0;
  int opt;
  while ((opt = getopt(argc - 1, argv + 1, "t:v:c:,h")) != -1) {
    switch (opt) {
      case 'c': {
        int c = ParseDecimal(optarg);
        if (c < 0 || c > 8) return false;
        channel = c;
        break;
      }
      case 't':
        if (std::strcmp(optarg, "rotate") == 0) {
          type = kRotate;
        } else if (std::strcmp(optarg, "flip") == 0) {
          type = kFlip;
        } else if (std::strcmp(optarg, "reset") == 0) {
          type = kReset;
          return true;  // nothing after a reset is read
        } else {
          return false;
        }
        break;
      case 'v': {
        int v = -1;
        // Without an earlier rotate or flip, v stays -1, so "-v 90 -t rotate" is rejected at the
        // "-v".
        if (type == kRotate) v = IndexOf(kRotateWords, optarg);
        if (type == kFlip) v = IndexOf(kFlipWords, optarg);
        if (v < 0) return false;
        value = v;
        break;
      }
      default:  // -h, -, and undeclared options or missing values
        return false;
    }
    ++read;
  }
  return read > 0;
}

// For "-c 2 -t flip -v h" the result is "action=wnd_ctrl&channel=2&type=flip&value=horizontal".
// Without "-c" the channel is sent as -1.
std::string OBJ_WND_CTRL::text() const {
  std::string text = "action=wnd_ctrl&channel=" + std::to_string(channel) + "&";
  switch (type) {
    case kRotate:
      // value is still -1 when no "-v" was read. The check also keeps the table index in range, as
      // the field is public.
      if (value < 0 || value > 3) return "";
      return text + "type=rotate&" + kRotateTexts[value];
    case kFlip:
      if (value < 0 || value > 3) return "";
      return text + "type=flip&" + kFlipTexts[value];
    case kReset:
      return text + "type=reset";
    // Reached when just a channel was given: the text then ends after the channel's "&".
    default:
      return text;
  }
}

void OBJ_WND_CTRL::send_cmd_to_player() const {
  const std::string command = text();
  if (command.empty()) return;
  VideoCommandSocket socket(kMediaPlayerPath);
  socket.Send(command);
}

// The result is 1 whether the text was sent or the help was printed.
int send_text_cmd_to_player(int argc, char** argv, WEB_CONTROL_CMD, oxa::ProgramRunner&) {
  OBJ_WND_CTRL ctrl;
  if (ctrl.parse(argc, argv)) {
    ctrl.send_cmd_to_player();
  } else {
    PrintWndCtrlHelp();
  }
  return 1;
}
