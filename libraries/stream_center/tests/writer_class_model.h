// The client writer's class (Writer_Class) driven by its events, the steps
// of the writer thread, beside a model of what it must do. Each step finds
// a batch of queued frames (their sources, channel and stream) with its
// oldest queued some time ago. After every step:
//  - the deepest source is the most frames of one (channel, stream) among
//    the batch, and never more than one when every source differs;
//  - a step late by more than kLateNs or deeper than kBacklog leaves the
//    writer real-time;
//  - the writer is real-time exactly while fewer than kCalmFrames steps in
//    time came after the last such step.
// Used by the fuzz target vessant_writer_class_fuzz and the seeded search
// in writer_thread_test.cpp.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../src/shm_page.h"

namespace writer_class_model {

struct Step {
    int64_t age_ns = 0;
    std::vector<std::pair<int32_t, int32_t>> sources;
    int repeat = 1; // the same step, this many times in a row
};

// Bytes to steps: per step an age byte, a repeat byte, a count byte and one
// byte per frame (a few channels and two streams, so that sources repeat).
inline std::vector<Step> Decode(const uint8_t* data, size_t size)
{
    std::vector<Step> steps;
    size_t at = 0;
    auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    while (at < size) {
        Step s;
        const uint8_t age = next();
        switch (age % 4) {
        case 0: s.age_ns = Writer_Class::kLateNs / 20; break;
        case 1: s.age_ns = Writer_Class::kLateNs; break;
        case 2: s.age_ns = Writer_Class::kLateNs + 1; break;
        default: s.age_ns = int64_t(age / 4) * Writer_Class::kLateNs / 32; break;
        }
        s.repeat = 1 + next() % 80;
        const int n = next() % (Writer_Class::kSourcesMax + 1);
        for (int i = 0; i < n; ++i) {
            const uint8_t b = next();
            s.sources.push_back({b % 12, (b >> 4) & 1});
        }
        steps.push_back(std::move(s));
    }
    return steps;
}

// Writer_Class::deepest_source over a batch of queued frames from these
// sources (channel, stream).
inline int DeepestOf(const std::vector<std::pair<int32_t, int32_t>>& sources)
{
    std::vector<SHM_FRAME_NODE*> nodes;
    for (const auto& source : sources) {
        STREAM_FRAME_FORMAT f{};
        f.channel = source.first;
        f.stream = source.second;
        nodes.push_back(new SHM_FRAME_NODE);
        nodes.back()->copy_stream(&f);
    }
    const int deepest = Writer_Class::deepest_source(nodes.data(), static_cast<int>(nodes.size()));
    for (SHM_FRAME_NODE* n : nodes)
        n->DecRef();
    return deepest;
}

// Drives a Writer_Class through the steps; an empty string when every
// invariant held, else what broke and where.
inline std::string Run(const std::vector<Step>& steps)
{
    Writer_Class w;
    bool real_time = false; // the model
    int calm = 0;
    size_t index = 0;
    for (const Step& s : steps) {
        std::map<std::pair<int32_t, int32_t>, int> count;
        int expected = 0;
        for (const auto& source : s.sources)
            expected = std::max(expected, ++count[source]);
        const int deepest = DeepestOf(s.sources);
        std::ostringstream wrong;
        if (deepest != expected)
            wrong << "deepest source " << deepest << ", counted " << expected;
        else if (count.size() == s.sources.size() && deepest > 1)
            wrong << "every source differs, yet " << deepest << " deep";
        for (int r = 0; r < s.repeat && wrong.str().empty(); ++r) {
            const bool pressed = s.age_ns > Writer_Class::kLateNs || deepest > Writer_Class::kBacklog;
            if (pressed) {
                real_time = true;
                calm = 0;
            } else if (real_time && ++calm >= Writer_Class::kCalmFrames) {
                real_time = false;
                calm = 0;
            }
            const bool got = w.real_time_after(s.age_ns, deepest);
            if (got != w.real_time())
                wrong << "real_time_after gave " << got << ", real_time() " << w.real_time();
            else if (pressed && !got)
                wrong << "a late or deep step left the writer in the normal class";
            else if (got != real_time)
                wrong << "real-time " << got << ", the model " << real_time << " after " << calm << " calm steps";
        }
        if (!wrong.str().empty()) {
            std::ostringstream where;
            where << "step " << index << " (age " << s.age_ns << " ns, " << s.sources.size() << " frames, "
                  << s.repeat << " times): " << wrong.str() << "\n";
            return where.str();
        }
        ++index;
    }
    return "";
}

inline std::string Explore(const uint8_t* data, size_t size) { return Run(Decode(data, size)); }

} // namespace writer_class_model
