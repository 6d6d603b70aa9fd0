#!/usr/bin/python3
"""The remote control in a terminal: the IR service's side of /tmp/ir_server.

    irremote.py [--socket /tmp/ir_server] [--log FILE]

Accepts the GUI's connections on the socket and sends each key read from the
terminal (standard input) as the IR service's key records: 8 bytes,
the key code and its state (pressed, then released), little-endian. Prints
the key map when standard input is a terminal (and again on "?"), and puts
the terminal in cbreak mode (no echo, keys one at a time, Ctrl-C still stops
the run) until it ends. Without a terminal it only serves the socket, so the GUI's receiver
finds its service. Stops on SIGTERM or SIGHUP.
"""

import argparse
import os
import select
import signal
import socket
import struct
import sys
import termios
import tty

PRESSED, RELEASED = 0, 1

# Key codes of the remote (the GUI's eKeyIdentity table).
CODES = {
    "KEY_UP": 0xB24DFB04, "KEY_DOWN": 0xB748FB04, "KEY_LEFT": 0xF30CFB04,
    "KEY_RIGHT": 0xF10EFB04, "KEY_OK": 0xB34CFB04, "KEY_BACK": 0xB14EFB04,
    "KEY_CANCEL": 0xEA15FB04, "KEY_MENU": 0xF00FFB04, "KEY_INFO": 0xF906FB04,
    "KEY_SEARCH": 0xF807FB04, "KEY_PAGEUP": 0xB54AFB04, "KEY_PAGEDOWN": 0xF20DFB04,
    "KEY_VOLUMEUP": 0xE41BFB04, "KEY_VOLUMEDOWN": 0xE51AFB04, "KEY_MUTE": 0xE619FB04,
    "KEY_ZOOM": 0xBA45FB04, "KEY_RECORD": 0xB847FB04, "KEY_RESTART": 0xEE11FB04,
    "KEY_POWER": 0xED12FB04, "KEY_ALTERASE": 0xE817FB04, "KEY_LEFTCTRL": 0xF708FB04,
    "KEY_RIGHTSHIFT": 0xF609FB04, "KEY_NUMERIC_STAR": 0xA857FB04,
    "KEY_A": 0xFB04FB04, "KEY_B": 0xB946FB04, "KEY_C": 0xBB44FB04, "KEY_D": 0xFA05FB04,
    "KEY_CH1": 0xB44BFB04, "KEY_CH2": 0xB649FB04, "KEY_CH3": 0xF40BFB04, "KEY_CH4": 0xF50AFB04,
    "KEY_NUMERIC_0": 0xAA55FB04, "KEY_NUMERIC_1": 0xEF10FB04, "KEY_NUMERIC_2": 0xA45BFB04,
    "KEY_NUMERIC_3": 0xA659FB04, "KEY_NUMERIC_4": 0xE718FB04, "KEY_NUMERIC_5": 0xA55AFB04,
    "KEY_NUMERIC_6": 0xA758FB04, "KEY_NUMERIC_7": 0xEB14FB04, "KEY_NUMERIC_8": 0xA956FB04,
    "KEY_NUMERIC_9": 0xAB54FB04,
}

# What the terminal sends -> the remote's key; (shown as, key) for the map.
KEYS = [
    ("arrows", {"\x1b[A": "KEY_UP", "\x1b[B": "KEY_DOWN", "\x1b[C": "KEY_RIGHT", "\x1b[D": "KEY_LEFT",
                "\x1bOA": "KEY_UP", "\x1bOB": "KEY_DOWN", "\x1bOC": "KEY_RIGHT", "\x1bOD": "KEY_LEFT"},
     "up down left right"),
    ("Enter", {"\r": "KEY_OK", "\n": "KEY_OK"}, "OK"),
    ("Esc Backspace", {"\x1b": "KEY_BACK", "\x7f": "KEY_BACK", "\x08": "KEY_BACK"}, "back"),
    ("x", {"x": "KEY_CANCEL"}, "cancel"),
    ("m", {"m": "KEY_MENU"}, "menu"),
    ("0-9", {str(d): "KEY_NUMERIC_%d" % d for d in range(10)}, "digits"),
    ("*", {"*": "KEY_NUMERIC_STAR"}, "star"),
    ("+ -", {"+": "KEY_VOLUMEUP", "=": "KEY_VOLUMEUP", "-": "KEY_VOLUMEDOWN"}, "volume"),
    ("u", {"u": "KEY_MUTE"}, "mute"),
    ("PgUp PgDn", {"\x1b[5~": "KEY_PAGEUP", "\x1b[6~": "KEY_PAGEDOWN"}, "page up/down"),
    ("i", {"i": "KEY_INFO"}, "info"),
    ("s", {"s": "KEY_SEARCH"}, "search"),
    ("z", {"z": "KEY_ZOOM"}, "zoom"),
    ("r", {"r": "KEY_RECORD"}, "record"),
    ("F1-F4", {"\x1bOP": "KEY_CH1", "\x1bOQ": "KEY_CH2", "\x1bOR": "KEY_CH3", "\x1bOS": "KEY_CH4",
               "\x1b[11~": "KEY_CH1", "\x1b[12~": "KEY_CH2", "\x1b[13~": "KEY_CH3", "\x1b[14~": "KEY_CH4"},
     "CH1-CH4"),
    ("a b c d", {"a": "KEY_A", "b": "KEY_B", "c": "KEY_C", "d": "KEY_D"}, "A B C D"),
    ("Del", {"\x1b[3~": "KEY_ALTERASE"}, "erase"),
    ("Tab", {"\t": "KEY_LEFTCTRL"}, "ctrl"),
    ("Shift-Tab", {"\x1b[Z": "KEY_RIGHTSHIFT"}, "shift"),
    ("R", {"R": "KEY_RESTART"}, "restart"),
    ("P", {"P": "KEY_POWER"}, "power"),
    ("?", {"?": "MAP"}, "this map"),
]
SHOW_MAP = "MAP"  # not a key of the remote: the map, printed again
SEQUENCES = {seq: key for _, table, _ in KEYS for seq, key in table.items()}


