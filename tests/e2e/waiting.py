"""Waiting for a condition in the e2e scenarios."""

import time


def wait_until(check, seconds, step=0.5):
    """True once check() is true, looking every step seconds for at most seconds."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if check():
            return True
        time.sleep(step)
    return check()
