#!/usr/bin/python3
"""The same load through GStreamer's shmsink and shmsrc, for comparison with
the road benchmark: nine windows at 25 frames/s (225 frames/s) of SIZE bytes
for SECONDS, from an appsrc process to an appsink process. Prints frames/s
received, loss, latency percentiles (send stamp to appsink) and the CPU time
of both processes per frame.

  /usr/bin/python3 gst_shm_road.py SIZE [SECONDS]
"""
import os
import resource
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Gst", "1.0")
from gi.repository import GLib, Gst  # noqa: E402

RATE = 9 * 25


def now_ns():
    return time.clock_gettime_ns(time.CLOCK_MONOTONIC)


def cpu_us():
    u = resource.getrusage(resource.RUSAGE_SELF)
    return int((u.ru_utime + u.ru_stime) * 1e6)


def receive(socket, size, frames, report):
    Gst.init(None)
    pipe = Gst.parse_launch(
        f"shmsrc socket-path={socket} is-live=true do-timestamp=false ! "
        f"appsink name=sink emit-signals=true sync=false max-buffers=0 drop=false")
    sink = pipe.get_by_name("sink")
    latencies = []
    loop = GLib.MainLoop()

    def on_sample(s):
        sample = s.emit("pull-sample")
        buf = sample.get_buffer()
        ok, info = buf.map(Gst.MapFlags.READ)
        if ok:
            stamp = int.from_bytes(info.data[:8], "little")
            latencies.append(now_ns() - stamp)
            buf.unmap(info)
        if len(latencies) >= frames:
            GLib.idle_add(loop.quit)
        return Gst.FlowReturn.OK

    sink.connect("new-sample", on_sample)
    pipe.set_state(Gst.State.PLAYING)
    GLib.timeout_add_seconds(int(frames / RATE) + 20, loop.quit)
    loop.run()
    pipe.set_state(Gst.State.NULL)
    latencies.sort()

    def at(q):
        return latencies[min(len(latencies) - 1, int(q * len(latencies)))] / 1e6 if latencies else 0

    with open(report, "w") as f:
        f.write(f"{len(latencies)} {at(0.5):.3f} {at(0.99):.3f} {cpu_us()}\n")


def send(size, seconds):
    Gst.init(None)
    socket = tempfile.mktemp(prefix="gstshm")
    report = socket + ".report"
    frames = seconds * RATE
    pipe = Gst.parse_launch(
        f"appsrc name=src is-live=true format=time block=true max-bytes={64 << 20} ! "
        f"shmsink socket-path={socket} shm-size={128 << 20} wait-for-connection=true sync=false")
    src = pipe.get_by_name("src")
    pipe.set_state(Gst.State.PLAYING)
    receiver = subprocess.Popen([sys.executable, __file__, "--receive", socket, str(size), str(frames), report])
    payload = bytearray(b"x" * size)
    time.sleep(1.0)  # the receiver connects
    cpu0 = cpu_us()
    start = time.monotonic()
    for i in range(frames):
        delay = start + i / RATE - time.monotonic()
        if delay > 0:
            time.sleep(delay)
        payload[:8] = now_ns().to_bytes(8, "little")
        src.emit("push-buffer", Gst.Buffer.new_wrapped(bytes(payload)))
    sender_cpu = cpu_us() - cpu0
    receiver.wait()
    src.emit("end-of-stream")
    pipe.set_state(Gst.State.NULL)
    got, p50, p99, receiver_cpu = open(report).read().split()
    got = int(got)
    os.unlink(report)
    print(f"gst shmsink/shmsrc {size} bytes: sent {frames} frames_per_s {got / seconds:.1f} lost {frames - got} "
          f"lat_p50_ms {p50} lat_p99_ms {p99} cpu_us_per_frame {(sender_cpu + int(receiver_cpu)) / max(got, 1):.0f}")


if __name__ == "__main__":
    if sys.argv[1] == "--receive":
        receive(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5])
    else:
        send(int(sys.argv[1]), int(sys.argv[2]) if len(sys.argv) > 2 else 10)
