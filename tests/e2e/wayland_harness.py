"""The installed program on a real Wayland compositor: GNOME's own (mutter, headless, with one
virtual monitor) on a private session bus with PipeWire beside it, the user's pointer and
keyboard through the compositor's remote-desktop interface (remote_input.py), and a probe
preloaded into the program (window_probe.cpp) that tells what its windows are and show, since
nothing outside a Wayland client can.

Every wait polls a condition until a generous deadline; nothing waits a fixed time.
"""
import json
import os
import queue
import shutil
import subprocess
import sys
import threading
import time

from harness import (DEADLINE, FIXTURES, FRAME_W, HERE, TITLEBAR_H, Failure, Screenshot, Session,
                     check, run_scenarios, wait_until)

SYSTEM_PYTHON = "/usr/bin/python3"
MONITOR = (1280, 800)
# Linux input codes of the mouse buttons, and X keysyms.
BUTTON_LEFT = 272
KEY_CONTROL = 0xFFE3
KEY_F = 0x66
PROBE_NAME = "org.zolvane.test.WindowProbe"
PROBE_PATH = "/org/zolvane/test/WindowProbe"


class Unavailable(Exception):
    """The compositor cannot run on this machine: the tests are skipped."""


class WaylandSession(Session):
    """One user's GNOME session on Wayland: a session bus, PipeWire, mutter, no X server."""

    def __init__(self, build_dir):
        self.processes = []
        try:
            # No tray unless a scenario starts one, as on stock GNOME.
            super().__init__(build_dir, tray=False)
        except Unavailable:
            for process in reversed(self.processes):
                process.kill()
                process.wait()
            shutil.rmtree(self.root, ignore_errors=True)
            raise

    def _start_x(self):
        self.env["XDG_SESSION_TYPE"] = "wayland"
        self.env["GDK_BACKEND"] = "wayland"

    def _start_bus(self):
        super()._start_bus()
        if not shutil.which("mutter") or not shutil.which("pipewire"):
            raise Unavailable("mutter or pipewire is not installed")
        self._spawn(["pipewire"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.wayland_display = "wayland-zolvane"
        self.mutter_log = os.path.join(self.root, "mutter.log")
        mutter = self._spawn(["mutter", "--headless", "--wayland", "--no-x11",
                              "--wayland-display", self.wayland_display,
                              "--virtual-monitor", "%dx%d" % MONITOR],
                             stdout=open(self.mutter_log, "ab"), stderr=subprocess.STDOUT)
        socket = os.path.join(self.env["XDG_RUNTIME_DIR"], self.wayland_display)
        try:
            wait_until("the compositor", lambda: mutter.poll() is not None or (
                os.path.exists(socket) and self._owned("org.gnome.Mutter.RemoteDesktop")))
        except Failure as error:
            raise Unavailable("mutter did not start: %s" % error)
        if mutter.poll() is not None:
            raise Unavailable("mutter ended at start: " + open(self.mutter_log).read()[-2000:])
        self.env["WAYLAND_DISPLAY"] = self.wayland_display
        self.input = self._spawn([SYSTEM_PYTHON, os.path.join(HERE, "remote_input.py")],
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL)
        answer = self.input.stdout.readline().decode().strip()
        if answer != "ready":
            raise Unavailable("the compositor's remote-desktop input failed: %r" % answer)
        # The keyboard exists once it has been used; without it no window gets the focus.
        self.key(KEY_CONTROL)

    def _owned(self, name):
        return "true" in self.tool("gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                                   "--object-path", "/org/freedesktop/DBus", "--method",
                                   "org.freedesktop.DBus.NameHasOwner", name, check_rc=False)

    # The program, with the probe --------------------------------------------------------

    def start_app(self, *args, env=None):
        probe = os.path.join(self.build_dir, "tests", "e2e", "e2e_window_probe.so")
        check(os.path.exists(probe), "the window probe is not built: %s" % probe)
        app_env = dict(self.env, LD_PRELOAD=probe, **(env or {}))
        app = subprocess.Popen([self.program, *args], env=app_env, cwd=self.home,
                               stdout=subprocess.DEVNULL,
                               stderr=open(os.path.join(self.root, "app-stderr"), "ab"))
        self.apps.append(app)
        return app

    def probe(self):
        """The probe's report (see window_probe.cpp), or None before it answers."""
        result = subprocess.run(["gdbus", "call", "--session", "--dest", PROBE_NAME,
                                 "--object-path", PROBE_PATH, "--method",
                                 "org.zolvane.test.WindowProbe.State"], env=self.env,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                timeout=DEADLINE)
        if result.returncode != 0:
            return None
        return json.loads(gvariant_string(result.stdout.decode()))

    def main_state(self):
        state = self.probe()
        return state and state["main"]

    def wait_main(self, what, condition, timeout=DEADLINE):
        """Waits until the main window's state meets `condition`; a failure tells the last."""
        last = [None]

        def met():
            last[0] = self.main_state()
            return last[0] and condition(last[0]) and last[0]
        try:
            return wait_until(what, met, timeout=timeout)
        except Failure as error:
            raise Failure("%s; the window: %r" % (error, last[0]))

    def shot(self, path):
        """The main window as the program draws it; a Screenshot when `path` is a PPM file."""
        out = self.tool("gdbus", "call", "--session", "--dest", PROBE_NAME, "--object-path",
                        PROBE_PATH, "--method", "org.zolvane.test.WindowProbe.Shot", path)
        error = gvariant_string(out)
        check(not error, "no picture of the window: %s" % error)
        if path.endswith(".ppm"):
            with open(path, "rb") as f:
                return Screenshot(f.read())
        return None

    # The user's hands -------------------------------------------------------------------

    def _input(self, *words):
        self.input.stdin.write((" ".join(str(w) for w in words) + "\n").encode())
        self.input.stdin.flush()
        answer = self.input.stdout.readline().decode().strip()
        check(answer == "ok", "remote input %r: %s" % (words, answer))

    def move(self, x, y):
        self._input("move", x, y)

    def button(self, pressed, button=BUTTON_LEFT):
        self._input("button", button, 1 if pressed else 0)

    def key(self, *keysyms):
        for keysym in keysyms:
            self._input("key", keysym, 1)
        for keysym in reversed(keysyms):
            self._input("key", keysym, 0)

    def click_at(self, x, y):
        self.move(x, y)
        self.button(True)
        self.button(False)

    def pointer_in_main(self, x, y):
        """Moves the pointer to (x, y) of the screen and returns where the main window saw it,
        in its own logical pixels, or None when it is not over the window."""
        def pointer():
            return self.probe()["pointer"]["main"]
        # Two positions one pixel apart, the second sent once the first was seen (GDK merges
        # motions that wait in its queue): then the second report is known to be ours.
        before = pointer()[2]
        self.move(x + 1, y + 1)
        try:
            first = wait_until("the pointer in the window",
                               lambda: (p := pointer())[2] > before and p, timeout=5)
        except Failure:
            return None
        self.move(x, y)
        wanted = [first[0] - 1, first[1] - 1]
        try:
            wait_until("the pointer one pixel further", lambda: pointer()[:2] == wanted,
                       timeout=5)
        except Failure:
            return None
        return wanted[0], wanted[1]

    def window_origin(self, inside=None):
        """Where the main window's top-left corner is on the screen, found with the pointer at a
        point that is inside it (the middle of the monitor unless said otherwise)."""
        x, y = inside or (MONITOR[0] // 2, MONITOR[1] // 2)

        def found():
            seen = self.pointer_in_main(x, y)
            return seen and (round(x - seen[0]), round(y - seen[1]))
        return wait_until("the window under the pointer", found)

    def titlebar_point(self, origin, dx):
        """A point of the title bar's drag region, `dx` pixels into the window."""
        return origin[0] + dx, origin[1] + FRAME_W + TITLEBAR_H // 2

    # Other programs on the desktop -------------------------------------------------------

    def start_tray_watcher(self):
        record = os.path.join(self.root, "tray-items")
        process = self._spawn([SYSTEM_PYTHON, os.path.join(FIXTURES, "status_notifier_watcher.py"),
                               "--host", "--record", record],
                              stdout=subprocess.PIPE)
        check(process.stdout.readline().strip() == b"ready", "the tray watcher did not start")
        return record

    def start_other_window(self):
        """Another program's window (token_window.py)."""
        return OtherWindow(self._spawn([SYSTEM_PYTHON, os.path.join(FIXTURES, "token_window.py"),
                                        "Other"], stdout=subprocess.PIPE,
                                       stderr=subprocess.DEVNULL))


class OtherWindow:
    """Reads what token_window.py tells, on a thread, so that no read can hang the test."""

    def __init__(self, process):
        self.lines = queue.Queue()

        def read():
            for line in process.stdout:
                self.lines.put(line.decode().strip())
            self.lines.put(None)
        threading.Thread(target=read, daemon=True).start()
        check(self.next_line() == "shown", "the other window did not show")


    def next_line(self, timeout=DEADLINE):
        try:
            line = self.lines.get(timeout=timeout)
        except queue.Empty:
            return ""
        check(line is not None, "the other window ended")
        return line

    def click_for_token(self, session, point):
        """Clicks into it at `point` (again while it does not answer: the first click may come
        before it is ready) and returns the token it then asked for."""
        def clicked():
            while not self.lines.empty():
                self.lines.get_nowait()
            session.click_at(*point)
            while True:
                line = self.next_line(timeout=5)
                check(line != "no token", "the other window got no token")
                if not line or line.startswith("token "):
                    return line[len("token "):]
        return wait_until("a token from the other window", clicked)


def gvariant_string(text):
    """The string of gdbus's "('…',)" answer."""
    text = text.strip()
    check(text.startswith("(") and text.endswith(",)"), "not a gdbus answer: %r" % text[:200])
    value = text[1:-2]
    if value.startswith("'"):
        return value[1:-1].replace("\\'", "'").replace("\\\\", "\\")
    return json.loads(value)


def run_wayland_scenarios(scenarios):
    """Runs each scenario in a fresh Wayland session; exits 77 (skipped) when the compositor
    cannot run here at all."""
    def new_session(build_dir, scenario):
        try:
            return WaylandSession(build_dir)
        except Unavailable as error:
            print("SKIP: the Wayland tests need GNOME's compositor: %s" % error, flush=True)
            sys.exit(77)

    run_scenarios(scenarios, new_session)
