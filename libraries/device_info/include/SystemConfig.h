#pragma once
// The System.ini store: /opt/user/conf/System.ini over /opt/box/config/System.ini.
// Keys holding "Username" or "Password" (any letter case) are stored
// Blowfish-enciphered and URL-safe Base64 coded, System.DeviceName URL-safe
// Base64 coded; callers always see plain text. Both files are read on every
// call; a set rewrites the user file whole, and a good copy of it beside it
// (System.ini.bak).
//
// A user file that is not whole (empty, cut, not text, a line that is not
// "key = value", a credential that cannot be deciphered, an account without
// its first-start flag or the reverse) is logged and its last good copy is
// read in its place; a set then rewrites the file from that copy. With no
// good copy, the account is never taken from the factory file: the first
// start flag reads "0" unless the file says "1", an unreadable credential
// reads empty, and sets are refused.

#include <string>

enum class SystemConfigState {
  kMissing,   // no user file
  kWhole,     // the user file is read
  kFromCopy,  // the user file is damaged; its good copy is read
  kDamaged,   // the user file is damaged and has no good copy
};

// Checks the user file: keeps its good copy up to date when it is whole, and
// rewrites it from that copy when it is damaged. For a program's start.
SystemConfigState SystemConfigCheck();
// /opt/user/conf/System.ini.bak
std::string SystemConfigBackupPath();

std::string SystemConfigGetValue(const std::string& key);
void SystemConfigSetValue(const std::string& key, const std::string& value);

// The stored form of a credential field and back.
std::string EncryptedField(const std::string& plain);
std::string DecryptedField(const std::string& stored);
