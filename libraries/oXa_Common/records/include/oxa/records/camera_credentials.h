#pragma once
// The credential fields of a camera-list record, sealed under the record's
// own key field.

#include <cstdint>

#include "oxa/records/camera_cipher.h"
#include "oxa/records/camera_records.h"

namespace oxa {

// Puts the key text (its first 16 bytes, zero-padded) in the record's key
// field and the two plain credential fields enciphered under it. False when
// the cipher failed.
bool SealCameraCredentials(VANTREL_CONNECT_STRU* record, const char* key_text,
                           const uint8_t (&user)[kCredentialFieldLength],
                           const uint8_t (&password)[kCredentialFieldLength]);

}  // namespace oxa
