#!/usr/bin/python3
"""The run's VNC password: a secret made for each run, the password file the
VNC server reads, and a viewer's answer to the server's challenge (VNC
authentication, DES as VNC uses it: the key's bits taken in reverse order).

    vncauth.py --make FILE    makes a secret, writes FILE (mode 0600) in the
                              VNC password-file form and prints the secret
"""

import argparse
import ctypes
import ctypes.util
import os
import secrets
import sys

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


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--make", metavar="FILE", required=True)
    a = p.parse_args()
    secret = make_secret()
    fd = os.open(a.make, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "wb") as f:
        f.write(password_file(secret))
    print(secret)
    return 0


if __name__ == "__main__":
    sys.exit(main())
