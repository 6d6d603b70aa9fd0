#pragma once
// Fixed values of the build settings (cmake/OxaSettings.cmake). Never logged.

// Box account and camera account put in by the factory defaults.
const char* GuiDefaultAccountName();
const char* GuiDefaultAccountPassword();
const char* GuiDefaultCameraUser();
const char* GuiDefaultCameraPassword();
// Key of the camera credentials in camera-list records (1 to 15 characters).
const char* GuiCameraListKey();
