#!/usr/bin/python3
"""MosaicView's CPU and wakeups per RTSP stream against ffmpeg's.

usage: mosaic_vs_ffmpeg.py [--build DIR] [--runs N] [--seconds S] [--settle S]
                           [--streams 1,9] [--size WxH] [--fps N] [--json] [--hogs]
                           [--camera-cpus auto|shared|LIST]
                           [--baseline OTHER_BUILD | OTHER_BUILD/application/CameraGroup/process/MosaicView]

Before and after in one sitting, pinned to two CPUs (an earlier commit built
in a tree of its own, e.g. git worktree or git archive into /tmp/base):
  taskset -c 4,5 application/CameraGroup/bench/mosaic_vs_ffmpeg.py --runs 5 --baseline /tmp/base/build

Starts, inside tests/sandbox, the RTSP test camera (tests/peers/rtspcam),
the stream center's host (shmhost) and a receiver (shmplayer, not decoding)
on the "PLAYER" side. The camera stands in for a device on the network: it
runs on up to two of the machine's CPUs outside the bench's own set when
there are any (--camera-cpus auto; "shared" keeps it on the bench's CPUs).
On the bench's CPUs the threads of the side measured delay its sending: the
stream center's real-time threads, which only the viewer's frames wake,
preempt it in the middle of a frame, and the viewer's reader then wakes
twice for that frame. Then, round by round and in alternating order, for
each stream count N:
  project  MosaicView with N windows, each on the camera's /main stream,
           its frames written into the stream center;
  floor    mosaic_floor: N libavformat readers of the same streams over TCP
           hand each frame, uncopied, to one writer thread, which copies it
           into a shared page and posts a process-shared semaphore to a
           reader process (not measured, as the stream center is not): what
           a frame costs with one writer thread per page and nothing else;
  handshake  the same floor keeping the stream page's three-semaphore
           handshake (mosaic_floor --handshake): the writer waits for the
           reader's "present" before it writes a frame and for its "read"
           after, with plain semaphore calls; what a frame costs inside the
           page protocol, which the viewer's writer keeps with the center;
  anchor   N x `ffmpeg -rtsp_transport tcp -i URL -c copy -f null -`.
Each is measured over --seconds after --settle seconds of streaming: CPU
time of all its processes and threads (the run time behind utime+stime,
read in nanoseconds from /proc/<pid>/task/*/schedstat) per stream per
second, and context switches (voluntary + involuntary, every thread) per
frame, the frames being the camera's (fps x N x seconds). The viewer's
camera threads (the RTSP library's readers, named "rtspgate"; in a build
that does not name them, the N busiest threads outside the real-time class)
and the floor's ("floor_camera") are also measured alone: their CPU and the
times they were preempted (involuntary switches) per frame, beside ffmpeg's
whole process. A measurement counts only when the frames it expects arrived
in its window: for the project a second reader of the stream center
("SSVR", shmplayer) counts every window's frames over the window, for the
floors their writer, for the anchor each ffmpeg's own progress count;
a stream with fewer than 80 % of the camera's frames makes the measurement
void. A void one is said so on standard error and taken
again once; a second void one is left out and counted on its row's line.
Prints one line per row:
  row-name  (label)  project-min project-median  anchor-min anchor-median  ratio
ratio is project-median / anchor-median (also the median of the per-round
ratios, in brackets). Each row's label names the side it is set against and
the goal it is judged by (CPU_GOALS: one stream within 1.10x of the floor,
nine within 0.9x of ffmpeg; "goal -" for a figure); mosaic-N-X rows set the
viewer against the side its goal names, mosaic-N-X-vs-ffmpeg or -vs-floor
against the other, mosaic-N-X-vs-handshake against the floor with the
handshake, and mosaic-N-floor-X and mosaic-N-handshake-X the floors against
ffmpeg.
--baseline measures an earlier build's MosaicView in the same rounds (rows ending in -baseline), for before/after figures taken
under the same load: given a build folder, its own staged image is the
viewer's /opt/box (its libraries, the RTSP library among them); given a
program, that program with this build's image. --hogs runs every round
beside two busy loops per CPU the bench may use (rows ending in -hogs). A
note line per viewer counts, by round, the frames that left the RTSP library
and did not reach the center (gaps in the serials the second reader saw).
The ffmpeg readers and the floor are waited for until each stream has its
first frames. Needs a build with the MosaicView, shmhost, shmplayer, rtspgate
and mosaic_floor targets (the staged image in build/image).
"""
import argparse
import glob
import json
import os
import select
import signal
import socket
import statistics
import struct
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
CAMERA_LOOP = "/tmp/sd_event2cameraloop"
LAYOUTS = {1: 0, 4: 1, 6: 3, 8: 5, 9: 6}
# The goal each stream count's CPU row is judged by: the side it is set
# against and the ratio it must stay within. The rows of other counts and
# figures are set against ffmpeg without a goal.
CPU_GOALS = {1: ("floor", 1.10), 9: ("anchor", 0.9)}
SIDES = {"floor": "the floor (mosaic_floor)", "anchor": "ffmpeg",
         "handshake": "the floor with the page handshake (mosaic_floor --handshake)"}
