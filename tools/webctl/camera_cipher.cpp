/*
 * Enciphers one field with a short-lived C-style object. Its function pointers are set by hand,
 * the constructor runs before Initialize passes the key, and the destructor runs before the memory
 * is freed, whatever length Encode returned.
 */
#include "camera_cipher.h"

#include <cstdlib>

#include "bfcrypt.h"

bool EncipherCredentialField(const uint8_t (&key)[kCameraKeyLength],
                             const uint8_t (&plain)[kCredentialFieldLength],
                             uint8_t (&out)[kCredentialFieldLength]) {
  auto* block = static_cast<CBLOWFISH_BLOCK*>(std::calloc(1, sizeof(CBLOWFISH_BLOCK)));
  if (block == nullptr) return false;
  block->Constructor = CBlowFish_Constructor;
  block->Destructor = CBlowFish_Destructor;
  block->Constructor(block);
  block->Initialize(block, reinterpret_cast<const char*>(key), kCameraKeyLength);
  unsigned n = block->Encode(block, plain, out, kCredentialFieldLength);
  block->Destructor(block);
  std::free(block);
  return n == kCredentialFieldLength;
}
