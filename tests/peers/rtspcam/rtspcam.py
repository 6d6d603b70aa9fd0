#!/usr/bin/python3
"""RTSP test camera on GStreamer's RTSP server.

Serves moving test patterns, H.264 and H.265, each at a main and a sub
resolution:
    /h264/main  /h264/sub  /h265/main  /h265/sub
and /main, /sub as the codec chosen with --codec.

Prints "READY port=<n>" on standard output once it listens. Cues, as lines on
standard input or as signals; each is answered with one line on stdout:
    stop   (SIGUSR1)  close every session and connection, stop listening  -> "STOPPED"
    start  (SIGUSR2)  listen again on the same port                      -> "STARTED"
    stall             keep connections open but send no more media       -> "STALLED"
    flow              send media again                                   -> "FLOWING"
    sessions          how many RTSP sessions are open                    -> "SESSIONS <n>"
    connections       how many connections it has taken so far           -> "CONNECTIONS <n>"
    quit   (SIGTERM, end of input)                                       -> exits
"""

import argparse
import signal
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtsp", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtsp, GstRtspServer  # noqa: E402

# Parameter sets: "inband" sends them in front of every key frame (and in the
# SDP), "sdp" only in the session description.
ENCODERS = {
    "h264": "x264enc tune=zerolatency speed-preset=ultrafast key-int-max={keyint} "
            "bitrate={kbps} ! video/x-h264,stream-format={h264_format} ! "
            "rtph264pay name=pay0 pt=96 config-interval=0",
    "h265": "x265enc tune=zerolatency speed-preset=ultrafast key-int-max={keyint} "
            "bitrate={kbps} ! rtph265pay name=pay0 pt=96 config-interval={h265_config}",
}
NEEDED = ["videotestsrc", "videoconvert", "valve", "x264enc", "x265enc", "rtph264pay",
          "rtph265pay", "audiotestsrc", "alawenc", "rtppcmapay"]


def size(text):
    w, h = text.lower().split("x")
    return int(w), int(h)


