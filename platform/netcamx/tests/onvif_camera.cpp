#include "onvif_camera.h"

namespace {

std::vector<std::string> OnvifCameraArgs(const std::vector<std::string>& options) {
  std::vector<std::string> args = {NETCAMX_PYTHON, ONVIFCAM_PROGRAM, "--port", "0"};
  args.insert(args.end(), options.begin(), options.end());
  return args;
}

}  // namespace

// Generous wait: a loaded machine.
OnvifCamera::OnvifCamera(const std::vector<std::string>& options) : CuedPeer(OnvifCameraArgs(options), {}, 60000, "onvifcam") {}