SHORT = {"floor": "floor", "anchor": "ffmpeg", "handshake": "handshake"}


# --- /proc ---

def task_files(pid, name):
    return glob.glob(f"/proc/{pid}/task/*/{name}")


def cpu_ns(pids):
    total = 0
    for pid in pids:
        for path in task_files(pid, "schedstat"):
            try:
                with open(path) as f:
                    total += int(f.read().split()[0])
            except (OSError, ValueError, IndexError):
                pass
    return total


def switches(pids):
    total = 0
    for pid in pids:
        for path in task_files(pid, "status"):
            try:
                with open(path) as f:
                    for line in f:
                        if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                            total += int(line.split()[1])
            except OSError:
                pass
    return total


def thread_figures(pid):
    """Each thread of pid: (name, real-time, run ns, voluntary, involuntary switches)."""
    out = {}
    for task in glob.glob(f"/proc/{pid}/task/*"):
        try:
            with open(task + "/comm") as f:
                name = f.read().strip()
            with open(task + "/schedstat") as f:
                run = int(f.read().split()[0])
            vol = invol = 0
            with open(task + "/status") as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches"):
                        vol = int(line.split()[1])
                    elif line.startswith("nonvoluntary_ctxt_switches"):
                        invol = int(line.split()[1])
            with open(task + "/stat") as f:
                policy = int(f.read().rsplit(")", 1)[1].split()[38])
        except (OSError, ValueError, IndexError):
            continue
        out[task] = (name, policy in (1, 2), run, vol, invol)
    return out


def camera_threads(before, after, n, name="rtspgate"):
    """The camera threads of a viewer: named by the RTSP library (or the
    floor's), else the n busiest threads outside the real-time class over the
    measurement."""
    named = [t for t, f in after.items() if f[0] == name and t in before]
    if named:
        return named
    busy = sorted((after[t][2] - before[t][2], t) for t in after if t in before and not after[t][1])
    return [t for _, t in busy[-n:]]


def children(pid):
    out = []
    for path in glob.glob(f"/proc/{pid}/task/*/children"):
        try:
            with open(path) as f:
                out += [int(p) for p in f.read().split()]
        except OSError:
            pass
    return out


def family(pid):
    todo, seen = [pid], []
    while todo:
        p = todo.pop()
        if p in seen:
            continue
        seen.append(p)
        todo += children(p)
    return seen


# --- processes ---

def stop(proc, timeout=20):
    if proc is None or proc.poll() is not None:
        return
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def wait_for(pred, seconds=30):
    end = time.time() + seconds
    while time.time() < end:
        if pred():
            return True
        time.sleep(0.05)
    return pred()


def read_line_until(proc, prefix, seconds=90):
    end = time.time() + seconds
    while time.time() < end:
        r, _, _ = select.select([proc.stdout], [], [], 0.5)
        if r:
            line = proc.stdout.readline()
            if not line:
                return None
            if line.startswith(prefix):
                return line.strip()
    return None


