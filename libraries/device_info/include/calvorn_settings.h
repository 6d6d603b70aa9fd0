#pragma once
// Fixed secrets kept as they are because stored files and peers depend on
// them. Each comes from one build setting (CMake cache variables
// OXA_CREDENTIAL_FIELD_KEY, OXA_DEFAULT_ACCOUNT_NAME,
// OXA_DEFAULT_ACCOUNT_PASSWORD, OXA_CAMERA_LIST_KEY) and is never logged.

#include <string>

// The key of the System.ini credential fields (14 characters by default).
const std::string& CalvornCredentialFieldKey();
// The box account used while the store holds none.
const char* CalvornDefaultAccountName();
const char* CalvornDefaultAccountPassword();
// The key under which camera-list records encipher camera credentials
// (10 characters by default, used zero-padded to 16 bytes).
const char* CalvornCameraListKey();
