"""A small RFB (VNC) client for tests: the handshake without security,
ClientInit, one framebuffer update, keys and pointer events."""

import socket
import struct

# X keysyms the tests type.
SHIFT = 0xFFE1
KEYSYMS = {"\t": 0xFF09, "\r": 0xFF0D, "\n": 0xFF0D, "\b": 0xFF08}


class RfbClient:
    def __init__(self, host, port=5900, shared=True, timeout=30):
        self.sock = socket.create_connection((host, port), timeout=timeout)
        version = self._read(12)
        if not version.startswith(b"RFB 003."):
            raise IOError("not an RFB server: %r" % version)
        self.sock.sendall(b"RFB 003.008\n")
        count = self._read(1)[0]
        if count == 0:
            raise IOError("connection refused by the server")
        types = self._read(count)
        if 1 not in types:
            raise IOError("the server asks for a password (security types %r)" % list(types))
        self.sock.sendall(b"\x01")
        if struct.unpack(">I", self._read(4))[0] != 0:
            raise IOError("security handshake failed")
        self.sock.sendall(b"\x01" if shared else b"\x00")
        self.width, self.height = struct.unpack(">HH", self._read(4))
        self._read(16)  # pixel format
        name_len = struct.unpack(">I", self._read(4))[0]
        self.name = self._read(name_len).decode("latin-1")
        # 32-bit true colour, little-endian, raw pixels only.
        self.sock.sendall(struct.pack(">BxxxBBBBHHHBBBxxx", 0, 32, 24, 0, 1, 255, 255, 255, 16, 8, 0))
        self.sock.sendall(struct.pack(">BxHi", 2, 1, 0))

    def _read(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise IOError("the server closed the connection")
            data += chunk
        return data

    def update(self, x=0, y=0, w=None, h=None):
        """One full (non-incremental) update of a region: its raw pixels."""
        w = self.width if w is None else w
        h = self.height if h is None else h
        self.sock.sendall(struct.pack(">BBHHHH", 3, 0, x, y, w, h))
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
            if enc != 0:
                raise IOError("unexpected encoding %d" % enc)
            pixels += self._read(rw * rh * 4)
        return pixels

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
