// The media player's side of the split layouts: where each window's picture
// goes on a W x H screen (the same rectangles the gui lays its tiles out on),
// and the player's state as its text commands change it.
#pragma once

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace vidplayer {

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect& o) const
    {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
};

constexpr int kMaxWindows = 16;

// A window's picture control, as the box's window-control texts set it.
struct WindowControl {
    int rotate = 0; // 0, 90, 180, 270 degrees clockwise
    bool flip_h = false;
    bool flip_v = false;
    bool keep_aspect = false;
};

// The tiles of split type 0..7, window i at index i; empty for other types.
// Every division truncates; neighbouring tiles of some layouts overlap by a
// few pixels, as the gui draws them.
inline std::vector<Rect> LayoutTiles(int type, int W, int H)
{
    std::vector<Rect> t;
    auto add = [&](int x, int y, int w, int h) { t.push_back(Rect{x, y, w, h}); };
    switch (type) {
    case 0:
        add(0, 0, W, H);
        break;
    case 1: {
        const int w = W / 2, h = H / 2;
        add(0, 0, w, h);
        add(w - 2, 0, w + 2, h);
        add(0, h - 2, w, h + 2);
        add(w - 2, h - 2, w + 2, h + 2);
        break;
    }
    case 2: {
        const int w = W / 3, h = H / 3;
        add(0, 0, 3 * w + 1, 2 * h);
        add(0, 2 * h - 2, w, h + 2);
        add(w - 2, 2 * h - 2, w + 4, h + 2);
        add(2 * w, 2 * h - 2, w, h + 2);
        break;
    }
    case 3: {
        const int w = W / 2, h = H / 3;
        for (int i = 0; i < 6; ++i)
            add(w * (i % 2), h * (i / 2), w, h);
        break;
    }
    case 4: {
        const int w = W / 3, h = H / 2;
        for (int i = 0; i < 6; ++i)
            add(w * (i % 3), h * (i / 3), w, h);
        break;
    }
    case 5: {
        const int w = W / 4, h = H / 4;
        add(0, 0, 3 * w, 3 * h);
        add(3 * w - 2, 0, w + 2, h);
        add(3 * w - 2, h - 2, w + 2, h + 4);
        add(3 * w - 2, 2 * h, w + 2, h);
        add(0, 3 * h - 2, w, h + 2);
        add(w - 2, 3 * h - 2, w + 4, h + 2);
        add(2 * w, 3 * h - 2, w, h + 2);
        add(3 * w - 2, 3 * h - 2, w + 2, h + 2);
        break;
    }
    case 6: {
        const int w = W / 3, h = H / 3;
        const int xs[3] = {0, w - 2, 2 * w}, ws[3] = {w, w + 4, w};
        const int ys[3] = {0, h - 2, 2 * h}, hs[3] = {h, h + 4, h};
        for (int i = 0; i < 9; ++i)
            add(xs[i % 3], ys[i / 3], ws[i % 3], hs[i / 3]);
        break;
    }
    case 7: {
        const int w = W / 4, h = H / 4;
        for (int i = 0; i < 16; ++i)
            add(w * (i % 4), h * (i / 4), w, h);
        break;
    }
    default:
        break;
    }
    return t;
}

// The layout words of the "action=layout&type=" command, types 0..6.
inline int LayoutOfWord(const std::string& word)
{
    static const char* const kWords[] = {"one", "quad", "quad_1u3l", "six_3x2", "six_2x3", "eight_1b7s", "nine"};
    for (int i = 0; i < 7; ++i)
        if (word == kWords[i])
            return i;
    return -1;
}

// "action=x&type=y&channel=z" as its fields; an empty map for a text that
// is not such a list.
inline std::map<std::string, std::string> CommandFields(const std::string& text)
{
    std::map<std::string, std::string> fields;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find('&', at);
        if (end == std::string::npos)
            end = text.size();
        std::string part = text.substr(at, end - at);
        size_t eq = part.find('=');
        if (eq == std::string::npos || eq == 0)
            return {};
        fields[part.substr(0, eq)] = part.substr(eq + 1);
        at = end + 1;
    }
    return fields;
}

// What the player shows: the layout, one window full screen or none, frozen
// pictures, stopped (the box is changing its cameras). Every change that
// moves or clears a picture bumps the epoch, so that a picture scaled for
// the old rectangles is never put on the screen.
class ScreenState {
public:
    ScreenState(int W, int H) : m_width(W), m_height(H) {}

