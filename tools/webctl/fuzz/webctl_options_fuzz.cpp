// Option parsing and record building of webctl: the input is split at NUL
// bytes into arguments after a command word.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "OBJ_DEL_CAM_LIST.h"
#include "OBJ_WEB_CAM.h"
#include "OBJ_WND_CTRL.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The help texts and getopt's complaints are not of interest here.
  if (!freopen("/dev/null", "w", stdout)) return 0;
  opterr = 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The second entry holds the place of the command word, which is filled in once the command is
  // known.
  std::vector<std::string> words{"webctl", ""};
  std::string current;
  // The first byte picks the command.
  const uint8_t command = data[0] % 3;
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == 0) {
      words.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  // The last word has no NUL after it and is added here, even when empty: a one-byte input gives
  // argc 3 with an empty last argument.
  words.push_back(current);
  std::vector<char*> argv;
  // Pointers are taken after the last push_back, because a growing vector moves its strings and
  // would leave them dangling.
  for (auto& w : words) argv.push_back(&w[0]);
  const int argc = static_cast<int>(argv.size());
  argv.push_back(nullptr);

  if (command == 0) {
    words[1] = "-save_cam";
    // The assignment above may have moved the string's characters, so the pointer is taken again.
    // The other two branches do the same.
    argv[1] = &words[1][0];
    OBJ_WEB_CAM cam;
    if (cam.parse(argc, argv.data())) {
      VANTREL_CONNECT_STRU record;
      cam.build(&record);
      // Text of any length must leave a zero in the last byte that build may fill: 63 of the name,
      // 15 of the address, 128 of the URL.
      if (record.name[63] != 0 || record.ip[15] != 0 || record.rtsp_url[128] != 0) __builtin_trap();
    }
  } else if (command == 1) {
    words[1] = "-del_cam";
    argv[1] = &words[1][0];
    OBJ_DEL_CAM_LIST list;
    if (list.parse(argc, argv.data())) {
      if (list.count < 0 || list.count > OBJ_DEL_CAM_LIST::kMaxPositions) __builtin_trap();
      // Gives 0 to 3999 bytes, so part records occur too: an input of 100 bytes makes 700, one
      // record and 156 bytes over.
      std::string file(static_cast<size_t>(size) * 7 % 4000, 'r');
      std::string kept = list.remove_from(file);
      if (kept.size() % sizeof(VANTREL_CONNECT_STRU) != 0 || kept.size() > file.size()) {
        __builtin_trap();
      }
    }
  } else {
    words[1] = "-wnd_ctrl";
    argv[1] = &words[1][0];
    OBJ_WND_CTRL ctrl;
    if (ctrl.parse(argc, argv.data())) {
      // -1 means that no "-c" was read; parse accepts 0 to 8.
      if (ctrl.channel < -1 || ctrl.channel > 8) __builtin_trap();
      (void)ctrl.text();
    }
  }
  return 0;
}
