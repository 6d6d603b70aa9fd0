#!/usr/bin/python3
"""ONVIF test camera: the device, media and PTZ services a client needs.

Answers SOAP 1.2 requests on http://<address>:<port>/onvif/{device,media,ptz}_service:
    GetSystemDateAndTime (no account), GetCapabilities, GetProfiles,
    GetStreamUri, ContinuousMove, Stop, GotoPreset, SetPreset, GotoHomePosition.
Every request but the clock needs a WS-Security UsernameToken with a
password digest of the account (a wrong digest, a reused nonce or a time
more than 5 minutes off is refused with a NotAuthorized fault).

Two profiles, listed sub first: "sub" and "main" (with a PTZ configuration),
whose stream addresses point at the RTSP test camera (--rtsp-port,
paths /sub and /main). The service and stream addresses it reports name
the address each request reached it at, or --advertise, as a camera behind
an address translation would.

A camera of the local run, beside the RTSP test camera (tests/peers/rtspcam)
on this PC, reached by the box at 10.77.0.1:
    onvifcam.py --address 0.0.0.0 --port 8080 --password secret --rtsp-port 8554 --no-stdin &
    bash scripts/run onvif://admin:secret@10.77.0.1:8080

PTZ requests are appended to --ptz-log, one JSON object a line.

Prints "READY port=<n>" once it listens. Cues as lines on standard input,
each answered with one line:
    mode normal|digest|skewed|nomedia|garbled|huge|noptz  -> "MODE <name>"
        digest: HTTP digest authentication is asked for as well
        skewed: the camera's clock is two hours ahead (its tokens' time too)
        nomedia: the capabilities have no media service
        garbled: the capabilities answer is not XML
        huge: the profiles answer is larger than any camera's
        noptz: no PTZ service
    requests                                        -> "REQUESTS <n>" (SOAP requests so far)
    quit (or end of input)                          -> exits
With --no-stdin it takes no cues and runs until SIGTERM.
"""

import argparse
import base64
import datetime
import hashlib
import http.server
import json
import os
import re
import signal
import sys
import threading
import xml.etree.ElementTree as ET

SOAP = "http://www.w3.org/2003/05/soap-envelope"
NS = ('xmlns:s="%s" xmlns:tt="http://www.onvif.org/ver10/schema" '
      'xmlns:tds="http://www.onvif.org/ver10/device/wsdl" '
      'xmlns:trt="http://www.onvif.org/ver10/media/wsdl" '
      'xmlns:tptz="http://www.onvif.org/ver20/ptz/wsdl" '
      'xmlns:ter="http://www.onvif.org/ver10/error"' % SOAP)
REALM = "onvifcam"


def local(tag):
    return tag.rsplit("}", 1)[-1]


def find(node, name):
    for e in node.iter():
        if local(e.tag) == name:
            return e
    return None


def envelope(body):
    return ('<?xml version="1.0" encoding="UTF-8"?><s:Envelope %s><s:Body>%s</s:Body></s:Envelope>'
            % (NS, body))


def fault(subcode, text):
    return envelope('<s:Fault><s:Code><s:Value>s:Sender</s:Value><s:Subcode><s:Value>%s</s:Value>'
                    '</s:Subcode></s:Code><s:Reason><s:Text xml:lang="en">%s</s:Text></s:Reason>'
                    '</s:Fault>' % (subcode, text))


