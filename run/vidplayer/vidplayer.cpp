// vidplayer: a receiver of the stream center standing in for the media
// player on a PC: it decodes every window's video and draws it, scaled, in
// the window's tile of the split layout, on an X display beneath the gui.
//
//   vidplayer [shmplayer's options] [--display NAME] [--size WxH]
//             [--commands PATH] [--every S]
//
// The stream center's side is shmplayer's: one receiver named --name, paired
// with --pair, reporting in the same words (stream_report.h), so that either
// can be run in the other's place. --display defaults to $DISPLAY; --size is
// the window's size (the screen's by default; the box's is 1920x1080). The
// box's text commands come as datagrams on --commands
// (/tmp/IPC_STREAM_MEDIA_PLAYER; "none" for no socket): layout, full screen,
// stop and start, freeze, second screen and window control (rotation, flip,
// keep aspect ratio; tile_layout.h). --every prints
// the report every S seconds for the frames of that period.
//
// Each window has a decoding thread of its own; a window that falls behind
// drops its queue up to the next key frame. A picture is only ever drawn in
// the rectangle of the window its frames are labelled with, and only if the
// layout did not change while it was scaled.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "picture_transform.h"
#include "receiver_side.h"
#include "tile_layout.h"

namespace {

using receiverside::Clock;
using receiverside::SecondsSince;

struct Options : receiverside::Options {
    std::string display;
    int width = 0;
    int height = 0;
    std::string commands = "/tmp/IPC_STREAM_MEDIA_PLAYER";
};

// --decode is taken for shmplayer's command lines: the player always decodes.
bool parse_options(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const receiverside::Parsed common = receiverside::ParseOption(argc, argv, i, o);
        if (common == receiverside::Parsed::Bad)
            return false;
        if (common == receiverside::Parsed::Taken)
            continue;
        std::string a = argv[i];
        std::string v;
        auto value = [&](std::string& out) { return receiverside::TakeValue(argc, argv, i, out); };
        if (a == "--display" || a == "--commands") {
            if (!value(a == "--display" ? o.display : o.commands))
                return false;
        } else if (a == "--size" && value(v)) {
            if (std::sscanf(v.c_str(), "%dx%d", &o.width, &o.height) != 2 || o.width < 16 || o.height < 16 ||
                o.width > 8192 || o.height > 8192)
                return false;
        } else {
            return false;
        }
    }
    return true;
}

// The picture on the screen: one 32-bit image the size of the window, in
// shared memory with the X server when it offers that.
class Canvas {
public:
    ~Canvas() { Close(); }

    bool Open(const std::string& display, int width, int height)
    {
        m_display = XOpenDisplay(display.empty() ? nullptr : display.c_str());
        if (!m_display)
            return false;
        const int screen = DefaultScreen(m_display);
        Visual* visual = DefaultVisual(m_display, screen);
        const int depth = DefaultDepth(m_display, screen);
        if (depth != 24 && depth != 32) {
            std::fprintf(stderr, "vidplayer: the display's depth is %d; 24 or 32 needed\n", depth);
            return false;
        }
        m_width = width > 0 ? width : DisplayWidth(m_display, screen);
        m_height = height > 0 ? height : DisplayHeight(m_display, screen);
        m_format = visual->red_mask == 0xff0000 ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_RGB0;

        XSetWindowAttributes attrs = {};
        attrs.override_redirect = True;
        attrs.background_pixel = BlackPixel(m_display, screen);
        attrs.event_mask = ExposureMask | VisibilityChangeMask;
        m_window = XCreateWindow(m_display, RootWindow(m_display, screen), 0, 0, unsigned(m_width),
                                 unsigned(m_height), 0, depth, InputOutput, visual,
                                 CWOverrideRedirect | CWBackPixel | CWEventMask, &attrs);
        XStoreName(m_display, m_window, "vidplayer");
        // Beneath everything: a window manager keeps a desktop window there.
        Atom type = XInternAtom(m_display, "_NET_WM_WINDOW_TYPE", False);
        Atom desktop = XInternAtom(m_display, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
        XChangeProperty(m_display, m_window, type, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&desktop), 1);
        m_gc = XCreateGC(m_display, m_window, 0, nullptr);

        if (XShmQueryExtension(m_display) && OpenShared(visual, depth)) {
            m_shared = true;
        } else {
            m_pixels.assign(size_t(m_width) * size_t(m_height) * 4, 0);
            m_image = XCreateImage(m_display, visual, unsigned(depth), ZPixmap, 0,
                                   reinterpret_cast<char*>(m_pixels.data()), unsigned(m_width), unsigned(m_height),
                                   32, m_width * 4);
            if (!m_image)
                return false;
        }
        XMapWindow(m_display, m_window);
        XLowerWindow(m_display, m_window);
        XSync(m_display, False);
        return true;
    }

