// MosaicView: the camera viewer program (watchdog parent and viewer child).
#include "Viewer_Process.h"

int main(int argc, char** argv) { return viewer_main(argc, argv); }
