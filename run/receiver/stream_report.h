// The receiver's report lines, shared by the players standing in for the
// media player, so that a status reader takes either's output:
//
//   stream C S frames N keys K bytes B first F last L out_of_order O codec X
//          decoded D [size WxH] fps R
//
// With a period, the players print a block per period, counting only the
// frames of that period: a line "interval SECONDS", the stream lines, and
// "end". The rate is always over the time the counts cover.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>

namespace streamreport {

struct Counts {
    long frames = 0;
    long key_frames = 0;
    long bytes = 0;
    long out_of_order = 0;
    long decoded = 0;
    uint32_t first_serial = 0;
    uint32_t last_serial = 0;
    uint32_t codec = 0;
    bool has_decoder = false;
    int width = 0;
    int height = 0;

    // The counts of the period since `before` was taken (the serials and the
    // size are the latest ones).
    Counts Since(const Counts& before) const
    {
        Counts d = *this;
        d.frames -= before.frames;
        d.key_frames -= before.key_frames;
        d.bytes -= before.bytes;
        d.out_of_order -= before.out_of_order;
        d.decoded -= before.decoded;
        if (before.frames > 0)
            d.first_serial = before.last_serial + 1;
        return d;
    }
};

inline std::string Rate(long frames, double seconds)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f", seconds > 0 ? double(frames) / seconds : 0.0);
    return text;
}

inline std::string StreamLine(int channel, int stream, const Counts& c, double seconds)
{
    std::string line = "stream " + std::to_string(channel) + " " + std::to_string(stream) + " frames " +
                       std::to_string(c.frames) + " keys " + std::to_string(c.key_frames) + " bytes " +
                       std::to_string(c.bytes) + " first " + std::to_string(c.first_serial) + " last " +
                       std::to_string(c.last_serial) + " out_of_order " + std::to_string(c.out_of_order) +
                       " codec " + std::to_string(c.codec) + " decoded " + std::to_string(c.decoded);
    if (c.has_decoder)
        line += " size " + std::to_string(c.width) + "x" + std::to_string(c.height);
    return line + " fps " + Rate(c.frames, seconds) + "\n";
}

inline std::string IntervalLine(double seconds)
{
    char text[48];
    std::snprintf(text, sizeof(text), "interval %.2f\n", seconds);
    return text;
}

// Counts by channel and stream.
using CountsMap = std::map<std::pair<int, int>, Counts>;

// A stream line for each stream; with `before`, of the period since it.
inline std::string StreamLines(const CountsMap& now, const CountsMap* before, double seconds)
{
    std::string out;
    for (auto& e : now) {
        Counts c = e.second;
        if (before) {
            auto it = before->find(e.first);
            if (it != before->end())
                c = c.Since(it->second);
        }
        out += StreamLine(e.first.first, e.first.second, c, seconds);
    }
    return out;
}

// The block of a period of `seconds` that ends now; `before` becomes `now`.
inline std::string PeriodBlock(const CountsMap& now, CountsMap& before, double seconds)
{
    std::string block = IntervalLine(seconds) + StreamLines(now, &before, seconds) + "end\n";
    before = now;
    return block;
}

} // namespace streamreport
