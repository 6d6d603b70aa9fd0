#!/usr/bin/python3
"""scripts/run as a person uses it, on a stand-in PC (new network, mount and
PID namespaces of gui_run_test): the gui on the X/VNC server, the terminal
(a pty here) as the remote, VNC viewers with and without the run's password
(one asks for another desktop size), a neighbour on the camera network, a
camera that stops and starts, one whose password changed, the kept state and
Ctrl-C.

    gui_run_scenario.py SOURCE BUILD WORKDIR

A camera with a password stands behind the PC at 10.99.0.2 beside the
built-in test camera. Prints KEY=VALUE lines for the test to check; the run's
terminal output goes to WORKDIR/terminal-N.txt, screenshots (PNG) to the
run's logs and WORKDIR.
"""

import os
import pty
import re
import select
import signal
import struct
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rfb  # noqa: E402
from waiting import wait_until  # noqa: E402
import xwd_image  # noqa: E402

SRC, BUILD, WORK = sys.argv[1:4]
PASSWORD = "Cam3raPw0rd"
NEW_PASSWORD = "N3wCam3raPw"
ACCOUNT = ("admin", "Adm1nPass")
BOX = "10.77.0.2"
os.makedirs(WORK, exist_ok=True)


def say(key, value):
    print("%s=%s" % (key, value), flush=True)


def sh(command, **kw):
    return subprocess.run(["/bin/bash", "-c", command], **kw)


def start_camera(password, suffix=""):
    """The RTSP camera behind the PC, with password; it takes SIGUSR1 (stop)
    and SIGUSR2 (start listening again)."""
    path = os.path.join(WORK, "camera%s.log" % suffix)
    log = open(path, "w")
    cam = subprocess.Popen(
        ["ip", "netns", "exec", "oxacam", "/usr/bin/python3", SRC + "/tests/peers/rtspcam/rtspcam.py",
         "--address", "10.99.0.2", "--port", "8554", "--no-stdin", "--main", "640x360", "--sub", "320x180",
         "--user", "viewer", "--password", password],
        stdout=log, stderr=subprocess.STDOUT, env=dict(os.environ, GST_REGISTRY=BUILD + "/gst-registry.bin"))
    say("CAMERA_READY" + suffix, int(wait_until(lambda: "READY" in open(path).read(), 120, 0.1)))
    return cam, path


def setup_outer():
    sh("mount -t proc proc /proc && ip link set lo up && (mount -t tmpfs oxa-netns /run || true)", check=True)
    subprocess.run(["/bin/bash", SRC + "/tests/e2e/camera_net.sh"], check=True)
    # A neighbour on the camera network sends what is meant for the box
    # through the PC.
    sh("ip -n oxacam route add 10.77.0.0/24 via 10.99.0.1", check=True)
    return start_camera(PASSWORD)[0]


def connect_from(netns, port):
    """A TCP connection to the box's port from the PC itself (netns None) or
    from a neighbour's namespace: "open", "refused" or the error."""
    probe = ("import socket, sys\n"
             "try:\n"
             "    socket.create_connection(('%s', %d), timeout=20).close(); print('open')\n"
             "except ConnectionRefusedError:\n"
             "    print('refused')\n"
             "except OSError as e:\n"
             "    print(str(e).replace(' ', '_'))\n" % (BOX, port))
    command = ["/usr/bin/python3", "-c", probe]
    if netns:
        command = ["ip", "netns", "exec", netns] + command
    return subprocess.run(command, capture_output=True, text=True).stdout.strip() or "none"


def rfb_refused(**kw):
    """Whether the box's VNC refuses a session with these credentials."""
    try:
        rfb.RfbClient(BOX, **kw).close()
        return "open"
    except rfb.Refused:
        return "refused"
    except (IOError, OSError) as e:
        return "error: " + str(e)


