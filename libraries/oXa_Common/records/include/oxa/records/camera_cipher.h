#pragma once
// The cipher of the camera-list records' credential fields: Blowfish through
// libbfcrypt under the record's own 16-byte key field, each 32-byte field
// enciphered whole. A record whose key is all zero holds plain text.

#include <cstdint>

constexpr unsigned kCameraKeyLength = 16;
constexpr unsigned kCredentialFieldLength = 32;

// Enciphers one credential field. False when the library gives other than a
// whole field.
bool EncipherCredentialField(const uint8_t (&key)[kCameraKeyLength],
                             const uint8_t (&plain)[kCredentialFieldLength],
                             uint8_t (&out)[kCredentialFieldLength]);

// Deciphers one credential field into kCredentialFieldLength bytes at out.
// False when no cipher block could be made (out is then left alone).
bool DecipherCredentialField(const uint8_t (&key)[kCameraKeyLength],
                             const uint8_t (&field)[kCredentialFieldLength], char* out);