    int width() const { return m_width; }
    int height() const { return m_height; }
    AVPixelFormat format() const { return m_format; }
    int fd() const { return ConnectionNumber(m_display); }
    uint8_t* pixels() { return reinterpret_cast<uint8_t*>(m_image->data); }
    int stride() const { return m_image->bytes_per_line; }

    void Clear(const vidplayer::Rect& r)
    {
        for (int y = std::max(0, r.y); y < std::min(m_height, r.y + r.height); ++y) {
            int x0 = std::max(0, r.x), x1 = std::min(m_width, r.x + r.width);
            if (x1 > x0)
                std::memset(pixels() + size_t(y) * size_t(stride()) + size_t(x0) * 4, 0, size_t(x1 - x0) * 4);
        }
    }

    // Puts the image on the window (the caller holds the image's lock).
    void Show()
    {
        if (m_shared)
            XShmPutImage(m_display, m_window, m_gc, m_image, 0, 0, 0, 0, unsigned(m_width), unsigned(m_height),
                         False);
        else
            XPutImage(m_display, m_window, m_gc, m_image, 0, 0, 0, 0, unsigned(m_width), unsigned(m_height));
        // The server has read the image before it is written again.
        XSync(m_display, False);
    }

    // Handles waiting events; true when the window needs drawing again.
    bool Events()
    {
        bool expose = false;
        while (XPending(m_display)) {
            XEvent e;
            XNextEvent(m_display, &e);
            if (e.type == Expose)
                expose = true;
        }
        return expose;
    }

    // Keeps the window beneath the others (the gui's comes later).
    void Lower()
    {
        XLowerWindow(m_display, m_window);
        XFlush(m_display);
    }

private:
    bool OpenShared(Visual* visual, int depth)
    {
        m_image = XShmCreateImage(m_display, visual, unsigned(depth), ZPixmap, nullptr, &m_info, unsigned(m_width),
                                  unsigned(m_height));
        if (!m_image)
            return false;
        m_info.shmid = shmget(IPC_PRIVATE, size_t(m_image->bytes_per_line) * size_t(m_height), IPC_CREAT | 0600);
        if (m_info.shmid < 0) {
            XDestroyImage(m_image);
            m_image = nullptr;
            return false;
        }
        m_info.shmaddr = m_image->data = static_cast<char*>(shmat(m_info.shmid, nullptr, 0));
        m_info.readOnly = False;
        // Gone with the last detach, whatever way the player ends.
        const bool attached = m_image->data != reinterpret_cast<char*>(-1) && XShmAttach(m_display, &m_info);
        XSync(m_display, False);
        shmctl(m_info.shmid, IPC_RMID, nullptr);
        if (!attached) {
            if (m_image->data != reinterpret_cast<char*>(-1))
                shmdt(m_image->data);
            m_image->data = nullptr;
            XDestroyImage(m_image);
            m_image = nullptr;
            return false;
        }
        std::memset(m_image->data, 0, size_t(m_image->bytes_per_line) * size_t(m_height));
        return true;
    }

    void Close()
    {
        if (!m_display)
            return;
        if (m_image) {
            if (m_shared) {
                XShmDetach(m_display, &m_info);
                XSync(m_display, False);
                shmdt(m_info.shmaddr);
            }
            m_image->data = nullptr; // not Xlib's to free
            XDestroyImage(m_image);
        }
        if (m_gc)
            XFreeGC(m_display, m_gc);
        if (m_window)
            XDestroyWindow(m_display, m_window);
        XCloseDisplay(m_display);
        m_display = nullptr;
    }

    Display* m_display = nullptr;
    Window m_window = 0;
    GC m_gc = nullptr;
    XImage* m_image = nullptr;
    XShmSegmentInfo m_info = {};
    bool m_shared = false;
    std::vector<uint8_t> m_pixels;
    int m_width = 0;
    int m_height = 0;
    AVPixelFormat m_format = AV_PIX_FMT_BGR0;
};

