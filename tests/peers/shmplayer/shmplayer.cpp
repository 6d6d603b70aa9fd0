// shmplayer: a receiver of the stream center standing in for the media player.
//
//   shmplayer [--name PLAYER] [--pair LOOP] [--frames N] [--seconds S]
//             [--dump FILE] [--decode] [--summary FILE] [--ready FILE]
//             [--reply-timeout-ms MS] [--reply-tries N] [--pattern] [--latency]
//             [--stall-every N --stall-ms MS] [--first FILE] [--last-serial N]
//             [--every S]
//
// Pairs its single stream with the distributor, reads frames until N frames
// came, S seconds passed or SIGTERM/SIGINT, and reports per channel and
// stream the frames, their order (by serial number) and, with --decode, the
// pictures libavcodec decoded from H.264 and H.265 payloads. --dump writes
// every frame as its 128-byte header and payload; --ready is written once the
// stream is registered; --summary gets the report (also on standard output).
// --pattern checks every payload against the test pattern of its serial
// (frame_pattern.h) and counts intact and corrupt frames; --latency reports
// the 50th and 99th percentile of the time from the send stamp to delivery.
// --first is written when the first frame arrives; --last-serial ends the
// run after the video frame with that serial (or a later one).
// --stall-every makes every Nth frame's copy out of the page take MS longer,
// announcing the reader again first, as a reader does whose wait ran out
// while the writer was still filling the page. The report counts the frames
// the reader dropped as torn and ends with the CPU time the player used.
// Each stream line ends with its rate over the time the player received
// (stream_report.h); --every S prints a report every S seconds for the
// frames of that period alone.
extern "C" {
#include <libavcodec/avcodec.h>
}

#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "frame_pattern.h"
#include "oxa/atomic_file.h"
#include "stream_report.h"
#include "vessant.h"

namespace {

std::atomic<bool> g_stop{false};

void on_signal(int) { g_stop = true; }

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

Options g_options;
long g_copies = 0;

// Runs inside the reader's copy, after the header and before the payload.
void stall_hook(OXA_SHM_Stream_Receiver* reader, const STREAM_FRAME_FORMAT&)
{
    if (++g_copies % g_options.stall_every != 0)
        return;
    reader->post_transmission_receiver_exist();
    timespec pause = {g_options.stall_ms / 1000, (g_options.stall_ms % 1000) * 1000000};
    nanosleep(&pause, nullptr);
}

bool parse_options(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc)
                return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--decode") {
            o.decode = true;
        } else if (a == "--pattern") {
            o.pattern = true;
        } else if (a == "--latency") {
            o.latency = true;
        } else if (a == "--name") {
            if (!value(o.name))
                return false;
        } else if (a == "--pair") {
            if (!value(o.pair))
                return false;
        } else if (a == "--dump") {
            if (!value(o.dump))
                return false;
        } else if (a == "--summary") {
            if (!value(o.summary))
                return false;
        } else if (a == "--ready") {
            if (!value(o.ready))
                return false;
        } else if (a == "--frames" && value(v)) {
            o.frames = std::strtol(v.c_str(), nullptr, 10);
        } else if (a == "--seconds" && value(v)) {
            o.seconds = std::strtod(v.c_str(), nullptr);
        } else if (a == "--first") {
            if (!value(o.first))
                return false;
        } else if (a == "--last-serial" && value(v)) {
            o.last_serial = std::strtol(v.c_str(), nullptr, 10);
        } else if (a == "--stall-every" && value(v)) {
            o.stall_every = std::strtol(v.c_str(), nullptr, 10);
        } else if (a == "--stall-ms" && value(v)) {
            o.stall_ms = std::strtol(v.c_str(), nullptr, 10);
        } else if (a == "--every" && value(v)) {
            o.every = std::strtod(v.c_str(), nullptr);
        } else if (a == "--reply-timeout-ms" && value(v)) {
            o.reply_timeout_ms = std::atoi(v.c_str());
        } else if (a == "--reply-tries" && value(v)) {
            o.reply_tries = std::atoi(v.c_str());
        } else {
            return false;
        }
    }
    return true;
}

// One decoder per channel and stream, opened for the codec of its first frame.
class Decoder {
public:
    ~Decoder()
    {
        av_packet_free(&m_packet);
        av_frame_free(&m_frame);
        avcodec_free_context(&m_ctx);
    }

    bool open(uint32_t codec_id)
    {
        AVCodecID id = codec_id == OXA_CODEC_H264 ? AV_CODEC_ID_H264
                       : codec_id == OXA_CODEC_H265 ? AV_CODEC_ID_HEVC
                                                    : AV_CODEC_ID_NONE;
        const AVCodec* codec = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(id);
        if (!codec)
            return false;
        m_ctx = avcodec_alloc_context3(codec);
        m_packet = av_packet_alloc();
        m_frame = av_frame_alloc();
        return m_ctx && m_packet && m_frame && avcodec_open2(m_ctx, codec, nullptr) == 0;
    }

