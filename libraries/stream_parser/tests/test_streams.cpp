/*
 * Makes short video clips for the tests by running ffmpeg on its generated test picture, and cuts
 * them into packets labelled with what ffprobe reports. A request goes through a cache keyed by
 * clip name, then to a folder that is either reused from the build tree or filled by the encoder
 * and the probe. The probe text kept there is parsed for the picture size, packet positions and
 * picture types. Failures are reported as text in the clip's error field, so callers check its ok
 * flag before using the packets.
 */
#include "test_streams.h"

#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "oxa/atomic_file.h"
#include "oxa/run_program.h"

namespace teststreams {

namespace {

void Quiet(const std::string&) {}

// The program's own temporary folder. The path stays empty when mkdtemp fails, so users of it test
// for that before building file names.
class Folder {
 public:
  Folder() {
    const char* base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/kvsp-XXXXXX";
    if (mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~Folder() {
    // The error_code form keeps remove_all from throwing out of the destructor.
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

Folder& TheFolder() {
  static Folder folder;
  return folder;
}

// A clip, made once: callers at the same time wait for the first one's.
struct Entry {
  std::once_flag made;
  Clip clip;
};

// The map lock covers only the lookup, so clips of different names are encoded in parallel while
// callers of the same name wait at call_once. The entry pointer stays valid because std::map does
// not move its nodes on insertion. The name alone is the key: a second call with the same name and
// other arguments gets the first clip.
const Clip& Once(const std::string& name, const std::function<void(Clip&)>& make) {
  static std::mutex lock;
  static std::map<std::string, Entry> cache;
  Entry* entry;
  {
    std::lock_guard<std::mutex> hold(lock);
    entry = &cache[name];
  }
  std::call_once(entry->made, make, std::ref(entry->clip));
  return entry->clip;
}

// The "run:" line of the tools is silenced while any of them runs.
class QuietRuns {
 public:
  QuietRuns() {
    std::lock_guard<std::mutex> hold(Lock());
    // The first runner in silences the logger and the last one out restores it. Count and logger
    // change under one lock, so an ending run cannot restore the line just after another has
    // silenced it.
    if (Count()++ == 0) oxa::SetRunLogger(Quiet);
  }
  ~QuietRuns() {
    std::lock_guard<std::mutex> hold(Lock());
    if (--Count() == 0) oxa::SetRunLogger(nullptr);
  }

 private:
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  static int& Count() {
    static int count = 0;
    return count;
  }
};

// Leaves out the output format and file, which the callers append.
std::vector<std::string> Encode(int width, int height, int frames, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                   "testsrc=size=" + std::to_string(width) + "x" + std::to_string(height) +
                                       ":rate=5",
                                   "-frames:v", std::to_string(frames)};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

bool RunProbe(const std::string& file, Clip& clip, std::string* output) {
  if (!RunTool({"ffprobe", "-v", "error", "-show_entries",
                "stream=width,height:packet=pos,size:frame=pkt_pos,pict_type", "-of", "compact", file},
               output, 60000)) {
    clip.error = "ffprobe failed on " + file;
    return false;
  }
  return true;
}

// Frames are tied to packets by file position. A frame whose position is "N/A" is filed under -1,
// which no accepted packet looks up. With null pointers only the picture size is taken.
void ParseProbe(const std::string& output, Clip& clip, std::vector<std::pair<long, long>>* packets,
                std::map<long, char>* types) {
  std::stringstream ss(output);
  std::string line;
  while (std::getline(ss, line)) {
    auto f = CompactFields(line);
    if (f["section"] == "stream") {
      clip.width = std::stoi(f["width"]);
      clip.height = std::stoi(f["height"]);
    } else if (f["section"] == "packet" && packets) {
      packets->emplace_back(std::stol(f["pos"]), std::stol(f["size"]));
    } else if (f["section"] == "frame" && types && !f["pict_type"].empty()) {
      (*types)[f["pkt_pos"] == "N/A" ? -1 : std::stol(f["pkt_pos"])] = f["pict_type"][0];
    }
  }
}

// Clips are kept in the build tree, keyed by the command that made them, so
// each is encoded and probed once per build rather than once per test case
// (every case runs in a program of its own). An entry appears whole, by
// rename of a folder; "" when there is no build tree to keep them in.
std::string Shared(const std::vector<std::string>& argv) {
  const char* build = getenv("OXA_BINARY_DIR");
  if (!build || !*build) return "";
  // FNV-1a over the command line; the unsigned product wraps by design. The result is 16 hex
  // digits, so any changed encoder argument leads to another folder.
  unsigned long long h = 14695981039346656037ull;
  for (unsigned char c : oxa::CommandLine(argv)) h = (h ^ c) * 1099511628211ull;
  char key[32];
  snprintf(key, sizeof key, "%016llx", h);
  return std::string(build) + "/test-clips/" + key;
}

// Makes the files of a clip in folder by make (which gets a folder to write
// into), unless an earlier run kept them there; "" on failure.
std::string Kept(const std::string& folder, const std::function<bool(const std::string&)>& make) {
  std::error_code ec;
  // The marker is written after all other files, so its presence means the folder is complete.
  if (!folder.empty() && std::filesystem::exists(folder + "/done", ec)) return folder;
  // Atomic because several threads may be making clips at once, each needing its own work folder.
  static std::atomic<int> works{0};
  std::string work = TheFolder().path() + "/" + std::to_string(works++);
  if (folder.empty()) {
    std::filesystem::create_directories(work, ec);
  } else {
    // Unique among programs side by side (sandboxed ones share small pids).
    std::filesystem::create_directories(std::filesystem::path(folder).parent_path(), ec);
    // A sibling of the final folder, so that the rename below stays within one file system.
    std::string tmpl = folder + ".part-XXXXXX";
    if (!mkdtemp(tmpl.data())) return "";
    work = tmpl;
  }
  if (!make(work)) {
    if (!folder.empty()) std::filesystem::remove_all(work, ec);
    return "";
  }
  // Without the marker the files are still usable by this program, they are just not kept for
  // others.
  if (!oxa::WriteFileAtomic(work + "/done", "")) return work;
  if (folder.empty()) return work;
  // Renaming onto a folder that already has files in it fails, which is how the slower of two
  // programs notices that it lost.
  if (rename(work.c_str(), folder.c_str()) == 0) return folder;
  // Another test program kept the same clip first.
  if (std::filesystem::exists(folder + "/done", ec)) {
    std::filesystem::remove_all(work, ec);
    return folder;
  }
  return work;
}

bool Run(std::vector<std::string> argv, Clip& clip) {
  const bool ok = RunTool(argv);
  if (!ok) clip.error = "failed: " + oxa::CommandLine(argv);
  return ok;
}

}  // namespace

std::string TempPath(const std::string& name) {
  if (TheFolder().path().empty()) return "";
  return TheFolder().path() + "/" + name;
}

// The output is handed over whatever the exit status, so a caller can show it after a failure.
bool RunTool(const std::vector<std::string>& argv, std::string* output, int timeoutMs) {
  QuietRuns quiet;
  auto r = oxa::RunProgram(argv, output != nullptr, timeoutMs);
  if (output) *output = r.output;
  return r.status == 0;
}

// Splits one line of ffprobe's compact format: "stream|width=320|height=240" gives section=stream,
// width=320 and height=240.
std::map<std::string, std::string> CompactFields(const std::string& line) {
  std::map<std::string, std::string> f;
  std::stringstream ss(line);
  std::string item;
  bool first = true;
  while (std::getline(ss, item, '|')) {
    const auto eq = item.find('=');
    if (first) f["section"] = item;
    else if (eq != std::string::npos) f[item.substr(0, eq)] = item.substr(eq + 1);
    first = false;
  }
  return f;
}

namespace {

void MakeInto(Clip& clip, int width, int height, int frames, const std::vector<std::string>& args,
              const std::string& format) {
  if (TheFolder().path().empty()) {
    clip.error = "no temporary folder";
    return;
  }
  auto argv = Encode(width, height, frames, args);
  // The format belongs to the key but the file name does not: it contains the work folder, which
  // differs from run to run.
  argv.insert(argv.end(), {"-f", format});
  const std::string folder = Kept(Shared(argv), [&](const std::string& dir) {
    auto run = argv;
    run.push_back(dir + "/clip." + format);
    std::string probe;
    return Run(run, clip) && RunProbe(dir + "/clip." + format, clip, &probe) &&
           oxa::WriteFileAtomic(dir + "/probe.txt", probe);
  });
  if (folder.empty()) return;
  const std::string file = folder + "/clip." + format;
  std::string probe;
  if (!oxa::ReadFile(folder + "/probe.txt", &probe)) {
    clip.error = "cannot read " + folder + "/probe.txt";
    return;
  }
  std::vector<std::pair<long, long>> packets;
  std::map<long, char> types;
  ParseProbe(probe, clip, &packets, &types);
  std::string bytes;
  if (!oxa::ReadFile(file, &bytes)) {
    clip.error = "cannot read " + file;
    return;
  }
  for (const auto& [pos, size] : packets) {
    // The signs are tested first, so the cast cannot turn a negative sum into a huge one. Position
    // 900 with size 200 in a file of 1000 bytes is refused, as 1100 > 1000.
    if (pos < 0 || size < 0 || static_cast<size_t>(pos + size) > bytes.size()) {
      clip.error = "packet outside the file";
      return;
    }
    Packet p;
    p.data.assign(bytes.begin() + pos, bytes.begin() + pos + size);
    auto t = types.find(pos);
    if (t != types.end()) p.pict_type = t->second;
    clip.packets.push_back(std::move(p));
  }
  clip.ok = !clip.packets.empty();
  if (!clip.ok) clip.error = "no packets in " + file;
}

// Each picture is a file of its own and becomes one packet of type 'I'. Only the first is probed,
// since all share one size.
void MakeJpegsInto(Clip& clip, int width, int height, int frames, const std::vector<std::string>& args) {
  if (TheFolder().path().empty()) {
    clip.error = "no temporary folder";
    return;
  }
  auto argv = Encode(width, height, frames, args);
  argv.insert(argv.end(), {"-f", "image2"});
  const std::string folder = Kept(Shared(argv), [&](const std::string& dir) {
    auto run = argv;
    run.push_back(dir + "/frame-%03d.jpg");
    std::string probe;
    return Run(run, clip) && RunProbe(dir + "/frame-001.jpg", clip, &probe) &&
           oxa::WriteFileAtomic(dir + "/probe.txt", probe);
  });
  if (folder.empty()) return;
  std::string probe;
  if (!oxa::ReadFile(folder + "/probe.txt", &probe)) {
    clip.error = "cannot read " + folder + "/probe.txt";
    return;
  }
  ParseProbe(probe, clip, nullptr, nullptr);
  const std::string pattern = folder + "/frame-%03d.jpg";
  // ffmpeg numbers image files from 1, so the loop does too.
  for (int i = 1; i <= frames; ++i) {
    char file[4096];
    snprintf(file, sizeof file, pattern.c_str(), i);
    std::string bytes;
    if (!oxa::ReadFile(file, &bytes)) {
      clip.error = std::string("cannot read ") + file;
      return;
    }
    Packet p;
    p.data.assign(bytes.begin(), bytes.end());
    p.pict_type = 'I';
    clip.packets.push_back(std::move(p));
  }
  clip.ok = true;
}

}  // namespace

const Clip& Make(const std::string& name, int width, int height, int frames,
                 const std::vector<std::string>& args, const std::string& format) {
  return Once(name, [&](Clip& clip) { MakeInto(clip, width, height, frames, args, format); });
}

const Clip& MakeJpegs(const std::string& name, int width, int height, int frames,
                      const std::vector<std::string>& args) {
  return Once(name, [&](Clip& clip) { MakeJpegsInto(clip, width, height, frames, args); });
}

// Fills the cache ahead of use; the returned references are dropped because later calls find the
// clips by name. Makers sharing a name simply wait for one another.
void MakeTogether(const std::vector<std::function<const Clip&()>>& makers) {
  std::vector<std::thread> threads;
  for (const auto& make : makers) threads.emplace_back([&make] { make(); });
  for (auto& t : threads) t.join();
}

// Splits at 00 00 01 and drops the start codes and anything before the first. 00 00 00 01 67 42 00
// 00 00 01 68 gives {67 42} and {68}: the second code is found at index 7, and the zero at index 6
// is trimmed. Two adjacent start codes give an empty unit, so callers must check before reading a
// header byte.
std::vector<std::vector<unsigned char>> SplitNalUnits(const std::vector<unsigned char>& au) {
  std::vector<std::vector<unsigned char>> units;
  const size_t n = au.size();
  size_t i = 0;
  size_t start = std::string::npos;
  while (i + 3 <= n) {
    if (au[i] == 0 && au[i + 1] == 0 && au[i + 2] == 1) {
      if (start != std::string::npos) {
        size_t end = i;
        while (end > start && au[end - 1] == 0) --end;  // zero_byte of the next start code
        units.emplace_back(au.begin() + start, au.begin() + end);
      }
      i += 3;
      start = i;
    } else {
      ++i;
    }
  }
  // The last unit runs to the end with its trailing zeros kept; a start code that ends the buffer
  // adds nothing.
  if (start != std::string::npos && start < n) units.emplace_back(au.begin() + start, au.end());
  return units;
}

}  // namespace teststreams
