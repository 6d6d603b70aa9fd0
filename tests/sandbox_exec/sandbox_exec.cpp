// The compiled form of tests/sandbox, for test cases: the same options and
// the same namespaces, file system and network, made with system calls in
// one process (and its namespace's init) instead of a dozen programs, each of
// which costs a fork and an exec per test case. --uplink is left to the
// script. As there, the command cannot set the clock.
//
// usage: sandbox_exec [options] [--] command [args...]   (see tests/sandbox)

#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/veth.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifndef OXA_SANDBOX_SCRIPT
#define OXA_SANDBOX_SCRIPT "tests/sandbox"
#endif

namespace {

[[noreturn]] void Die(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::fputs("sandbox: ", stderr);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  va_end(args);
  std::exit(125);
}

bool Exists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}
bool IsDir(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool IsLink(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}
bool Under(const std::string& p, const std::string& folder) {
  return p == folder || (p.size() > folder.size() && p.compare(0, folder.size(), folder) == 0 &&
                         p[folder.size()] == '/');
}
std::string DirName(const std::string& p) {
  const size_t slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : p.substr(0, slash);
}
std::string BaseName(const std::string& p) {
  const size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// The physical path of an existing path; others stay as given.
std::string Resolve(const std::string& p) {
  char buf[PATH_MAX];
  return ::realpath(p.c_str(), buf) != nullptr ? std::string(buf) : p;
}

void MkdirP(const std::string& path) {
  std::string sofar;
  std::stringstream parts(path);
  std::string part;
  while (std::getline(parts, part, '/')) {
    if (part.empty()) continue;
    sofar += "/" + part;
    if (::mkdir(sofar.c_str(), 0755) != 0 && errno != EEXIST) Die("cannot make %s: %s", sofar.c_str(), strerror(errno));
  }
}

void Mount(const std::string& source, const std::string& target, const char* type, unsigned long flags,
           const char* options, bool make_target = false) {
  if (make_target) MkdirP(target);
  if (::mount(source.c_str(), target.c_str(), type, flags, options) != 0)
    Die("cannot mount the sandbox: %s on %s: %s", source.c_str(), target.c_str(), strerror(errno));
}

void Bind(const std::string& source, const std::string& target, bool recursive, bool make_target) {
  Mount(source, target, nullptr, MS_BIND | (recursive ? MS_REC : 0), nullptr, make_target);
}

// Copies a file to `to` with mode 755, over whatever stood there.
void CopyExecutable(const std::string& from, const std::string& to) {
  ::unlink(to.c_str());
  std::ifstream in(from, std::ios::binary);
  if (!in) Die("cannot read %s", from.c_str());
  {
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    if (!out) Die("cannot write %s", to.c_str());
  }
  ::chmod(to.c_str(), 0755);
}

// A folder resolved inside `root` the way `readlink -f` does after chroot:
// links lead to the new root's files, never the host's.
std::string ResolveInside(const std::string& root, const std::string& path) {
  std::vector<std::string> todo;
  std::vector<std::string> done;
  auto push_parts = [&todo](const std::string& p) {
    std::vector<std::string> parts;
    std::stringstream s(p);
    std::string part;
    while (std::getline(s, part, '/'))
      if (!part.empty() && part != ".") parts.push_back(part);
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) todo.push_back(*it);
  };
  push_parts(path);
  int links = 0;
  while (!todo.empty()) {
    const std::string part = todo.back();
    todo.pop_back();
    if (part == "..") {
      if (!done.empty()) done.pop_back();
      continue;
    }
    std::string here;
    for (const std::string& d : done) here += "/" + d;
    here += "/" + part;
    char target[PATH_MAX];
    const ssize_t n = ::readlink((root + here).c_str(), target, sizeof(target) - 1);
    if (n < 0) {
      done.push_back(part);
      continue;
    }
    if (++links > 40) Die("too many links in %s", path.c_str());
    target[n] = '\0';
    if (target[0] == '/') done.clear();
    push_parts(target);
  }
  std::string out;
  for (const std::string& d : done) out += "/" + d;
  return out.empty() ? "/" : out;
}

// --- network ---------------------------------------------------------------

class Netlink {
 public:
  Netlink() {
    fd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd_ < 0) Die("cannot set up the network: %s", strerror(errno));
  }
  ~Netlink() { ::close(fd_); }

  // Sends one request and waits for its acknowledgement.
  void Request(std::vector<char>& msg, const char* what) {
    auto* h = reinterpret_cast<nlmsghdr*>(msg.data());
    h->nlmsg_len = static_cast<uint32_t>(msg.size());
    h->nlmsg_seq = ++seq_;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd_, msg.data(), msg.size(), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof(kernel)) < 0)
      Die("cannot set up the network (%s): %s", what, strerror(errno));
    char buf[4096];
    const ssize_t n = ::recv(fd_, buf, sizeof(buf), 0);
    if (n < static_cast<ssize_t>(sizeof(nlmsghdr))) Die("cannot set up the network (%s): no answer", what);
    auto* answer = reinterpret_cast<nlmsghdr*>(buf);
    if (answer->nlmsg_type == NLMSG_ERROR) {
      auto* err = static_cast<nlmsgerr*>(NLMSG_DATA(answer));
      if (err->error != 0) Die("cannot set up the network (%s): %s", what, strerror(-err->error));
    }
  }

 private:
  int fd_;
  uint32_t seq_ = 0;
};