// What the screen shows and the image, under one lock.
struct Shared {
    std::mutex lock;
    vidplayer::ScreenState state{1, 1};
    Canvas* screen = nullptr;
    bool dirty = false;
};

// Counts per channel and stream, for the reports.
struct Stats {
    std::mutex lock;
    streamreport::CountsMap counts;

    streamreport::CountsMap Snapshot()
    {
        std::lock_guard<std::mutex> g(lock);
        return counts;
    }
};

struct Packet {
    std::vector<uint8_t> data;
    bool key = false;
    uint32_t codec = 0;
    int stream = 0;
};

// One window: its frames in, its pictures out into its own rectangle.
class WindowPlayer {
public:
    WindowPlayer(int index, Shared& shared, Stats& stats) : m_index(index), m_shared(shared), m_stats(stats)
    {
        m_thread = std::thread([this] { Run(); });
    }

    ~WindowPlayer()
    {
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_quit = true;
        }
        m_wake.notify_all();
        m_thread.join();
        CloseDecoder();
        av_frame_free(&m_last);
        sws_freeContext(m_scaler);
    }

    // From the receiving thread. A full queue is dropped, and so is every
    // frame up to the next key frame: late pictures are not worth showing.
    void Push(Packet&& p)
    {
        {
            std::lock_guard<std::mutex> g(m_lock);
            if (m_queue.size() >= 12) {
                dropped += long(m_queue.size());
                m_queue.clear();
                m_want_key = true;
            }
            if (m_want_key && !p.key) {
                ++dropped;
                return;
            }
            m_want_key = false;
            m_queue.push_back(std::move(p));
        }
        m_wake.notify_one();
    }

    // The box changes its cameras: no picture of the old ones stays.
    void Reset()
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_queue.clear();
        m_want_key = true;
        m_reset = true;
    }

    std::atomic<long> dropped{0};
    std::atomic<long> errors{0};

