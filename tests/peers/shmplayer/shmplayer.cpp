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

#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "receiver_side.h"

namespace {

using receiverside::Clock;
using receiverside::SecondsSince;

using receiverside::Options;

bool parse_options(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i)
        if (receiverside::ParseOption(argc, argv, i, o) != receiverside::Parsed::Taken)
            return false;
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
    streamreport::Counts counted;
    bool have_serial = false;
    std::unique_ptr<Decoder> decoder;
    bool decoder_failed = false;

    streamreport::Counts counts() const
    {
        streamreport::Counts c = counted;
        c.decoded = decoder ? decoder->pictures : 0;
        c.has_decoder = decoder != nullptr;
        c.width = decoder ? decoder->width : 0;
        c.height = decoder ? decoder->height : 0;
        return c;
    }
};

using StatsMap = std::map<std::pair<int, int>, StreamStats>;

streamreport::CountsMap AllCounts(const StatsMap& stats)
{
    streamreport::CountsMap all;
    for (auto& entry : stats)
        all[entry.first] = entry.second.counts();
    return all;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!parse_options(argc, argv, o)) {
        std::fprintf(stderr, "usage: shmplayer %s\n", receiverside::kUsage);
        return 2;
    }
    receiverside::CatchStopSignals();
    receiverside::Receiver receiver;
    if (int rc = receiver.Connect("shmplayer", o))
        return rc;
    if (!o.ready.empty())
        oxa::WriteFileAtomic(o.ready, o.name + " " + o.pair + "\n");
    if (!receiver.OpenDump("shmplayer", o))
        return 5;

    StatsMap stats;
    long total = 0;
    receiverside::FrameChecks checks("shmplayer", o);
    // The rates count from here: the stream is registered and frames flow.
    const Clock::time_point start = Clock::now();
    Clock::time_point period_start = start;
    streamreport::CountsMap before;
    while (!receiverside::g_stop && (o.frames <= 0 || total < o.frames)) {
        if (o.seconds > 0 && SecondsSince(start) >= o.seconds)
            break;
        if (o.every > 0 && SecondsSince(period_start) >= o.every) {
            const double seconds = SecondsSince(period_start);
            period_start = Clock::now();
            std::fputs(streamreport::PeriodBlock(AllCounts(stats), before, seconds).c_str(), stdout);
            std::fflush(stdout);
        }
        STREAM_FRAME_FORMAT f;
        SHM_FRAME_NODE* node = receiverside::NextFrame(receiver, checks, total, f);
        if (!node)
            continue;
        ++total;
        StreamStats& s = stats[{f.channel, f.stream}];
        receiverside::CountFrame(s.counted, s.have_serial, f);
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
        const bool last = checks.Last(f);
        node->DecRef();
        if (last)
            break;
    }
    const double seconds = SecondsSince(start);
    receiver.CloseDump();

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
    checks.Tail(out, *receiver.queue);
    receiverside::PutReport(out.str(), o);
    receiver.client.reset(); // deregisters
    return 0;
}
