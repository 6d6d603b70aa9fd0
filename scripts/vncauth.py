#!/usr/bin/python3
"""The run's VNC password: a secret made for each run, the password file the
VNC server reads, and a viewer's answer to the server's challenge (VNC
authentication, DES as VNC uses it: the key's bits taken in reverse order).
And the rate at which a guesser meets the server.

    vncauth.py --make FILE    makes a secret, writes FILE (mode 0600) in the
                              VNC password-file form and prints the secret
    vncauth.py --measure HOST[:PORT] [--connections N ...] [--seconds S] [--runs R]
                              for S seconds, N connections at once each try
                              a wrong password over and over, every try a
                              whole RFB 3.8 VNC-authentication handshake on a
                              new connection up to the server's answer; prints
                              the tries answered per second of each run, and
                              the least and the median of the runs
"""

import argparse
import asyncio
import ctypes
import ctypes.util
import os
import secrets
import statistics
import struct
import sys
import time

# The fixed key VNC password files are enciphered under.
FILE_KEY = bytes([23, 82, 107, 6, 35, 78, 88, 7])
# Letters and digits that cannot be mistaken for one another when typed.
ALPHABET = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789"
LENGTH = 8  # VNC authentication uses the first 8 characters only

_crypto = None


def _des_encrypt(key, data):
    """DES in ECB mode over data (a multiple of 8 bytes) with VNC's key order."""
    global _crypto
    if _crypto is None:
        _crypto = ctypes.CDLL(ctypes.util.find_library("crypto") or "libcrypto.so.3")
    key = bytes(int("{:08b}".format(b)[::-1], 2) for b in key[:8].ljust(8, b"\0"))
    schedule = ctypes.create_string_buffer(128)
    _crypto.DES_set_key_unchecked(ctypes.create_string_buffer(key, 8), schedule)
    out = b""
    for i in range(0, len(data), 8):
        block = ctypes.create_string_buffer(8)
        _crypto.DES_ecb_encrypt(ctypes.create_string_buffer(data[i:i + 8], 8), block, schedule, 1)
        out += block.raw
    return out


def password_file(secret):
    """The VNC password-file bytes of a secret."""
    return _des_encrypt(FILE_KEY, secret.encode("latin-1")[:LENGTH].ljust(8, b"\0"))


def response(secret, challenge):
    """A viewer's answer to the server's 16-byte challenge."""
    return _des_encrypt(secret.encode("latin-1")[:LENGTH], challenge)


def make_secret():
    return "".join(secrets.choice(ALPHABET) for _ in range(LENGTH))


SECURITY_VNC = 2


async def one_try(host, port, password):
    """One VNC-authentication try on a new connection: the server's answer
    (0 accepted)."""
    reader, writer = await asyncio.open_connection(host, port)
    try:
        version = await reader.readexactly(12)
        if not version.startswith(b"RFB 003."):
            raise IOError("not an RFB server")
        writer.write(b"RFB 003.008\n")
        count = (await reader.readexactly(1))[0]
        if count == 0 or SECURITY_VNC not in await reader.readexactly(count):
            raise IOError("no VNC authentication offered")
        writer.write(bytes([SECURITY_VNC]))
        writer.write(response(password, await reader.readexactly(16)))
        result, = struct.unpack(">I", await reader.readexactly(4))
        return result
    finally:
        writer.close()


async def measure_once(host, port, connections, seconds, password):
    """(answered tries, accepted, failed connections, seconds taken)."""
    counts = {"answered": 0, "accepted": 0, "failed": 0}
    start = time.monotonic()
    deadline = start + seconds

    async def worker():
        while time.monotonic() < deadline:
            try:
                result = await asyncio.wait_for(one_try(host, port, password), deadline - time.monotonic())
            except asyncio.TimeoutError:
                return
            except (OSError, asyncio.IncompleteReadError):
                counts["failed"] += 1
                continue
            counts["answered"] += 1
            counts["accepted"] += result == 0

    await asyncio.gather(*(worker() for _ in range(connections)))
    return counts["answered"], counts["accepted"], counts["failed"], time.monotonic() - start


def measure(target, connection_counts, seconds, runs):
    host, _, port = target.partition(":")
    port = int(port or 5900)
    password = "x" + make_secret()[1:]  # a wrong one
    print("VNC-authentication tries at %s:%d by uid %d, %d s a run" % (host, port, os.getuid(), seconds), flush=True)
    for connections in connection_counts:
        rates = []
        for run in range(runs):
            answered, accepted, failed, took = asyncio.run(measure_once(host, port, connections, seconds, password))
            rates.append(answered / took)
            print("  %3d connections, run %d: %d tries answered in %.1f s: %.1f a second (%d accepted, %d failed "
                  "connections)" % (connections, run + 1, answered, took, answered / took, accepted, failed),
                  flush=True)
        print("%3d connections: least %.1f, median %.1f tries a second" % (connections, min(rates),
                                                                           statistics.median(rates)), flush=True)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    g = p.add_mutually_exclusive_group(required=True)
    g.add_argument("--make", metavar="FILE")
    g.add_argument("--measure", metavar="HOST[:PORT]")
    p.add_argument("--connections", type=int, nargs="+", default=[8, 64, 256])
    p.add_argument("--seconds", type=float, default=10)
    p.add_argument("--runs", type=int, default=3)
    a = p.parse_args()
    if a.measure:
        measure(a.measure, a.connections, a.seconds, a.runs)
        return 0
    secret = make_secret()
    fd = os.open(a.make, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "wb") as f:
        f.write(password_file(secret))
    print(secret)
    return 0


if __name__ == "__main__":
    sys.exit(main())