private:
    void Run()
    {
        unsigned long drawn_epoch = 0;
        Clock::time_point last_picture = Clock::now();
        for (;;) {
            Packet p;
            bool have = false;
            bool reset = false;
            {
                std::unique_lock<std::mutex> g(m_lock);
                m_wake.wait_for(g, std::chrono::milliseconds(100), [&] { return m_quit || !m_queue.empty() || m_reset; });
                if (m_quit)
                    return;
                reset = m_reset;
                m_reset = false;
                if (!m_queue.empty()) {
                    p = std::move(m_queue.front());
                    m_queue.pop_front();
                    have = true;
                }
            }
            if (reset) {
                CloseDecoder();
                av_frame_unref(m_last);
                m_has_last = false;
            }
            if (have && Decode(p)) {
                last_picture = Clock::now();
                drawn_epoch = Draw();
                continue;
            }
            unsigned long epoch;
            bool frozen;
            {
                std::lock_guard<std::mutex> g(m_shared.lock);
                epoch = m_shared.state.epoch();
                frozen = m_shared.state.frozen();
            }
            // A window whose video stopped shows nothing rather than an old picture.
            if (m_has_last && !frozen && SecondsSince(last_picture) > 5) {
                av_frame_unref(m_last);
                m_has_last = false;
                ClearOwn();
            }
            if (m_has_last && epoch != drawn_epoch)
                drawn_epoch = Draw();
        }
    }

    bool OpenDecoder(uint32_t codec_id, int stream)
    {
        AVCodecID id = codec_id == OXA_CODEC_H264    ? AV_CODEC_ID_H264
                       : codec_id == OXA_CODEC_H265  ? AV_CODEC_ID_HEVC
                       : codec_id == OXA_CODEC_MJPEG ? AV_CODEC_ID_MJPEG
                                                     : AV_CODEC_ID_NONE;
        const AVCodec* codec = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(id);
        if (!codec) {
            if (!m_warned) {
                std::fprintf(stderr, "vidplayer: window %d: no decoder for codec 0x%x\n", m_index, codec_id);
                m_warned = true;
            }
            return false;
        }
        m_ctx = avcodec_alloc_context3(codec);
        m_packet = av_packet_alloc();
        m_frame = av_frame_alloc();
        if (!m_last)
            m_last = av_frame_alloc();
        if (!m_ctx || !m_packet || !m_frame || !m_last)
            return false;
        m_ctx->thread_count = 2;
        if (avcodec_open2(m_ctx, codec, nullptr) != 0) {
            CloseDecoder();
            return false;
        }
        m_codec = codec_id;
        m_stream = stream;
        return true;
    }

    void CloseDecoder()
    {
        av_packet_free(&m_packet);
        av_frame_free(&m_frame);
        avcodec_free_context(&m_ctx);
        m_codec = 0;
    }

    // Feeds one access unit; true when a new picture is in m_last.
    bool Decode(const Packet& p)
    {
        // Another stream or codec: a new decoder, from its next key frame.
        if (m_ctx && (p.codec != m_codec || p.stream != m_stream))
            CloseDecoder();
        if (!m_ctx && (!p.key || !OpenDecoder(p.codec, p.stream)))
            return false;
        if (av_new_packet(m_packet, int(p.data.size())) != 0)
            return false;
        std::memcpy(m_packet->data, p.data.data(), p.data.size());
        if (avcodec_send_packet(m_ctx, m_packet) != 0)
            ++errors;
        av_packet_unref(m_packet);
        bool got = false;
        while (avcodec_receive_frame(m_ctx, m_frame) == 0) {
            av_frame_unref(m_last);
            av_frame_move_ref(m_last, m_frame);
            m_has_last = true;
            got = true;
            std::lock_guard<std::mutex> g(m_stats.lock);
            streamreport::Counts& c = m_stats.counts[{m_index, p.stream}];
            ++c.decoded;
            c.has_decoder = true;
            c.width = m_last->width;
            c.height = m_last->height;
        }
        return got;
    }

    void ClearOwn()
    {
        std::lock_guard<std::mutex> g(m_shared.lock);
        vidplayer::Rect r;
        if (m_shared.state.WindowRect(m_index, r)) {
            m_shared.screen->Clear(r);
            m_shared.dirty = true;
        }
    }

    // Scales the last picture into the window's rectangle, turned and
    // flipped as the window's control says; returns the epoch it was drawn for.
    unsigned long Draw()
    {
        vidplayer::Rect r;
        vidplayer::WindowControl control;
        unsigned long epoch;
        AVPixelFormat format;
        {
            std::lock_guard<std::mutex> g(m_shared.lock);
            epoch = m_shared.state.epoch();
            format = m_shared.screen->format();
            if (!m_shared.state.WindowRect(m_index, r))
                return epoch;
            if (m_shared.state.frozen() && m_drawn_epoch == epoch)
                return epoch;
            control = m_shared.state.control(m_index);
        }
        if (r.width <= 0 || r.height <= 0 || m_last->width <= 0 || m_last->height <= 0)
            return epoch;
        const vidplayer::Rect p = vidplayer::PictureRect(r, m_last->width, m_last->height, control);
        const bool turned = control.rotate == 90 || control.rotate == 270;
        const int sw = turned ? p.height : p.width, sh = turned ? p.width : p.height;
        m_scaler = sws_getCachedContext(m_scaler, m_last->width, m_last->height, AVPixelFormat(m_last->format), sw,
                                        sh, format, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!m_scaler)
            return epoch;
        m_picture.resize(size_t(sw) * size_t(sh));
        uint8_t* planes[4] = {reinterpret_cast<uint8_t*>(m_picture.data()), nullptr, nullptr, nullptr};
        int strides[4] = {sw * 4, 0, 0, 0};
        sws_scale(m_scaler, m_last->data, m_last->linesize, 0, m_last->height, planes, strides);
        const uint32_t* pixels = m_picture.data();
        if (control.rotate != 0 || control.flip_h || control.flip_v) {
            m_turned.resize(m_picture.size());
            vidplayer::TransformPicture(m_picture.data(), sw, sh, m_turned.data(), control);
            pixels = m_turned.data();
        }

        std::lock_guard<std::mutex> g(m_shared.lock);
        // Scaled for rectangles that are no longer the screen's: not shown.
        if (m_shared.state.epoch() != epoch)
            return 0;
        Canvas& s = *m_shared.screen;
        if (!(p == r))
            s.Clear(r);
        const int x0 = std::max(0, p.x), x1 = std::min(s.width(), p.x + p.width);
        for (int y = std::max(0, p.y); y < std::min(s.height(), p.y + p.height) && x1 > x0; ++y)
            std::memcpy(s.pixels() + size_t(y) * size_t(s.stride()) + size_t(x0) * 4,
                        pixels + size_t(y - p.y) * size_t(p.width) + size_t(x0 - p.x), size_t(x1 - x0) * 4);
        m_shared.dirty = true;
        m_drawn_epoch = epoch;
        return epoch;
    }

    const int m_index;
    Shared& m_shared;
    Stats& m_stats;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Packet> m_queue;
    bool m_want_key = true;
    bool m_reset = false;
    bool m_quit = false;

    // The decoding thread's own.
    AVCodecContext* m_ctx = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    AVFrame* m_last = nullptr;
    bool m_has_last = false;
    uint32_t m_codec = 0;
    int m_stream = 0;
    bool m_warned = false;
    SwsContext* m_scaler = nullptr;
    std::vector<uint32_t> m_picture;
    std::vector<uint32_t> m_turned;
    unsigned long m_drawn_epoch = 0;
    std::thread m_thread;
};

