#pragma once
// /tmp/ptz_id: the process id of the one process that consumes the PTZ queue.

#include <string>

class PidFile {
 public:
  explicit PidFile(const std::string& path = "/tmp/ptz_id") : m_path(path) {}

  // The number in the file; the last number read when the file cannot be
  // opened or is empty (a text that is not a number reads as 0).
  int Get();
  // Rewrites the file whole with the decimal number; 0.
  int Set(int pid);

  const std::string& path() const { return m_path; }

 private:
  int m_last_pid = 0;
  std::string m_path;
};
