// The System.ini store inside one process: layers, stored forms, refusals.
#include <gtest/gtest.h>

#include <string>

#include <unistd.h>

#include "Base64.h"
#include "BlowfishUtil.h"
#include "SModifyConfig.h"
#include "SystemConfig.h"
#include "calvorn_settings.h"
#include "test_util.h"

namespace {

using calvorn_test::ReadText;
using calvorn_test::WriteText;

const char kUser[] = "/opt/user/conf/System.ini";
const char kDefault[] = "/opt/box/config/System.ini";

class CalvornStore : public calvorn_test::BoxTest {
 protected:
  // The stored text of a key in the user file.
  static std::string Stored(const std::string& key) {
    SModifyConfig user;
    user.loadConfig(kUser);
    return user.hasKey(key.c_str()) ? user.getValue(key) : "<absent>";
  }
};

TEST_F(CalvornStore, UserLayerFirstThenDefault) {
  WriteText(kDefault, "Account.Username = " + EncryptedField("factory") +
                          "\nNetwork.DHCP.Enable = 1\nSystem.Volume = 3\n");
  WriteText(kUser, "Account.Username = " + EncryptedField("operator") + "\nSystem.Volume = 5\n");
  EXPECT_EQ(SystemConfigGetValue("Network.DHCP.Enable"), "1");
  EXPECT_EQ(SystemConfigGetValue("Account.Username"), "operator");
  EXPECT_EQ(SystemConfigGetValue("System.Volume"), "5");
  EXPECT_EQ(SystemConfigGetValue("Missing.Key"), "");

  // A set writes the user layer alone, whole, in key order.
  SystemConfigSetValue("Display.ExtendScreen.ID", "-1");
  EXPECT_EQ(ReadText(kUser), "Account.Username = " + EncryptedField("operator") +
                                 "\nDisplay.ExtendScreen.ID = -1\nSystem.Volume = 5\n");
  EXPECT_EQ(ReadText(kDefault), "Account.Username = " + EncryptedField("factory") +
                                    "\nNetwork.DHCP.Enable = 1\nSystem.Volume = 3\n");
}

TEST_F(CalvornStore, StoredFormsByKey) {
  struct Case {
    const char* key;
    std::string value;
    std::string stored;  // empty: the credential form, checked below
  } cases[] = {
      {"Account.Username", "operator", ""},
      {"Account.Password", "S3cret pass!", ""},
      {"Camera.Password", "a much longer camera password than one block", ""},
      {"my.username.lower", "x", ""},  // any key holding the word, any case
      {"System.DeviceName", "Lobby +/ screen", EncodeBase64Url("Lobby +/ screen")},
      {"Network.IP", "10.1.2.3", "10.1.2.3"},
      {"DEVICE_ID", "3102", "3102"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    SystemConfigSetValue(c.key, c.value);
    std::string stored = Stored(c.key);
    if (c.stored.empty()) {
      EXPECT_NE(stored, c.value);
      EXPECT_EQ(stored.find_first_not_of(
                    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                std::string::npos)
          << stored;
      EXPECT_EQ(DecodeBase64Url(stored).size() % 8, 0u);
      EXPECT_EQ(stored, EncryptedField(c.value));
    } else {
      EXPECT_EQ(stored, c.stored);
    }
    EXPECT_EQ(SystemConfigGetValue(c.key), c.value);
  }
  EXPECT_EQ(Stored("System.DeviceName").find_first_of("+/="), std::string::npos);
  // The file never holds a plain credential.
  std::string file = ReadText(kUser);
  EXPECT_EQ(file.find("S3cret"), std::string::npos);
  EXPECT_EQ(file.find("operator"), std::string::npos);
}

TEST_F(CalvornStore, EmptyCredentialHidesTheDefault) {
  WriteText(kDefault, "Account.Password = " + EncryptedField("factory") + "\n");
  EXPECT_EQ(SystemConfigGetValue("Account.Password"), "factory");
  SystemConfigSetValue("Account.Password", "");
  EXPECT_EQ(Stored("Account.Password"), "");
  EXPECT_EQ(SystemConfigGetValue("Account.Password"), "");
}

TEST_F(CalvornStore, DeviceNameKeyCaseQuirk) {
  // The set test is exact, the get test ignores case: a lower-case key is
  // stored plain and read back Base64-decoded.
  SystemConfigSetValue("system.devicename", "QUJD");
  EXPECT_EQ(Stored("system.devicename"), "QUJD");
  EXPECT_EQ(SystemConfigGetValue("system.devicename"), "ABC");
}

TEST_F(CalvornStore, CiphertextWithZeroBytesRoundTrips) {
  // Find a value whose ciphertext holds a zero byte.
  std::string value;
  for (int i = 0; i < 100000 && value.empty(); ++i) {
    std::string candidate = "pw" + std::to_string(i);
    if (BlowfishEncrypt(candidate, CalvornCredentialFieldKey()).find('\0') != std::string::npos) {
      value = candidate;
    }
  }
  ASSERT_FALSE(value.empty());
  SystemConfigSetValue("Account.Password", value);
  EXPECT_EQ(SystemConfigGetValue("Account.Password"), value);
}

TEST_F(CalvornStore, BrokenCredentialsAreRefusedNotOverrun) {
  struct Case {
    const char* stored;
    const char* why;
  } cases[] = {
      {"QUJD", "3 bytes: not whole cipher blocks"},
      {"QUJDREVGR0hJ", "9 bytes"},
      {"QUJDREVGRw*junk", "not Base64 after 10 characters"},
      {"!", "nothing decodes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    WriteText(kUser, std::string("Account.Password = ") + c.stored + "\n");
    EXPECT_EQ(SystemConfigGetValue("Account.Password"), "");
  }
  // Plain text under a credential key is deciphered all the same when it
  // decodes to whole blocks, and comes back as meaningless bytes.
  WriteText(kUser, "Account.Password = plaintextpl\n");  // 11 characters, 8 bytes
  std::string garbage = SystemConfigGetValue("Account.Password");
  EXPECT_LE(garbage.size(), 8u);
  EXPECT_NE(garbage, "plaintextpl");
}

TEST_F(CalvornStore, SetWithoutAUserFolderIsLostQuietly) {
  calvorn_test::RemoveTree("/opt/user/conf");
  SystemConfigSetValue("System.Volume", "4");
  EXPECT_FALSE(calvorn_test::Exists(kUser));
  EXPECT_EQ(SystemConfigGetValue("System.Volume"), "");
  calvorn_test::MakeDirs("/opt/user/conf");
}

TEST_F(CalvornStore, SetRewritesFromWhatIsOnDisk) {
  SystemConfigSetValue("A.Key", "1");
  // Another program changes the file in between.
  WriteText(kUser, "A.Key = 1\nB.Key = 2\n");
  SystemConfigSetValue("C.Key", "3");
  EXPECT_EQ(ReadText(kUser), "A.Key = 1\nB.Key = 2\nC.Key = 3\n");
}

// Once the box has had an account, a file that lost it never brings the
// factory state back, whatever is left of the good copy; an account set
// again makes the file whole, and only the factory reset forgets it all.
TEST_F(CalvornStore, LostAccountStaysLostUntilSetAgain) {
  WriteText(kDefault, "System.First.Enable = 1\nNetwork.DHCP.Enable = 1\n");
  WriteText(kUser, "System.First.Enable = 1\nSystem.Volume = 3\n");
  EXPECT_EQ(SystemConfigGetValue("System.First.Enable"), "1");
  EXPECT_FALSE(SystemConfigHadAccount()) << "a box that never had an account";
  SystemConfigSetValue("Account.Username", "keeper");
  SystemConfigSetValue("Account.Password", "Gate#2031x");
  SystemConfigSetValue("System.First.Enable", "0");
  ASSERT_TRUE(SystemConfigHadAccount());
  EXPECT_TRUE(calvorn_test::Exists(SystemConfigAccountMarkPath()));
  struct Case {
    const char* what;
    const char* copy;  // the good copy's text; null: none
  } cases[] = {
      {"no good copy", nullptr},
      {"a random copy", "\x01\x7f random\n"},
      {"a copy without the account either", "System.Volume = 3\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const std::string lost = "System.Volume = 3\n";  // whole, but the account lines are gone
    WriteText(kUser, lost);
    ::unlink(SystemConfigBackupPath().c_str());
    if (k.copy) WriteText(SystemConfigBackupPath(), k.copy);
    EXPECT_EQ(SystemConfigCheck(), SystemConfigState::kDamaged);
    EXPECT_EQ(SystemConfigGetValue("System.First.Enable"), "0") << "the factory state came back";
    EXPECT_EQ(SystemConfigGetValue("Account.Username"), "");
    EXPECT_EQ(SystemConfigGetValue("Account.Password"), "");
    if (k.copy)
      EXPECT_EQ(k.copy, ReadText(SystemConfigBackupPath())) << "the good copy was rewritten from the damaged file";
    else
      EXPECT_FALSE(calvorn_test::Exists(SystemConfigBackupPath())) << "a good copy made of the damaged file";
    // A factory copy put in its place is no way back either.
    WriteText(kUser, "System.First.Enable = 1\nSystem.Volume = 3\n");
    EXPECT_EQ(SystemConfigGetValue("System.First.Enable"), "0");
  }
  // An account set again at the box makes the file whole.
  SystemConfigSetValue("Account.Username", "warden");
  SystemConfigSetValue("Account.Password", "Ward#2032y");
  EXPECT_EQ(SystemConfigCheck(), SystemConfigState::kWhole);
  EXPECT_EQ(SystemConfigGetValue("Account.Password"), "Ward#2032y");
  EXPECT_EQ(SystemConfigGetValue("System.First.Enable"), "0");
  EXPECT_EQ(ReadText(SystemConfigBackupPath()), ReadText(kUser));
  // The factory reset forgets the account with the files.
  SystemConfigForget();
  EXPECT_FALSE(SystemConfigHadAccount());
  EXPECT_FALSE(calvorn_test::Exists(kUser));
  WriteText(kUser, "System.First.Enable = 1\n");
  EXPECT_EQ(SystemConfigGetValue("System.First.Enable"), "1");
}

}  // namespace