def key_map_text():
    parts = ["%s %s" % (shown, meaning) for shown, _, meaning in KEYS]
    lines, line = [], "remote:"
    for p in parts:
        if len(line) + len(p) + 2 > 78:
            lines.append(line.rstrip(","))
            line = "  "
        line += " " + p + ","
    lines.append(line.rstrip(","))
    return "\n".join(lines)


def record(key, state):
    return struct.pack("<II", CODES[key], state)


def split_keys(data):
    """The keys in a piece of terminal input: (keys, rest kept for more bytes)."""
    keys = []
    i = 0
    while i < len(data):
        if data[i] == "\x1b":
            # The longest sequence that matches; a lone Esc is back.
            match = None
            for seq in SEQUENCES:
                if len(seq) > 1 and data.startswith(seq, i) and (match is None or len(seq) > len(match)):
                    match = seq
            if match:
                keys.append(SEQUENCES[match])
                i += len(match)
                continue
            rest = data[i:]
            if any(seq.startswith(rest) and len(seq) > len(rest) for seq in SEQUENCES):
                return keys, rest
            if i + 1 < len(data) and data[i + 1] in "[O":
                # An unknown sequence: skipped whole (Esc [ ... final byte).
                j = i + 2
                while j < len(data) and not ("@" <= data[j] <= "~"):
                    j += 1
                i = j + 1
                continue
            keys.append("KEY_BACK")
            i += 1
            continue
        key = SEQUENCES.get(data[i])
        if key:
            keys.append(key)
        i += 1
    return keys, ""


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--socket", default="/tmp/ir_server")
    p.add_argument("--log", help="append each key sent here")
    a = p.parse_args()

    try:
        os.unlink(a.socket)
    except FileNotFoundError:
        pass
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(a.socket)
    server.listen(8)
    clients = []

    keys_fd = None
    saved = None
    if os.isatty(0) and os.tcgetpgrp(0) == os.getpgrp():
        # Only a run in the terminal's foreground takes its keys; a run put
        # in the background reads nothing and is never stopped for trying.
        signal.signal(signal.SIGTTIN, signal.SIG_IGN)
        signal.signal(signal.SIGTTOU, signal.SIG_IGN)
        keys_fd = 0
        saved = termios.tcgetattr(0)
        tty.setcbreak(0)
        print(key_map_text(), flush=True)
    log = open(a.log, "a") if a.log else None

    stopping = []
    signal.signal(signal.SIGTERM, lambda *_: stopping.append(1))
    signal.signal(signal.SIGHUP, lambda *_: stopping.append(1))

    def send(key):
        if key == SHOW_MAP:
            print(key_map_text(), flush=True)
            return
        data = record(key, PRESSED) + record(key, RELEASED)
        for c in list(clients):
            try:
                c.sendall(data)
            except OSError:
                clients.remove(c)
                c.close()
        if log:
            log.write(key + "\n")
            log.flush()

    pending = ""
    try:
        while not stopping:
            fds = [server] + ([keys_fd] if keys_fd is not None else [])
            # A lone Esc is told from the start of a sequence by a short wait.
            timeout = 0.05 if pending else 0.5
            try:
                ready, _, _ = select.select(fds, [], [], timeout)
            except InterruptedError:
                continue
            if server in ready:
                c, _ = server.accept()
                clients.append(c)
            if keys_fd is not None and keys_fd in ready:
                try:
                    data = os.read(keys_fd, 256)
                except BlockingIOError:
                    continue
                except OSError:
                    data = b""  # the terminal is no longer ours
                if not data:
                    keys_fd = None  # the terminal went away: serve on
                    continue
                keys, pending = split_keys(pending + data.decode("latin-1"))
                for k in keys:
                    send(k)
            elif pending:
                keys, _ = split_keys(pending)
                if pending == "\x1b":
                    keys = ["KEY_BACK"]
                pending = ""
                for k in keys:
                    send(k)
    finally:
        if saved is not None:
            termios.tcsetattr(0, termios.TCSADRAIN, saved)
        for c in clients:
            c.close()
        server.close()
        try:
            os.unlink(a.socket)
        except OSError:
            pass


if __name__ == "__main__":
    main()
