// The stream center's side of the players standing in for the media player
// (shmplayer, vidplayer): their common options, the pairing of the single
// receiving stream, the checks and counts of every frame received, and the
// end of the report after the stream lines.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "frame_pattern.h"
#include "oxa/atomic_file.h"
#include "stream_report.h"
#include "vessant.h"

namespace receiverside {

using Clock = std::chrono::steady_clock;

inline double SecondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Set by SIGTERM and SIGINT.
inline std::atomic<bool> g_stop{false};

inline void OnStopSignal(int) { g_stop = true; }

inline void CatchStopSignals()
{
    struct sigaction sa = {};
    sa.sa_handler = OnStopSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

struct Options {
    std::string name = "PLAYER";
    std::string pair = "LOOP";
    long frames = 0;
    double seconds = 0;
    std::string dump;
    bool decode = false;
    std::string summary;
    std::string ready;
    int reply_timeout_ms = 0;
    int reply_tries = 0;
    bool pattern = false;
    bool latency = false;
    long stall_every = 0;
    long stall_ms = 0;
    std::string first;
    long last_serial = -1;
    double every = 0;
};

// The usage words of the common options.
constexpr const char* kUsage = "[--name N] [--pair P] [--frames N] [--seconds S] [--dump FILE] "
                               "[--decode] [--summary FILE] [--ready FILE] [--reply-timeout-ms MS] [--reply-tries N] "
                               "[--pattern] [--latency] [--stall-every N --stall-ms MS] [--first FILE] "
                               "[--last-serial N] [--every S]";

enum class Parsed { Taken, Other, Bad };

// Takes the word after argv[i] into out, moving i on; false when there is none.
inline bool TakeValue(int argc, char** argv, int& i, std::string& out)
{
    if (i + 1 >= argc)
        return false;
    out = argv[++i];
    return true;
}

// Takes argv[i] (and its value, moving i on) when it is a common option;
// Bad when its value is missing.
inline Parsed ParseOption(int argc, char** argv, int& i, Options& o)
{
    const std::string a = argv[i];
    std::string v;
    auto value = [&](std::string& out) { return TakeValue(argc, argv, i, out); };
    if (a == "--decode") {
        o.decode = true;
    } else if (a == "--pattern") {
        o.pattern = true;
    } else if (a == "--latency") {
        o.latency = true;
    } else if (a == "--name" || a == "--pair" || a == "--dump" || a == "--summary" || a == "--ready" ||
               a == "--first") {
        std::string& out = a == "--name"      ? o.name
                           : a == "--pair"    ? o.pair
                           : a == "--dump"    ? o.dump
                           : a == "--summary" ? o.summary
                           : a == "--ready"   ? o.ready
                                              : o.first;
        if (!value(out))
            return Parsed::Bad;
    } else if (a == "--frames" || a == "--last-serial" || a == "--stall-every" || a == "--stall-ms") {
        if (!value(v))
            return Parsed::Bad;
        long& out = a == "--frames"        ? o.frames
                    : a == "--last-serial" ? o.last_serial
                    : a == "--stall-every" ? o.stall_every
                                           : o.stall_ms;
        out = std::strtol(v.c_str(), nullptr, 10);
    } else if (a == "--seconds" || a == "--every") {
        if (!value(v))
            return Parsed::Bad;
        (a == "--seconds" ? o.seconds : o.every) = std::strtod(v.c_str(), nullptr);
    } else if (a == "--reply-timeout-ms" || a == "--reply-tries") {
        if (!value(v))
            return Parsed::Bad;
        (a == "--reply-timeout-ms" ? o.reply_timeout_ms : o.reply_tries) = std::atoi(v.c_str());
    } else {
        return Parsed::Other;
    }
    return Parsed::Taken;
}

inline Options g_stall_options;
inline long g_copies = 0;

// Runs inside the reader's copy, after the header and before the payload:
// every Nth copy announces the reader again and takes MS longer, as a reader
// does whose wait ran out while the writer was still filling the page.
inline void StallHook(OXA_SHM_Stream_Receiver* reader, const STREAM_FRAME_FORMAT&)
{
    if (++g_copies % g_stall_options.stall_every != 0)
        return;
    reader->post_transmission_receiver_exist();
    timespec pause = {g_stall_options.stall_ms / 1000, (g_stall_options.stall_ms % 1000) * 1000000};
    nanosleep(&pause, nullptr);
}

// The player's receiving stream, paired with the distributor.
struct Receiver {
    std::unique_ptr<OXA_SHM_SINGLE_CLIENT_RECEIVER> client;
    OXA_SHM_Stream_Queue_Receiver* queue = nullptr;
    FILE* dump = nullptr;

    ~Receiver() { CloseDump(); }

    // Registers the stream; the exit code on failure (3: refused, 4: not
    // paired), 0 when frames can be received.
    int Connect(const char* program, const Options& o)
    {
        if (o.reply_timeout_ms > 0)
            OXA_SHM_CLIENT_BASE::set_reply_timeout(
                o.reply_timeout_ms, o.reply_tries > 0 ? o.reply_tries : OXA_SHM_CLIENT_BASE::get_reply_tries());
        try {
            client.reset(new OXA_SHM_SINGLE_CLIENT_RECEIVER(o.name, o.pair));
        } catch (const char* text) {
            std::fprintf(stderr, "%s: the stream center refused %s: %s\n", program, o.name.c_str(), text);
            return 3;
        }
        queue = dynamic_cast<OXA_SHM_Stream_Queue_Receiver*>(client->get_receiver());
        if (!queue) {
            std::fprintf(stderr, "%s: %s is not paired with %s\n", program, o.name.c_str(), o.pair.c_str());
            return 4;
        }
        g_stall_options = o;
        if (o.stall_every > 0)
            OXA_SHM_Stream_Receiver::set_copy_hook(StallHook);
        return 0;
    }

    // Opens --dump; false (said on standard error) when it cannot be written.
    bool OpenDump(const char* program, const Options& o)
    {
        if (o.dump.empty())
            return true;
        dump = std::fopen(o.dump.c_str(), "wb");
        if (!dump)
            std::fprintf(stderr, "%s: cannot write %s\n", program, o.dump.c_str());
        return dump != nullptr;
    }

    void CloseDump()
    {
        if (dump)
            std::fclose(dump);
        dump = nullptr;
    }
};

// Counts a frame of a stream; `have_serial` tells whether the stream had a
// video frame before.
inline void CountFrame(streamreport::Counts& c, bool& have_serial, const STREAM_FRAME_FORMAT& f)
{
    ++c.frames;
    c.bytes += f.length;
    if (f.frame_type != OXA_FRAME_TYPE_VIDEO)
        return;
    c.key_frames += f.key_frame ? 1 : 0;
    if (have_serial && f.serial != c.last_serial + 1)
        ++c.out_of_order;
    if (!have_serial)
        c.first_serial = f.serial;
    have_serial = true;
    c.last_serial = f.serial;
    c.codec = f.codec_id;
}

// What every frame received goes through, whatever the player does with it:
// --first, --latency, --pattern and --dump.
class FrameChecks {
public:
    FrameChecks(const char* program, const Options& o) : m_program(program), m_o(o) {}

    // `received`: the frames received before this one.
    void Check(const STREAM_FRAME_FORMAT& f, long received, FILE* dump)
    {
        if (received == 0 && !m_o.first.empty())
            oxa::WriteFileAtomic(m_o.first, std::to_string(f.serial) + "\n");
        if (m_o.latency && f.payload && f.length >= 8)
            m_latencies.push_back(framepattern::NowNs() - framepattern::SentAt(f.payload, f.length));
        if (m_o.pattern && f.frame_type == OXA_FRAME_TYPE_VIDEO) {
            size_t bad = f.payload ? framepattern::FirstBad(f.payload, f.length, f.serial) : 0;
            if (bad == f.length) {
                ++m_intact;
            } else if (++m_corrupt <= 10) {
                std::fprintf(stderr, "%s: frame %u of %u bytes differs from offset %zu\n", m_program, f.serial,
                             f.length, bad);
            }
        }
        if (dump) {
            std::fwrite(&f, 1, SHM_FRAME_HEADER_SIZE, dump);
            if (f.length && f.payload)
                std::fwrite(f.payload, 1, f.length, dump);
            // Whole frames on disk as they come: a watcher sees the stream live.
            std::fflush(dump);
        }
    }

    // True after the video frame with --last-serial (or a later one).
    bool Last(const STREAM_FRAME_FORMAT& f) const
    {
        return m_o.last_serial >= 0 && f.frame_type == OXA_FRAME_TYPE_VIDEO && f.serial >= m_o.last_serial;
    }

    // The report's lines after the streams' and the player's own: torn and
    // refused frames, the pattern's and latency's counts, the CPU time.
    void Tail(std::ostream& out, OXA_SHM_Stream_Queue_Receiver& queue)
    {
        out << "torn " << queue.get_torn_frames() << "\nrefused " << queue.get_refused_frames() << "\n";
        if (m_o.pattern)
            out << "intact " << m_intact << "\ncorrupt " << m_corrupt << "\n";
        if (m_o.latency && !m_latencies.empty()) {
            std::sort(m_latencies.begin(), m_latencies.end());
            auto at = [&](double q) {
                return m_latencies[std::min(m_latencies.size() - 1, size_t(q * double(m_latencies.size())))] / 1000;
            };
            out << "lat_p50_us " << at(0.50) << "\nlat_p99_us " << at(0.99) << "\nlat_max_us "
                << m_latencies.back() / 1000 << "\n";
        }
        rusage usage;
        getrusage(RUSAGE_SELF, &usage);
        out << "cpu_us "
            << (long(usage.ru_utime.tv_sec) + long(usage.ru_stime.tv_sec)) * 1000000 + usage.ru_utime.tv_usec +
                   usage.ru_stime.tv_usec
            << "\n";
    }

private:
    const char* m_program;
    const Options& m_o;
    long m_intact = 0;
    long m_corrupt = 0;
    std::vector<int64_t> m_latencies;
};

// Waits for the next frame: its node (the caller's to DecRef) with the frame
// read into f and checked; null when none came. `received`: the frames
// received before it.
inline SHM_FRAME_NODE* NextFrame(Receiver& r, FrameChecks& checks, long received, STREAM_FRAME_FORMAT& f)
{
    SHM_FRAME_NODE* node = r.queue->receive_frame_node();
    if (node) {
        node->get_frame(f);
        checks.Check(f, received, r.dump);
    }
    return node;
}

// The report on standard output, and in --summary.
inline void PutReport(const std::string& report, const Options& o)
{
    std::fputs(report.c_str(), stdout);
    std::fflush(stdout);
    if (!o.summary.empty())
        oxa::WriteFileAtomic(o.summary, report);
}

} // namespace receiverside
