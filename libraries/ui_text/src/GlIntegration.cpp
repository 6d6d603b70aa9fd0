/*
 * Turns off xcb's GL integration through the environment, treating an empty value as unset.
 */
#include "GlIntegration.h"

#include <cstdlib>

void skipUnusedGlIntegration() {
  const char* named = std::getenv("QT_XCB_GL_INTEGRATION");
  if (!named || !*named) ::setenv("QT_XCB_GL_INTEGRATION", "none", 1);
}
