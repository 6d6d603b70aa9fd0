#pragma once
// Fixed camera credentials kept as they are because cameras depend on them.
// Each comes from one build setting (CMake cache variables
// OXA_CAMERA_FACTORY_CREDENTIAL and OXA_CAMERA_DEFAULT_ACCOUNT) and is never
// logged.

// The account a camera of the maker's protocol has before it is set up
// (19 characters by default), used as both user name and password.
const char* ViewerCameraFactoryCredential();
// The user name and password of a connect record the viewer has not filled
// yet (4 digits by default).
const char* ViewerDefaultCameraAccount();
