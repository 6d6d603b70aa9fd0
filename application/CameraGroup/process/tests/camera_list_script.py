#!/usr/bin/python3
"""Writes the GUI's start sequence for RTSP cameras as a framedpeer script.

    camera_list_script.py [--windows N] URL [URL ...] > list.txt
    framedpeer --connect /tmp/server_video --script list.txt

Camera i goes to window i % N (N, the layout's number of windows: 1, 4, 6,
8 or 9; default 1). The script stops the viewer, sets the layout, announces
the records, sends them (0xF0001) and starts (0xF0205).
"""

import argparse
import struct
import sys
from urllib.parse import urlparse

LAYOUTS = {1: 0, 4: 1, 6: 3, 8: 5, 9: 6}


def record(name, url, alias):
    host = urlparse(url).hostname or "0.0.0.0"
    b = bytearray(1024)
    struct.pack_into("<I", b, 544, 1)            # protocol: RTSP
    b[548:548 + 64] = name.encode()[:64].ljust(64, b"\0")
    b[613:613 + 15] = host.encode()[:15].ljust(15, b"\0")
    struct.pack_into("<I", b, 708, 187)          # device type of RTSP over TCP
    struct.pack_into("<I", b, 724, 2)            # transport: TCP
    b[732:732 + 128] = url.encode()[:128].ljust(128, b"\0")
    struct.pack_into("<I", b, 872, 25)           # loop time
    b[876:876 + 63] = alias.encode()[:63].ljust(63, b"\0")
    return bytes(b)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--windows", type=int, default=1, choices=sorted(LAYOUTS))
    p.add_argument("urls", nargs="+")
    a = p.parse_args()
    out = ["send F0201 FFFF",
           "send F0002 FFFF " + struct.pack("<II", LAYOUTS[a.windows], a.windows).hex(),
           "send F0204 %X" % len(a.urls)]
    for i, url in enumerate(a.urls):
        out.append("send F0001 %X %s" % (i % a.windows, record("cam%d" % (i + 1), url, "Camera %d" % (i + 1)).hex()))
    out.append("send F0205 0")
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