class Run:
    """scripts/run on a pty: its terminal is ours."""

    def __init__(self, number, args):
        self.out_path = os.path.join(WORK, "terminal-%d.txt" % number)
        self.out = open(self.out_path, "wb")
        self.text = ""
        env = dict(os.environ, OXA_RUN_SKIP_SETUP="1", OXA_RUN_NO_BUILD="1", OXA_BUILD_DIR=BUILD,
                   OXA_RUN_STATE=os.path.join(WORK, "state"), TERM="xterm")
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(SRC)
            os.execve("/bin/bash", ["bash", "scripts/run"] + args, env)
        self.logs = None
        self.status = None  # the run's wait status once it has ended

    def pump(self, seconds):
        end = time.monotonic() + seconds
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return
            r, _, _ = select.select([self.fd], [], [], left)
            if not r:
                return
            try:
                data = os.read(self.fd, 4096)
            except OSError:
                return
            if not data:
                return
            self.out.write(data)
            self.out.flush()
            self.text += data.decode("utf-8", "replace")

    def wait_for(self, pattern, seconds, since=0):
        """Whether pattern shows in the terminal's text after offset since."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if re.search(pattern, self.text[since:], re.M):
                return True
            if self.exited():
                return bool(re.search(pattern, self.text[since:], re.M))
            self.pump(0.2)
        return bool(re.search(pattern, self.text[since:], re.M))

    def vnc_password(self):
        m = re.search(r"^box: the GUI is on VNC at .*, password (\S+) ", self.text, re.M)
        return m.group(1) if m else None

    def exited(self):
        """Whether the run has ended (its status kept: it is reaped once)."""
        if self.status is None and self.pid:
            done, st = os.waitpid(self.pid, os.WNOHANG)
            if done:
                self.status = st
        return self.status is not None or not self.pid

    def keys(self, text):
        os.write(self.fd, text.encode("latin-1"))

    def ctrl_c(self):
        """Ctrl-C on the terminal: seconds until the run ended."""
        start = time.monotonic()
        os.write(self.fd, b"\x03")
        while time.monotonic() - start < 120:
            self.pump(0.1)
            if self.exited():
                break
        seconds = time.monotonic() - start
        status = self.status
        if status is None:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        self.pump(0.5)
        self.pid = 0
        m = re.search(r"^run: logs in (\S+)", self.text, re.M)
        self.logs = m.group(1) if m else None
        return seconds, status


def box_pid(name):
    """A process of the box by its command name (seen from this namespace)."""
    out = subprocess.run(["pgrep", "-x", name], capture_output=True, text=True).stdout.split()
    return int(out[0]) if out else 0


def in_box(command):
    pid = box_pid("Xvnc")
    return subprocess.run(["nsenter", "-t", str(pid), "-m", "-n", "-r", "-w", "--", "/bin/bash", "-c",
                           "export DISPLAY=:0; " + command], capture_output=True)


def screenshot(name, logs, png=True):
    """The X screen's pixels (rows, shifts); its PNG in WORK and logs unless
    png is False (save_png writes it later: encoding takes its time)."""
    dump = os.path.join(WORK, name + ".xwd")
    with open(dump, "wb") as f:
        f.write(in_box("xwd -root -silent").stdout)
    try:
        width, height, rows, shifts = xwd_image.read_xwd(dump)
    except Exception as e:  # noqa: BLE001
        say("SHOT_ERROR", str(e).replace("\n", " "))
        return None
    if png:
        save_png(name, logs)
    return rows, shifts


def save_png(name, logs):
    width, height, rows, shifts = xwd_image.read_xwd(os.path.join(WORK, name + ".xwd"))
    for folder in (WORK, logs):
        if folder:
            xwd_image.write_png(os.path.join(folder, name + ".png"), width, height, rows, shifts)


def windows():
    """The gui's mapped top-level windows, as 'WxH+X+Y'."""
    script = ("for w in $(xwininfo -root -children | sed -n 's/^ *\\(0x[0-9a-f]*\\) \"gui\".*/\\1/p'); do "
              "xwininfo -id $w | grep -q IsViewable && xwininfo -id $w | sed -n 's/^ *-geometry //p'; done")
    out = in_box(script).stdout.decode("utf-8", "replace")
    return [line.strip() for line in out.splitlines() if line.strip()]


def run_logs(run):
    m = re.search(r"^run: logs in (\S+)", run.text, re.M)
    return m.group(1) if m else None


