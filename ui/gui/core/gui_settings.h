#pragma once
// Fixed values of the build settings (cmake/OxaSettings.cmake). Never logged.

// Box account and camera account put in by the factory defaults.
const char* GuiDefaultAccountName();
const char* GuiDefaultAccountPassword();
const char* GuiDefaultCameraUser();
const char* GuiDefaultCameraPassword();
// Key of the camera credentials in camera-list records (1 to 15 characters).
const char* GuiCameraListKey();
// The maker's factory credential: a camera's account before it is set up,
// and the box's utility login while the box has no account yet.
const char* GuiFactoryCredential();
