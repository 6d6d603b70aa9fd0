#pragma once
// WS-Security UsernameToken with a password digest.

#include <string>

#include "onvif_xml.h"

namespace netcamx {

// Base64 of the bytes.
std::string Base64(const unsigned char* data, size_t length);
// Base64(SHA-1(nonce bytes + created + password)).
std::string PasswordDigest(const std::string& nonce_bytes, const std::string& created,
                           const std::string& password);
// A token with a fresh random nonce, created at now + offset_s in UTC.
UsernameToken MakeToken(const std::string& user, const std::string& password, long offset_s);

}  // namespace netcamx
