// searchpeer ACTION...  posts camera-search messages on ftok("/tmp", 2345):
//   rec:IP      a camera record (ONVIF, port 80, name "cam-IP"; bytes
//               504-515 filled with 0x7F)
//   end         the end code
//   endrec:IP   the end code carrying a camera record
//   short       a 6-byte message
//   sleep:MS    a pause
//   wait:PATH   waits until PATH exists
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "oxa/records/camera_search_records.h"

namespace {

bool Post(int qid, uint32_t code, const std::string& ip, size_t body = CAMERA_SEARCH_MSG_BODY) {
  CAMERA_SEARCH_MSG m;
  std::memset(&m, 0, sizeof m);
  m.type = 1;
  m.code = code;
  if (!ip.empty()) {
    m.camera.in_use = 1;
    std::snprintf(m.camera.name, sizeof m.camera.name, "cam-%s", ip.c_str());
    std::snprintf(m.camera.ip, sizeof m.camera.ip, "%s", ip.c_str());
    m.camera.protocol = 2;
    m.camera.camera_type = 218;
    m.camera.is_third_party = 1;
    m.camera.port = 80;
    std::memset(reinterpret_cast<char*>(&m.camera) + 504, 0x7F, 12);
  }
  return msgsnd(qid, &m, body, 0) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  int qid = msgget(ftok("/tmp", CAMERA_SEARCH_QUEUE_ID), IPC_CREAT | 0660);
  if (qid < 0) {
    perror("searchpeer: msgget");
    return 1;
  }
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool ok = true;
    if (a.rfind("rec:", 0) == 0) {
      ok = Post(qid, CAMERA_SEARCH_FOUND_CODE, a.substr(4));
    } else if (a == "end") {
      ok = Post(qid, CAMERA_SEARCH_END_CODE, "");
    } else if (a.rfind("endrec:", 0) == 0) {
      ok = Post(qid, CAMERA_SEARCH_END_CODE, a.substr(7));
    } else if (a == "short") {
      ok = Post(qid, CAMERA_SEARCH_FOUND_CODE, "", 6);
    } else if (a.rfind("sleep:", 0) == 0) {
      usleep(static_cast<useconds_t>(std::atoi(a.c_str() + 6)) * 1000);
    } else if (a.rfind("wait:", 0) == 0) {
      struct stat st;
      while (stat(a.c_str() + 5, &st) != 0) usleep(10000);
    } else {
      std::fprintf(stderr, "searchpeer: unknown action %s\n", a.c_str());
      return 2;
    }
    if (!ok) {
      perror("searchpeer: msgsnd");
      return 1;
    }
  }
  return 0;
}
