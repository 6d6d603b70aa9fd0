#pragma once
// The Qt programs paint with the raster engine only. On an X server (the
// desktop run and the tests) the xcb platform would otherwise load its GL
// integration, libGL and the machine's driver, when the first window is
// made, for nothing.

// Sets QT_XCB_GL_INTEGRATION to "none" unless the environment names one.
// Call before the QApplication is made.
void skipUnusedGlIntegration();
