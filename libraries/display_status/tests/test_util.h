#pragma once
// Small file helpers for the display status tests (run inside the sandbox).

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "oxa/atomic_file.h"

inline bool file_exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

inline std::string read_text(const std::string& path) {
  std::string text;
  if (!oxa::ReadFile(path, &text)) return "<missing>";
  return text;
}

inline void write_text(const std::string& path, const std::string& text) {
  oxa::WriteFileAtomic(path, text);
}

inline ino_t inode_of(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Names in folder that begin with prefix.
inline int count_names_with_prefix(const std::string& folder, const std::string& prefix) {
  int n = 0;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::string(e->d_name).compare(0, prefix.size(), prefix) == 0) ++n;
    ::closedir(d);
  }
  return n;
}
