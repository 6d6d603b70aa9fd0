// MosaicView: the camera viewer program (watchdog parent and viewer child).
// The test build (OXA_VIEWER_TEST_CLOCK) runs on the clock a test moves on.
#include "Viewer_Process.h"
#ifdef OXA_VIEWER_TEST_CLOCK
#include "viewer_test_clock.h"
#endif

int main(int argc, char** argv) {
#ifdef OXA_VIEWER_TEST_CLOCK
  oxa::Clock& clock = ViewerTestClock();
#else
  oxa::Clock& clock = oxa::SystemClock();
#endif
  const Viewer_Seams seams{clock, oxa::SystemRunner()};
  return viewer_main(argc, argv, seams);
}
