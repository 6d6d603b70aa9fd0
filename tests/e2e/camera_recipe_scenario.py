#!/usr/bin/python3
"""A camera file with mistyped lines, one of its cameras corrected in place,
as a user meets it on a stand-in PC (new network, mount and PID namespaces
of run_script_test), the GUI played by test peers, with the test cameras on
the PC at 10.77.0.1 (RTSP on 8554, one with an account on 8600, ONVIF on
8080): a first plain run (the built-in test camera); a run with the file,
whose lines 5 and 7 are no camera and whose line 6 names a path the camera
answers 404; line 6 corrected.

    camera_recipe_scenario.py SOURCE BUILD WORKDIR

Prints KEY=VALUE lines for the test: each list as "window address" pairs.
"""

import os
import re
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from camera_runs import Run, say, stand_in_pc, start_cameras, stop, windows, write  # noqa: E402

SRC, BUILD, WORK = sys.argv[1:4]
LINES = ["rtsp://10.77.0.1:8554/main",
         "onvif://admin:secret@10.77.0.1:8080",
         "admin:secret@10.77.0.1:10000",
         "rtsp://viewer:Wrong1pw@10.77.0.1:8600/main",
         "rtsp//10.77.0.1:8554/sub",
         "rtsp://10.77.0.1:8554/nosuch",
         "http://10.77.0.1:8080"]


def boxes(text):
    """The run's lines about the cameras given, joined by " | "."""
    return " | ".join(l for l in text.splitlines()
                      if re.match(r"box: .*(window \d|not a camera|saved already)", l))


def run(key, state, args, streaming=None):
    """A run until the box runs (and window `streaming` streams), stopped."""
    box = Run(SRC, BUILD, WORK, state, args)
    say(key + "_RUNNING", int(box.running()))
    if streaming:
        say(key + "_STREAMING", int(box.wait_for(r"^window %s, streaming, [1-9]" % re.escape(streaming))))
    say(key + "_RC", box.stop())
    say(key + "_SAID", boxes(box.text()))
    say(key + "_WINDOWS", windows(state))
    say(key + "_NAMES", windows(state, "name"))


def main():
    os.makedirs(WORK, exist_ok=True)
    stand_in_pc()
    cams = start_cameras(SRC, BUILD, WORK)
    state = os.path.join(WORK, "state")
    listed = os.path.join(WORK, "cameras.txt")
    try:
        run("PLAIN", state, [])
        write(listed, LINES)
        run("FILE", state, ["-f", listed])
        write(listed, LINES[:5] + ["rtsp://10.77.0.1:8554/sub"] + LINES[6:])
        run("CORRECTED", state, ["-f", listed], "6: rtsp://10.77.0.1:8554/sub")
    finally:
        stop(cams)


if __name__ == "__main__":
    main()