def camera_cpus(spec):
    """The CPUs the test camera runs on: "auto" takes up to two of the
    machine's CPUs outside the bench's own set, when it has any; "shared"
    (or none free) leaves it on the bench's CPUs; else a list like 4,5."""
    if spec == "shared":
        return None
    if spec == "auto":
        mine = os.sched_getaffinity(0)
        usable = []
        # Only CPUs this process may move to (a cgroup's cpuset may hold back some).
        for cpu in sorted(set(range(os.cpu_count() or 1)) - mine):
            try:
                os.sched_setaffinity(0, {cpu})
                usable.append(cpu)
            except OSError:
                pass
            if len(usable) == 2:
                break
        os.sched_setaffinity(0, mine)
        return usable or None
    return [int(c) for c in spec.split(",")]


class Camera:
    def __init__(self, build, size, fps, cpus=None):
        env = dict(os.environ, GST_REGISTRY=os.path.join(build, "gst-registry.bin"))
        # Every thread of the camera inherits the CPUs its first thread starts on.
        pin = (lambda: os.sched_setaffinity(0, cpus)) if cpus else None
        self.proc = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(ROOT, "tests/peers/rtspcam/rtspcam.py"), "--port", "0",
             "--address", "0.0.0.0", "--main", size, "--fps", str(fps), "--keyint", str(fps), "--no-stdin"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=env, preexec_fn=pin)
        line = read_line_until(self.proc, "READY")
        if not line:
            raise SystemExit("rtspcam did not start")
        self.port = line.split("port=")[1]
        # The first reader prepares the shared media; readers that come
        # together on a cold one may probe it before its first key frame.
        null = open(os.devnull, "w")
        subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-rtsp_transport", "tcp", "-i", self.url(0),
                        "-t", "2", "-c", "copy", "-f", "null", "-"], stdout=null, stderr=null, timeout=60)

    def url(self, i):
        # The viewer connects a camera once however many windows show it:
        # each stream gets a camera address of its own on the loopback.
        return "rtsp://127.0.0.%d:%s/main" % (i + 1, self.port)


def frame(code, value, payload=b""):
    return struct.pack("<6I", 0x0061586F, 24 + len(payload), len(payload), code, 0x1001, value) + payload


def record(name, url, alias):
    host = url.split("//")[1].split(":")[0]
    b = bytearray(1024)
    struct.pack_into("<I", b, 544, 1)  # RTSP
    b[548:548 + 64] = name.encode()[:64].ljust(64, b"\0")
    b[613:613 + 15] = host.encode().ljust(15, b"\0")
    struct.pack_into("<I", b, 708, 187)
    struct.pack_into("<I", b, 724, 2)  # TCP
    b[732:732 + 128] = url.encode()[:128].ljust(128, b"\0")
    struct.pack_into("<I", b, 872, 600)  # loop time: no switching within a run
    b[876:876 + 63] = alias.encode()[:63].ljust(63, b"\0")
    return bytes(b)


class Viewer:
    """MosaicView with n windows on the camera; the event channel is ours."""

    def __init__(self, build, camera, n, program=None):
        cmd = [program or "/opt/box/bin/MosaicView"]
        image = os.path.join(program or "", "image", "opt", "box")
        if program and os.path.isdir(image):
            # An earlier build whole: its image is the viewer's /opt/box, seen
            # by the viewer alone (a mount namespace of its own).
            cmd = ["unshare", "--mount", "--propagation", "private", "--", "sh", "-c",
                   'mount --bind "$0" /opt/box && exec /opt/box/bin/MosaicView', image]
        for d in ("/tmp/run", "/tmp/log", "/opt/user/conf"):
            os.makedirs(d, exist_ok=True)
        null = open(os.devnull, "w")
        self.proc = subprocess.Popen(cmd, stdout=null, stderr=null)
        if not wait_for(lambda: os.path.exists(CAMERA_LOOP), 20):
            raise SystemExit("MosaicView did not open its command socket")
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        wait_for(lambda: self.sock.connect_ex(CAMERA_LOOP) == 0, 10)
        self.drain = threading.Thread(target=self._drain, daemon=True)
        self.drain.start()
        windows = n if n in LAYOUTS else 9
        msgs = [frame(0xF0201, 0xFFFF), frame(0xF0002, 0xFFFF, struct.pack("<II", LAYOUTS[windows], windows)),
                frame(0xF0204, n)]
        for i in range(n):
            msgs.append(frame(0xF0001, i, record("cam%d" % i, camera.url(i), "Camera %d" % i)))
        msgs.append(frame(0xF0205, 0))
        for m in msgs:
            self.sock.sendall(m)

    def _drain(self):
        try:
            while self.sock.recv(65536):
                pass
        except OSError:
            pass

    def pids(self):
        return family(self.proc.pid)

    def streaming(self, n, seconds=60.0):
        """Waits until the status file shows all n windows connected."""
        def connected():
            try:
                with open("/tmp/Screen_Info") as f:
                    text = f.read()
            except OSError:
                return False
            return all("Screen.CH%02d.Status=Connected" % i in text for i in range(n))
        return wait_for(connected, seconds)

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass
        stop(self.proc, 30)
        # The next viewer must not find this one's socket.
        wait_for(lambda: not os.path.exists(CAMERA_LOOP), 5)