// Appends bytes to a message, padded to netlink alignment.
void Put(std::vector<char>& msg, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  msg.insert(msg.end(), p, p + size);
  msg.resize(NLMSG_ALIGN(msg.size()), 0);
}
size_t OpenAttr(std::vector<char>& msg, uint16_t type) {
  const size_t at = msg.size();
  rtattr a{};
  a.rta_type = type;
  Put(msg, &a, sizeof(a));
  return at;
}
void CloseAttr(std::vector<char>& msg, size_t at) {
  reinterpret_cast<rtattr*>(msg.data() + at)->rta_len = static_cast<uint16_t>(msg.size() - at);
}
void PutAttr(std::vector<char>& msg, uint16_t type, const void* data, size_t size) {
  rtattr a{};
  a.rta_type = type;
  a.rta_len = static_cast<uint16_t>(RTA_LENGTH(size));
  const size_t at = msg.size();
  msg.insert(msg.end(), reinterpret_cast<char*>(&a), reinterpret_cast<char*>(&a) + sizeof(a));
  msg.insert(msg.end(), static_cast<const char*>(data), static_cast<const char*>(data) + size);
  msg.resize(at + RTA_ALIGN(RTA_LENGTH(size)), 0);
}
std::vector<char> Header(uint16_t type, uint16_t flags) {
  std::vector<char> msg;
  nlmsghdr h{};
  h.nlmsg_type = type;
  h.nlmsg_flags = static_cast<uint16_t>(NLM_F_REQUEST | NLM_F_ACK | flags);
  Put(msg, &h, sizeof(h));
  return msg;
}

void AddVeth(Netlink& nl, const char* name, const char* peer) {
  std::vector<char> msg = Header(RTM_NEWLINK, NLM_F_CREATE | NLM_F_EXCL);
  ifinfomsg info{};
  Put(msg, &info, sizeof(info));
  PutAttr(msg, IFLA_IFNAME, name, std::strlen(name) + 1);
  const size_t linkinfo = OpenAttr(msg, IFLA_LINKINFO);
  PutAttr(msg, IFLA_INFO_KIND, "veth", 5);
  const size_t data = OpenAttr(msg, IFLA_INFO_DATA);
  const size_t peer_at = OpenAttr(msg, VETH_INFO_PEER);
  Put(msg, &info, sizeof(info));
  PutAttr(msg, IFLA_IFNAME, peer, std::strlen(peer) + 1);
  CloseAttr(msg, peer_at);
  CloseAttr(msg, data);
  CloseAttr(msg, linkinfo);
  nl.Request(msg, "veth");
}

