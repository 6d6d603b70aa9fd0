/*
 * Stores a camera's key text in its record, then the user and password enciphered under that key.
 */
#include "oxa/records/camera_credentials.h"

#include <algorithm>
#include <cstring>

namespace oxa {

bool SealCameraCredentials(VANTREL_CONNECT_STRU* record, const char* key_text,
                           const uint8_t (&user)[kCredentialFieldLength],
                           const uint8_t (&password)[kCredentialFieldLength]) {
  // Zeroing first NUL-pads a short key; a longer one is cut.
  std::memset(record->key, 0, sizeof(record->key));
  std::memcpy(record->key, key_text, std::min(std::strlen(key_text), sizeof(record->key)));
  return EncipherCredentialField(record->key, user, record->user) &&
         EncipherCredentialField(record->key, password, record->password);
}

}  // namespace oxa