class Ffmpegs:
    def __init__(self, camera, n):
        null = open(os.devnull, "w")
        self.err = "/tmp/ffmpeg.err"
        err = open(self.err, "w")
        self.progress = ["/tmp/ffmpeg%d.progress" % i for i in range(n)]
        for path in self.progress:
            if os.path.exists(path):
                os.unlink(path)
        self.procs = [subprocess.Popen(["ffmpeg", "-nostdin", "-loglevel", "error", "-rtsp_transport", "tcp",
                                        "-i", camera.url(i), "-c", "copy", "-f", "null",
                                        "-progress", self.progress[i], "-stats_period", "0.25", "-"],
                                       stdout=null, stderr=err)
                      for i in range(n)]

    def frames(self):
        """Each reader's frames so far, by its own progress count."""
        out = []
        for path in self.progress:
            last = 0
            try:
                with open(path) as f:
                    for line in f:
                        if line.startswith("frame="):
                            last = int(line.split("=", 1)[1])
            except (OSError, ValueError):
                pass
            out.append(last)
        return out

    def streaming(self, seconds=90.0):
        """Waits until every reader has its first frames (probing nine
        streams at once takes a loaded machine a while)."""
        return wait_for(lambda: self.check() or all(f > 0 for f in self.frames()), seconds)

    def check(self):
        if any(p.poll() is not None for p in self.procs):
            with open(self.err) as f:
                raise Failed("an ffmpeg reader ended: " + f.read()[-2000:])

    def pids(self):
        return [p for proc in self.procs for p in family(proc.pid)]

    def close(self):
        for p in self.procs:
            stop(p)


class Floor:
    """The floor under the viewer's road (mosaic_floor): a libavformat reader
    per stream hands each frame, uncopied, to one writer thread, which copies
    it into a shared page and posts a process-shared semaphore to a reader
    process (not measured, as the stream center is not). The writer counts
    the frames it wrote, per stream. With handshake, both ends keep the
    stream page's three-semaphore handshake."""

    PAGE, SEM, COUNTS = "/floor_page", "/floor_sem", "/tmp/floor.counts"

    def __init__(self, build, camera, n, handshake=False):
        program = os.path.join(build, "application/CameraGroup/mosaic_floor")
        mode = ["--handshake"] if handshake else []
        null = open(os.devnull, "w")
        self.n = n
        if os.path.exists(self.COUNTS):
            os.unlink(self.COUNTS)
        self.reader = subprocess.Popen([program, "read"] + mode + [self.PAGE, self.SEM, self.COUNTS, str(n)],
                                       stdout=null, stderr=null)
        if not wait_for(lambda: os.path.exists(self.COUNTS) and os.path.getsize(self.COUNTS) == 8 * n, 20):
            stop(self.reader)
            raise Failed("the floor's reader did not start")
        self.err = "/tmp/floor.err"
        self.proc = subprocess.Popen([program, "write"] + mode + [self.PAGE, self.SEM, self.COUNTS] +
                                     [camera.url(i) for i in range(n)],
                                     stdout=null, stderr=open(self.err, "w"))

    def frames(self):
        try:
            with open(self.COUNTS, "rb") as f:
                return list(struct.unpack("<%dQ" % self.n, f.read(8 * self.n)))
        except (OSError, struct.error):
            return [0] * self.n

    def check(self):
        if self.proc.poll() is not None:
            with open(self.err) as f:
                raise Failed("the floor's writer ended: " + f.read()[-2000:])

    def streaming(self, seconds=90.0):
        return wait_for(lambda: self.check() or all(f > 0 for f in self.frames()), seconds)

    def pids(self):
        return family(self.proc.pid)

    def close(self):
        stop(self.proc)
        stop(self.reader)