class Camera:
    def __init__(self, args):
        self.args = args
        self.mode = "normal"
        self.lock = threading.Lock()
        self.nonces = set()
        self.requests = 0
        self.digest_nonce = base64.b16encode(os.urandom(8)).decode()

    def profiles(self):
        sub = self.args.sub.split("x")
        main = self.args.main.split("x")
        return [("sub", sub, False), ("main", main, True)]

    def check_token(self, root):
        token = find(root, "UsernameToken")
        if token is None:
            return False
        user = find(token, "Username")
        password = find(token, "Password")
        nonce = find(token, "Nonce")
        created = find(token, "Created")
        if None in (user, password, nonce, created):
            return False
        if (user.text or "") != self.args.user:
            return False
        try:
            nonce_bytes = base64.b64decode(nonce.text or "", validate=True)
            when = datetime.datetime.strptime(created.text or "", "%Y-%m-%dT%H:%M:%SZ")
        except ValueError:
            return False
        now = self.now()
        if abs((now - when).total_seconds()) > 300:
            return False
        expected = base64.b64encode(hashlib.sha1(
            nonce_bytes + (created.text or "").encode() + self.args.password.encode()).digest()).decode()
        if (password.text or "") != expected:
            return False
        with self.lock:
            if nonce.text in self.nonces:
                return False
            self.nonces.add(nonce.text)
        return True

    def now(self):
        skew = datetime.timedelta(hours=2) if self.mode == "skewed" else datetime.timedelta()
        return datetime.datetime.utcnow() + skew

    def log_ptz(self, record):
        if not self.args.ptz_log:
            return
        with self.lock, open(self.args.ptz_log, "a") as f:
            f.write(json.dumps(record) + "\n")

    def xaddr(self, service, host):
        return "http://%s:%d/onvif/%s" % (host, self.port, service)

    def answer(self, root, host):
        """(status, body) for one request; host: the address it names."""
        body = find(root, "Body")
        if body is None or len(body) == 0:
            return 400, fault("ter:InvalidArgVal", "no body")
        request = body[0]
        op = local(request.tag)
        if op == "GetSystemDateAndTime":
            now = self.now()
            return 200, envelope(
                '<tds:GetSystemDateAndTimeResponse><tds:SystemDateAndTime>'
                '<tt:DateTimeType>NTP</tt:DateTimeType><tt:DaylightSavings>false</tt:DaylightSavings>'
                '<tt:UTCDateTime><tt:Time><tt:Hour>%d</tt:Hour><tt:Minute>%d</tt:Minute>'
                '<tt:Second>%d</tt:Second></tt:Time><tt:Date><tt:Year>%d</tt:Year>'
                '<tt:Month>%d</tt:Month><tt:Day>%d</tt:Day></tt:Date></tt:UTCDateTime>'
                '</tds:SystemDateAndTime></tds:GetSystemDateAndTimeResponse>'
                % (now.hour, now.minute, now.second, now.year, now.month, now.day))
        if not self.check_token(root):
            return 400, fault("ter:NotAuthorized", "Sender not Authorized")
        mode = self.mode
        if op == "GetCapabilities":
            if mode == "garbled":
                return 200, '<?xml version="1.0"?><s:Envelope xmlns:s="%s"><s:Body><Get' % SOAP
            caps = ""
            if mode != "nomedia":
                caps += '<tt:Media><tt:XAddr>%s</tt:XAddr></tt:Media>' % self.xaddr("media_service", host)
            if mode != "noptz":
                caps += '<tt:PTZ><tt:XAddr>%s</tt:XAddr></tt:PTZ>' % self.xaddr("ptz_service", host)
            return 200, envelope(
                '<tds:GetCapabilitiesResponse><tds:Capabilities><tt:Device><tt:XAddr>%s</tt:XAddr>'
                '</tt:Device>%s</tds:Capabilities></tds:GetCapabilitiesResponse>'
                % (self.xaddr("device_service", host), caps))
        if op == "GetProfiles":
            parts = []
            for token, (w, h), ptz in self.profiles():
                parts.append(
                    '<trt:Profiles token="%s" fixed="true"><tt:Name>%s</tt:Name>'
                    '<tt:VideoEncoderConfiguration token="enc_%s"><tt:Name>enc</tt:Name>'
                    '<tt:Encoding>H264</tt:Encoding><tt:Resolution><tt:Width>%s</tt:Width>'
                    '<tt:Height>%s</tt:Height></tt:Resolution><tt:RateControl>'
                    '<tt:FrameRateLimit>%d</tt:FrameRateLimit><tt:BitrateLimit>1024</tt:BitrateLimit>'
                    '</tt:RateControl></tt:VideoEncoderConfiguration>%s</trt:Profiles>'
                    % (token, token, token, w, h, self.args.fps,
                       '<tt:PTZConfiguration token="ptz0"><tt:Name>ptz</tt:Name></tt:PTZConfiguration>'
                       if ptz else ""))
            if mode == "huge":
                parts.append("<tt:Padding>%s</tt:Padding>" % ("x" * (300 * 1024)))
            return 200, envelope("<trt:GetProfilesResponse>%s</trt:GetProfilesResponse>" % "".join(parts))
        if op == "GetStreamUri":
            token = find(request, "ProfileToken")
            token = token.text if token is not None else ""
            if token not in ("main", "sub"):
                return 400, fault("ter:NoProfile", "no such profile")
            return 200, envelope(
                '<trt:GetStreamUriResponse><trt:MediaUri><tt:Uri>rtsp://%s:%d/%s</tt:Uri>'
                '<tt:InvalidAfterConnect>false</tt:InvalidAfterConnect>'
                '<tt:InvalidAfterReboot>false</tt:InvalidAfterReboot><tt:Timeout>PT0S</tt:Timeout>'
                '</trt:MediaUri></trt:GetStreamUriResponse>'
                % (host, self.args.rtsp_port, token))
        if op in ("ContinuousMove", "Stop", "GotoPreset", "SetPreset", "GotoHomePosition"):
            if mode == "noptz":
                return 400, fault("ter:ActionNotSupported", "no PTZ")
            record = {"op": op}
            token = find(request, "ProfileToken")
            record["profile"] = token.text if token is not None else ""
            pantilt = find(request, "PanTilt")
            zoom = find(request, "Zoom")
            if op == "ContinuousMove":
                if pantilt is not None:
                    record["pan"] = float(pantilt.get("x", "0"))
                    record["tilt"] = float(pantilt.get("y", "0"))
                if zoom is not None:
                    record["zoom"] = float(zoom.get("x", "0"))
            elif op == "Stop":
                record["pantilt"] = pantilt is not None and pantilt.text == "true"
                record["zoom"] = zoom is not None and zoom.text == "true"
            preset = find(request, "PresetToken")
            if preset is not None:
                record["preset"] = preset.text
            self.log_ptz(record)
            extra = "<tptz:PresetToken>%s</tptz:PresetToken>" % record.get("preset", "") \
                if op == "SetPreset" else ""
            return 200, envelope("<tptz:%sResponse>%s</tptz:%sResponse>" % (op, extra, op))
        return 400, fault("ter:ActionNotSupported", "not supported")


