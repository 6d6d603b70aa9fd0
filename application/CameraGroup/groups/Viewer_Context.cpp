/*
 * Sets up what one viewer shares and takes it down in a fixed order: the PTZ thread, the client
 * pool, then the exit pipe.
 */
#include "Viewer_Context.h"

#include <fcntl.h>
#include <unistd.h>

#include <glog/logging.h>

#include "Cam_Connect_Client_Pool.h"
#include "CameraPTZ.h"

Viewer_Context::Viewer_Context(const Viewer_Seams& seams, Camera_Paths paths)
    : m_seams(seams),
      m_camera(seams.clock, std::move(paths)),
      m_pool(std::make_unique<Cam_Connect_Client_Pool>(m_camera, seams.make_camera)) {
  // Non-blocking, so that a signal handler writing the wake byte cannot hang on a full pipe.
  if (::pipe2(m_exit_pipe, O_NONBLOCK | O_CLOEXEC) != 0) PLOG(WARNING) << "pipe2";
}

Viewer_Context::~Viewer_Context() {
  stop_ptz();
  m_pool.reset();
  for (int& fd : m_exit_pipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

CameraPTZ* Viewer_Context::start_ptz(const std::string& pid_path) {
  if (m_ptz == nullptr) {
    m_ptz = std::make_unique<CameraPTZ>(m_seams.clock, pid_path);
    m_ptz->Run();
  }
  return m_ptz.get();
}

void Viewer_Context::stop_ptz() {
  if (m_ptz == nullptr) return;
  m_ptz->Term();
  m_ptz.reset();
}