    int width() const { return m_width; }
    int height() const { return m_height; }
    int layout() const { return m_layout; }
    int full_screen() const { return m_full; }
    int extend_window() const { return m_extend; }
    const WindowControl& control(int w) const { return m_controls[w]; }
    bool stopped() const { return m_stopped; }
    bool frozen() const { return m_frozen; }
    unsigned long epoch() const { return m_epoch; }

    // The rectangle window w is drawn in, or false when it is not shown.
    bool WindowRect(int w, Rect& out) const
    {
        if (m_stopped || w < 0 || w >= kMaxWindows)
            return false;
        if (m_full >= 0) {
            if (w != m_full)
                return false;
            out = Rect{0, 0, m_width, m_height};
            return true;
        }
        std::vector<Rect> tiles = LayoutTiles(m_layout, m_width, m_height);
        if (w >= static_cast<int>(tiles.size()))
            return false;
        out = tiles[static_cast<size_t>(w)];
        return true;
    }

    // Applies one text command; returns a line for the log, empty when the
    // text was not understood (the state is then unchanged).
    std::string Apply(const std::string& text)
    {
        std::map<std::string, std::string> f = CommandFields(text);
        const std::string action = f.count("action") ? f["action"] : "";
        const std::string type = f.count("type") ? f["type"] : "";
        auto channel = [&](int& out) {
            if (!f.count("channel") || f["channel"].empty())
                return false;
            char* end = nullptr;
            long v = std::strtol(f["channel"].c_str(), &end, 10);
            if (*end != '\0')
                return false;
            out = static_cast<int>(v);
            return true;
        };
        int c = -1;
        if (action == "layout") {
            int l = LayoutOfWord(type);
            if (l < 0)
                return "";
            m_layout = l;
            m_full = -1;
            ++m_epoch;
            return "layout " + type;
        }
        if (action == "fullscreen" && (type == "enable" || type == "disable") && channel(c)) {
            if (type == "enable") {
                if (c < 0 || c >= kMaxWindows)
                    return "";
                m_full = c;
            } else {
                m_full = -1;
            }
            ++m_epoch;
            return "full screen " + (type == "enable" ? "window " + std::to_string(c) : std::string("off"));
        }
        if (action == "stop" && f.size() == 1) {
            m_stopped = true;
            ++m_epoch;
            return "stop";
        }
        if (action == "start" && f.size() == 1) {
            m_stopped = false;
            ++m_epoch;
            return "start";
        }
        if (action == "freeze" && (type == "enable" || type == "disable")) {
            m_frozen = type == "enable";
            return m_frozen ? "freeze" : "resume";
        }
        if (action == "extendscreen" && (type == "enable" || type == "disable") && channel(c)) {
            m_extend = type == "enable" && c >= 0 ? c : -1;
            return m_extend >= 0 ? "second screen window " + std::to_string(c) + " (no second screen here)"
                                 : "second screen off";
        }
        if (action == "wnd_ctrl" && channel(c) && c >= 0 && c < kMaxWindows) {
            const std::string value = f.count("value") ? f["value"] : "";
            WindowControl& w = m_controls[c];
            const std::string which = "window " + std::to_string(c) + " ";
            if (type == "rotate" && (value == "0" || value == "90" || value == "180" || value == "270")) {
                w.rotate = std::atoi(value.c_str());
            } else if (type == "flip" &&
                       (value == "normal" || value == "horizontal" || value == "vertical" || value == "both")) {
                w.flip_h = value == "horizontal" || value == "both";
                w.flip_v = value == "vertical" || value == "both";
            } else if (type == "keep_ar" && (value == "enable" || value == "disable")) {
                w.keep_aspect = value == "enable";
            } else if (type == "reset" && !f.count("value")) {
                w.rotate = 0;
                w.flip_h = w.flip_v = false;
                ++m_epoch;
                return which + "reset";
            } else {
                return "";
            }
            ++m_epoch;
            return which + type + " " + value;
        }
        return "";
    }

private:
    int m_width;
    int m_height;
    int m_layout = 0;
    int m_full = -1;
    int m_extend = -1;
    WindowControl m_controls[kMaxWindows];
    bool m_stopped = false;
    bool m_frozen = false;
    unsigned long m_epoch = 1;
};

} // namespace vidplayer
