/*
 * Hands out values fixed at build time; the field key becomes a std::string once, on the first
 * call, so later calls share it.
 */
#include "calvorn_settings.h"

#include "calvorn_settings_values.h"  // generated from the build settings

const std::string& CalvornCredentialFieldKey() {
  static const std::string key(OXA_CREDENTIAL_FIELD_KEY);
  return key;
}

const char* CalvornDefaultAccountName() {
  return OXA_DEFAULT_ACCOUNT_NAME;
}

const char* CalvornDefaultAccountPassword() {
  return OXA_DEFAULT_ACCOUNT_PASSWORD;
}

const char* CalvornCameraListKey() {
  return OXA_CAMERA_LIST_KEY;
}