def launch_line(codec, wh, args):
    w, h = wh
    kbps = max(200, w * h * args.fps // 20000)
    video = ("videotestsrc is-live=true pattern={pattern} horizontal-speed={scroll} ! "
             "video/x-raw,width={w},height={h},framerate={fps}/1 ! videoconvert ! "
             "video/x-raw,format=I420 ! "
             "valve name=gate_v drop=false ! " + ENCODERS[codec]).format(
                 pattern=args.pattern, scroll=args.scroll, w=w, h=h, fps=args.fps, keyint=args.keyint,
                 kbps=kbps, h264_format="byte-stream" if args.sets == "inband" else "avc",
                 h265_config=-1 if args.sets == "inband" else 0)
    line = "( " + video
    if args.audio:
        line += (" audiotestsrc is-live=true wave=sine ! audio/x-raw,rate=8000,channels=1 ! "
                 "alawenc ! valve name=gate_a drop=false ! rtppcmapay name=pay1 pt=8")
    return line + " )"


class Camera:
    def __init__(self, args):
        self.args = args
        self.loop = GLib.MainLoop()
        self.server = GstRtspServer.RTSPServer()
        self.server.set_address(args.address)
        self.server.set_service(str(args.port))
        self.source_id = None
        self.stalled = False
        self.medias = []
        self.connections = 0
        self.server.connect("client-connected", self.on_client)
        if args.user is not None:
            self.setup_auth()
        protocols = None
        for p in args.protocols.split(","):
            bit = {"udp": GstRtsp.RTSPLowerTrans.UDP, "tcp": GstRtsp.RTSPLowerTrans.TCP}[p]
            protocols = bit if protocols is None else protocols | bit
        mounts = self.server.get_mount_points()
        main, sub = size(args.main), size(args.sub)
        for codec in ("h264", "h265"):
            for name, wh in (("main", main), ("sub", sub)):
                paths = ["/%s/%s" % (codec, name)]
                if codec == args.codec:
                    paths.append("/" + name)
                for path in paths:
                    mounts.add_factory(path, self.factory(codec, wh, protocols))

    def setup_auth(self):
        auth = GstRtspServer.RTSPAuth()
        token = GstRtspServer.RTSPToken()
        token.set_string(GstRtspServer.RTSP_TOKEN_MEDIA_FACTORY_ROLE, "user")
        if self.args.auth == "digest":
            auth.set_supported_methods(GstRtsp.RTSPAuthMethod.DIGEST)
            auth.add_digest(self.args.user, self.args.password, token)
        else:
            auth.set_supported_methods(GstRtsp.RTSPAuthMethod.BASIC)
            basic = GstRtspServer.RTSPAuth.make_basic(self.args.user, self.args.password)
            auth.add_basic(basic, token)
        self.server.set_auth(auth)

    def factory(self, codec, wh, protocols):
        f = GstRtspServer.RTSPMediaFactory()
        f.set_launch(launch_line(codec, wh, self.args))
        f.set_shared(True)
        f.set_protocols(protocols)
        f.set_eos_shutdown(False)
        if self.args.user is not None:
            role = Gst.Structure.new_from_string(
                "user, media.factory.access=(boolean)true, media.factory.construct=(boolean)true")
            f.add_role_from_structure(role)
        f.connect("media-configure", self.on_media)
        return f

    def on_client(self, _server, _client):
        self.connections += 1

    def on_media(self, _factory, media):
        # A live camera cannot seek. Left seekable, the server flushes the
        # shared pipeline on each PLAY that names a range (every FFmpeg
        # client's does): a PLAY during a stall then fails and leaves the path
        # failing for good, and on a loaded machine one can abort the server
        # in its rate check, which finds the flushed stream without a segment.
        for name in ("pay0", "pay1"):
            pay = media.get_element().get_by_name(name)
            if pay is not None:
                pay.get_static_pad("src").add_probe(Gst.PadProbeType.QUERY_UPSTREAM, self.not_seekable)
        self.medias.append(media)
        media.connect("unprepared", lambda m: self.medias.remove(m) if m in self.medias else None)
        self.apply_gates(media)

    @staticmethod
    def not_seekable(_pad, info):
        # A seeking query answered untouched says "not seekable".
        if info.get_query().type != Gst.QueryType.SEEKING:
            return Gst.PadProbeReturn.OK
        return Gst.PadProbeReturn.HANDLED

    def apply_gates(self, media):
        bin_ = media.get_element()
        for name in ("gate_v", "gate_a"):
            valve = bin_.get_by_name(name)
            if valve is not None:
                valve.set_property("drop", self.stalled)

    def listen(self):
        self.source_id = self.server.attach(None)
        if self.source_id == 0:
            raise SystemExit("rtspcam: cannot listen on %s:%s" % (self.args.address, self.args.port))
        # Keep the port across stop/start.
        self.server.set_service(str(self.server.get_bound_port()))

    def stop(self):
        if self.source_id:
            GLib.source_remove(self.source_id)
            self.source_id = None
        pool = self.server.get_session_pool()
        pool.filter(lambda *_: GstRtspServer.RTSPFilterResult.REMOVE, None)
        # Hang up as a camera that goes away does: each connection's socket
        # is shut down and the server sees the end of it. Closing the
        # connections from here (a REMOVE client filter) could leave a client
        # that had just started playing over TCP with a watch reading the
        # closed connection, in a loop that starved the whole server.
        for client in self.server.client_filter(lambda *_: GstRtspServer.RTSPFilterResult.REF, None):
            conn = client.get_connection()
            if conn is None:
                continue
            for sock in (conn.get_read_socket(), conn.get_write_socket()):
                if sock is None:
                    continue
                try:
                    sock.shutdown(True, True)
                except GLib.Error:
                    pass  # already shut down (one socket for both ways)

    def cue(self, word):
        if word == "stop":
            self.stop()
            self.say("STOPPED")
        elif word == "start":
            if not self.source_id:
                self.listen()
            self.say("STARTED")
        elif word in ("stall", "flow"):
            self.stalled = word == "stall"
            for m in list(self.medias):
                self.apply_gates(m)
            self.say("STALLED" if self.stalled else "FLOWING")
        elif word == "sessions":
            self.say("SESSIONS %d" % self.server.get_session_pool().get_n_sessions())
        elif word == "connections":
            self.say("CONNECTIONS %d" % self.connections)
        elif word == "quit":
            self.loop.quit()
        elif word:
            self.say("UNKNOWN " + word)

    @staticmethod
    def say(line):
        sys.stdout.write(line + "\n")
        sys.stdout.flush()

    def on_stdin(self, channel, condition):
        if condition & GLib.IOCondition.IN:
            line = channel.readline()
            if line:
                self.cue(line.strip())
                return True
        self.loop.quit()
        return False

    def run(self):
        self.listen()
        self.say("READY port=%d" % self.server.get_bound_port())
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, lambda: self.cue("stop") or True)
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR2, lambda: self.cue("start") or True)
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, lambda: self.cue("quit") or True)
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGINT, lambda: self.cue("quit") or True)
        if not self.args.no_stdin:
            ch = GLib.IOChannel.unix_new(sys.stdin.fileno())
            GLib.io_add_watch(ch, GLib.PRIORITY_DEFAULT,
                              GLib.IOCondition.IN | GLib.IOCondition.HUP | GLib.IOCondition.ERR,
                              self.on_stdin)
        self.loop.run()


