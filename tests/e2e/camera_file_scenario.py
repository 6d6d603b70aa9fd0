#!/usr/bin/python3
"""The run's cameras as a user gives them, on a stand-in PC (new network,
mount and PID namespaces of run_script_test), the GUI played by test peers:

- five cameras at one address (RTSP, ONVIF and the maker's protocol) and a
  second camera of the maker's protocol there: the saved list must tell the
  five apart (address, MAC and camera index), the sixth is left out;
- a camera file that fills nine windows, two of its lines wrong (a path, an
  address), corrected in place and run again;
- a camera file whose second window was emptied (the web tool deleted its
  camera), one line corrected and one added, with a camera the web tool
  added and one on the command line.

    camera_file_scenario.py SOURCE BUILD WORKDIR

Prints KEY=VALUE lines for the test: each list as "window address" pairs.
"""

import os
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from camera_runs import Run, cameras, say, stand_in_pc, webctl, windows, write  # noqa: E402

SRC, BUILD, WORK = sys.argv[1:4]


def run(state, args):
    """scripts/run with ARGS on the kept state STATE, until the box runs;
    then stopped. What it printed."""
    box = Run(SRC, BUILD, WORK, state, args)
    say("RUNNING_%d" % box.number, int(box.running()))
    say("RUN_RC_%d" % box.number, box.stop())
    return box.text()


def five_at_one_address():
    state = os.path.join(WORK, "five")
    listed = os.path.join(WORK, "five.txt")
    write(listed, ["rtsp://10.77.0.1:8554/main",
                   "rtsp://viewer:secret@10.77.0.1:8554/sub",
                   "admin:secret@10.77.0.1                  # the maker's protocol",
                   "onvif://admin:secret@10.77.0.1:8080",
                   "rtsp://10.77.0.1:8554/h265/main"])
    out = run(state, ["-f", listed, "admin:secret@10.77.0.1:10001"])
    saved = cameras(state)
    say("FIVE_WINDOWS", windows(state))
    say("FIVE_KEYS", len({(c["ip"], c["mac"], c["index"]) for c in saved}))
    say("FIVE_MAKER_INDEX", ",".join(str(c["index"]) for c in saved if c["protocol"] == 0))
    say("FIVE_SECOND_MAKER_REFUSED", int("box: 10.77.0.1:10001 left out: " in out))
    say("FIVE_ADDED_LINES", out.count(" added in window "))


def nine_windows_full():
    state = os.path.join(WORK, "nine")
    listed = os.path.join(WORK, "nine.txt")
    lines = ["rtsp://10.77.0.1:8554/cam%d" % n for n in range(1, 9)] + ["admin:secret@10.77.0.1"]
    wrong = list(lines)
    wrong[4] = "rtsp://10.77.0.1:8554/wrong5"  # a wrong path
    wrong[8] = "admin:secret@10.77.0.99"       # a wrong address
    write(listed, wrong)
    run(state, ["-f", listed])
    say("NINE_FIRST", windows(state))
    first = cameras(state)
    write(listed, lines)  # corrected in place
    out = run(state, ["-f", listed])
    say("NINE_CORRECTED", windows(state))
    say("NINE_REPLACED_5", int("box: rtsp://10.77.0.1:8554/cam5 in window 5, in place of "
                               "rtsp://10.77.0.1:8554/wrong5 (nine.txt line 5 corrected)" in out))
    say("NINE_REPLACED_9", int("box: 10.77.0.1:10000 in window 9, in place of 10.77.0.99:10000 "
                               "(nine.txt line 9 corrected)" in out))
    say("NINE_FULL_SAID", int("nine windows are full" in out))
    # The other seven records, byte for byte.
    second = cameras(state)
    say("NINE_OTHERS_KEPT", int(len(first) == len(second) == 9 and
                                all(first[i]["bytes"] == second[i]["bytes"] for i in range(9) if i not in (4, 8))))
    # Run again as it stands: nothing changes.
    out = run(state, ["-f", listed])
    say("NINE_AGAIN", windows(state))
    say("NINE_AGAIN_SAVED_ALREADY", out.count(" is saved already"))


def a_gap():
    state = os.path.join(WORK, "gap")
    listed = os.path.join(WORK, "gap.txt")
    write(listed, ["rtsp://10.77.0.1:8554/cam%d" % n for n in range(1, 5)])
    run(state, ["-f", listed])
    say("GAP_FIRST", windows(state))
    # Window 2's camera deleted with the web tool; another camera added by
    # it in window 6, as the web interface does.
    listfile = os.path.join(state, "log", "CamInfoList")
    webctl(BUILD, "-del_cam", "-del", "1", "2", "-file", listfile)
    webctl(BUILD, "-save_cam", "-ip", "10.77.0.1", "-protocol", "1", "-rtsp", "1", "-url",
           "rtsp://10.77.0.1:8554/web", "-channel", "6", "-cam", "7", "-file", listfile)
    say("GAP_EMPTIED", windows(state))
    # The file: cam2 gone, cam4's path corrected, a new camera at its end;
    # one more on the command line.
    write(listed, ["rtsp://10.77.0.1:8554/cam1", "rtsp://10.77.0.1:8554/cam3",
                   "rtsp://10.77.0.1:8554/cam4/fixed", "rtsp://10.77.0.1:8554/new"])
    out = run(state, ["-f", listed, "rtsp://10.77.0.1:8554/typed"])
    say("GAP_AFTER", windows(state))
    say("GAP_REPLACED_4", int("box: rtsp://10.77.0.1:8554/cam4/fixed in window 4, in place of "
                              "rtsp://10.77.0.1:8554/cam4 (gap.txt line 3 corrected)" in out))
    say("GAP_ADDED_2", int("box: rtsp://10.77.0.1:8554/new added in window 2 (gap.txt line 4)" in out))
    saved = cameras(state)
    say("GAP_KEYS", "%d of %d" % (len({(c["ip"], c["mac"], c["index"]) for c in saved}), len(saved)))


def main():
    os.makedirs(WORK, exist_ok=True)
    stand_in_pc()
    five_at_one_address()
    nine_windows_full()
    a_gap()


if __name__ == "__main__":
    main()