def digest_ok(camera, header, method):
    """Checks an HTTP Digest Authorization header (qop=auth)."""
    if not header or not header.startswith("Digest "):
        return False
    fields = dict(re.findall(r'(\w+)="?([^",]*)"?', header[7:]))
    if fields.get("username") != camera.args.user or fields.get("nonce") != camera.digest_nonce:
        return False
    ha1 = hashlib.md5(("%s:%s:%s" % (camera.args.user, REALM, camera.args.password)).encode()).hexdigest()
    ha2 = hashlib.md5(("%s:%s" % (method, fields.get("uri", ""))).encode()).hexdigest()
    expected = hashlib.md5(("%s:%s:%s:%s:%s:%s" % (ha1, fields.get("nonce"), fields.get("nc", ""),
                                                 fields.get("cnonce", ""), fields.get("qop", ""),
                                                 ha2)).encode()).hexdigest()
    return fields.get("response") == expected


def handler_for(camera):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, fmt, *args):
            pass

        def send(self, status, body, headers=()):
            data = body.encode()
            self.send_response(status)
            self.send_header("Content-Type", "application/soap+xml; charset=utf-8")
            self.send_header("Content-Length", str(len(data)))
            for k, v in headers:
                self.send_header(k, v)
            self.end_headers()
            self.wfile.write(data)

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            if length < 0 or length > 1 << 20:
                self.send(413, "")
                return
            data = self.rfile.read(length)
            with camera.lock:
                camera.requests += 1
            if camera.mode == "digest" and not digest_ok(camera, self.headers.get("Authorization"), "POST"):
                self.send(401, "", [("WWW-Authenticate", 'Digest realm="%s", qop="auth", nonce="%s"'
                                     % (REALM, camera.digest_nonce))])
                return
            try:
                root = ET.fromstring(data)
            except ET.ParseError:
                self.send(400, fault("ter:InvalidArgVal", "not XML"))
                return
            # The address this request reached: one the asker can reach.
            host = camera.args.advertise or self.connection.getsockname()[0]
            status, body = camera.answer(root, host)
            self.send(status, body)

    return Handler


def main():
    p = argparse.ArgumentParser(
        description=__doc__.splitlines()[0], formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog="Its profiles' streams are the RTSP test camera's (tests/peers/rtspcam) /main and /sub on\n"
               "--rtsp-port. For the local run, on this PC beside that camera (the box reaches it at\n"
               "10.77.0.1):\n"
               "  tests/peers/onvifcam/onvifcam.py --address 0.0.0.0 --port 8080 --password secret \\\n"
               "      --rtsp-port 8554 --no-stdin &\n"
               "  bash scripts/run onvif://admin:secret@10.77.0.1:8080")
    p.add_argument("--port", type=int, default=0, help="the port of its services; 0 (default) picks a free one")
    p.add_argument("--address", default="127.0.0.1", help="the address it listens on (0.0.0.0: all of them)")
    p.add_argument("--advertise", default="",
                   help="the host its service and stream addresses name (default: the address each request "
                        "reached it at; another stands for a camera behind an address translation)")
    p.add_argument("--user", default="admin", help="the account's user name (default admin)")
    p.add_argument("--password", required=True, help="the account's password (required)")
    p.add_argument("--rtsp-port", type=int, required=True,
                   help="the port of the RTSP test camera its profiles point at (required; paths /main, /sub)")
    p.add_argument("--main", default="640x360")
    p.add_argument("--sub", default="320x180")
    p.add_argument("--fps", type=int, default=25)
    p.add_argument("--ptz-log", default="")
    p.add_argument("--no-stdin", action="store_true", help="take no cues; run until SIGTERM")
    args = p.parse_args()

    camera = Camera(args)
    server = http.server.ThreadingHTTPServer((args.address, args.port), handler_for(camera))
    server.daemon_threads = True
    camera.port = server.server_address[1]
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("READY port=%d" % camera.port, flush=True)
    if args.no_stdin:
        signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
        threading.Event().wait()
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "quit":
            break
        if words[0] == "mode" and len(words) == 2:
            camera.mode = words[1]
            print("MODE %s" % camera.mode, flush=True)
        elif words[0] == "requests":
            with camera.lock:
                print("REQUESTS %d" % camera.requests, flush=True)
        else:
            print("UNKNOWN %s" % words[0], flush=True)
    server.shutdown()


if __name__ == "__main__":
    main()
