#!/usr/bin/python3
"""A camera file edited between runs as a user edits it, on a stand-in PC
(new network, mount and PID namespaces of run_script_test), the GUI played
by test peers, with test cameras on the PC at 10.77.0.1 (RTSP on 8554, one
with an account on 8600, ONVIF on 8080):

- (a) a file places five cameras in windows 2-6; its 8600 line is removed;
  the ONVIF camera is deleted in the GUI (as the web tool deletes); the same
  file is given again;
- (b) a file names .../sub, .../nosuch (404) and an ONVIF camera; in one
  edit the /sub line is deleted and /nosuch corrected to /h265/sub; the run
  again as it stands;
- mistyped lines in a file other users may read.

    camera_file_edits_scenario.py SOURCE BUILD WORKDIR

Prints KEY=VALUE lines for the test: each list as "window address" pairs.
"""

import os
import re
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from camera_runs import Run, cameras, say, stand_in_pc, start_cameras, stop, webctl, windows, write  # noqa: E402

SRC, BUILD, WORK = sys.argv[1:4]
HOST = "10.77.0.1"


def said(text, pattern):
    """The run's box: lines that match pattern, joined by " | "."""
    return " | ".join(l for l in text.splitlines() if re.search(pattern, l))


def state_with_web_cameras(name, urls):
    """A kept state whose first windows hold cameras the web tool saved."""
    state = os.path.join(WORK, name)
    os.makedirs(os.path.join(state, "log"), exist_ok=True)
    for window, url in enumerate(urls, 1):
        webctl(BUILD, "-save_cam", "-ip", HOST, "-protocol", "1", "-rtsp", "1", "-url", url, "-name", "web%d" % window,
               "-channel", str(window), "-cam", str(20 + window), "-file", os.path.join(state, "log", "CamInfoList"))
    return state


def once(state, args, key):
    """A run until the box runs, then stopped: what it printed."""
    box = Run(SRC, BUILD, WORK, state, args)
    say(key + "_RUNNING", int(box.running()))
    say(key + "_RC", box.stop())
    return box.text()


def recipe_a():
    state = state_with_web_cameras("a", ["rtsp://%s:8554/h265/sub" % HOST])
    listed = os.path.join(WORK, "cameras.txt")
    lines = ["rtsp://%s:8554/main" % HOST,
             "onvif://admin:secret@%s:8080" % HOST,
             "admin:secret@%s" % HOST,
             "rtsp://viewer:secret@%s:8600/main" % HOST,
             "rtsp://%s:8554/h265/main" % HOST]
    write(listed, lines)
    out = once(state, ["-f", listed], "A1")
    say("A_FIRST", windows(state))
    say("A_ADDED", said(out, r"^box: .* added in window "))
    # The 8600 line removed: said at this run, and gone.
    write(listed, lines[:3] + lines[4:])
    out = once(state, ["-f", listed], "A2")
    say("A_REMOVED", said(out, r"^box: .*8600"))
    say("A_SECOND", windows(state))
    # The ONVIF camera (window 3) deleted in the GUI, as the web tool deletes.
    onvif = [n for n, c in enumerate(cameras(state), 1) if c["protocol"] == 2]
    webctl(BUILD, "-del_cam", "-del", "1", str(onvif[0] if onvif else 0),
           "-file", os.path.join(state, "log", "CamInfoList"))
    say("A_GUI_DELETED", windows(state))
    out = once(state, ["-f", listed], "A3")
    say("A_THIRD", windows(state))
    say("A_THIRD_NAMES", windows(state, "name"))
    say("A_THIRD_ONVIF", said(out, r"^box: onvif://"))


def recipe_b():
    state = state_with_web_cameras("b", ["rtsp://%s:8554/h265/main" % HOST, "rtsp://%s:8554/main" % HOST])
    listed = os.path.join(WORK, "b.txt")
    onvif = "onvif://admin:secret@%s:8080" % HOST
    write(listed, ["rtsp://%s:8554/sub" % HOST, "rtsp://%s:8554/nosuch" % HOST, onvif])
    box = Run(SRC, BUILD, WORK, state, ["-f", listed])
    say("B1_RUNNING", int(box.running()))
    say("B1_SUB_STREAMING", int(box.wait_for(r"^window 3: rtsp://10\.77\.0\.1:8554/sub, streaming, [1-9]")))
    say("B1_NOSUCH_LOST", int(box.wait_for(r"^window 4: rtsp://10\.77\.0\.1:8554/nosuch, lost")))
    say("B1_RC", box.stop())
    say("B_FIRST", windows(state))
    # One edit: the /sub line deleted, /nosuch corrected to /h265/sub.
    write(listed, ["rtsp://%s:8554/h265/sub" % HOST, onvif])
    box = Run(SRC, BUILD, WORK, state, ["-f", listed])
    say("B2_RUNNING", int(box.running()))
    say("B2_CORRECTED_STREAMING",
        int(box.wait_for(r"^window 4: rtsp://10\.77\.0\.1:8554/h265/sub, streaming, [1-9]")))
    say("B2_RC", box.stop())
    say("B_SAID", said(box.text(), r"^box: rtsp://10\.77\.0\.1:8554/(sub|h265/sub) "))
    say("B_SECOND", windows(state))
    # Run after run, as it stands.
    once(state, ["-f", listed], "B3")
    say("B_THIRD", windows(state))


def mistyped():
    state = os.path.join(WORK, "m")
    listed = os.path.join(WORK, "m.txt")
    write(listed, ["rtsp//%s:8554/main" % HOST, "http://%s:8080" % HOST, "rtsp://viewer:secret@%s:8554/main" % HOST],
          mode=0o644)
    out = once(state, ["-f", listed], "M")
    say("M_REFUSED", said(out, r"is not a camera"))
    say("M_MODE", said(out, r"^run: .*m\.txt holds passwords and other users of this PC can read it \(mode 644\)"))
    say("M_SAVED", windows(state))
    saved = cameras(state)
    say("M_SECRET_IN_LIST", sum(c["bytes"].count(b"secret") for c in saved))
    say("M_ACCOUNT_IN_ADDRESS", sum(b"@" in c["bytes"][112:244] for c in saved))


def main():
    os.makedirs(WORK, exist_ok=True)
    stand_in_pc()
    cams = start_cameras(SRC, BUILD, WORK)
    try:
        recipe_a()
        recipe_b()
        mistyped()
    finally:
        stop(cams)


if __name__ == "__main__":
    main()
