// A library that is no camera plug-in: it exports neither entry point.
extern "C" __attribute__((visibility("default"))) int NotACameraPlugin() { return 0; }
