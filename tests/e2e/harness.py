"""The installed program as a user meets it: a private X server and session bus, a loopback
Zolvane server, the scripted `zolvane` stand-in, and the user's keyboard and mouse (xdotool).

Every wait polls a condition until a generous deadline; nothing waits a fixed time.
"""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(os.path.dirname(HERE), "fixtures")
sys.path.insert(0, HERE)

from zolvane_server import ZolvaneServer  # noqa: E402

APP_ID = "org.zolvane.desktop"
FRAME_W = 4
TITLEBAR_H = 36
MORIA_FRAME = (0x26, 0x30, 0x3A)
SHIRE_FRAME = (0xCB, 0xBF, 0x9D)
DEADLINE = float(os.environ.get("ZOLVANE_E2E_DEADLINE", "60"))


class Failure(Exception):
    pass


def wait_until(what, condition, timeout=DEADLINE):
    """Polls `condition` until it returns a true value, which is returned; fails after `timeout`."""
    end = time.monotonic() + timeout
    last = None
    while True:
        try:
            value = condition()
        except Failure as error:
            value, last = None, error
        if value:
            waited = time.monotonic() - (end - timeout)
            if waited > 10:
                print("slow: %.1f s waiting for %s" % (waited, what), flush=True)
            return value
        if time.monotonic() > end:
            raise Failure("timed out waiting for %s%s" % (what, " (%s)" % last if last else ""))
        time.sleep(0.1)


def check(condition, message):
    if not condition:
        raise Failure(message)


def hex_colour(rgb):
    return "#%02x%02x%02x" % tuple(rgb)


def close_to(rgb, wanted, tolerance=6):
    return all(abs(a - b) <= tolerance for a, b in zip(rgb, wanted))


def rgb(text):
    """(r, g, b) of a "#rrggbb" text."""
    return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))


def shows_colour(session, app, colour, dx=8, dy=300):
    """A wait condition: the content view shows `colour` at (dx, dy)."""
    def probe():
        window = session.app_window(app)
        if not window:
            return False
        x, y = session.content_point(window, dx, dy)
        return close_to(session.screenshot().at(x, y), colour)
    return probe


class Screenshot:
    def __init__(self, data):
        # A binary PPM (P6) as ImageMagick writes it: header lines, then RGB bytes.
        fields = []
        position = 0
        while len(fields) < 4:
            match = re.compile(rb"\s*(#[^\n]*\n|\S+)").match(data, position)
            position = match.end()
            if not match.group(1).startswith(b"#"):
                fields.append(match.group(1))
        check(fields[0] == b"P6", "not a PPM screenshot")
        self.width, self.height = int(fields[1]), int(fields[2])
        self.pixels = data[position + 1:]

    def changed_bytes(self, other):
        """How many colour bytes differ from another screenshot of the same screen."""
        row = self.width * 3
        count = 0
        for start in range(0, len(self.pixels), row):
            a, b = self.pixels[start:start + row], other.pixels[start:start + row]
            if a != b:
                count += sum(1 for x, y in zip(a, b) if x != y)
        return count

    def at(self, x, y):
        offset = (y * self.width + x) * 3
        return tuple(self.pixels[offset:offset + 3])

    def main_colour(self, x, y, width, height):
        """The colour that covers most of a rectangle (its background)."""
        counts = {}
        for row in range(y, y + height, 2):
            for column in range(x, x + width, 2):
                colour = self.at(column, row)
                counts[colour] = counts.get(colour, 0) + 1
        return max(counts, key=counts.get)


