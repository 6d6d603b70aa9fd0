#pragma once
// The System.ini store: /opt/user/conf/System.ini over /opt/box/config/System.ini.
// Keys holding "Username" or "Password" (any letter case) are stored
// Blowfish-enciphered and URL-safe Base64 coded, System.DeviceName URL-safe
// Base64 coded; callers always see plain text. Both files are read on every
// call; a set rewrites the user file whole, and a good copy of it beside it
// (System.ini.bak).
//
// A user file that is not whole (empty, cut, not text, a line that is not
// "key = value", a credential that cannot be deciphered) is logged and its
// last good copy is read in its place; a set then rewrites the file from that
// copy. Once a whole file has held an account the box keeps a mark of it
// (System.ini.account): from then on a file without the account (missing,
// or whole but without its account lines) is damaged too, and the good copy
// is never rewritten from it. With no good copy, the account is never taken
// from the factory file: the first start flag reads "0" (also on a file that
// says "1" after the box had an account), an unreadable credential reads
// empty, and sets are refused, except on a file whose only damage is the
// lost account: there an account can be set again.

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
// /opt/user/conf/System.ini.account
std::string SystemConfigAccountMarkPath();
// Whether the box has had an account (its mark, or a good copy that holds
// one): the factory credential opens it no more.
bool SystemConfigHadAccount();
// Removes the user file, its good copy and the account mark: the factory
// state (the factory reset).
void SystemConfigForget();

std::string SystemConfigGetValue(const std::string& key);
void SystemConfigSetValue(const std::string& key, const std::string& value);

// The stored form of a credential field and back.
std::string EncryptedField(const std::string& plain);
std::string DecryptedField(const std::string& stored);
