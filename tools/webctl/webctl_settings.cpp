/*
 * Hands out the build's camera account defaults and list key through three plain accessors.
 */
#include "webctl_settings.h"

#include "webctl_settings_values.h"  // generated from the build settings

const char* WebDefaultCameraUser() { return OXA_DEFAULT_CAMERA_USER; }
const char* WebDefaultCameraPassword() { return OXA_DEFAULT_CAMERA_PASSWORD; }
const char* WebCameraListKey() { return OXA_CAMERA_LIST_KEY; }