def processes_with(secret, skip_netns):
    """Processes (outside the camera's namespace) with secret in their command line."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            if os.readlink("/proc/%s/ns/net" % pid) == skip_netns:
                continue
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                cmd = f.read()
        except OSError:
            continue
        if secret.encode() in cmd:
            found.append(cmd.replace(b"\0", b" ").decode("utf-8", "replace")[:120])
    return found


def readable_as(user, paths):
    """What of paths (and below) user may read."""
    out = subprocess.run(["runuser", "-u", user, "--", "find"] + paths + ["-readable"],
                         capture_output=True, text=True).stdout
    return [line for line in out.splitlines() if line]


def files_with_as(user, secrets, paths):
    """The files under paths that user can read and that hold one of secrets."""
    command = ["runuser", "-u", user, "--", "grep", "-rlsF"]
    for secret in secrets:
        command += ["-e", secret]
    out = subprocess.run(command + ["--"] + paths, capture_output=True, text=True).stdout
    return [line for line in out.splitlines() if line]


def rfb_tries_as(user, count, password):
    """count VNC logins with password by user, one after another: how many
    were refused."""
    code = ("import sys\nsys.dont_write_bytecode = True\nsys.path.insert(0, %r)\nimport rfb\n"
            "refused = 0\nfor _ in range(%d):\n"
            "    try:\n        rfb.RfbClient(%r, password=%r).close()\n"
            "    except (rfb.Refused, IOError, OSError):\n        refused += 1\n"
            "print(refused)\n" % (os.path.dirname(os.path.abspath(__file__)), count, BOX, password))
    out = subprocess.run(["runuser", "-u", user, "--", "/usr/bin/python3", "-c", code],
                         capture_output=True, text=True)
    return out.stdout.strip() or out.stderr.strip()[-200:]


def right_click(viewer, x, y):
    viewer.move(x, y)
    time.sleep(0.5)
    viewer.sock.sendall(struct.pack(">BBHH", 5, 4, x, y))
    viewer.sock.sendall(struct.pack(">BBHH", 5, 0, x, y))


def camera_setup_delete_first(viewer):
    """Through viewer: the tool bar (the pointer at the bottom edge), its
    camera button, window 1's first camera deleted from its menu, Yes.
    Whether the camera setup opened and closed again."""
    viewer.move(960, 700)
    viewer.move(960, 1079)
    time.sleep(1)
    viewer.move(30 + 2 * 80 + 25, 1000 + 44)
    viewer.click(30 + 2 * 80 + 25, 1000 + 44)  # the third button: the camera setup
    if not wait_until(lambda: len(windows()) == 2, 60, 0.5):
        return False
    bare = screenshot("setup", None, png=False)
    # Window 1's list, its first line; its menu opens in the middle.
    menu = lambda: bare is not None and region_colours(screenshot("setup-menu", None, png=False) or bare,
                                                       680, 350, 560, 400) != region_colours(bare, 680, 350, 560, 400)
    for _ in range(3):
        right_click(viewer, 807, 169)
        if wait_until(menu, 15, 0.5):
            break
    viewer.move(959, 476)
    viewer.click(959, 476)  # Delete
    time.sleep(1)
    viewer.move(1439, 1034)
    viewer.click(1439, 1034)  # Yes
    closed = wait_until(lambda: len(windows()) == 1, 60, 0.5)
    viewer.close()
    return closed


def screen_info():
    """The viewer's status file, as keys."""
    out = in_box("cat /tmp/Screen_Info").stdout.decode("utf-8", "replace")
    return dict(line.split("=", 1) for line in out.splitlines() if "=" in line)


KEYBOARD = "1230x373+345+471"
FIRST_LOGIN = "900x430+510+233"
KEY_DOWN = "\x1b[B"
KEY_RIGHT = "\x1b[C"


def keyboard_entry(run, viewer, text, first=False):
    """The remote's OK opens the on-screen keyboard for the selected field;
    the text goes in through the VNC keyboard, Return closes it."""
    if not first:
        run.keys(KEY_DOWN)
        time.sleep(0.5)
    run.keys("\r")
    if not wait_until(lambda: KEYBOARD in windows(), 60):
        return False
    viewer.click(960, 538)  # the keyboard's own text field
    time.sleep(0.5)
    for _ in range(16):
        viewer.key(0xFF08)
    viewer.type(text)
    viewer.key(0xFF0D)
    return wait_until(lambda: KEYBOARD not in windows(), 60)


def fill_dialog(run, viewer, texts):
    """Fills a dialog's fields from the top and presses its button."""
    ok = all(keyboard_entry(run, viewer, t, first=(i == 0)) for i, t in enumerate(texts))
    run.keys(KEY_DOWN)
    time.sleep(0.5)
    run.keys("\r")
    return ok


