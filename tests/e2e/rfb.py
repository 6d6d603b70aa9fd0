"""A small RFB (VNC) client for tests: the handshake (no security, or VNC
authentication with a password), ClientInit, framebuffer updates, a desktop
size request, keys and pointer events."""

import os
import socket
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import vncauth  # noqa: E402

# X keysyms the tests type.
SHIFT = 0xFFE1
KEYSYMS = {"\t": 0xFF09, "\r": 0xFF0D, "\n": 0xFF0D, "\b": 0xFF08}

SECURITY_NONE, SECURITY_VNC = 1, 2
ENCODING_RAW = 0
ENCODING_DESKTOP_SIZE = -223
ENCODING_EXTENDED_DESKTOP_SIZE = -308


class Refused(IOError):
    """The server would not open a session."""


class RfbClient:
    def __init__(self, host, port=5900, password=None, shared=True, timeout=30):
        self.sock = socket.create_connection((host, port), timeout=timeout)
        # ExtendedDesktopSize rectangles seen: (reason, status, width, height, screens)
        self.layouts = []
        version = self._read(12)
        if not version.startswith(b"RFB 003."):
            raise IOError("not an RFB server: %r" % version)
        self.sock.sendall(b"RFB 003.008\n")
        count = self._read(1)[0]
        if count == 0:
            raise Refused("connection refused by the server: %s" % self._reason())
        types = list(self._read(count))
        if password is None:
            if SECURITY_NONE not in types:
                raise Refused("the server asks for a password (security types %r)" % types)
            self.sock.sendall(bytes([SECURITY_NONE]))
        else:
            if SECURITY_VNC not in types:
                raise Refused("no VNC authentication offered (security types %r)" % types)
            self.sock.sendall(bytes([SECURITY_VNC]))
            self.sock.sendall(vncauth.response(password, self._read(16)))
        if struct.unpack(">I", self._read(4))[0] != 0:
            raise Refused("security handshake failed: %s" % self._reason())
        self.sock.sendall(b"\x01" if shared else b"\x00")
        self.width, self.height = struct.unpack(">HH", self._read(4))
        self._read(16)  # pixel format
        name_len = struct.unpack(">I", self._read(4))[0]
        self.name = self._read(name_len).decode("latin-1")
        # 32-bit true colour, little-endian, raw pixels only.
        self.sock.sendall(struct.pack(">BxxxBBBBHHHBBBxxx", 0, 32, 24, 0, 1, 255, 255, 255, 16, 8, 0))
        self._encodings([ENCODING_RAW])

    def _reason(self):
        try:
            return self._read(struct.unpack(">I", self._read(4))[0]).decode("latin-1")
        except IOError:
            return "(no reason given)"

    def _encodings(self, encodings):
        self.sock.sendall(struct.pack(">BxH", 2, len(encodings)) +
                          b"".join(struct.pack(">i", e) for e in encodings))

    def _read(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise IOError("the server closed the connection")
            data += chunk
        return data

    def _next_update(self):
        """Reads server messages up to the next framebuffer update: its raw
        pixels (pseudo-rectangles are noted, not returned)."""
        while True:
            kind = self._read(1)[0]
            if kind == 0:
                break
            if kind == 2:  # bell
                continue
            if kind == 1:  # colour map entries
                _, _, n = struct.unpack(">xHH", self._read(5))
                self._read(n * 6)
                continue
            if kind == 3:  # server cut text
                self._read(3)
                self._read(struct.unpack(">I", self._read(4))[0])
                continue
            raise IOError("unexpected server message %d" % kind)
        rects = struct.unpack(">xH", self._read(3))[0]
        pixels = b""
        for _ in range(rects):
            rx, ry, rw, rh, enc = struct.unpack(">HHHHi", self._read(12))
            if enc == ENCODING_RAW:
                pixels += self._read(rw * rh * 4)
            elif enc == ENCODING_EXTENDED_DESKTOP_SIZE:
                n = self._read(4)[0]
                screens = [struct.unpack(">IHHHHI", self._read(16)) for _ in range(n)]
                self.layouts.append((rx, ry, rw, rh, screens))
                self.width, self.height = rw, rh
            elif enc == ENCODING_DESKTOP_SIZE:
                self.width, self.height = rw, rh
            else:
                raise IOError("unexpected encoding %d" % enc)
        return pixels

    def update(self, x=0, y=0, w=None, h=None):
        """One full (non-incremental) update of a region: its raw pixels."""
        w = self.width if w is None else w
        h = self.height if h is None else h
        self.sock.sendall(struct.pack(">BBHHHH", 3, 0, x, y, w, h))
        while True:
            # Answers to earlier, smaller requests may come first.
            pixels = self._next_update()
            if len(pixels) == w * h * 4:
                return pixels

    def ask_desktop_size(self, width, height):
        """Asks the server to resize the desktop, as a viewer in full screen
        does; returns the server's answer: (status, width, height), status 0
        when it was done."""
        self._encodings([ENCODING_RAW, ENCODING_EXTENDED_DESKTOP_SIZE])
        # The server tells its screen layout first. Each request for one
        # pixel is answered at once, with whatever the server has to say.
        while not self.layouts:
            self.sock.sendall(struct.pack(">BBHHHH", 3, 0, 0, 0, 1, 1))
            self._next_update()
        screen_id = self.layouts[-1][4][0][0] if self.layouts[-1][4] else 0
        seen = len(self.layouts)
        self.sock.sendall(struct.pack(">BxHHBx", 251, width, height, 1) +
                          struct.pack(">IHHHHI", screen_id, 0, 0, width, height, 0))
        while True:
            for reason, status, w, h, _ in self.layouts[seen:]:
                if reason == 1:  # the answer to this client's own request
                    return status, w, h
            seen = len(self.layouts)
            self.sock.sendall(struct.pack(">BBHHHH", 3, 0, 0, 0, 1, 1))
            self._next_update()

    def key(self, keysym):
        for down in (1, 0):
            self.sock.sendall(struct.pack(">BBxxI", 4, down, keysym))

    def type(self, text):
        for ch in text:
            shifted = ch.isupper() or ch in '~!@#$%^&*()_+{}|:"<>?'
            if shifted:
                self.sock.sendall(struct.pack(">BBxxI", 4, 1, SHIFT))
            self.key(KEYSYMS.get(ch, ord(ch)))
            if shifted:
                self.sock.sendall(struct.pack(">BBxxI", 4, 0, SHIFT))

    def move(self, x, y):
        self.sock.sendall(struct.pack(">BBHH", 5, 0, x, y))

    def click(self, x, y):
        self.sock.sendall(struct.pack(">BBHH", 5, 0, x, y))
        self.sock.sendall(struct.pack(">BBHH", 5, 1, x, y))
        self.sock.sendall(struct.pack(">BBHH", 5, 0, x, y))

    def close(self):
        self.sock.close()
