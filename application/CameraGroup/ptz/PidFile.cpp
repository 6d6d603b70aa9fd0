/*
 * Shares one process id between processes as decimal text, read afresh at each Get.
 */
#include "PidFile.h"

#include <glog/logging.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "oxa/atomic_file.h"

int PidFile::Get() {
  std::string text;
  if (!oxa::ReadFile(m_path, &text) || text.empty()) return m_last_pid;
  m_last_pid = static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
  return m_last_pid;
}

// Leaves m_last_pid alone: only a later Get picks the number up.
int PidFile::Set(int pid) {
  if (!oxa::WriteFileAtomic(m_path, std::to_string(pid)))
    LOG(WARNING) << "cannot write " << m_path << ": " << std::strerror(errno);
  return 0;
}