// ADDR/LEN on a link, as `ip addr add ADDR/LEN dev NAME` sets it.
void AddAddress(Netlink& nl, const std::string& cidr, const char* name) {
  const size_t slash = cidr.find('/');
  const std::string ip = cidr.substr(0, slash);
  const int len = slash == std::string::npos ? 32 : std::atoi(cidr.c_str() + slash + 1);
  in_addr a{};
  if (::inet_pton(AF_INET, ip.c_str(), &a) != 1 || len < 0 || len > 32) Die("bad address %s", cidr.c_str());
  std::vector<char> msg = Header(RTM_NEWADDR, NLM_F_CREATE | NLM_F_EXCL);
  ifaddrmsg info{};
  info.ifa_family = AF_INET;
  info.ifa_prefixlen = static_cast<unsigned char>(len);
  info.ifa_index = ::if_nametoindex(name);
  if (info.ifa_index == 0) Die("no link %s", name);
  Put(msg, &info, sizeof(info));
  PutAttr(msg, IFA_LOCAL, &a, sizeof(a));
  PutAttr(msg, IFA_ADDRESS, &a, sizeof(a));
  nl.Request(msg, "address");
}

void LinkUp(const char* name) {
  const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, name, IFNAMSIZ - 1);
  if (s < 0 || ::ioctl(s, SIOCGIFFLAGS, &ifr) != 0) Die("cannot set up the network: %s", name);
  ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
  if (::ioctl(s, SIOCSIFFLAGS, &ifr) != 0) Die("cannot set up the network: %s up: %s", name, strerror(errno));
  ::close(s);
}

void SetMac(const char* name, const std::string& mac) {
  unsigned m[6];
  if (std::sscanf(mac.c_str(), "%x:%x:%x:%x:%x:%x", &m[0], &m[1], &m[2], &m[3], &m[4], &m[5]) != 6)
    Die("bad hardware address %s", mac.c_str());
  const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, name, IFNAMSIZ - 1);
  ifr.ifr_hwaddr.sa_family = 1;  // ARPHRD_ETHER
  for (int i = 0; i < 6; ++i) ifr.ifr_hwaddr.sa_data[i] = static_cast<char>(m[i]);
  if (s < 0 || ::ioctl(s, SIOCSIFHWADDR, &ifr) != 0)
    Die("cannot set up the network: %s address: %s", name, strerror(errno));
  ::close(s);
}

// --- the namespace's init ----------------------------------------------------

struct Options {
  std::string box;
  std::vector<std::string> binds, paths, stubs;
  std::string eth0, mac, peer, uplink, uplink_limit, host = "oxa-box";
  bool writable_box = false;
  std::vector<char*> command;
};

const char* const kFresh[] = {"/tmp", "/opt", "/cfg", "/mnt"};
bool UnderFresh(const std::string& p) {
  for (const char* f : kFresh)
    if (Under(p, f)) return true;
  return false;
}

