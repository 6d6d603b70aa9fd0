#!/usr/bin/python3
"""X window dumps (xwd) of a depth-24 TrueColor screen: to PNG, and the
colours of a region.

    xwd_image.py png DUMP PNG
    xwd_image.py colours DUMP X Y W H     prints "r g b count" per colour
                                          (quantised to 32 levels), most first
"""

import struct
import sys
import zlib


def read_xwd(path):
    with open(path, "rb") as f:
        data = f.read()
    header_size = struct.unpack_from(">I", data, 0)[0]
    fields = struct.unpack_from(">25I", data, 0)
    (_, version, pixmap_format, depth, width, height, _, byte_order, _, _, _,
     bits_per_pixel, bytes_per_line, _, red_mask, green_mask, blue_mask, _, _,
     ncolors, _, _, _, _, _) = fields
    if version != 7 or pixmap_format != 2 or depth != 24 or bits_per_pixel not in (24, 32):
        raise SystemExit("xwd_image: only depth-24 ZPixmap dumps (version 7)")
    offset = header_size + ncolors * 12
    pixels = data[offset:offset + bytes_per_line * height]
    order = "<" if byte_order == 0 else ">"

    def shift(mask):
        s = 0
        while mask and not mask & 1:
            mask >>= 1
            s += 1
        return s

    shifts = (shift(red_mask), shift(green_mask), shift(blue_mask))
    size = bits_per_pixel // 8
    rows = []
    for y in range(height):
        line = pixels[y * bytes_per_line:y * bytes_per_line + width * size]
        if size == 4:
            rows.append(struct.unpack(order + "%dI" % width, line))
        else:
            rows.append([int.from_bytes(line[i:i + 3], "little" if order == "<" else "big")
                         for i in range(0, len(line), 3)])
    return width, height, rows, shifts


def rgb(value, shifts):
    return ((value >> shifts[0]) & 255, (value >> shifts[1]) & 255, (value >> shifts[2]) & 255)


def write_png(path, width, height, rows, shifts):
    raw = bytearray()
    for row in rows:
        raw.append(0)
        for v in row:
            raw.extend(rgb(v, shifts))

    def chunk(kind, body):
        c = struct.pack(">I", len(body)) + kind + body
        return c + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 6)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def colours(rows, shifts, x, y, w, h):
    counts = {}
    for row in rows[y:y + h]:
        for v in row[x:x + w]:
            r, g, b = rgb(v, shifts)
            key = (r >> 3 << 3, g >> 3 << 3, b >> 3 << 3)
            counts[key] = counts.get(key, 0) + 1
    return sorted(counts.items(), key=lambda kv: -kv[1])


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "png":
        width, height, rows, shifts = read_xwd(sys.argv[2])
        write_png(sys.argv[3], width, height, rows, shifts)
    elif len(sys.argv) == 7 and sys.argv[1] == "colours":
        _, _, rows, shifts = read_xwd(sys.argv[2])
        x, y, w, h = (int(v) for v in sys.argv[3:7])
        for (r, g, b), n in colours(rows, shifts, x, y, w, h):
            print(r, g, b, n)
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main()