def stop(run, suffix):
    seconds, status = run.ctrl_c()
    say("STOP_SECONDS" + suffix, "%.1f" % seconds)
    say("STOP_STATUS" + suffix, status)
    say("KILLED_LINES" + suffix, run.text.count("killed"))
    # The run's own lines, the key map and the status lines: nothing else
    # (no program's output, no shell's complaint).
    stray = [l for l in run.text.replace("\r", "").splitlines()
             if l.strip() and not re.match(r"^(run: |box: |remote: |   |window \d+: |\^C$)", l)]
    say("STRAY_LINES" + suffix, len(stray))
    # No error-level line in any program's log, stop included.
    errors = [f for f in os.listdir(run.logs or "/nonexistent") if f.endswith(".ERROR")] if run.logs else ["?"]
    say("ERROR_LOGS" + suffix, len(errors))
    for l in stray[:5]:
        say("STRAY" + suffix, l[:100])


def region_colours(shot, x, y, w, h):
    rows, shifts = shot
    return xwd_image.colours(rows, shifts, x, y, w, h)


def settings_shown(shot):
    """The settings dialog covers the middle of the screen in its light grey."""
    if not shot:
        return False
    colours = dict(region_colours(shot, 400, 150, 1400, 700))
    return colours.get((232, 232, 232), 0) + colours.get((240, 240, 240), 0) > 1400 * 700 // 2


def account_lines(ini):
    try:
        return [l for l in open(ini).read().splitlines() if l.startswith(("Account.Username", "Account.Password"))]
    except OSError:
        return []


def screen_size():
    """The X screen's size as the gui sees it."""
    out = in_box("xdpyinfo | sed -n 's/^ *dimensions: *\\([0-9x]*\\) .*/\\1/p'").stdout
    return out.decode().strip() or "none"


def tile_picture(shot):
    """Window 1's tile between its labels (the four-window layout's upper left
    quarter): its pixels of strong colour, and the region's colours."""
    colours = region_colours(shot, 0, 60, 960, 420)
    return sum(n for c, n in colours if max(c) - min(c) >= 120), colours


