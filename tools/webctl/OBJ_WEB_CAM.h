// The "-save_cam" options and the camera record they make.
#pragma once

#include <string>

#include "oxa/records/camera_records.h"

class OBJ_WEB_CAM {
 public:
  OBJ_WEB_CAM();

  // Reads the options after the program name. False when an option lacks
  // its value, no IP address was given, or "-help" came (which prints the
  // save help).
  bool parse(int argc, char** argv);
  // The record, credentials enciphered under its key field. False when the
  // cipher fails.
  bool build(VANTREL_CONNECT_STRU* record) const;
  // Appends the record to the list file (rewritten whole). False, with an
  // error line, when nothing was written.
  bool save() const;

  int protocol;
  std::string name;
  std::string ip;
  int port;
  std::string user;
  std::string password;
  int cam;
  int channel;
  int type;
  int rtsp;
  std::string url;
  std::string file;
  bool has_ip = false;
  bool has_file = false;
};

void PrintSaveHelp();