    // Feeds one access unit (null: drain at the end).
    void feed(const unsigned char* data, int length)
    {
        if (data) {
            if (av_new_packet(m_packet, length) != 0) {
                ++errors;
                return;
            }
            std::memcpy(m_packet->data, data, static_cast<size_t>(length));
            if (avcodec_send_packet(m_ctx, m_packet) != 0)
                ++errors;
            av_packet_unref(m_packet);
        } else {
            avcodec_send_packet(m_ctx, nullptr);
        }
        for (;;) {
            int rc = avcodec_receive_frame(m_ctx, m_frame);
            if (rc != 0)
                break;
            ++pictures;
            width = m_frame->width;
            height = m_frame->height;
            av_frame_unref(m_frame);
        }
    }

    long pictures = 0;
    long errors = 0;
    int width = 0;
    int height = 0;

private:
    AVCodecContext* m_ctx = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
};

struct StreamStats {
    long frames = 0;
    long key_frames = 0;
    long bytes = 0;
    long out_of_order = 0;
    bool have_serial = false;
    uint32_t first_serial = 0;
    uint32_t last_serial = 0;
    uint32_t codec = 0;
    std::unique_ptr<Decoder> decoder;
    bool decoder_failed = false;

    streamreport::Counts counts() const
    {
        streamreport::Counts c;
        c.frames = frames;
        c.key_frames = key_frames;
        c.bytes = bytes;
        c.out_of_order = out_of_order;
        c.first_serial = first_serial;
        c.last_serial = last_serial;
        c.codec = codec;
        c.decoded = decoder ? decoder->pictures : 0;
        c.has_decoder = decoder != nullptr;
        c.width = decoder ? decoder->width : 0;
        c.height = decoder ? decoder->height : 0;
        return c;
    }
};

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

} // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!parse_options(argc, argv, o)) {
        std::fprintf(stderr, "usage: shmplayer [--name N] [--pair P] [--frames N] [--seconds S] [--dump FILE] "
                             "[--decode] [--summary FILE] [--ready FILE] [--reply-timeout-ms MS] [--reply-tries N] "
                             "[--pattern] [--latency] [--stall-every N --stall-ms MS] [--first FILE] "
                             "[--last-serial N] [--every S]\n");
        return 2;
    }
    struct sigaction sa = {};
    sa.sa_handler = on_signal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    if (o.reply_timeout_ms > 0)
        OXA_SHM_CLIENT_BASE::set_reply_timeout(o.reply_timeout_ms,
                                               o.reply_tries > 0 ? o.reply_tries : OXA_SHM_CLIENT_BASE::get_reply_tries());

    std::unique_ptr<OXA_SHM_SINGLE_CLIENT_RECEIVER> client;
    try {
        client.reset(new OXA_SHM_SINGLE_CLIENT_RECEIVER(o.name, o.pair));
    } catch (const char* text) {
        std::fprintf(stderr, "shmplayer: the stream center refused %s: %s\n", o.name.c_str(), text);
        return 3;
    }
    OXA_SHM_Stream_Receiver* receiver = client->get_receiver();
    auto* queue = dynamic_cast<OXA_SHM_Stream_Queue_Receiver*>(receiver);
    if (!queue) {
        std::fprintf(stderr, "shmplayer: %s is not paired with %s\n", o.name.c_str(), o.pair.c_str());
        return 4;
    }
    g_options = o;
    if (o.stall_every > 0)
        OXA_SHM_Stream_Receiver::set_copy_hook(stall_hook);
    if (!o.ready.empty())
        oxa::WriteFileAtomic(o.ready, o.name + " " + o.pair + "\n");

    FILE* dump = o.dump.empty() ? nullptr : std::fopen(o.dump.c_str(), "wb");
    if (!o.dump.empty() && !dump) {
        std::fprintf(stderr, "shmplayer: cannot write %s\n", o.dump.c_str());
        return 5;
    }

    std::map<std::pair<int, int>, StreamStats> stats;
    long total = 0;
    long intact = 0;
    long corrupt = 0;
    std::vector<int64_t> latencies;
    // The rates count from here: the stream is registered and frames flow.
    const Clock::time_point start = Clock::now();
    Clock::time_point period_start = start;
    std::map<std::pair<int, int>, streamreport::Counts> before;
    while (!g_stop && (o.frames <= 0 || total < o.frames)) {
        if (o.seconds > 0 && SecondsSince(start) >= o.seconds)
            break;
        if (o.every > 0 && SecondsSince(period_start) >= o.every) {
            const double seconds = SecondsSince(period_start);
            period_start = Clock::now();
            std::string block = streamreport::IntervalLine(seconds);
            for (auto& entry : stats) {
                streamreport::Counts now = entry.second.counts();
                auto it = before.find(entry.first);
                block += streamreport::StreamLine(entry.first.first, entry.first.second,
                                                  it == before.end() ? now : now.Since(it->second), seconds);
                before[entry.first] = now;
            }
            block += "end\n";
            std::fputs(block.c_str(), stdout);
            std::fflush(stdout);
        }
        SHM_FRAME_NODE* node = queue->receive_frame_node();
        if (!node)
            continue;
        STREAM_FRAME_FORMAT f;
        node->get_frame(f);
        StreamStats& s = stats[{f.channel, f.stream}];
        if (total == 0 && !o.first.empty())
            oxa::WriteFileAtomic(o.first, std::to_string(f.serial) + "\n");
        ++total;
        ++s.frames;
        s.bytes += f.length;
        if (f.frame_type == OXA_FRAME_TYPE_VIDEO) {
            s.key_frames += f.key_frame ? 1 : 0;
            if (s.have_serial && f.serial != s.last_serial + 1)
                ++s.out_of_order;
            if (!s.have_serial)
                s.first_serial = f.serial;
            s.have_serial = true;
            s.last_serial = f.serial;
            s.codec = f.codec_id;
        }
        if (o.latency && f.payload && f.length >= 8)
            latencies.push_back(framepattern::NowNs() - framepattern::SentAt(f.payload, f.length));
        if (o.pattern && f.frame_type == OXA_FRAME_TYPE_VIDEO) {
            size_t bad = f.payload ? framepattern::FirstBad(f.payload, f.length, f.serial) : 0;
            if (bad == f.length) {
                ++intact;
            } else if (++corrupt <= 10) {
                std::fprintf(stderr, "shmplayer: frame %u of %u bytes differs from offset %zu\n", f.serial, f.length,
                             bad);
            }
        }
        if (dump) {
            std::fwrite(&f, 1, SHM_FRAME_HEADER_SIZE, dump);
            if (f.length && f.payload)
                std::fwrite(f.payload, 1, f.length, dump);
            // Whole frames on disk as they come: a watcher sees the stream live.
            std::fflush(dump);
        }
        if (o.decode && f.frame_type == OXA_FRAME_TYPE_VIDEO && f.payload && f.length && !s.decoder_failed) {
            if (!s.decoder) {
                s.decoder.reset(new Decoder);
                if (!s.decoder->open(f.codec_id)) {
                    std::fprintf(stderr, "shmplayer: no decoder for codec 0x%x\n", f.codec_id);
                    s.decoder_failed = true;
                }
            }
            if (!s.decoder_failed)
                s.decoder->feed(f.payload, static_cast<int>(f.length));
        }
        const bool last = o.last_serial >= 0 && f.frame_type == OXA_FRAME_TYPE_VIDEO && f.serial >= o.last_serial;
        node->DecRef();
        if (last)
            break;
    }
    const double seconds = SecondsSince(start);
    if (dump)
        std::fclose(dump);

    std::ostringstream out;
    long decoded = 0;
    long decode_errors = 0;
    out << "frames " << total << "\n";
    for (auto& entry : stats) {
        StreamStats& s = entry.second;
        if (s.decoder && !s.decoder_failed)
            s.decoder->feed(nullptr, 0);
        long pictures = s.decoder ? s.decoder->pictures : 0;
        long errors = s.decoder ? s.decoder->errors : 0;
        decoded += pictures;
        decode_errors += errors + (s.decoder_failed ? 1 : 0);
        out << streamreport::StreamLine(entry.first.first, entry.first.second, s.counts(), seconds);
    }
    out << "decoded " << decoded << "\n";
    out << "decode_errors " << decode_errors << "\n";
    out << "torn " << queue->get_torn_frames() << "\nrefused " << queue->get_refused_frames() << "\n";
    if (o.pattern)
        out << "intact " << intact << "\ncorrupt " << corrupt << "\n";
    if (o.latency && !latencies.empty()) {
        std::sort(latencies.begin(), latencies.end());
        auto at = [&](double q) {
            return latencies[std::min(latencies.size() - 1, size_t(q * double(latencies.size())))] / 1000;
        };
        out << "lat_p50_us " << at(0.50) << "\nlat_p99_us " << at(0.99) << "\nlat_max_us "
            << latencies.back() / 1000 << "\n";
    }
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    out << "cpu_us "
        << (long(usage.ru_utime.tv_sec) + long(usage.ru_stime.tv_sec)) * 1000000 + usage.ru_utime.tv_usec +
               usage.ru_stime.tv_usec
        << "\n";
    std::fputs(out.str().c_str(), stdout);
    std::fflush(stdout);
    if (!o.summary.empty())
        oxa::WriteFileAtomic(o.summary, out.str());
    client.reset(); // deregisters
    return 0;
}
