#include "rtsp_camera.h"

namespace {

std::vector<std::string> RtspCameraArgs(const std::vector<std::string>& options) {
  std::vector<std::string> args = {RTSPGATE_PYTHON, RTSPGATE_CAMERA, "--port", "0"};
  args.insert(args.end(), options.begin(), options.end());
  return args;
}

}  // namespace

// Generous: the first camera on a loaded machine builds GStreamer's plug-in
// registry, and several may start at once.
RtspCamera::RtspCamera(const std::vector<std::string>& options)
    : CuedPeer(RtspCameraArgs(options), {{"GST_REGISTRY", RTSPGATE_GST_REGISTRY}}, 90000, "rtspcam") {}

std::string RtspCamera::Url(const std::string& path) const {
  return "rtsp://127.0.0.1:" + std::to_string(port()) + path;
}
