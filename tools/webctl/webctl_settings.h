// Built-in values that stored records and cameras depend on, each from one
// build setting (CMake cache variables OXA_DEFAULT_CAMERA_USER,
// OXA_DEFAULT_CAMERA_PASSWORD, OXA_CAMERA_LIST_KEY). Never logged.
#pragma once

// The camera account a saved camera gets without "-login".
const char* WebDefaultCameraUser();
const char* WebDefaultCameraPassword();
// The key written into a record's key field, under which its credentials
// are enciphered (used zero-padded to 16 bytes).
const char* WebCameraListKey();
