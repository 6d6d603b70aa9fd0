// The pixel work of a window's picture control (rotation, flip, keep
// aspect ratio).
#pragma once

#include <algorithm>
#include <cstdint>

#include "tile_layout.h"

namespace vidplayer {


// Where the picture goes inside the tile r: the whole tile, or with keep
// aspect the largest centred rectangle of the (rotated) picture's shape.
inline Rect PictureRect(const Rect& r, int width, int height, const WindowControl& c)
{
    if (!c.keep_aspect || width <= 0 || height <= 0)
        return r;
    if (c.rotate == 90 || c.rotate == 270)
        std::swap(width, height);
    int w = r.width, h = int(int64_t(r.width) * height / width);
    if (h > r.height) {
        h = r.height;
        w = int(int64_t(r.height) * width / height);
    }
    w = std::max(1, w);
    h = std::max(1, h);
    return Rect{r.x + (r.width - w) / 2, r.y + (r.height - h) / 2, w, h};
}

// Copies a w x h picture of 32-bit pixels into dst, rotated clockwise and
// then flipped as seen on the screen; dst is h x w for 90 and 270 degrees.
inline void TransformPicture(const uint32_t* src, int w, int h, uint32_t* dst, const WindowControl& c)
{
    const bool turned = c.rotate == 90 || c.rotate == 270;
    const int dw = turned ? h : w, dh = turned ? w : h;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int tx, ty;
            switch (c.rotate) {
            case 90:
                tx = h - 1 - y;
                ty = x;
                break;
            case 180:
                tx = w - 1 - x;
                ty = h - 1 - y;
                break;
            case 270:
                tx = y;
                ty = w - 1 - x;
                break;
            default:
                tx = x;
                ty = y;
                break;
            }
            if (c.flip_h)
                tx = dw - 1 - tx;
            if (c.flip_v)
                ty = dh - 1 - ty;
            dst[size_t(ty) * size_t(dw) + size_t(tx)] = src[size_t(y) * size_t(w) + size_t(x)];
        }
    }
}

} // namespace vidplayer
