// The daemon of the box image carries no test seams: it names no variable
// the test build reads, while the test build does.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const char* const kTestVariables[] = {"IODAEMON_MOUNT_LOG", "IODAEMON_UEVENT_SOCK", "IODAEMON_ROUTE_SOCK"};

TEST(ShippedDaemon, NameNoTestVariable) {
  struct Build {
    std::string path;
    bool seamed;
  };
  const Build builds[] = {{"/opt/box/bin/iodaemon", false}, {IODAEMON_SEAMED_PATH, true}};
  for (const Build& build : builds) {
    const std::string bytes = ReadFile(build.path);
    ASSERT_FALSE(bytes.empty()) << build.path;
    // The device root stays in both: the PC run of the box's daemon needs it.
    EXPECT_NE(bytes.find("IODAEMON_ROOT"), std::string::npos) << build.path;
    for (const char* variable : kTestVariables) {
      EXPECT_EQ(bytes.find(variable) != std::string::npos, build.seamed) << build.path << ": " << variable;
    }
  }
}

}  // namespace
