// A window of another X client with an alpha channel, almost fully
// transparent, as the gui's background is (kept apart: Xlib's macros and
// GoogleTest's names collide).
#pragma once

#include <string>

namespace vidtest {

class GlassWindow {
public:
    GlassWindow() = default;
    GlassWindow(const GlassWindow&) = delete;
    GlassWindow& operator=(const GlassWindow&) = delete;
    ~GlassWindow();

    // Maps a width x height window at (0, 0) above the others, of white at
    // the given alpha (0..255); false when the display has no 32-bit visual.
    bool Open(const std::string& display, unsigned alpha, int width, int height);

private:
    void* m_display = nullptr;
};

} // namespace vidtest
