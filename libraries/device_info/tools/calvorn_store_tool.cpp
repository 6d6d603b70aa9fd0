// Reads and writes System.ini keys through the store:
//   calvorn_store_tool get KEY        prints the plain value
//   calvorn_store_tool set KEY VALUE
#include <cstdio>
#include <cstring>
#include <string>

#include "SystemConfig.h"

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "get") == 0) {
    std::string value = SystemConfigGetValue(argv[2]);
    std::fwrite(value.data(), 1, value.size(), stdout);
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[1], "set") == 0) {
    SystemConfigSetValue(argv[2], argv[3]);
    return 0;
  }
  std::fprintf(stderr, "usage: %s get KEY | set KEY VALUE\n", argv[0]);
  return 2;
}
