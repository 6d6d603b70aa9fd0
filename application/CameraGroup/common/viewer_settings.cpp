#include "viewer_settings.h"

#include "viewer_settings_values.h"  // generated from the build settings

const char* ViewerCameraFactoryCredential() { return OXA_CAMERA_FACTORY_CREDENTIAL; }

const char* ViewerDefaultCameraAccount() { return OXA_CAMERA_DEFAULT_ACCOUNT; }