class Session:
    """One user's machine: Xvfb, a session bus, a home directory and the installed program."""

    def __init__(self, build_dir, server_theme="shire", window_manager=False, tray=True):
        self.build_dir = build_dir
        self.root = tempfile.mkdtemp(prefix="zolvane-e2e-")
        self.processes = []
        self.apps = []
        self.prefix = os.path.join(self.root, "prefix")
        subprocess.run(["cmake", "--install", build_dir, "--prefix", self.prefix],
                       check=True, stdout=subprocess.DEVNULL)
        self.program = os.path.join(self.prefix, "bin", "zolvane-desktop")
        check(os.access(self.program, os.X_OK), "the installed program is missing")
        self.home = os.path.join(self.root, "home")
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_STATE_HOME": os.path.join(self.home, ".local", "state"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_RUNTIME_DIR": os.path.join(self.root, "runtime"),
            "LANG": "C.UTF-8",
            "NO_AT_BRIDGE": "1",
            "GTK_USE_PORTAL": "0",
            # Software rendering under Xvfb: without it views can stay blank.
            "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
            "ZOLVANE_DESKTOP_CLI": os.path.join(FIXTURES, "zolvane"),
            "ZOLVANE_FAKE_CONTROL": os.path.join(self.root, "tool-control"),
            "ZOLVANE_FAKE_CALLS": os.path.join(self.root, "tool-calls"),
        }
        for key in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"):
            os.makedirs(self.env[key], exist_ok=True)
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        self.opened_log = os.path.join(self.root, "opened")
        # File choosers open in a folder, not in the (empty) recent files.
        os.makedirs(os.path.join(self.env["XDG_CONFIG_HOME"], "gtk-3.0"))
        with open(os.path.join(self.env["XDG_CONFIG_HOME"], "gtk-3.0", "settings.ini"), "w") as f:
            f.write("[Settings]\ngtk-recent-files-enabled=false\n")
        self._install_browser()
        self._start_x()
        self._start_bus()
        if window_manager:
            self._start_window_manager()
        self.watcher = None
        if tray:
            self.start_tray()
        self.server = ZolvaneServer(theme=server_theme)
        self.other = ZolvaneServer(theme=server_theme)
        self.server.other_origin = self.other.origin

    # The machine -------------------------------------------------------------------------

    def _install_browser(self):
        """A default browser and mail program that record what they were asked to open."""
        opener = os.path.join(self.root, "record-opened")
        with open(opener, "w") as f:
            f.write('#!/bin/sh\nenv >"%s.env"\nprintf "%%s\\n" "$1" >>"%s"\n' %
                    (self.opened_log, self.opened_log))
        os.chmod(opener, 0o755)
        apps = os.path.join(self.env["XDG_DATA_HOME"], "applications")
        os.makedirs(apps, exist_ok=True)
        with open(os.path.join(apps, "e2e-browser.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Browser\nExec=%s %%u\n"
                    "MimeType=x-scheme-handler/http;x-scheme-handler/https;"
                    "x-scheme-handler/mailto;\nNoDisplay=true\n" % opener)
        with open(os.path.join(self.env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n")
            for scheme in ("http", "https", "mailto"):
                f.write("x-scheme-handler/%s=e2e-browser.desktop\n" % scheme)

    def opened_environment(self):
        """The environment the default browser or mail program was last started with."""
        try:
            with open(self.opened_log + ".env") as f:
                return dict(line.split("=", 1) for line in f.read().splitlines() if "=" in line)
        except OSError:
            return None

    def _spawn(self, args, **kwargs):
        process = subprocess.Popen(args, env=self.env, **kwargs)
        self.processes.append(process)
        return process

    def _start_x(self):
        read, write = os.pipe()
        self._spawn(["Xvfb", "-displayfd", str(write), "-screen", "0", "1600x1000x24",
                     "-nolisten", "tcp", "-noreset"], pass_fds=[write],
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            display = f.readline().strip()
        check(display, "Xvfb did not start")
        self.env["DISPLAY"] = ":" + display

    def _start_bus(self):
        process = self._spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                               "--print-address=1"], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL)
        address = process.stdout.readline().decode().strip()
        check(address, "the session bus did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    def _start_window_manager(self):
        """openbox, as a desktop would have: it places, frames and stacks the windows."""
        self._spawn(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                    stderr=subprocess.DEVNULL)
        wait_until("the window manager", lambda: "window id" in self.tool(
            "xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check_rc=False))

    def start_tray(self, host=True):
        """The stand-in tray watcher (with one tray host, or none yet), as a desktop with a
        tray has."""
        check(self.watcher is None, "a tray watcher runs already")
        self.watcher = self._spawn(
            ["/usr/bin/python3", os.path.join(FIXTURES, "status_notifier_watcher.py")] +
            (["--host"] if host else []), stdout=subprocess.PIPE)
        check(self.watcher.stdout.readline().strip() == b"ready", "the tray watcher did not start")

    def stop_tray(self):
        """The tray goes away: the watcher leaves the bus."""
        self.watcher.terminate()
        self.watcher.wait(DEADLINE)
        self.watcher = None

    def tray_host(self, present):
        """A tray host comes or goes while the watcher stays."""
        self.bus_call("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                      "org.zolvane.test.WatcherControl." + ("AddHost" if present else "RemoveHost"),
                      "test.tray")

    def close(self):
        for app in self.apps:
            if app.poll() is None:
                app.kill()
                app.wait()
        self.stop_agents()
        self.server.close()
        self.other.close()
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        if os.environ.get("ZOLVANE_E2E_KEEP"):
            print("kept", self.root)
        else:
            shutil.rmtree(self.root, ignore_errors=True)

    def stop_agents(self):
        """Ends stand-in runs a failed test left behind (only those of this session)."""
        for pid, args in self.tool_runs():
            if args.startswith("service run") and process_alive(pid):
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass

    # The program -------------------------------------------------------------------------

    def start_app(self, *args):
        app = subprocess.Popen([self.program, *args], env=self.env, cwd=self.home,
                               stdout=subprocess.DEVNULL,
                               stderr=open(os.path.join(self.root, "app-stderr"), "ab"))
        self.apps.append(app)
        return app

    def run_second(self, *args, timeout=DEADLINE):
        """A second start, as from the menu entry (or one of its actions): it hands over and
        exits."""
        return subprocess.run([self.program, *args], env=self.env, timeout=timeout,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def stderr_text(self):
        path = os.path.join(self.root, "app-stderr")
        return open(path, errors="replace").read() if os.path.exists(path) else ""

    @property
    def settings_path(self):
        return os.path.join(self.env["XDG_CONFIG_HOME"], APP_ID, "settings.json")

    def settings(self):
        try:
            with open(self.settings_path) as f:
                return json.load(f)
        except (OSError, ValueError):
            return None

    @property
    def state_path(self):
        return os.path.join(self.env["XDG_CONFIG_HOME"], APP_ID, "state.json")

    def state(self):
        """Our state file beside settings.json, or {} when there is none (or it is unreadable)."""
        try:
            with open(self.state_path) as f:
                return json.load(f)
        except (OSError, ValueError):
            return {}

    def write_state(self, value):
        os.makedirs(os.path.dirname(self.state_path), exist_ok=True)
        with open(self.state_path, "w") as f:
            json.dump(value, f)

    def write_settings(self, text):
        os.makedirs(os.path.dirname(self.settings_path), exist_ok=True)
        with open(self.settings_path, "w") as f:
            f.write(text)

    @property
    def agent_log(self):
        return os.path.join(self.env["XDG_DATA_HOME"], APP_ID, "logs", "agent.log")

    def agent_log_text(self):
        try:
            return open(self.agent_log, errors="replace").read()
        except OSError:
            return ""

    # The tool stand-in -------------------------------------------------------------------

    def tool_behaves(self, **settings):
        temporary = self.env["ZOLVANE_FAKE_CONTROL"] + ".new"
        with open(temporary, "w") as f:
            for name, value in settings.items():
                f.write("ZOLVANE_FAKE_%s='%s'\n" % (name, value.replace("'", "'\\''")))
        os.rename(temporary, self.env["ZOLVANE_FAKE_CONTROL"])

    def tool_runs(self):
        try:
            lines = open(self.env["ZOLVANE_FAKE_CALLS"]).read().splitlines()
        except OSError:
            return []
        runs = []
        for line in lines:
            pid, _, args = line.partition(" ")
            if pid.isdigit():
                runs.append((int(pid), args))
        return runs

    def services(self):
        return [pid for pid, args in self.tool_runs() if args == "service run"]

    def running_services(self):
        return [pid for pid in self.services() if process_alive(pid)]

    def link_tool(self, origin):
        """What the real tool records once the user approved the link."""
        path = os.path.join(self.env["XDG_CONFIG_HOME"], "zolvane", "zolvane.json")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            json.dump({"instances": {"main": {"base_url": origin}}}, f)

    # The screen and the user's hands -----------------------------------------------------

    def tool(self, *args, check_rc=True):
        result = subprocess.run(list(args), env=self.env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=DEADLINE)
        if check_rc and result.returncode != 0:
            raise Failure("%s failed: %s" % (args[0], result.stderr.decode(errors="replace")))
        return result.stdout.decode(errors="replace")

    def app_window(self, app):
        """The main window of `app` when it is mapped: (id, x, y, width, height)."""
        out = self.tool("xdotool", "search", "--onlyvisible", "--pid", str(app.pid), check_rc=False)
        best = None
        for wid in out.split():
            geometry = self.window_geometry(wid)
            if geometry and geometry[2] > 200 and (best is None or geometry[2] > best[3]):
                best = (wid,) + geometry
        return best

    def window_geometry(self, wid):
        out = self.tool("xwininfo", "-id", wid, check_rc=False)
        if "IsViewable" not in out:
            return None
        values = {}
        for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
            match = re.search(r"%s:\s+(-?\d+)" % key, out)
            if not match:
                return None
            values[key] = int(match.group(1))
        return (values["Absolute upper-left X"], values["Absolute upper-left Y"], values["Width"],
                values["Height"])

    def top_windows(self):
        """Every mapped window at the top of the screen's stack: {id: (x, y, width, height)}, in
        the window system's pixels (a window manager's frame stands for its client)."""
        out = self.tool("xwininfo", "-root", "-children", check_rc=False)
        windows = {}
        for wid in re.findall(r"^\s+(0x[0-9a-f]+)", out, re.M):
            geometry = self.window_geometry(wid)
            if geometry:
                windows[wid] = geometry
        return windows

    def dialog_window(self, title):
        """The mapped dialog window (not a tooltip or menu, which carry the program's name too)
        whose title is `title`: (id, x, y, width, height), or None."""
        out = self.tool("xdotool", "search", "--onlyvisible", "--name", "^%s$" % re.escape(title),
                        check_rc=False)
        for wid in out.split():
            kind = self.tool("xprop", "-id", wid, "_NET_WM_WINDOW_TYPE", check_rc=False)
            geometry = self.window_geometry(wid)
            if geometry and "_NET_WM_WINDOW_TYPE_DIALOG" in kind:
                return (wid,) + geometry
        return None

    def window_state(self, app):
        """How the main window is now, as the window manager holds it: "shown", "minimised" (in
        the task list, not on screen), "hidden" (withdrawn: only the tray brings it back) or
        None before it exists."""
        out = self.tool("xdotool", "search", "--pid", str(app.pid), "--name", "^Zolvane$",
                        check_rc=False)
        for wid in out.split():
            info = self.tool("xwininfo", "-id", wid, check_rc=False)
            width = re.search(r"Width:\s+(\d+)", info)
            if not width or int(width.group(1)) <= 200:
                continue
            state = self.tool("xprop", "-id", wid, "WM_STATE", check_rc=False)
            if "Iconic" in state:
                return "minimised"
            if "Normal" in state and "IsViewable" in info:
                return "shown"
            return "hidden"
        return None

    def wait_window_state(self, app, wanted):
        return wait_until("the main window to be %s" % wanted,
                          lambda: self.window_state(app) == wanted)

    def wait_window(self, app):
        return wait_until("the main window to be shown", lambda: self.app_window(app))

    def wait_window_hidden(self, app):
        return wait_until("the main window to be hidden", lambda: self.app_window(app) is None)

    def screenshot(self):
        data = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], env=self.env,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True,
                              timeout=DEADLINE).stdout
        return Screenshot(data)

    def frame_colour(self, window):
        """The frame's colour: the middle of the left edge and of the bottom edge must agree."""
        _, x, y, w, h = window
        shot = self.screenshot()
        left = shot.at(x + 1, y + h // 2)
        bottom = shot.at(x + w // 2, y + h - 2)
        return left if close_to(left, bottom) else None

    def wait_frame(self, app, colour):
        def frame_is():
            window = self.app_window(app)
            return window and (c := self.frame_colour(window)) and close_to(c, colour)
        wait_until("the frame to be %s" % hex_colour(colour), frame_is)

    def content_point(self, window, dx, dy):
        _, x, y, _, _ = window
        return x + FRAME_W + dx, y + FRAME_W + TITLEBAR_H + dy

    def click(self, x, y):
        self.tool("xdotool", "mousemove", "--sync", str(x), str(y))
        self.tool("xdotool", "click", "1")

    def type_text(self, text):
        self.tool("xdotool", "type", "--delay", "20", text)

    def key(self, *keys):
        self.tool("xdotool", "key", *keys)

    def click_close_button(self, window):
        _, x, y, w, _ = window
        self.click(x + w - FRAME_W - 23, y + FRAME_W + TITLEBAR_H // 2)

    # The tray menu over D-Bus ------------------------------------------------------------

    def bus_call(self, dest, path, method, *args):
        return self.tool("gdbus", "call", "--session", "--dest", dest, "--object-path", path,
                         "--method", method, "--", *args)

    def bus_name_of(self, app):
        names = self.bus_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus.ListNames")
        for name in re.findall(r"'(:[0-9.]+)'", names):
            try:
                out = self.bus_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                    "org.freedesktop.DBus.GetConnectionUnixProcessID", name)
            except Failure:
                continue
            if re.search(r"\b%d\b" % app.pid, out):
                yield name

    def find_menu(self, app):
        """The tray menu the indicator exports: (bus name, object path)."""
        for name in self.bus_name_of(app):
            found = self._menu_below(name, "/")
            if found:
                return name, found
        return None

    def _menu_below(self, name, path):
        try:
            xml = self.tool("gdbus", "introspect", "--session", "--dest", name,
                            "--object-path", path, "--xml")
        except Failure:
            return None
        if "com.canonical.dbusmenu" in xml:
            return path
        for child in re.findall(r'<node name="([^"]+)"', xml):
            found = self._menu_below(name, path.rstrip("/") + "/" + child)
            if found:
                return found
        return None

    def tray_menu(self, app):
        """The tray menu's items as {label: id}, read through com.canonical.dbusmenu."""
        where = wait_until("the tray menu on the session bus", lambda: self.find_menu(app))
        layout = self.bus_call(where[0], where[1], "com.canonical.dbusmenu.GetLayout",
                               "0", "-1", "[]")
        items = {}
        for ident, props in re.findall(r"\((\d+), \{([^}]*)\}", layout):
            label = re.search(r"'label': <'((?:[^'\\]|\\.)*)'>", props)
            if label:
                items[label.group(1)] = int(ident)
        return where, items

    def wait_tray_label(self, app, label):
        return wait_until("the tray menu to show %r" % label,
                          lambda: label in self.tray_menu(app)[1])

    def click_tray(self, app, label, ends_program=False):
        where, items = self.tray_menu(app)
        check(label in items, "no tray item %r in %r" % (label, sorted(items)))
        try:
            self.bus_call(where[0], where[1], "com.canonical.dbusmenu.Event", str(items[label]),
                          "clicked", "<0>", "0")
        except Failure as error:
            # A program that ends on this click may leave the bus before it answers.
            if not (ends_program and "NoReply" in str(error)):
                raise


def process_alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split(") ", 1)[1][0] != "Z"
    except (OSError, IndexError):
        return False


def run_scenarios(scenarios, new_session=None):
    """Runs each scenario in a fresh session (`new_session(build_dir, scenario)`, by default an
    X11 one); the build directory is the first argument."""
    build_dir = sys.argv[1]
    only = sys.argv[2:]
    if new_session is None:
        def new_session(build_dir, scenario):
            return Session(build_dir, window_manager=getattr(scenario, "window_manager", False),
                           tray=getattr(scenario, "tray", True))
    failed = []
    for scenario in scenarios:
        if only and scenario.__name__ not in only:
            continue
        session = new_session(build_dir, scenario)
        started = time.monotonic()
        try:
            scenario(session)
            print("PASS %s (%.1f s)" % (scenario.__name__, time.monotonic() - started), flush=True)
        except Exception:
            failed.append(scenario.__name__)
            print("FAIL %s" % scenario.__name__, flush=True)
            traceback.print_exc()
            print("--- program's error output ---\n" + session.stderr_text(), flush=True)
        finally:
            session.close()
    if failed:
        print("failed: " + ", ".join(failed))
        sys.exit(1)
