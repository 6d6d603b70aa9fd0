/*
 * Hands out the build's fixed strings through functions, so that callers need not include the
 * values header or be compiled against its macros.
 */
#include "core/gui_settings.h"

#include "gui_settings_values.h"

const char* GuiDefaultAccountName() { return OXA_DEFAULT_ACCOUNT_NAME; }
const char* GuiDefaultAccountPassword() { return OXA_DEFAULT_ACCOUNT_PASSWORD; }
const char* GuiDefaultCameraUser() { return OXA_DEFAULT_CAMERA_USER; }
const char* GuiDefaultCameraPassword() { return OXA_DEFAULT_CAMERA_PASSWORD; }
const char* GuiCameraListKey() { return OXA_CAMERA_LIST_KEY; }
const char* GuiFactoryCredential() { return OXA_CAMERA_FACTORY_CREDENTIAL; }
