// The programs of the box image carry no test seams: none of them names a
// variable the test builds read, while the test builds do.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const char* const kPrograms[] = {"iotest", "iotest_mac", "iotest_single"};
const char* const kTestVariables[] = {"IOTEST_GPIO_FILE", "IOTEST_I2C_FILE", "IOTEST_TIME_PERCENT"};

TEST(ShippedPrograms, NameNoTestVariable) {
  struct Build {
    std::string folder;
    bool seamed;
  };
  const Build builds[] = {{"/opt/box/bin/", false}, {IOTEST_SEAMED_DIR "/", true}};
  for (const Build& build : builds) {
    for (const char* program : kPrograms) {
      const std::string path = build.folder + program;
      const std::string bytes = ReadFile(path);
      ASSERT_FALSE(bytes.empty()) << path;
      for (const char* variable : kTestVariables) {
        EXPECT_EQ(bytes.find(variable) != std::string::npos, build.seamed) << path << ": " << variable;
      }
    }
  }
}

}  // namespace
