/*
 * Shows a plain translucent white window at the screen's top left over its own X connection;
 * closing that connection in the destructor also removes the window.
 */
#include "glass_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace vidtest {

GlassWindow::~GlassWindow()
{
    if (m_display)
        XCloseDisplay(static_cast<Display*>(m_display));
}

bool GlassWindow::Open(const std::string& display, unsigned alpha, int width, int height)
{
    Display* d = XOpenDisplay(display.c_str());
    if (!d)
        return false;
    m_display = d;
    XVisualInfo info;
    if (!XMatchVisualInfo(d, DefaultScreen(d), 32, TrueColor, &info))
        return false;
    const Window root = DefaultRootWindow(d);
    XSetWindowAttributes attrs = {};
    // Colormap and border pixel must both be set: inheriting them from a root of another depth
    // fails with BadMatch.
    attrs.colormap = XCreateColormap(d, root, info.visual, AllocNone);
    attrs.border_pixel = 0;
    // Premultiplied white at the alpha.
    attrs.background_pixel = (alpha << 24) | (alpha << 16) | (alpha << 8) | alpha;
    attrs.override_redirect = True;
    Window w = XCreateWindow(d, root, 0, 0, unsigned(width), unsigned(height), 0, 32, InputOutput, info.visual,
                             CWColormap | CWBorderPixel | CWBackPixel | CWOverrideRedirect, &attrs);
    XMapRaised(d, w);
    // Flushes the requests and waits until the server has handled them, so the window is mapped on
    // return.
    XSync(d, False);
    return true;
}

} // namespace vidtest
