#pragma once

#include <string>

// 0 weak, 1 medium, 2 strong.
int get_pwd_level(const std::string& password);
// n random characters of 0-9, A-Z and a-z from the system's random source;
// empty for n <= 0.
void create_encrypt_key(std::string& key, int n);
