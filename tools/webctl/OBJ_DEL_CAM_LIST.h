// The "-del_cam" options and the removal of records from a list file.
#pragma once

#include <string>

class OBJ_DEL_CAM_LIST {
 public:
  static constexpr int kMaxPositions = 64;

  // Reads the options after the program name. False when an option lacks
  // its value(s) or "-help" came (which prints the delete help).
  bool parse(int argc, char** argv);
  // Rewrites the list file whole without the records at the positions.
  // False, with an error line, when nothing was changed.
  bool save() const;
  // The file's bytes without the listed records; a part record at the end
  // is dropped.
  std::string remove_from(const std::string& data) const;

  int count = 0;
  int positions[kMaxPositions] = {0};  // from 1, ascending
  std::string file;
  bool has_file = false;
};

void PrintDeleteHelp();
