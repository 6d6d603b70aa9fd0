// The "-wnd_ctrl" options and the media player's window-control text.
#pragma once

#include <string>

class OBJ_WND_CTRL {
 public:
  enum Type { kNone = -1, kRotate = 0, kFlip = 1, kReset = 3 };

  // Reads the options with getopt over the arguments after the program
  // name. False when none was read or one was rejected.
  bool parse(int argc, char** argv);
  // The text for the player; "" when a rotate or flip lacks its value.
  std::string text() const;
  // Sends the text as one datagram to the media player.
  void send_cmd_to_player() const;

  int channel = -1;
  int type = kNone;
  int value = -1;
};

void PrintWndCtrlHelp();
