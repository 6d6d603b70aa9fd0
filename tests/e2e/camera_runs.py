"""The run's camera lists as the scenarios look at them, and the run started
with the GUI played by test peers, on a stand-in PC (a scenario's own
network, mount and PID namespaces)."""

import os
import re
import signal
import struct
import subprocess
import sys

from waiting import wait_until

RECORD = 544


def say(key, value):
    """A KEY=VALUE line for the test."""
    print("%s=%s" % (key, value), flush=True)


def text(raw):
    return raw.split(b"\0", 1)[0].decode("latin-1")


def cameras(state):
    """The saved list: one dict per 544-byte record, in list order."""
    path = os.path.join(state, "log", "CamInfoList")
    data = open(path, "rb").read() if os.path.exists(path) else b""
    out = []
    for at in range(0, len(data) - RECORD + 1, RECORD):
        r = data[at:at + RECORD]
        protocol, = struct.unpack_from("<i", r, 104)
        ip = text(r[244:260])
        port, index = struct.unpack_from("<ii", r, 308)
        window, = struct.unpack_from("<i", r, 508)
        if protocol == 1:
            address = re.sub(r"^(rtsp://[^:/@]*):[^@/]*@", r"\1:***@", text(r[112:244]))
        elif protocol == 2:
            address = "onvif://%s:%d" % (ip, port)
        else:
            address = "%s:%d" % (ip, port)
        out.append({"window": window + 1, "address": address, "ip": ip, "mac": r[436:442].hex().upper(),
                    "index": index, "protocol": protocol, "name": text(r[28:92]), "bytes": r})
    return out


def windows(state, field="address"):
    """'window address' (or another field) of each saved camera, by window,
    comma-separated."""
    return ", ".join("%d %s" % (c["window"], c[field])
                     for c in sorted(cameras(state), key=lambda c: c["window"]))


def write(path, lines, mode=0o600):
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    os.chmod(path, mode)


def stand_in_pc():
    """The scenario's own namespaces made ready for runs: /proc, loopback
    and a /run of their own."""
    subprocess.run(["/bin/bash", "-c", "mount -t proc proc /proc && ip link set lo up && "
                    "(mount -t tmpfs oxa-netns /run || true)"], check=True)


def start_cameras(src, build, work):
    """The test cameras on this stand-in PC at all its addresses: RTSP on
    8554, one with the account viewer:secret on 8600, ONVIF (admin:secret) on
    8080 with 8554's streams; each says NAME_READY. The processes."""
    rtspcam = [sys.executable, src + "/tests/peers/rtspcam/rtspcam.py", "--address", "0.0.0.0", "--no-stdin"]
    commands = [("rtsp", rtspcam + ["--port", "8554"]),
                ("rtsp8600", rtspcam + ["--port", "8600", "--user", "viewer", "--password", "secret"]),
                ("onvif", [sys.executable, src + "/tests/peers/onvifcam/onvifcam.py", "--address", "0.0.0.0",
                           "--port", "8080", "--password", "secret", "--rtsp-port", "8554", "--no-stdin"])]
    procs = []
    for name, command in commands:
        log = os.path.join(work, name + ".log")
        procs.append(subprocess.Popen(command, stdout=open(log, "w"), stderr=subprocess.STDOUT,
                                      env=dict(os.environ, GST_REGISTRY=build + "/gst-registry.bin")))
        say(name.upper() + "_READY", int(wait_until(lambda: "READY" in open(log).read(), 120, 0.1)))
    return procs


def stop(procs):
    for p in procs:
        p.terminate()
        p.wait()


def webctl(build, *args):
    """The web tool on the kept state, as the web interface runs it."""
    subprocess.run([os.path.join(build, "tools", "webctl", "webctl")] + list(args), stdout=subprocess.DEVNULL)


class Run:
    """scripts/run with ARGS on the kept state STATE, the GUI played by test
    peers; its terminal is WORK/terminal-N.txt."""
    count = 0

    def __init__(self, src, build, work, state, args):
        Run.count += 1
        self.terminal = os.path.join(work, "terminal-%d.txt" % Run.count)
        env = dict(os.environ, OXA_RUN_SKIP_SETUP="1", OXA_RUN_NO_BUILD="1", OXA_BUILD_DIR=build,
                   OXA_RUN_GUI="peer", OXA_RUN_STATE=state)
        self.box = subprocess.Popen(["/bin/bash", "scripts/run"] + args, cwd=src, env=env,
                                    stdin=subprocess.DEVNULL, stdout=open(self.terminal, "w"),
                                    stderr=subprocess.STDOUT)
        self.number = Run.count

    def text(self):
        return open(self.terminal).read()

    def wait_for(self, pattern, seconds=240):
        """Whether pattern shows on the terminal before the run ends."""
        found = re.compile(pattern, re.M)
        wait_until(lambda: found.search(self.text()) or self.box.poll() is not None, seconds, step=0.2)
        return bool(found.search(self.text()))

    def running(self):
        return self.wait_for(r"^box: running") and self.box.poll() is None

    def stop(self):
        """SIGTERM, as a person's kill: the run's exit status."""
        self.box.send_signal(signal.SIGTERM)
        try:
            return self.box.wait(timeout=120)
        except subprocess.TimeoutExpired:
            self.box.kill()
            self.box.wait()
            return "killed"
