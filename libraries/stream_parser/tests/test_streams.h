#pragma once
// Small clips made by the ffmpeg program at run time, split per packet and
// described by ffprobe. Clips are kept in the build tree ($OXA_BINARY_DIR/
// test-clips), so each is made once per build; other files live in a private
// temporary folder removed at exit.

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace teststreams {

struct Packet {
  std::vector<unsigned char> data;
  char pict_type = '?';  // I, P, B, S or ? (from ffprobe's frames)
};

struct Clip {
  bool ok = false;
  std::string error;
  int width = 0;
  int height = 0;
  std::vector<Packet> packets;
};

// ffmpeg -f lavfi -i testsrc=size=WxH:rate=5 -frames:v N <args> -f <format> file
const Clip& Make(const std::string& name, int width, int height, int frames,
                 const std::vector<std::string>& args, const std::string& format);

// Still JPEG pictures, one file per frame.
const Clip& MakeJpegs(const std::string& name, int width, int height, int frames,
                      const std::vector<std::string>& args);

// Runs the makers side by side, one thread each. A clip's time is mostly the
// start-up of ffmpeg and ffprobe (some 0.4 s each for a few frames): a test
// that needs many clips makes them at once rather than one after another.
void MakeTogether(const std::vector<std::function<const Clip&()>>& makers);

// A path for name in the private temporary folder ("" when there is none).
std::string TempPath(const std::string& name);

// Runs an outside program with its log line silenced; true on status 0.
// output, when given, receives its standard output.
bool RunTool(const std::vector<std::string>& argv, std::string* output = nullptr, int timeoutMs = 120000);

// key=value fields of one line of ffprobe's compact output; the section name
// under "section".
std::map<std::string, std::string> CompactFields(const std::string& line);

// Splits an Annex B buffer into NAL units (start codes removed).
std::vector<std::vector<unsigned char>> SplitNalUnits(const std::vector<unsigned char>& au);

}  // namespace teststreams
