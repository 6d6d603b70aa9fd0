// The cipher of the camera records' credential fields.
#pragma once

#include <cstdint>

constexpr unsigned kCameraKeyLength = 16;
constexpr unsigned kCredentialFieldLength = 32;

// Enciphers one credential field under a record's key field through
// libbfcrypt. False when the library gives other than a whole field.
bool EncipherCredentialField(const uint8_t (&key)[kCameraKeyLength],
                             const uint8_t (&plain)[kCredentialFieldLength],
                             uint8_t (&out)[kCredentialFieldLength]);