std::string Unescape(const std::string& s) {  // mountinfo's \040 and kin
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size()) {
      out += static_cast<char>(std::strtol(s.substr(i + 1, 3).c_str(), nullptr, 8));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Builds the new root and returns it.
std::string BuildRoot(Options& o) {
  std::vector<std::string> kept;
  const char* pwd = std::getenv("PWD");
  char cwd[PATH_MAX];
  std::string here = ::getcwd(cwd, sizeof(cwd)) != nullptr ? cwd : "/";
  if (pwd != nullptr && *pwd == '/') {
    struct stat a, b;
    if (::stat(pwd, &a) == 0 && ::stat(".", &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino) here = pwd;
  }
  std::vector<std::string> want = o.binds;
  want.insert(want.end(), o.paths.begin(), o.paths.end());
  want.push_back(here);
  for (const std::string& b : want) {
    if (!Exists(b)) continue;
    const std::string r = Resolve(b);
    if (r != "/") kept.push_back(r);
  }
  if (!o.box.empty()) {
    o.box = Resolve(o.box);
    kept.push_back(o.box);
  }
  for (const std::string& s : o.stubs) kept.push_back(Resolve(s.substr(s.find('=') + 1)));

  std::string base;
  for (const char* cand : {"/mnt", "/srv", "/media", "/var/tmp", "/home"}) {
    if (!IsDir(cand)) continue;
    bool ok = true;
    for (const std::string& k : kept)
      if (Under(k, cand)) ok = false;
    if (ok) {
      base = cand;
      break;
    }
  }
  if (base.empty()) Die("no folder to build the new root on");
  const std::string root = base + "/root";

  bool overlay_root = false;
  {
    std::ifstream fs("/proc/filesystems");
    std::string line;
    while (std::getline(fs, line))
      if (line.size() >= 8 && line.compare(line.size() - 8, 8, "\toverlay") == 0) overlay_root = true;
  }

  Mount("oxa-root", base, "tmpfs", 0, "mode=755");
  if (overlay_root) {
    // The host's root file system under a writable overlay; its other mounts
    // and the kept paths are bound back below.
    for (const char* d : {"/up", "/work", "/root", "/.hold"}) MkdirP(base + d);
    const std::string opts = "lowerdir=/,upperdir=" + base + "/up,workdir=" + base + "/work";
    Mount("oxa-root-ov", root, "overlay", 0, opts.c_str());
    std::vector<std::string> lines;
    {
      std::ifstream mi("/proc/self/mountinfo");
      std::string line;
      while (std::getline(mi, line)) lines.push_back(line);
    }
    std::string root_id;
    for (const std::string& line : lines) {
      std::istringstream f(line);
      std::string id, parent, a, b, mnt;
      f >> id >> parent >> a >> b >> mnt;
      if (mnt == "/") root_id = id;
    }
    for (const std::string& line : lines) {
      std::istringstream f(line);
      std::string id, parent, a, b, mnt;
      f >> id >> parent >> a >> b >> mnt;
      if (parent != root_id || mnt == "/") continue;
      mnt = Unescape(mnt);
      if (Under(mnt, "/proc") || Under(mnt, "/sys") || Under(mnt, "/dev") || Under(mnt, base)) continue;
      if (UnderFresh(mnt)) continue;
      // A mount hidden under a later one shows nothing here (a tmpfs laid
      // over /run hides the /run/netns that `ip netns add` leaves).
      if (!Exists(mnt)) continue;
      // One that cannot be bound is passed over: the rest still runs.
      if (::mount(mnt.c_str(), (root + mnt).c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
        std::fprintf(stderr, "sandbox: passed over the host's mount %s: %s\n", mnt.c_str(), strerror(errno));
    }
  } else {
    // No overlay here: a tmpfs root with each top-level entry bound.
    MkdirP(root);
    MkdirP(base + "/.hold");
    Mount("oxa-root", root, "tmpfs", 0, "mode=755");
    std::vector<std::string> names;
    if (DIR* d = ::opendir("/")) {
      while (dirent* e = ::readdir(d)) names.push_back(e->d_name);
      ::closedir(d);
    }
    for (const std::string& name : names) {
      if (name == "." || name == ".." || name == "proc" || name == "sys" || name == "dev" || name == "tmp" ||
          name == "opt" || name == "cfg" || name == "mnt" || name == "lost+found")
        continue;
      const std::string entry = "/" + name;
      if (entry == base) {
        MkdirP(root + entry);
        continue;
      }
      if (IsLink(entry)) {
        char target[PATH_MAX];
        const ssize_t n = ::readlink(entry.c_str(), target, sizeof(target) - 1);
        if (n > 0) {
          target[n] = '\0';
          (void)::symlink(target, (root + entry).c_str());
        }
      } else if (IsDir(entry)) {
        Bind(entry, root + entry, true, true);
      } else {
        ::close(::open((root + entry).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        Bind(entry, root + entry, false, false);
      }
    }
  }

  Bind("/dev", root + "/dev", true, true);
  Mount("oxa-shm", root + "/dev/shm", "tmpfs", 0, "mode=1777");
  Mount("proc", root + "/proc", "proc", 0, nullptr, true);
  Mount("sysfs", root + "/sys", "sysfs", 0, nullptr, true);
  Mount("oxa-tmp", root + "/tmp", "tmpfs", 0, "mode=1777", true);
  for (const char* d : {"cfg", "mnt", "opt"})
    Mount(std::string("oxa-") + d, root + "/" + d, "tmpfs", 0, "mode=755", true);
  Mount("oxa-user", root + "/opt/user", "tmpfs", 0, "mode=755", true);
  if (!o.box.empty() && IsDir(o.box)) {
    Bind(o.box, root + "/opt/box", false, true);
    if (!o.writable_box) Mount("none", root + "/opt/box", nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr);
  } else {
    Mount("oxa-nobox", root + "/opt/box", "tmpfs", 0, "mode=755", true);
  }

  // Kept paths: bound where a fresh mount would hide them or the overlay
  // would take their writes.
  std::vector<std::string> files;
  for (const std::string& k : kept) {
    if (k == o.box) continue;
    if (!UnderFresh(k) && !overlay_root) continue;
    bool inside = false;  // comes along with a kept folder around it
    for (const std::string& other : kept)
      if (other != k && other != o.box && IsDir(other) && Under(k, other)) inside = true;
    if (inside) continue;
    if (IsDir(k)) {
      Bind(k, root + k, true, true);
    } else if (UnderFresh(k)) {
      files.push_back(k);  // needs a file to be bound on: last
    } else {
      Bind(k, root + k, false, false);
    }
  }
  // The box image itself may lie under a fresh folder (a build tree under /tmp).
  if (!o.box.empty() && UnderFresh(o.box) && IsDir(o.box)) Bind(o.box, root + o.box, true, true);
  for (const std::string& f : files) {
    MkdirP(DirName(root + f));
    ::close(::open((root + f).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    Bind(f, root + f, false, false);
  }

  // Stubs: copied into fresh folders, bound over existing files, or laid on
  // an overlay of their folder when neither.
  bool box_overlay = false;
  std::vector<std::string> overlaid;
  int n = 0;
  for (const std::string& s : o.stubs) {
    const size_t eq = s.find('=');
    const std::string target = s.substr(0, eq);
    const std::string file = Resolve(s.substr(eq + 1));
    if (target.empty() || target[0] != '/') Die("--stub needs an absolute path: %s", target.c_str());
    if (Under(target, "/opt/box") && target != "/opt/box") {
      if (!box_overlay) {
        // The box image is read-only: a writable overlay on it, once.
        const std::string ov = root + "/.hold/box";
        MkdirP(ov);
        Mount("oxa-box-ov", ov, "tmpfs", 0, nullptr);
        MkdirP(ov + "/up");
        MkdirP(ov + "/work");
        const std::string opts =
            "lowerdir=" + root + "/opt/box,upperdir=" + ov + "/up,workdir=" + ov + "/work";
        if (::mount("overlay", (root + "/opt/box").c_str(), "overlay", 0, opts.c_str()) != 0)
          Die("cannot lay stubs over /opt/box");
        box_overlay = true;
      }
      MkdirP(root + DirName(target));
      CopyExecutable(file, root + target);
      continue;
    }
    if (UnderFresh(target)) {
      MkdirP(root + DirName(target));
      CopyExecutable(file, root + target);
      continue;
    }
    const std::string dir = ResolveInside(root, DirName(target));
    const std::string leaf = (dir == "/" ? "" : dir) + "/" + BaseName(target);
    struct stat st;
    if (::lstat((root + leaf).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      Bind(file, root + leaf, false, false);
      continue;
    }
    bool have = false;
    for (const std::string& d : overlaid) have = have || d == dir;
    if (!have) {
      overlaid.push_back(dir);
      const std::string ov = root + "/.hold/ov" + std::to_string(++n);
      MkdirP(ov);
      Mount("oxa-ov", ov, "tmpfs", 0, nullptr);
      MkdirP(ov + "/up");
      MkdirP(ov + "/work");
      const std::string opts = "lowerdir=" + root + dir + ",upperdir=" + ov + "/up,workdir=" + ov + "/work";
      if (::mount("overlay", (root + dir).c_str(), "overlay", 0, opts.c_str()) != 0)
        Die("cannot lay a stub over %s", target.c_str());
    }
    CopyExecutable(file, root + leaf);
  }
  return root;
}

void SetUpNetwork(const Options& o) {
  LinkUp("lo");
  if (o.eth0.empty()) return;
  Netlink nl;
  AddVeth(nl, "eth0", "peer0");
  if (!o.mac.empty()) SetMac("eth0", o.mac);
  AddAddress(nl, o.eth0, "eth0");
  LinkUp("eth0");
  LinkUp("peer0");
  if (!o.peer.empty()) AddAddress(nl, o.peer, "peer0");
}

// The box must not set the PC's clock: the command and all it starts lose
// CAP_SYS_TIME for good (bounding, ambient, inheritable, permitted and
// effective sets).
void DropClockCapability() {
  if (::prctl(PR_CAPBSET_DROP, CAP_SYS_TIME, 0, 0, 0) != 0)
    Die("cannot drop CAP_SYS_TIME from the bounding set: %s", strerror(errno));
  (void)::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_LOWER, CAP_SYS_TIME, 0, 0);
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) Die("cannot read the capabilities: %s", strerror(errno));
  const unsigned word = CAP_TO_INDEX(CAP_SYS_TIME);
  const uint32_t bit = CAP_TO_MASK(CAP_SYS_TIME);
  data[word].effective &= ~bit;
  data[word].permitted &= ~bit;
  data[word].inheritable &= ~bit;
  if (::syscall(SYS_capset, &header, data) != 0) Die("cannot drop CAP_SYS_TIME: %s", strerror(errno));
}

// The namespace's init: builds the sandbox, runs the command as a child and
// reaps what it leaves behind; exits with the command's status.
[[noreturn]] void Init(Options& o) {
  const std::string root = BuildRoot(o);
  SetUpNetwork(o);
  (void)::sethostname(o.host.c_str(), o.host.size());

  std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin";
  for (auto it = o.paths.rbegin(); it != o.paths.rend(); ++it) path = Resolve(*it) + ":" + path;
  char cwd[PATH_MAX];
  std::string wd = std::getenv("PWD") != nullptr ? std::getenv("PWD") : "";
  if (wd.empty() || !IsDir(wd)) wd = ::getcwd(cwd, sizeof(cwd)) != nullptr ? cwd : "/";
  if (!IsDir(root + wd)) wd = "/";

  const pid_t child = ::fork();
  if (child < 0) Die("cannot start %s: %s", o.command[0], strerror(errno));
  if (child == 0) {
    if (::chroot(root.c_str()) != 0 || ::chdir(wd.c_str()) != 0) Die("cannot enter the new root: %s", strerror(errno));
    ::setenv("PATH", path.c_str(), 1);
    DropClockCapability();
    ::execvp(o.command[0], o.command.data());
    std::fprintf(stderr, "sandbox: cannot run %s: %s\n", o.command[0], strerror(errno));
    std::_Exit(errno == ENOENT ? 127 : 126);
  }
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(-1, &status, 0);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) std::_Exit(125);
    if (done != child) continue;
    std::_Exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }
}

void WriteFile(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    Die("cannot write %s: %s", path, strerror(errno));
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  // CTest asks each test program for its list of cases before a run:
  // listing touches nothing of the box, so it runs without namespaces.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") != 0) continue;
    if (argc == i + 3 && std::strcmp(argv[i + 2], "--gtest_list_tests") == 0) {
      ::execvp(argv[i + 1], argv + i + 1);
      Die("cannot run %s: %s", argv[i + 1], strerror(errno));
    }
    break;
  }

  Options o;
  if (const char* box = std::getenv("OXA_BOX_IMAGE")) o.box = box;
  int i = 1;
  auto value = [&](const char* name) -> std::string {
    if (i + 1 >= argc) Die("%s needs a value", name);
    i += 2;
    return argv[i - 1];
  };
  while (i < argc) {
    const std::string a = argv[i];
    if (a == "--box") o.box = value("--box");
    else if (a == "--bind") o.binds.push_back(value("--bind"));
    else if (a == "--eth0") o.eth0 = value("--eth0");
    else if (a == "--mac") o.mac = value("--mac");
    else if (a == "--peer") o.peer = value("--peer");
    else if (a == "--uplink") o.uplink = value("--uplink");
    else if (a == "--uplink-limit") o.uplink_limit = value("--uplink-limit");
    else if (a == "--path") o.paths.push_back(value("--path"));
    else if (a == "--stub") o.stubs.push_back(value("--stub"));
    else if (a == "--hostname") o.host = value("--hostname");
    else if (a == "--writable-box") o.writable_box = true, ++i;
    else if (a == "--") { ++i; break; }
    else if (a.size() > 1 && a[0] == '-') Die("unknown option %s", a.c_str());
    else break;
  }
  if (i >= argc) Die("no command given");
  for (; i < argc; ++i) o.command.push_back(argv[i]);
  o.command.push_back(nullptr);

  if (!o.uplink_limit.empty() && o.uplink.empty()) Die("--uplink-limit needs --uplink");
  if (!o.uplink.empty()) {
    // The uplink's outer half stays in the host's namespaces: the script's.
    std::vector<char*> args{const_cast<char*>("/bin/bash"), const_cast<char*>(OXA_SANDBOX_SCRIPT)};
    args.insert(args.end(), argv + 1, argv + argc);
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    Die("cannot run %s: %s", OXA_SANDBOX_SCRIPT, strerror(errno));
  }

  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  int flags = CLONE_NEWNS | CLONE_NEWIPC | CLONE_NEWNET | CLONE_NEWUTS | CLONE_NEWPID;
  if (uid != 0) flags |= CLONE_NEWUSER;
  if (::unshare(flags) != 0) {
    Die("cannot create namespaces (%s): run as root, or allow unprivileged user namespaces "
        "(sysctl kernel.unprivileged_userns_clone=1 / user.max_user_namespaces)",
        strerror(errno));
  }
  if (uid != 0) {
    WriteFile("/proc/self/setgroups", "deny");
    WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
    WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
  }
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    Die("cannot make the mounts private: %s", strerror(errno));

  const pid_t init = ::fork();
  if (init < 0) Die("cannot fork: %s", strerror(errno));
  if (init == 0) {
    // The namespace ends with the process that started it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    Init(o);
  }
  ::signal(SIGINT, SIG_IGN);
  ::signal(SIGTERM, SIG_IGN);
  int status = 0;
  while (::waitpid(init, &status, 0) < 0) {
    if (errno != EINTR) return 125;
  }
  if (WIFSIGNALED(status)) {
    ::signal(WTERMSIG(status), SIG_DFL);
    ::kill(::getpid(), WTERMSIG(status));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