class Failed(Exception):
    pass


class Void(Exception):
    """A measurement without the frames it expected."""


class FrameCounter:
    """A second reader of the stream center for the measured window: how many
    frames of each window the viewer delivered. It reads "SSVR", which no
    utility server host takes in this bench."""

    def __init__(self, build):
        self.out = "/tmp/counter.out"
        for path in (self.out, "/tmp/counter.ready"):
            if os.path.exists(path):
                os.unlink(path)
        self.proc = subprocess.Popen([os.path.join(build, "tests/peers/shmplayer/shmplayer"), "--name", "SSVR",
                                      "--pair", "LOOP", "--ready", "/tmp/counter.ready"],
                                     stdout=open(self.out, "w"), stderr=subprocess.DEVNULL)
        if not wait_for(lambda: os.path.exists("/tmp/counter.ready"), 20):
            stop(self.proc)
            raise Failed("the frame counter did not pair")

    def frames(self, n):
        """Stops the counter; the video frames of windows 0 .. n-1, and the
        frames missing between the first and the last serial it saw (the
        frames the RTSP library delivered that did not reach the center)."""
        stop(self.proc)
        counts = [0] * n
        missing = 0
        with open(self.out) as f:
            for line in f:
                w = line.split()
                if len(w) > 12 and w[0] == "stream" and w[3] == "frames" and 0 <= int(w[1]) < n:
                    counts[int(w[1])] += int(w[4])
                    if int(w[4]) > 0:
                        missing += max(0, int(w[12]) - int(w[10]) + 1 - int(w[4]))
        return counts, missing


def measure(thing, n, fps, settle, seconds, build):
    if isinstance(thing, Viewer) and not thing.streaming(n):
        raise Failed("MosaicView's windows did not all connect")
    if isinstance(thing, Ffmpegs) and not thing.streaming():
        raise Failed("the ffmpeg readers did not all start")
    if isinstance(thing, Floor) and not thing.streaming():
        raise Failed("the floor's readers did not all start")
    time.sleep(settle)
    counter = None
    if isinstance(thing, (Ffmpegs, Floor)):
        thing.check()
        f0 = thing.frames()
    else:
        counter = FrameCounter(build)
    pids = thing.pids()
    c0, s0 = cpu_ns(pids), switches(pids)
    t0 = {t: f for p in pids for t, f in thread_figures(p).items()}
    time.sleep(seconds)
    c1, s1 = cpu_ns(pids), switches(pids)
    t1 = {t: f for p in pids for t, f in thread_figures(p).items()}
    # The camera's share: the viewer's and the floor's camera threads, ffmpeg whole.
    if isinstance(thing, Viewer):
        cams = camera_threads(t0, t1, n)
    elif isinstance(thing, Floor):
        cams = camera_threads(t0, t1, n, "floor_camera")
    else:
        cams = [t for t in t1 if t in t0]
    cam_ns = sum(t1[t][2] - t0[t][2] for t in cams)
    cam_preempted = sum(t1[t][4] - t0[t][4] for t in cams)
    if isinstance(thing, (Ffmpegs, Floor)):
        thing.check()
        got = [b - a for a, b in zip(f0, thing.frames())]
    else:
        got, missing = counter.frames(n)
        if not thing.streaming(n, 0):
            # Counted, not fatal: the viewer's own handling of a window that
            # drops out is part of what it costs.
            print("note: a MosaicView window was not connected at the end of the measurement", file=sys.stderr)
    expected = fps * seconds
    if any(g < 0.8 * expected for g in got):
        raise Void("frames per stream %s of %d expected" % (got, expected))
    frames = fps * n * seconds
    out = {"cpu_ms_per_stream_s": (c1 - c0) / 1e6 / seconds / n, "wakeups_per_frame": (s1 - s0) / frames,
           "camera_cpu_ms_per_stream_s": cam_ns / 1e6 / seconds / n, "preempted_per_frame": cam_preempted / frames,
           "frames": got}
    if isinstance(thing, Viewer):
        out["lost"] = missing
    return out