def main():
    p = argparse.ArgumentParser(
        description="RTSP test camera", formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog="It serves rtsp://ADDRESS:PORT followed by one of the paths\n"
               "  /main  /sub                          (the --codec's, H.264 by default)\n"
               "  /h264/main  /h264/sub  /h265/main  /h265/sub\n"
               "(main at the --main size, sub at the --sub size); any other path is answered 404.\n"
               "For the local run, on this PC (the box reaches it at 10.77.0.1):\n"
               "  tests/peers/rtspcam/rtspcam.py --address 0.0.0.0 --no-stdin &\n"
               "  bash scripts/run rtsp://10.77.0.1:8554/main")
    p.add_argument("--port", type=int, default=8554, help="the RTSP port (default 8554; 0 picks a free one)")
    p.add_argument("--address", default="127.0.0.1", help="the address it listens on (0.0.0.0: all of them)")
    p.add_argument("--codec", choices=sorted(ENCODERS), default="h264",
                   help="codec of /main and /sub")
    p.add_argument("--main", default="640x360", help="main stream size WxH")
    p.add_argument("--sub", default="320x180", help="sub stream size WxH")
    p.add_argument("--fps", type=int, default=25)
    p.add_argument("--keyint", type=int, default=10, help="frames between key frames")
    p.add_argument("--sets", choices=["inband", "sdp"], default="inband",
                   help="parameter sets in front of every key frame, or only in the SDP")
    p.add_argument("--pattern", default="ball", help="videotestsrc pattern (ball, smpte, ...)")
    p.add_argument("--scroll", type=int, default=0, help="pixels a frame the pattern moves left")
    p.add_argument("--audio", action="store_true", help="add a G.711 A-law track")
    p.add_argument("--protocols", default="udp,tcp", help="lower transports: udp,tcp")
    p.add_argument("--user", help="require this user name")
    p.add_argument("--password", default="")
    p.add_argument("--auth", choices=["basic", "digest"], default="digest")
    p.add_argument("--no-stdin", action="store_true", help="take cues from signals only")
    p.add_argument("--check", action="store_true",
                   help="report missing GStreamer elements and exit")
    args = p.parse_args()
    Gst.init(None)
    missing = [e for e in NEEDED if Gst.ElementFactory.find(e) is None]
    if missing or args.check:
        print("missing elements: " + (" ".join(missing) or "none"))
        return 1 if missing else 0
    Camera(args).run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
