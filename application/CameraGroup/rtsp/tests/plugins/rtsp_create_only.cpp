// A library with the RTSP client factory but without its release function.
extern "C" __attribute__((visibility("default"))) void* CreateKSR() { return nullptr; }
