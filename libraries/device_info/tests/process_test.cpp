// The store shared by processes: one writes, another reads; a writer killed
// in the middle of a save.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Base64.h"
#include "SModifyIniFile.h"
#include "SystemConfig.h"
#include "oxa/run_program.h"
#include "test_util.h"

namespace {

const char kUser[] = "/opt/user/conf/System.ini";

std::string Tool(const std::vector<std::string>& args, int* status = nullptr) {
  std::vector<std::string> argv{CALVORN_STORE_TOOL};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = oxa::RunProgram(argv, true, 10000);
  if (status) *status = r.status;
  else EXPECT_EQ(r.status, 0) << oxa::CommandLine(argv);
  return r.output;
}

std::map<std::string, std::string> UserFile() {
  SModifyIniFile ini;
  EXPECT_TRUE(ini.loadConfigFile(kUser));
  return ini.getArray();
}

class CalvornStoreProcesses : public calvorn_test::BoxTest {};

TEST_F(CalvornStoreProcesses, OneProcessWritesAnotherReadsPlainText) {
  struct {
    const char* key;
    const char* value;
  } values[] = {
      {"Account.Username", "operator"},
      {"Account.Password", "Tr0ub4dor&3 horse"},
      {"System.DeviceName", "Lobby screen ?>+/"},
      {"Network.IP", "192.168.0.100"},
  };
  for (const auto& v : values) Tool({"set", v.key, v.value});

  auto file = UserFile();
  ASSERT_EQ(file.size(), 4u);
  // Credentials are enciphered, the name is coded, the plain key is plain.
  for (const char* key : {"Account.Username", "Account.Password"}) {
    const std::string& stored = file[key];
    EXPECT_TRUE(isBase64Url(stored)) << stored;
    EXPECT_EQ(stored.find_first_of("+/="), std::string::npos);
    EXPECT_EQ(DecodeBase64Url(stored).size() % 8, 0u);
  }
  EXPECT_NE(file["Account.Username"], "operator");
  EXPECT_NE(file["Account.Password"], "Tr0ub4dor&3 horse");
  EXPECT_EQ(file["System.DeviceName"], EncodeBase64Url("Lobby screen ?>+/"));
  EXPECT_EQ(file["Network.IP"], "192.168.0.100");
  std::string raw = calvorn_test::ReadText(kUser);
  EXPECT_EQ(raw.find("operator"), std::string::npos);
  EXPECT_EQ(raw.find("Tr0ub4dor"), std::string::npos);

  // Another process reads plain text back, and so does this one.
  for (const auto& v : values) {
    EXPECT_EQ(Tool({"get", v.key}), v.value);
    EXPECT_EQ(SystemConfigGetValue(v.key), v.value);
  }
}

TEST_F(CalvornStoreProcesses, AWriterKilledBeforeTheRenameLeavesTheOldFileWhole) {
  Tool({"set", "Account.Password", "first secret"});
  Tool({"set", "Network.IP", "10.0.0.1"});
  Tool({"set", "System.Volume", "3"});
  const std::string before = calvorn_test::ReadText(kUser);

  int status = 0;
  std::vector<std::string> argv{"env", std::string("LD_PRELOAD=") + CALVORN_KILL_ON_RENAME,
                                std::string("CALVORN_KILL_ON_RENAME_TO=") + kUser,
                                CALVORN_STORE_TOOL, "set", "Account.Password", "second secret"};
  auto r = oxa::RunProgram(argv, false, 10000);
  status = r.status;
  ASSERT_EQ(status, 128 + 9) << "the writer was not stopped at its rename";

  // The new text reached a temporary file beside it; the old file is whole.
  auto ls = oxa::RunProgram({"ls", "-A", "/opt/user/conf"}, true);
  EXPECT_NE(ls.output.find("System.ini.tmp"), std::string::npos) << ls.output;
  EXPECT_EQ(calvorn_test::ReadText(kUser), before);
  EXPECT_EQ(Tool({"get", "Account.Password"}), "first secret");
  EXPECT_EQ(Tool({"get", "Network.IP"}), "10.0.0.1");

  // The next writer is not disturbed by the leftover.
  Tool({"set", "Account.Password", "third secret"});
  EXPECT_EQ(Tool({"get", "Account.Password"}), "third secret");
  EXPECT_EQ(Tool({"get", "System.Volume"}), "3");
}

}  // namespace
