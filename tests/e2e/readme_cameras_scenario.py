#!/usr/bin/python3
"""The README's test-camera lines, run as written on a stand-in PC (new
network, mount and PID namespaces of run_script_test): the cameras on the
PC, then the run with them; each window must stream.

    readme_cameras_scenario.py SOURCE BUILD WORKDIR

The lines are the indented block after the README's "<!-- test cameras -->"
marker: camera commands, and the `bash scripts/run ...` line. A leading
"build/" names BUILD. The run plays the GUI with test peers (its status
lines are what this checks). Prints KEY=VALUE lines for the test.
"""

import os
import re
import signal
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from waiting import wait_until  # noqa: E402

SRC, BUILD, WORK = sys.argv[1:4]
MARKER = "<!-- test cameras -->"


def say(key, value):
    print("%s=%s" % (key, value), flush=True)


def readme_lines():
    lines, inside = [], False
    for line in open(os.path.join(SRC, "README.md")):
        line = line.rstrip("\n")
        if line.strip() == MARKER:
            inside = True
            continue
        if inside:
            if line.startswith("    "):
                lines.append(line[4:])
            elif lines:
                break
    return lines


def main():
    os.makedirs(WORK, exist_ok=True)
    subprocess.run(["/bin/bash", "-c", "mount -t proc proc /proc && ip link set lo up && "
                    "(mount -t tmpfs oxa-netns /run || true)"], check=True)
    lines = readme_lines()
    runs = [l for l in lines if l.startswith("bash scripts/run")]
    cameras = [l for l in lines if l not in runs]
    say("CAMERA_LINES", len(cameras))
    say("RUN_LINES", len(runs))
    if len(runs) != 1:
        return
    build_prefix = "" if os.path.realpath(BUILD) == os.path.realpath(os.path.join(SRC, "build")) else BUILD + "/"
    env = dict(os.environ, GST_REGISTRY=BUILD + "/gst-registry.bin")
    for n, line in enumerate(cameras):
        if build_prefix and line.startswith("build/"):
            line = build_prefix + line[len("build/"):]
        log = open(os.path.join(WORK, "camera-%d.log" % n), "w")
        subprocess.Popen(["/bin/bash", "-c", line], cwd=SRC, stdout=log, stderr=subprocess.STDOUT, env=env)

    # The run as a person starts it after the cameras: its terminal is a file.
    terminal = os.path.join(WORK, "terminal.txt")
    env.update(OXA_RUN_SKIP_SETUP="1", OXA_RUN_NO_BUILD="1", OXA_BUILD_DIR=BUILD, OXA_RUN_GUI="peer",
               OXA_RUN_STATE=os.path.join(WORK, "state"))
    run = subprocess.Popen(["/bin/bash", "-c", "exec " + runs[0]], cwd=SRC, env=env,
                           stdin=subprocess.DEVNULL, stdout=open(terminal, "w"), stderr=subprocess.STDOUT)
    windows = len(runs[0].split()) - 2
    say("WINDOWS", windows)
    for w in range(1, windows + 1):
        pattern = re.compile(r"^window %d: .*, streaming, [1-9]" % w, re.M)
        wait_until(lambda: pattern.search(open(terminal).read()) or run.poll() is not None, 240, step=0.2)
        say("STREAMING_%d" % w, int(bool(pattern.search(open(terminal).read()))))
    run.send_signal(signal.SIGTERM)
    try:
        say("RUN_RC", run.wait(timeout=120))
    except subprocess.TimeoutExpired:
        run.kill()
        say("RUN_RC", "killed")


if __name__ == "__main__":
    main()