// Which of a window's streams is shown: the main stream (0) on the whole
// screen, the sub stream (1) in a tile, whichever flows when the other does not.
class StreamChoice {
public:
    int Pick(int window, int stream, bool whole_screen)
    {
        const Clock::time_point now = Clock::now();
        m_seen[{window, stream}] = now;
        const int preferred = whole_screen ? 0 : 1;
        auto flowing = [&](int s) {
            auto it = m_seen.find({window, s});
            return it != m_seen.end() && std::chrono::duration<double>(now - it->second).count() < 2.0;
        };
        return flowing(preferred) ? preferred : flowing(1 - preferred) ? 1 - preferred : stream;
    }

private:
    std::map<std::pair<int, int>, Clock::time_point> m_seen;
};

int OpenCommandSocket(const std::string& path)
{
    if (path.empty() || path == "none")
        return -1;
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof(addr.sun_path)) {
        std::fprintf(stderr, "vidplayer: socket path too long: %s\n", path.c_str());
        return -2;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -2;
    unlink(path.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        std::fprintf(stderr, "vidplayer: cannot bind %s: %s\n", path.c_str(), std::strerror(errno));
        close(fd);
        return -2;
    }
    return fd;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!parse_options(argc, argv, o)) {
        std::fprintf(stderr, "usage: vidplayer %s [--display NAME] [--size WxH] [--commands PATH]\n",
                     receiverside::kUsage);
        return 2;
    }
    receiverside::CatchStopSignals();
    signal(SIGPIPE, SIG_IGN);
    // Whole lines in the log as they come: a player killed on its way out
    // still shows how far it got.
    setvbuf(stdout, nullptr, _IOLBF, 0);

    Canvas screen;
    if (!screen.Open(o.display, o.width, o.height)) {
        std::fprintf(stderr, "vidplayer: cannot open the display %s\n",
                     !o.display.empty() ? o.display.c_str() : getenv("DISPLAY") ? getenv("DISPLAY") : "(none)");
        return 6;
    }
    const int commands = OpenCommandSocket(o.commands);
    if (commands == -2)
        return 7;

    receiverside::Receiver stream;
    if (int rc = stream.Connect("vidplayer", o))
        return rc;
    if (!stream.OpenDump("vidplayer", o))
        return 5;

    Shared shared;
    shared.state = vidplayer::ScreenState(screen.width(), screen.height());
    shared.screen = &screen;
    Stats stats;
    std::vector<std::unique_ptr<WindowPlayer>> windows;
    for (int i = 0; i < vidplayer::kMaxWindows; ++i)
        windows.emplace_back(new WindowPlayer(i, shared, stats));
    if (!o.ready.empty())
        oxa::WriteFileAtomic(o.ready, o.name + " " + o.pair + "\n");

    // Frames in on a thread of their own; the main thread serves the display
    // and the commands.
    std::atomic<long> total{0};
    receiverside::FrameChecks checks("vidplayer", o);
    std::atomic<bool> done{false};
    const Clock::time_point start = Clock::now();
    std::thread receiver([&] {
        StreamChoice choice;
        std::map<std::pair<int, int>, bool> have_serial;
        while (!receiverside::g_stop && !done && (o.frames <= 0 || total < o.frames)) {
            if (o.seconds > 0 && SecondsSince(start) >= o.seconds)
                break;
            STREAM_FRAME_FORMAT f;
            SHM_FRAME_NODE* node = receiverside::NextFrame(stream, checks, total, f);
            if (!node)
                continue;
            ++total;
            const std::pair<int, int> key{f.channel, f.stream};
            {
                std::lock_guard<std::mutex> g(stats.lock);
                receiverside::CountFrame(stats.counts[key], have_serial[key], f);
            }
            if (f.frame_type == OXA_FRAME_TYPE_VIDEO && f.payload && f.length && f.channel >= 0 &&
                f.channel < vidplayer::kMaxWindows && !o.pattern) {
                bool whole, stopped;
                {
                    std::lock_guard<std::mutex> g(shared.lock);
                    whole = shared.state.full_screen() == f.channel || shared.state.layout() == 0;
                    stopped = shared.state.stopped();
                }
                if (!stopped && choice.Pick(f.channel, f.stream, whole) == f.stream) {
                    Packet p;
                    p.data.assign(f.payload, f.payload + f.length);
                    p.key = f.key_frame != 0;
                    p.codec = f.codec_id;
                    p.stream = f.stream;
                    windows[size_t(f.channel)]->Push(std::move(p));
                }
            }
            const bool last = checks.Last(f);
            node->DecRef();
            if (last)
                break;
        }
        done = true;
    });

    Clock::time_point period_start = Clock::now();
    Clock::time_point last_lower = Clock::now();
    streamreport::CountsMap before;
    while (!receiverside::g_stop && !done) {
        pollfd fds[2] = {{screen.fd(), POLLIN, 0}, {commands, POLLIN, 0}};
        poll(fds, commands >= 0 ? 2 : 1, 40);
        bool expose = false;
        {
            std::lock_guard<std::mutex> g(shared.lock);
            expose = screen.Events();
        }
        for (;;) {
            char text[1024];
            ssize_t n = commands >= 0 ? recv(commands, text, sizeof(text) - 1, 0) : -1;
            if (n < 0)
                break;
            std::string command(text, size_t(n));
            while (!command.empty() && (command.back() == '\0' || command.back() == '\n'))
                command.pop_back();
            std::string said;
            {
                std::lock_guard<std::mutex> g(shared.lock);
                const unsigned long epoch = shared.state.epoch();
                said = shared.state.Apply(command);
                if (shared.state.epoch() != epoch) {
                    screen.Clear(vidplayer::Rect{0, 0, screen.width(), screen.height()});
                    shared.dirty = true;
                }
            }
            if (said == "stop")
                for (auto& w : windows)
                    w->Reset();
            std::fprintf(stderr, "vidplayer: %s: %s\n", command.c_str(),
                         said.empty() ? "not taken" : said.c_str());
        }
        {
            std::lock_guard<std::mutex> g(shared.lock);
            if (shared.dirty || expose) {
                screen.Show();
                shared.dirty = false;
            }
        }
        if (SecondsSince(last_lower) >= 1) {
            std::lock_guard<std::mutex> g(shared.lock);
            screen.Lower();
            last_lower = Clock::now();
        }
        if (o.every > 0 && SecondsSince(period_start) >= o.every) {
            const double seconds = SecondsSince(period_start);
            period_start = Clock::now();
            const std::string out = streamreport::PeriodBlock(stats.Snapshot(), before, seconds);
            std::fputs(out.c_str(), stdout);
            std::fflush(stdout);
        }
    }
    done = true;
    receiver.join();
    const double seconds = SecondsSince(start);
    long dropped = 0, errors = 0;
    for (auto& w : windows) {
        dropped += w->dropped;
        errors += w->errors;
    }
    windows.clear();
    stream.CloseDump();

    const streamreport::CountsMap counts = stats.Snapshot();
    long decoded = 0;
    for (auto& e : counts)
        decoded += e.second.decoded;
    std::ostringstream out;
    out << "frames " << total << "\n" << streamreport::StreamLines(counts, nullptr, seconds);
    out << "decoded " << decoded << "\n";
    out << "decode_errors " << errors << "\n";
    out << "dropped " << dropped << "\n";
    checks.Tail(out, *stream.queue);
    receiverside::PutReport(out.str(), o);
    if (commands >= 0) {
        close(commands);
        unlink(o.commands.c_str());
    }
    stream.client.reset();
    return 0;
}