class Hogs:
    """Two busy loops per CPU the bench may use, in sessions of their own."""

    def __init__(self, on):
        self.procs = []
        if on:
            for _ in range(2 * len(os.sched_getaffinity(0))):
                self.procs.append(subprocess.Popen(["sh", "-c", "while :; do :; done"], start_new_session=True))

    def stop(self):
        for p in self.procs:
            p.kill()
            p.wait()


def inner(a):
    null = open(os.devnull, "w")
    camera = None
    hogs = Hogs(a.hogs)
    host = subprocess.Popen(["/opt/box/bin/shmhost", "/opt/box/config/shmhost.json"], stdout=null, stderr=null)
    player = None
    out = {}
    try:
        time.sleep(1.0)
        player = subprocess.Popen([os.path.join(a.build, "tests/peers/shmplayer/shmplayer"),
                                   "--ready", "/tmp/player.ready"], stdout=null, stderr=null)
        if not wait_for(lambda: os.path.exists("/tmp/player.ready"), 20):
            raise SystemExit("shmplayer did not pair")
        counts = [int(x) for x in a.streams.split(",")]
        camera_on = camera_cpus(a.camera_cpus)
        who_all = ["project", "floor", "handshake", "anchor"] + (["baseline"] if a.baseline else [])
        for n in counts:
            out[n] = {w: [] for w in who_all}
            out[n].update({w + "-void": 0 for w in who_all})
        for r in range(a.runs):
            for n in counts:
                order = who_all if r % 2 == 0 else who_all[::-1]
                for who in order:
                    for attempt in (1, 2):
                        # A camera of its own for each measurement: a server
                        # whose shared media lost nine sessions at once may
                        # refuse the next readers.
                        if camera is not None:
                            stop(camera.proc)
                        camera = Camera(a.build, a.size, a.fps, camera_on)
                        thing = None
                        try:
                            if who == "anchor":
                                thing = Ffmpegs(camera, n)
                            elif who in ("floor", "handshake"):
                                thing = Floor(a.build, camera, n, handshake=who == "handshake")
                            else:
                                thing = Viewer(a.build, camera, n, a.baseline if who == "baseline" else None)
                            out[n][who].append(measure(thing, n, a.fps, a.settle, a.seconds, a.build))
                            print(f"round {r + 1} {n} stream(s) {who}: {out[n][who][-1]}", file=sys.stderr)
                            break
                        except Void as e:
                            print(f"round {r + 1} {n} stream(s) {who}: void: {e}" +
                                  (", measured once more" if attempt == 1 else ", left out"), file=sys.stderr)
                            if attempt == 2:
                                out[n][who + "-void"] += 1
                        except Failed as e:
                            # A stream that dropped out is measured once more.
                            print(f"round {r + 1} {n} stream(s) {who}: {e}", file=sys.stderr)
                            if attempt == 2:
                                raise SystemExit(str(e))
                        finally:
                            if thing is not None:
                                thing.close()
    finally:
        hogs.stop()
        stop(player)
        stop(host)
        if camera is not None:
            stop(camera.proc)
    print(json.dumps(out))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--seconds", type=float, default=10.0)
    ap.add_argument("--settle", type=float, default=4.0)
    ap.add_argument("--streams", default="1,9")
    ap.add_argument("--size", default="1280x720")
    ap.add_argument("--fps", type=int, default=25)
    ap.add_argument("--json", action="store_true", help="print the raw figures too")
    ap.add_argument("--baseline", help="an earlier build folder (its image staged), or another MosaicView "
                    "program, measured in the same rounds: its rows are printed too")
    ap.add_argument("--hogs", action="store_true", help="every round beside two busy loops per usable CPU")
    ap.add_argument("--camera-cpus", default="auto",
                    help="where the test camera runs: auto (up to two CPUs outside the bench's set, when the "
                    "machine has them), shared (on the bench's CPUs) or a list such as 4,5")
    ap.add_argument("--inner", action="store_true", help=argparse.SUPPRESS)
    a = ap.parse_args()
    a.build = os.path.abspath(a.build)
    if a.inner:
        inner(a)
        return
    image = os.path.join(a.build, "image", "opt", "box")
    cmd = [os.path.join(ROOT, "tests", "sandbox"), "--box", image, "--bind", ROOT]
    if not a.build.startswith(ROOT + os.sep):
        cmd += ["--bind", a.build]
    if a.baseline:
        a.baseline = os.path.abspath(a.baseline)
        # Its build tree, for the libraries it was linked with.
        tree = a.baseline if os.path.isdir(a.baseline) else \
            os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(a.baseline))))
        cmd += ["--bind", tree]
    cmd += ["--", sys.executable, os.path.abspath(__file__), "--inner"] + \
        ["--runs", str(a.runs), "--seconds", str(a.seconds), "--settle", str(a.settle), "--streams", a.streams,
         "--size", a.size, "--fps", str(a.fps), "--build", a.build, "--camera-cpus", a.camera_cpus] + (["--baseline", a.baseline] if a.baseline else []) + \
        (["--hogs"] if a.hogs else [])
    raw = subprocess.run(cmd, check=True, stdout=subprocess.PIPE, text=True).stdout
    data = json.loads(raw.strip().splitlines()[-1])
    if a.json:
        print(json.dumps(data))
    cam = camera_cpus(a.camera_cpus)
    where = "camera on CPU(s) " + ",".join(map(str, cam)) if cam else "camera on the same CPUs"
    print(f"# {len(os.sched_getaffinity(0))} of {os.cpu_count()} CPUs usable ({where}), "
          f"load {os.getloadavg()[0]:.1f}, "
          f"{a.runs} rounds of {a.seconds:g} s, {a.size} at {a.fps} fps{', beside hogs' if a.hogs else ''}; "
          f"cells: min median; ratio: median/median [median of round ratios]")
    rows = (("cpu", "cpu_ms_per_stream_s", "CPU ms/s per stream"),
            ("wakeups", "wakeups_per_frame", "wakeups per frame"),
            ("camera-cpu", "camera_cpu_ms_per_stream_s", "camera threads' CPU ms/s per stream, ffmpeg whole"),
            ("preempted", "preempted_per_frame", "camera threads preempted per frame, ffmpeg whole"))
    hogs = "-hogs" if a.hogs else ""
    for n, d in data.items():
        n = int(n)
        judged, goal = CPU_GOALS.get(n, ("anchor", None))
        other = "floor" if judged == "anchor" else "anchor"

        def line(name, who, against, key, label, goal_text):
            void = f"void: {d[who + '-void']} {who}, {d[against + '-void']} {SHORT[against]}"
            p = [x[key] for x in d[who] if key in x]
            f = [x[key] for x in d[against] if key in x]
            if not p or not f:
                print(f"{name}: no measurement with all its frames ({void})")
                return
            ratios = [x / y for x, y in zip(p, f) if y > 0]
            pm, fm = statistics.median(p), statistics.median(f)
            print(f"{name}  ({label}, against {SIDES[against]}, goal {goal_text}, {n} stream(s), "
                  f"{len(p)}+{len(f)} counted, {void})  "
                  f"{min(p):.3f} {pm:.3f}  {min(f):.3f} {fm:.3f}  "
                  f"{pm / fm if fm else float('nan'):.2f}x [{statistics.median(ratios) if ratios else float('nan'):.2f}x]")

        for who, suffix in (("project", ""), ("baseline", "-baseline")):
            if who not in d:
                continue
            for name, key, label in rows:
                judged_goal = f"<= {goal:.2f}x" if name == "cpu" and goal is not None else "-"
                line(f"mosaic-{n}-{name}{hogs}{suffix}", who, judged, key, label, judged_goal)
                line(f"mosaic-{n}-{name}-vs-{SHORT[other]}{hogs}{suffix}", who, other, key, label, "-")
                line(f"mosaic-{n}-{name}-vs-handshake{hogs}{suffix}", who, "handshake", key, label, "-")
            lost = [x["lost"] for x in d[who] if "lost" in x]
            print(f"# mosaic-{n}{hogs}{suffix}: frames lost between the RTSP library and the center, by round: {lost}")
        # Where the thread rule's least cost lies against ffmpeg, and the
        # page protocol's.
        for name, key, label in rows:
            line(f"mosaic-{n}-floor-{name}{hogs}", "floor", "anchor", key, label + ", the floor", "-")
            line(f"mosaic-{n}-handshake-{name}{hogs}", "handshake", "anchor", key,
                 label + ", the floor with the handshake", "-")


if __name__ == "__main__":
    main()
