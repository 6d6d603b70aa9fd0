#!/usr/bin/python3
"""The anchor for the stream-center page hop: GStreamer's shmsink in a
gst-launch-1.0 process, shmsrc in this one. Prints frames per second.

usage: gst_shm_hop.py SIZE COUNT copy|nocopy
  nocopy: shmsrc ! fakesink (the reader never touches the bytes)
  copy:   shmsrc ! appsink, each buffer copied out once (its mapped bytes
          into a new object), as the stream center's readers copy a frame
          out of its page; the reader's loop is Python
"""
import os
import subprocess
import sys
import time

import gi

gi.require_version("Gst", "1.0")
from gi.repository import Gst  # noqa: E402


def main():
    size, count, mode = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    Gst.init(None)
    sock = f"/tmp/gst_shm_hop.{os.getpid()}"
    writer = subprocess.Popen(
        ["gst-launch-1.0", "-q", "fakesrc", "sizetype=fixed", f"sizemax={size}", "filltype=zero",
         f"num-buffers={count * 2}", "!", "shmsink", f"socket-path={sock}", f"shm-size={size * 8 + 65536}",
         "wait-for-connection=true", "sync=false"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        end = time.time() + 10
        while not os.path.exists(sock):
            if time.time() > end:
                sys.exit("shmsink did not start")
            time.sleep(0.01)
        if mode == "nocopy":
            pipe = Gst.parse_launch(f"shmsrc socket-path={sock} num-buffers={count} ! fakesink sync=false")
            t0 = time.perf_counter()
            pipe.set_state(Gst.State.PLAYING)
            msg = pipe.get_bus().timed_pop_filtered(60 * Gst.SECOND, Gst.MessageType.EOS | Gst.MessageType.ERROR)
            elapsed = time.perf_counter() - t0
            if msg is None or msg.type != Gst.MessageType.EOS:
                sys.exit("no end of stream")
        else:
            pipe = Gst.parse_launch(f"shmsrc socket-path={sock} num-buffers={count} ! appsink name=out sync=false")
            sink = pipe.get_by_name("out")
            pipe.set_state(Gst.State.PLAYING)
            t0 = time.perf_counter()
            got = 0
            while got < count:
                sample = sink.emit("pull-sample")
                if sample is None:
                    break
                buf = sample.get_buffer()
                ok, info = buf.map(Gst.MapFlags.READ)
                if ok:
                    copy = info.data  # the one copy out of the page
                    buf.unmap(info)
                    del copy
                got += 1
            elapsed = time.perf_counter() - t0
            count = got
        pipe.set_state(Gst.State.NULL)
        print(f"{count / elapsed:.1f}")
    finally:
        writer.kill()
        writer.wait()
        if os.path.exists(sock):
            os.unlink(sock)


if __name__ == "__main__":
    main()
