#include "test_streams.h"

#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <sstream>

#include "oxa/atomic_file.h"
#include "oxa/run_program.h"

namespace teststreams {

namespace {

void Quiet(const std::string&) {}

class Folder {
 public:
  Folder() {
    const char* base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/kvsp-XXXXXX";
    if (mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~Folder() {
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

std::map<std::string, Clip>& Cache() {
  static std::map<std::string, Clip> cache;
  return cache;
}

std::vector<std::string> Encode(int width, int height, int frames, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                   "testsrc=size=" + std::to_string(width) + "x" + std::to_string(height) +
                                       ":rate=5",
                                   "-frames:v", std::to_string(frames)};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

bool Probe(const std::string& file, Clip& clip, std::vector<std::pair<long, long>>* packets,
           std::map<long, char>* types) {
  std::string output;
  if (!RunTool({"ffprobe", "-v", "error", "-show_entries",
                "stream=width,height:packet=pos,size:frame=pkt_pos,pict_type", "-of", "compact", file},
               &output, 60000)) {
    clip.error = "ffprobe failed on " + file;
    return false;
  }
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
  return true;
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

bool RunTool(const std::vector<std::string>& argv, std::string* output, int timeoutMs) {
  oxa::SetRunLogger(Quiet);
  auto r = oxa::RunProgram(argv, output != nullptr, timeoutMs);
  oxa::SetRunLogger(nullptr);
  if (output) *output = r.output;
  return r.status == 0;
}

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

const Clip& Make(const std::string& name, int width, int height, int frames,
                 const std::vector<std::string>& args, const std::string& format) {
  auto it = Cache().find(name);
  if (it != Cache().end()) return it->second;
  Clip& clip = Cache()[name];
  if (TheFolder().path().empty()) {
    clip.error = "no temporary folder";
    return clip;
  }
  const std::string file = TheFolder().path() + "/" + name + "." + format;
  auto argv = Encode(width, height, frames, args);
  argv.insert(argv.end(), {"-f", format, file});
  if (!Run(argv, clip)) return clip;

  std::vector<std::pair<long, long>> packets;
  std::map<long, char> types;
  if (!Probe(file, clip, &packets, &types)) return clip;
  std::string bytes;
  if (!oxa::ReadFile(file, &bytes)) {
    clip.error = "cannot read " + file;
    return clip;
  }
  for (const auto& [pos, size] : packets) {
    if (pos < 0 || size < 0 || static_cast<size_t>(pos + size) > bytes.size()) {
      clip.error = "packet outside the file";
      return clip;
    }
    Packet p;
    p.data.assign(bytes.begin() + pos, bytes.begin() + pos + size);
    auto t = types.find(pos);
    if (t != types.end()) p.pict_type = t->second;
    clip.packets.push_back(std::move(p));
  }
  clip.ok = !clip.packets.empty();
  if (!clip.ok) clip.error = "no packets in " + file;
  return clip;
}

const Clip& MakeJpegs(const std::string& name, int width, int height, int frames,
                      const std::vector<std::string>& args) {
  auto it = Cache().find(name);
  if (it != Cache().end()) return it->second;
  Clip& clip = Cache()[name];
  if (TheFolder().path().empty()) {
    clip.error = "no temporary folder";
    return clip;
  }
  const std::string pattern = TheFolder().path() + "/" + name + "-%03d.jpg";
  auto argv = Encode(width, height, frames, args);
  argv.insert(argv.end(), {"-f", "image2", pattern});
  if (!Run(argv, clip)) return clip;
  for (int i = 1; i <= frames; ++i) {
    char file[4096];
    snprintf(file, sizeof file, pattern.c_str(), i);
    std::string bytes;
    if (!oxa::ReadFile(file, &bytes)) {
      clip.error = std::string("cannot read ") + file;
      return clip;
    }
    if (i == 1 && !Probe(file, clip, nullptr, nullptr)) return clip;
    Packet p;
    p.data.assign(bytes.begin(), bytes.end());
    p.pict_type = 'I';
    clip.packets.push_back(std::move(p));
  }
  clip.ok = true;
  return clip;
}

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
  if (start != std::string::npos && start < n) units.emplace_back(au.begin() + start, au.end());
  return units;
}

}  // namespace teststreams