def main():
    # Another user of the PC may pass through the folder of this run's state,
    # as through a build tree's: only the run's own modes keep it out.
    os.chmod(WORK, 0o755)
    cam = setup_outer()
    cam_netns = os.readlink("/proc/%d/ns/net" % cam.pid) if cam.poll() is None else ""
    # The camera of the maker's protocol listens where the box can reach it,
    # with its test video (it sends video unless told otherwise).
    kor = subprocess.Popen(["ip", "netns", "exec", "oxacam", BUILD + "/tests/peers/korcam/korcam",
                            "--address", "10.99.0.2", "--port", "9000"],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    line = b""
    for line in iter(kor.stdout.readline, b""):
        if line.startswith(b"port "):  # after what it says of making its video
            break
    say("KORCAM_LISTENING", int(line.strip() == b"port 9000"))
    cameras = os.path.join(WORK, "cameras.txt")
    with open(cameras, "w") as f:
        f.write("# the built-in test camera, and one behind the PC\n")
        f.write("rtsp://127.0.0.1:8554/main\n")
        f.write("rtsp://viewer:%s@10.99.0.2:8554/main   # behind the PC\n" % PASSWORD)
    os.chmod(cameras, 0o600)
    vidplayer = os.path.exists(BUILD + "/run/vidplayer/vidplayer")

    # ---- First run: factory state, two cameras from a file.
    run = Run(1, ["--fresh", "-f", cameras])
    say("GUI_UP", int(run.wait_for(r"^box: the GUI is on VNC", 240)))
    secret = run.vnc_password()
    say("VNC_PASSWORD_SHOWN", int(bool(secret)))
    say("KEY_MAP", int(run.wait_for(r"^remote: arrows", 5)))
    say("STREAMING_1", int(run.wait_for(r"^window 1: rtsp://127\.0\.0\.1:8554/main, streaming, [1-9]", 120)))
    say("STREAMING_2", int(run.wait_for(
        r"^window 2: rtsp://10\.99\.0\.2:8554/main, streaming, [1-9]", 120)))
    leaks = processes_with(PASSWORD, cam_netns)
    say("PASSWORD_PROCESSES", len(leaks))
    for line in leaks:
        say("PASSWORD_IN", line)
    logs = run_logs(run)
    say("FIRST_LOGIN_1", int(wait_until(lambda: FIRST_LOGIN in windows(), 60)))
    say("SHOT_1", int(screenshot("first-login", logs) is not None))

    # Only this host reaches the box, and its VNC only with the run's
    # password: a neighbour routed through the PC is refused, and so is a
    # viewer without the password or with a wrong one.
    say("HOST_10000", connect_from(None, 10000))
    say("OUTSIDE_5900", connect_from("oxacam", 5900))
    say("OUTSIDE_10000", connect_from("oxacam", 10000))
    say("RFB_NO_PASSWORD", rfb_refused())
    say("RFB_WRONG_PASSWORD", rfb_refused(password="wr0ngpw"))

    # The account, typed through a VNC viewer (its pointer is the box's USB
    # mouse) on the on-screen keyboard the remote opens.
    viewer = None
    try:
        viewer = rfb.RfbClient(BOX, password=secret)
        say("RFB_SIZE", "%dx%d" % (viewer.width, viewer.height))
        say("RFB_UPDATE", len(viewer.update(0, 0, 64, 64)))
        say("ACCOUNT_TYPED", int(fill_dialog(run, viewer, [ACCOUNT[0], ACCOUNT[1], ACCOUNT[1]])))
    except (IOError, OSError) as e:
        say("RFB_ERROR", str(e))
    state_ini = os.path.join(WORK, "state", "conf", "System.ini")
    say("ACCOUNT_MADE", int(wait_until(
        lambda: os.path.exists(state_ini) and "System.First.Enable = 0" in open(state_ini).read(), 60)))
    say("FIRST_LOGIN_GONE", int(wait_until(lambda: FIRST_LOGIN not in windows(), 60)))

    # Another user of this PC ("nobody") reads nothing of the run: not its
    # kept state, not its logs; no file it can read and no process's command
    # line holds the account's enciphered password, the camera's or the
    # VNC's. (It can read what is everyone's: the README.)
    ini_text = open(state_ini).read() if os.path.exists(state_ini) else ""
    m = re.search(r"^Account\.Password = (\S+)", ini_text, re.M)
    secrets = [t for t in (m.group(1) if m else "", PASSWORD, secret, ACCOUNT[1]) if t]
    say("ACCOUNT_CIPHER_KEPT", int(bool(m)))
    say("NOBODY_READS_README", len(readable_as("nobody", [os.path.join(SRC, "README.md")])))
    seen = readable_as("nobody", [os.path.join(WORK, "state"), BUILD + "/run-logs"])
    say("NOBODY_READABLE", len(seen))
    for path in seen[:5]:
        say("NOBODY_READ", path)
    # Nor anything else the run keeps in the build tree (its build log, lock
    # and pid file); this test's own notes of the terminal are left out.
    run_files = [os.path.join(WORK, "state")] + \
        [os.path.join(BUILD, f) for f in os.listdir(BUILD) if f.startswith(("run-", ".run"))]
    leaked = files_with_as("nobody", secrets, run_files)
    say("NOBODY_SECRET_FILES", len(leaked))
    for path in leaked[:5]:
        say("NOBODY_SECRET_IN", path)
    say("SECRET_PROCESSES", sum(len(processes_with(t, cam_netns)) for t in secrets))

    # Another user's wrong tries at the VNC do not shut its owner out: the
    # owner's right password at once after them is let in.
    say("NOBODY_WRONG_TRIES_REFUSED", rfb_tries_as("nobody", 12, "wr0ngpw"))
    say("OWNER_AFTER_WRONG_TRIES", rfb_refused(password=secret))
    # Another user floods the VNC: 64 connections at once, each trying a
    # wrong password over and over (the run's measuring tool). The owner gets
    # in meanwhile, and the tries answered stay within what the run lets one
    # user open: 10 at once, then 2 a second.
    flood = subprocess.Popen(["runuser", "-u", "nobody", "--", "/usr/bin/python3", SRC + "/scripts/vncauth.py",
                              "--measure", BOX, "--connections", "64", "--seconds", "5", "--runs", "1"],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    started = flood.stdout.readline()
    say("OWNER_DURING_FLOOD", rfb_refused(password=secret))
    flooded = started + flood.communicate(timeout=120)[0]
    m = re.search(r"run 1: (\d+) tries answered in ([0-9.]+) s", flooded)
    say("FLOOD_TRIES", m.group(0) if m else flooded.replace("\n", " ")[-200:])
    say("FLOOD_WITHIN_LIMIT", int(bool(m) and int(m.group(1)) <= 10 + 2 * float(m.group(2)) + 1))
    # Two cameras: the four-window layout; the labels of window 1 sit at the
    # top of its tile (the left upper quarter); with the player that draws,
    # the built-in camera's colour bars fill the tile between its labels (the
    # gui's own paint there is grey). Looked at until drawn.
    shots = []

    def drawn():
        shots[:] = [screenshot("live-view", None, png=False)]
        return shots[0] is not None and len(region_colours(shots[0], 0, 0, 960, 60)) >= 2 and (
            not vidplayer or tile_picture(shots[0])[0] > 960 * 420 / 2)

    wait_until(drawn, 60, 0.5)
    shot = shots[0] if shots else None
    if shot:
        save_png("live-view", logs)
        say("LABEL_COLOURS", len(region_colours(shot, 0, 0, 960, 60)))
        if vidplayer:
            # And they move.
            strong, colours = tile_picture(shot)
            say("PICTURE_STRONG", strong)
            later = lambda: screenshot("live-view-later", None, png=False) or shot
            moved = wait_until(lambda: tile_picture(later())[1] != colours, 60, 0.2)
            say("PICTURE_MOVES", int(moved))

    # A second viewer comes, asks for a smaller desktop (a viewer in full
    # screen on a smaller display does), and goes; the screen stays the
    # box's 1920x1080; the gui lives on through idle close and cursor hide (a
    # minute without input).
    try:
        second = rfb.RfbClient(BOX, password=secret)
        second.update(0, 0, 32, 32)
        status, width, height = second.ask_desktop_size(1366, 768)
        say("RESIZE_ANSWER", "%d %dx%d" % (status, width, height))
        second.close()
        say("SECOND_VIEWER", 1)
    except (IOError, OSError) as e:
        say("SECOND_VIEWER_ERROR", str(e))
    say("SCREEN_AFTER_RESIZE", screen_size())
    try:
        third = rfb.RfbClient(BOX, password=secret)
        say("RFB_SIZE_AFTER_RESIZE", "%dx%d" % (third.width, third.height))
        third.close()
    except (IOError, OSError) as e:
        say("THIRD_VIEWER_ERROR", str(e))
    gui = box_pid("gui")
    # Meanwhile the camera behind the PC stops and starts: its window says
    # lost with the reason, then streaming again.
    mark = len(run.text)
    cam.send_signal(signal.SIGUSR1)
    lost = r"^window 2: rtsp://10\.99\.0\.2:8554/main, lost: (.+)$"
    say("CAMERA_LOST", int(run.wait_for(lost, 90, mark)))
    m = re.search(lost, run.text[mark:], re.M)
    say("CAMERA_LOST_REASON", m.group(1).strip() if m else "")
    mark = len(run.text)
    cam.send_signal(signal.SIGUSR2)
    say("CAMERA_BACK", int(run.wait_for(
        r"^window 2: rtsp://10\.99\.0\.2:8554/main, streaming, [1-9]", 120, mark)))
    time.sleep(65)
    run.pump(0.1)
    say("GUI_ALIVE", int(gui != 0 and box_pid("gui") == gui))
    if viewer:
        try:
            viewer.update(0, 0, 16, 16)
            say("FIRST_VIEWER_SERVED", 1)
        except (IOError, OSError) as e:
            say("FIRST_VIEWER_ERROR", str(e))

    # A new viewer's pointer reaches the bottom edge for the first time (the
    # remote's keys hid the cursor): the tool bar comes, and a click on its
    # settings button opens the settings, no tile full screen.
    try:
        fourth = rfb.RfbClient(BOX, password=secret)
        bare = screenshot("before-reach", None, png=False)
        fourth.move(960, 1079)
        reached = wait_until(lambda: bare is not None and
                             (screenshot("reach", None, png=False) or bare)[0][-40:] != bare[0][-40:], 60, 0.2)
        say("TOOLBAR_FIRST_REACH", int(reached))
        if reached:
            save_png("reach", logs)
        fourth.click(30 + 80 + 25, 1000 + 44)  # the second button: the settings
        say("CLICK_SETTINGS", int(wait_until(lambda: settings_shown(screenshot("click", None, png=False)), 60, 0.5)))
        say("FULL_SCREEN_AFTER_CLICK", screen_info().get("Screen.FullScreen", "none"))
        run.keys("\x1b")  # back to the live view
        say("SETTINGS_CLOSED", int(wait_until(lambda: not settings_shown(screenshot("closed", None, png=False)),
                                              60, 0.5)))
        # The pointer leaves the strip: the tool bar goes with it.
        fourth.move(960, 300)
        say("TOOLBAR_LEFT", int(wait_until(lambda: bare is not None and
                                           (screenshot("left", None, png=False) or bare)[0][-40:] == bare[0][-40:],
                                           60, 0.2)))
        fourth.close()
    except (IOError, OSError) as e:
        say("FOURTH_VIEWER_ERROR", str(e))

    # The terminal is the remote: m brings the menu (the tool bar), Enter
    # opens its page, which asks for the account first.
    before = screenshot("before-menu", None, png=False)
    keys_log = os.path.join(logs, "remote.keys") if logs else ""
    run.keys("m")
    say("MENU_KEY", int(wait_until(lambda: os.path.exists(keys_log) and "KEY_MENU" in open(keys_log).read(), 60)))
    # The tool bar at the bottom, looked for without the time a PNG takes:
    # it hides again after a while without keys.
    shown = wait_until(lambda: before is not None and
                       (screenshot("menu", None, png=False) or before)[0][-40:] != before[0][-40:], 60, 0.2)
    say("TOOLBAR_SHOWN", int(shown))
    # The tool bar's second entry: the settings, over the whole screen. The
    # tool bar closes after 30 s on the gui's clock without a key, and on a
    # loaded machine the look above can take that long: m comes again first,
    # as a person's would (m leaves a tool bar that is up as it is).
    run.keys("m" + KEY_RIGHT + "\r")
    say("SETTINGS_PAGE", int(wait_until(lambda: settings_shown(screenshot("settings", None, png=False)), 120, 0.5)))
    save_png("settings", logs)
    if shown:
        save_png("menu", logs)
    # "?" shows the key map again.
    mark = len(run.text)
    run.keys("?")
    say("KEY_MAP_AGAIN", int(run.wait_for(r"^remote: arrows", 60, mark)))
    account = account_lines(state_ini)
    stop(run, "_1")
    # Two cameras: the four-window layout's marker in the kept state.
    say("LAYOUT_1", " ".join(sorted(f for f in os.listdir(os.path.join(WORK, "state", "log"))
                                    if f.startswith("GRID_TYPE"))))

    # ---- Second run: the kept state: the cameras, and the account, which
    # is not asked for again.
    # A camera given is added to the saved ones; one saved already is not;
    # the camera behind the PC has a new password, given again with it.
    cam.terminate()
    cam.wait()
    cam, _ = start_camera(NEW_PASSWORD, "_2")
    cam_netns = os.readlink("/proc/%d/ns/net" % cam.pid) if cam.poll() is None else ""
    with open(cameras, "w") as f:
        f.write("rtsp://viewer:%s@10.99.0.2:8554/main\n" % NEW_PASSWORD)
    run = Run(2, ["-f", cameras, "admin:secret@10.99.0.2:9000", "rtsp://127.0.0.1:8554/main"])
    say("GUI_UP_2", int(run.wait_for(r"^box: the GUI is on VNC", 240)))
    say("SAVED_ALREADY", int(run.wait_for(r"^box: rtsp://127\.0\.0\.1:8554/main is saved already", 5)))
    say("PASSWORD_UPDATED", int(run.wait_for(
        r"^box: rtsp://10\.99\.0\.2:8554/main in window 2: user name and password updated", 5)))
    say("ADDED_WINDOW_3", int(run.wait_for(r"^window 3: 10\.99\.0\.2:9000, ", 60)))
    say("STREAMING_NEW_PASSWORD", int(run.wait_for(
        r"^window 2: rtsp://10\.99\.0\.2:8554/main, streaming, [1-9]", 120)))
    say("STREAMING_3", int(run.wait_for(r"^window 3: 10\.99\.0\.2:9000, streaming, [1-9]", 120)))
    # The first start after the new password tried the old one nowhere: the
    # viewer's log names no refused open of that camera.
    tried = []
    for name in ("MosaicView.WARNING", "MosaicView.INFO"):
        path = os.path.join(run_logs(run) or "/nonexistent", name)
        if os.path.exists(path):
            tried += [l for l in open(path, errors="replace")
                      if re.search(r"RTSP open (rtsp://)?10\.99\.0\.2:8554/main \(\S+\) failed", l)]
    say("OLD_PASSWORD_TRIED", len(set(tried)))
    # Nor did the gui start the live view from its copy of the old list (two
    # cameras, the old password) before the new one (three).
    gui_out = os.path.join(run_logs(run) or "/nonexistent", "gui.out")
    counts = re.findall(r"Loop play camera Count: (\d+)", open(gui_out, errors="replace").read()) \
        if os.path.exists(gui_out) else []
    say("FIRST_LIVE_VIEW_CAMERAS_2", counts[0] if counts else "none")
    leaks = processes_with(NEW_PASSWORD, cam_netns)
    say("PASSWORD_PROCESSES_2", len(leaks))
    for line in leaks:
        say("PASSWORD_IN_2", line)
    time.sleep(3)
    say("FIRST_LOGIN_2", int(FIRST_LOGIN in windows()))
    screenshot("second-run", run_logs(run))
    say("ACCOUNT_KEPT", int(len(account) == 2 and account_lines(state_ini) == account))

    # The cameras changed in the GUI's camera setup, as a person does it
    # through a viewer: the tool bar's camera button, a right click on window
    # 1's camera, Delete, Yes. The status lines then name each window's
    # camera anew, window 1 holding none. Window 1 streams first (on a
    # loaded machine it can come late).
    say("STREAMING_1_2", int(run.wait_for(r"^window 1: rtsp://127\.0\.0\.1:8554/main, streaming, [1-9]", 120)))
    mark = len(run.text)
    try:
        say("CAMERA_SETUP_OPEN", int(camera_setup_delete_first(rfb.RfbClient(BOX, password=run.vnc_password()))))
    except (IOError, OSError) as e:
        say("CAMERA_SETUP_ERROR", str(e))
    say("NO_CAMERA_LINE", int(run.wait_for(r"^window 1: no camera\r?$", 60, mark)))
    # Each window left holds the camera the saved lists now give it.
    saved = os.path.join(WORK, "state", "log", "CamInfoList")
    lister = subprocess.run([BUILD + "/tests/peers/guistand/guistand", saved,
                             "--cameras", os.path.join(WORK, "cameras-after.txt")], capture_output=True)
    after = {}
    if lister.returncode == 0:
        for line in open(os.path.join(WORK, "cameras-after.txt")):
            fields = line.rstrip("\n").split("\t")
            if len(fields) >= 2 and fields[0].isdigit():
                after.setdefault(int(fields[0]), fields[1])
    say("WINDOWS_AFTER", " ".join(str(w + 1) for w in sorted(after)))
    say("LINES_NAME_THE_LISTS", int(bool(after) and all(
        run.wait_for(r"^window %d: %s, " % (w + 1, re.escape(a)), 60, mark) for w, a in after.items())))
    # Once window 1 says it holds no camera, its old camera's name never
    # comes back (an every-minute line may name it before the change lands).
    gone = re.search(r"^window 1: no camera\r?$", run.text[mark:], re.M)
    since = run.text[mark + gone.end():] if gone else run.text[mark:]
    say("OLD_NAME_AFTER_CHANGE", int(bool(re.search(r"^window 1: rtsp://127\.0\.0\.1", since, re.M))))
    stop(run, "_2")

    # ---- Third run: --fresh asks for the account again; the built-in
    # camera alone, and a stop that leaves no warning in the viewer's log.
    run = Run(3, ["--fresh"])
    say("GUI_UP_3", int(run.wait_for(r"^box: the GUI is on VNC", 240)))
    say("FIRST_LOGIN_3", int(wait_until(lambda: FIRST_LOGIN in windows(), 60)))
    say("STREAMING_4", int(run.wait_for(r"^window 1: rtsp://127\.0\.0\.1:8554/main, streaming, [1-9]", 120)))
    stop(run, "_3")
    say("VIEWER_WARNINGS_3", int(os.path.exists(os.path.join(run.logs or "/nonexistent", "MosaicView.WARNING"))))

    for p in (cam, kor):
        p.terminate()
        p.wait()
    sh("ip netns del oxacam")
    left = [p for p in os.listdir("/proc") if p.isdigit() and int(p) != os.getpid()]
    say("PROCESSES", len(left))
    say("LOGS", logs)


if __name__ == "__main__":
    main()
