#pragma once
// The System.ini store: /opt/user/conf/System.ini over /opt/box/config/System.ini.
// Keys holding "Username" or "Password" (any letter case) are stored
// Blowfish-enciphered and URL-safe Base64 coded, System.DeviceName URL-safe
// Base64 coded; callers always see plain text. Both files are read on every
// call; a set rewrites the user file whole.

#include <string>

std::string SystemConfigGetValue(const std::string& key);
void SystemConfigSetValue(const std::string& key, const std::string& value);

// The stored form of a credential field and back.
std::string EncryptedField(const std::string& plain);
std::string DecryptedField(const std::string& stored);
