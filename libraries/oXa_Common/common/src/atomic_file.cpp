#include "oxa/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

namespace oxa {

namespace {

bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

std::string DirName(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

constexpr char kTemporaryInfix[] = ".tmp";
constexpr size_t kTemporarySuffix = 6;

// A temporary of base: base + ".tmp" + six characters.
bool IsTemporaryOf(const char* entry, const std::string& base) {
  const size_t infix = sizeof(kTemporaryInfix) - 1;
  size_t n = std::strlen(entry);
  return n == base.size() + infix + kTemporarySuffix && std::strncmp(entry, base.c_str(), base.size()) == 0 &&
         std::strncmp(entry + base.size(), kTemporaryInfix, infix) == 0;
}

// A temporary of any file: a name, ".tmp", six letters or digits.
bool IsTemporary(const char* entry) {
  const size_t infix = sizeof(kTemporaryInfix) - 1;
  const size_t n = std::strlen(entry);
  if (n <= infix + kTemporarySuffix) return false;
  const char* tail = entry + n - kTemporarySuffix;
  if (std::strncmp(tail - infix, kTemporaryInfix, infix) != 0) return false;
  for (size_t i = 0; i < kTemporarySuffix; ++i) {
    const char c = tail[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// Removes the temporaries in folder (those `is_temporary` names) that no
// writer holds. A writer keeps an exclusive lock on its temporary until it
// is renamed, and a killed one loses its lock, so a temporary whose lock can
// be taken is a leftover. Returns how many were removed.
template <typename Pred>
int RemoveUnheld(const std::string& folder, Pred is_temporary) {
  int removed = 0;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return 0;
  const int dfd = ::dirfd(dir);
  while (dirent* e = ::readdir(dir)) {
    if (!is_temporary(e->d_name)) continue;
    int fd = ::openat(dfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held, named;
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dfd, e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == held.st_ino &&
        named.st_dev == held.st_dev && ::unlinkat(dfd, e->d_name, 0) == 0) {
      ++removed;
    }
    ::close(fd);
  }
  ::closedir(dir);
  return removed;
}

void RemoveStaleTemporaries(const std::string& path) {
  const std::string base = BaseName(path);
  RemoveUnheld(DirName(path), [&](const char* entry) { return IsTemporaryOf(entry, base); });
}

// Gives the unnamed file fd a temporary name beside path, for the rename.
bool LinkUnnamed(int fd, const std::string& path, std::string* tmp) {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device rd;
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = path + kTemporaryInfix;
    for (size_t i = 0; i < kTemporarySuffix; ++i) name += kChars[rd() % (sizeof(kChars) - 1)];
    if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
        ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) {
      *tmp = name;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

}  // namespace

bool WriteFileAtomic(const std::string& path, const std::string& data, unsigned mode) {
  RemoveStaleTemporaries(path);
  std::string tmp;
  // An unnamed file first: a writer killed before its link leaves nothing.
  int fd = ::open(DirName(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  const bool unnamed = fd >= 0;
  if (!unnamed) {
    tmp = path + kTemporaryInfix + "XXXXXX";
    fd = ::mkostemp(&tmp[0], O_CLOEXEC);
    if (fd < 0) return false;
  }
  // Held until the file is renamed or removed: it marks the temporary as live.
  ::flock(fd, LOCK_EX);
  bool ok = WriteAll(fd, data.data(), data.size()) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
  int saved = errno;
  if (ok && unnamed && !LinkUnnamed(fd, path, &tmp)) {
    ok = false;
    saved = errno;
  }
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
    ok = false;
    saved = errno;
  }
  if (!ok && !tmp.empty()) ::unlink(tmp.c_str());
  ::close(fd);  // flushed before the rename: a late close error loses nothing
  if (!ok) {
    errno = saved;
    return false;
  }
  int dfd = ::open(DirName(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

int RemoveStaleTemporariesIn(const std::string& folder) { return RemoveUnheld(folder, IsTemporary); }

bool ReadFile(const std::string& path, std::string* data) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  data->clear();
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    data->append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

}  // namespace oxa
