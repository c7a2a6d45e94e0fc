#!/usr/bin/env python3
"""The self-update on real AppImages: release 0.7.1 started from a folder of the user's replaces
itself with release 0.8.0 from a loopback HTTPS update server, driven as a user does it; a
tampered release and one signed with another key leave 0.7.1 as it was.

Both releases are built here (build targets e2e_appimage_update) with this test's update server
address and a signing key made here. The program trusts the test CA the way any program on the
machine would: the system's CA bundle, with the test CA added, is bound over the system one in
a private mount namespace (this needs root; without it the test is skipped). Without FUSE the
AppImage runs with APPIMAGE_EXTRACT_AND_RUN=1.
"""
import base64
import http.server
import json
import os
import re
import shutil
import signal
import socketserver
import ssl
import stat
import subprocess
import sys
import tempfile
import threading
import types

from harness import (DEADLINE, FIXTURES, FRAME_W, TITLEBAR_H, Failure, check, close_to,
                     process_alive, rgb, run_scenarios, shows_colour, wait_until)
from zolvane_server import PAGE_COLOURS

SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"
APP_MODE = 0o750  # an unusual mode, to see that the replacement keeps it
# The update button's background in the two looks.
ACCENTS = [(0x28, 0x5F, 0x3C), (0x8F, 0xD8, 0xE8)]
OFFER = ("Zolvane 0.8.0 is available (this is 0.7.1). Install it now? Zolvane starts again "
         "afterwards; the agent stops for a moment.")


class UpdateServer:
    """A loopback HTTPS server with routes the test changes and a log of what was asked."""

    def __init__(self, tls_dir):
        self.routes = {}
        self.requests = []
        self.lock = threading.Lock()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                path = self.path.split("?", 1)[0]
                with server.lock:
                    server.requests.append((path, self.headers.get("User-Agent", "")))
                    body = server.routes.get(path)
                if body is None:
                    self.send_response(404)
                    body = b"not found"
                else:
                    self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        self.httpd = socketserver.ThreadingTCPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(tls_dir, "server.pem"),
                                os.path.join(tls_dir, "server.key"))
        self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
        self.origin = "https://127.0.0.1:%d" % self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def publish(self, version, release_bytes, signature):
        with self.lock:
            self.requests.clear()
            self.routes = {
                "/download/release.AppImage": release_bytes,
                "/desktop/latest.json": json.dumps({
                    "version": version,
                    "platforms": {"linux-x86_64-appimage": {
                        "url": self.origin + "/download/release.AppImage",
                        "signature": signature}}}).encode(),
            }

    def asked(self, path):
        with self.lock:
            return [agent for asked, agent in self.requests if asked == path]


class Releases:
    """The test's signing keys, update server and the two AppImages built for them."""

    def __init__(self, build_dir):
        self.root = tempfile.mkdtemp(prefix="zolvane-appimage-e2e-")
        self.server = None
        try:
            self._prepare(os.path.abspath(build_dir))
        except BaseException:
            self.close()
            raise

    def _prepare(self, build_dir):
        tls = os.path.join(self.root, "tls")
        os.makedirs(tls)
        subprocess.run([os.path.join(FIXTURES, "make_test_ca.sh"), tls], check=True)
        with open(SYSTEM_BUNDLE, "rb") as system, open(os.path.join(tls, "ca.pem"), "rb") as ca:
            self.bundle = os.path.join(self.root, "ca-certificates.crt")
            with open(self.bundle, "wb") as bundle:
                bundle.write(system.read() + b"\n" + ca.read())
        self.key = self._make_key("release")
        self.other_key = self._make_key("other")
        self.server = UpdateServer(tls)

        source = os.path.join(build_dir, "tests", "e2e", "update-source", "update_source.h")
        os.makedirs(os.path.dirname(source), exist_ok=True)
        with open(self.key[0], "rb") as f:
            public_key = base64.b64encode(f.read()).decode()
        wanted = ('#define ZOLVANE_UPDATE_MANIFEST_URL "%s/desktop/latest.json"\n'
                  '#define ZOLVANE_UPDATE_PUBLIC_KEY "%s"\n' % (self.server.origin, public_key))
        # Rewritten only when it changes, so that an unchanged build stays as it is.
        if not os.path.exists(source) or open(source).read() != wanted:
            with open(source, "w") as f:
                f.write(wanted)
        subprocess.run(["cmake", "--build", build_dir, "--target", "e2e_appimage_update"],
                       check=True, stdout=subprocess.DEVNULL)
        here = os.path.join(build_dir, "tests", "e2e")
        self.old = os.path.join(here, "Zolvane_Desktop-0.7.1-x86_64.AppImage")
        self.new = os.path.join(here, "Zolvane_Desktop-0.8.0-x86_64.AppImage")
        self.probe = os.path.join(here, "e2e_page_probe.so")
        for path in (self.old, self.new, self.probe):
            check(os.path.exists(path), "not built: " + path)
        self.fuse = os.path.exists("/dev/fuse") and shutil.which("fusermount3") is not None
        check_layout(self.old, os.path.join(self.root, "layout"))

    def _make_key(self, name):
        public, secret = (os.path.join(self.root, name + suffix) for suffix in (".pub", ".key"))
        subprocess.run(["minisign", "-G", "-W", "-p", public, "-s", secret], check=True,
                       stdout=subprocess.DEVNULL)
        return public, secret

    def signature(self, path, version, key=None):
        signature = os.path.join(self.root, "release.minisig")
        subprocess.run(["minisign", "-S", "-s", (key or self.key)[1], "-m", path, "-x", signature,
                        "-t", "timestamp:1765000000\tversion:" + version], check=True,
                       stdout=subprocess.DEVNULL)
        with open(signature, "rb") as f:
            return base64.b64encode(f.read()).decode()

    def close(self):
        if self.server:
            self.server.httpd.shutdown()
        shutil.rmtree(self.root, ignore_errors=True)


RELEASES = None

APP_ID = "org.zolvane.desktop"
LAYOUT = ["AppRun", "zolvane-desktop", APP_ID + ".desktop", APP_ID + ".png", ".DirIcon",
          "usr/share/applications/%s.desktop" % APP_ID,
          "usr/share/metainfo/%s.metainfo.xml" % APP_ID,
          "usr/share/icons/hicolor/256x256/apps/%s.png" % APP_ID,
          "usr/lib/libsodium.so.23"]


def check_layout(appimage, folder):
    """A type-2 AppImage: the magic at offset 8, the image where the runtime says, the AppDir."""
    data = read(appimage)
    check(data[:4] == b"\x7fELF" and data[8:11] == b"AI\x02", "no type-2 AppImage header")
    offset = int(subprocess.run([appimage, "--appimage-offset"], check=True,
                                stdout=subprocess.PIPE).stdout)
    check(data[offset:offset + 4] == b"hsqs", "no SquashFS image at %d" % offset)
    os.makedirs(folder)
    subprocess.run([appimage, "--appimage-extract"], cwd=folder, check=True,
                   stdout=subprocess.DEVNULL)
    root = os.path.join(folder, "squashfs-root")
    missing = [name for name in LAYOUT if not os.path.lexists(os.path.join(root, name))]
    check(not missing, "the AppDir lacks %r" % missing)
    check(os.access(os.path.join(root, "AppRun"), os.X_OK), "AppRun is not executable")
    bundled = os.listdir(os.path.join(root, "usr", "lib"))
    check(not [name for name in bundled if name.startswith(("libc.so", "libgtk-3", "libwebkit2gtk"))],
          "glibc, GTK or WebKitGTK bundled: %r" % bundled)

    # A machine without FUSE (no /dev/fuse: an empty /dev in a private mount namespace).
    result = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c",
                             'mount -t tmpfs none /dev && exec "$0"', appimage],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    said = result.stderr.decode().splitlines()
    check(result.returncode != 0 and len(said) == 1 and "--appimage-extract-and-run" in said[0],
          "without FUSE: %d %r" % (result.returncode, said))


def read(path):
    with open(path, "rb") as f:
        return f.read()


class Installed:
    """The AppImage in the user's folder, started the way the user starts it."""

    def __init__(self, session):
        self.session = session
        folder = os.path.join(session.home, "Applications")
        os.makedirs(folder)
        self.path = os.path.join(folder, "Zolvane_Desktop-x86_64.AppImage")
        shutil.copyfile(RELEASES.old, self.path)
        os.chmod(self.path, APP_MODE)
        self.probe_out = os.path.join(session.root, "probe")
        # The runtime's mount (or extraction) folder and the update's private folder go here.
        self.temp = os.path.join(session.root, "tmp")
        os.makedirs(self.temp)
        session.link_tool(session.server.origin)
        session.write_settings('{"server": "%s", "agent": true, "theme": null}' %
                               session.server.origin)

    def start(self, own_group=False):
        """The runtime; with `own_group` the leader of a process group, as a terminal starts
        it."""
        env = dict(self.session.env, ZOLVANE_E2E_PROBE_OUT=self.probe_out,
                   E2E_PRELOAD=RELEASES.probe, TMPDIR=self.temp)
        if not RELEASES.fuse:
            env["APPIMAGE_EXTRACT_AND_RUN"] = "1"
        script = ('mount --bind "$1" %s && shift && LD_PRELOAD="$E2E_PRELOAD" exec "$@"'
                  % SYSTEM_BUNDLE)
        runtime = subprocess.Popen(
            ["unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sh",
             RELEASES.bundle, self.path], env=env, cwd=self.session.home,
            stdout=subprocess.DEVNULL, process_group=0 if own_group else None,
            stderr=open(os.path.join(self.session.root, "app-stderr"), "ab"))
        self.session.processes.append(runtime)
        return runtime

    def probe_lines(self, kind):
        try:
            lines = open(self.probe_out).read().splitlines()
        except OSError:
            return []
        return [line.split(" ", 2)[1:] for line in lines if line.startswith(kind + " ")]

    def runtime_folders(self):
        return [name for name in os.listdir(self.temp)
                if name.startswith((".mount_", "appimage_extracted_"))]

    def boxes(self, app):
        return [text for pid, text in self.probe_lines("box") if int(pid) == app.pid]

    def started(self, before):
        """The program that started after the probe's first `before` starts (the harness
        wants an object with its pid). The loader's listing run of AppRun is no start."""
        line = wait_until("the program's start", lambda: self.probe_lines("start")[before:])[0]
        pid = int(line[0])
        return types.SimpleNamespace(pid=pid, poll=lambda: None if process_alive(pid) else 0)

    def page(self, app):
        """Shows the first-run page (tray "Settings…") and reads its version and get_status."""
        # Once the server's page is in: a start-up still under way would load it over ours.
        wait_until("the server's page", shows_colour(self.session, app,
                                                     rgb(PAGE_COLOURS["shire"])))
        before = len(self.probe_lines("page"))
        self.session.click_tray(app, "Settings…")
        line = wait_until("the first-run page read by the probe",
                          lambda: self.probe_lines("page")[before:])[0]
        check(int(line[0]) == app.pid, "the page was read in another process: %r" % line)
        version, status = line[1].split(" ", 1)
        return version, json.loads(status)


def update_button(session, window):
    """The columns of the title bar's update button: the widest run in the accent colour."""
    _, x, y, w, _ = window

    def shown():
        shot = session.screenshot()
        best, start = None, None
        for c in range(w + 1):
            accent = c < w and any(close_to(shot.at(x + c, y + FRAME_W + 8), colour)
                                   for colour in ACCENTS)
            if accent and start is None:
                start = c
            elif not accent and start is not None:
                if best is None or c - start > best[1] - best[0]:
                    best = (start, c - 1)
                start = None
        return best if best and best[1] - best[0] >= 30 else None
    return wait_until("the update button", shown)


def dialog(session, installed, app, title, text):
    """A message box of the program, by its title and text: its window id."""
    try:
        wait_until("the message box's text %r" % text, lambda: text in installed.boxes(app))
    except Failure:
        raise Failure("no message box %r; the program showed %r" % (text, installed.boxes(app)))
    main = session.wait_window(app)[0]

    def find():
        out = session.tool("xdotool", "search", "--onlyvisible", "--pid", str(app.pid),
                           "--name", "^%s$" % re.escape(title), check_rc=False)
        return next((wid for wid in out.split() if wid != main), None)
    return wait_until("the message box %r" % title, find)


def press_in(session, wid, key):
    session.tool("xdotool", "windowfocus", "--sync", wid)
    session.key(key)


def open_update_item(session, app):
    """The title bar's menu (pointer), then its update item (keyboard)."""
    window = session.wait_window(app)
    _, x, y, w, _ = window
    session.tool("xdotool", "mousemove", "--sync", str(x + w - FRAME_W - 138 - 1 - TITLEBAR_H // 2),
                 str(y + FRAME_W + TITLEBAR_H // 2))
    before = session.screenshot()
    session.tool("xdotool", "click", "1")
    # A menu is more than the button's pressed look.
    wait_until("the title bar's menu", lambda: session.screenshot().changed_bytes(before) > 20000)
    # The menu opens at the pointer; with the pointer on it (on the agent's status line, which
    # cannot be chosen) the keys reach it even when it could not take the keyboard.
    session.tool("xdotool", "mousemove", "--sync",
                 str(x + w - FRAME_W - 138 - 1 - TITLEBAR_H // 2 + 12),
                 str(y + FRAME_W + TITLEBAR_H // 2 + 8))
    # Past the agent's toggle, "Link this computer…" and "Reload" to the update item, each step
    # seen on the screen (a key that came before the menu took the keyboard is pressed again).
    for step in range(4):
        shown = session.screenshot()
        for attempt in range(2):
            session.key("Down")
            try:
                wait_until("the menu's selection to move",
                           lambda: session.screenshot().changed_bytes(shown) > 1000,
                           timeout=20 if attempt == 0 else DEADLINE)
                break
            except Failure:
                if attempt == 1 or step > 0:
                    raise
    session.key("Return")


def start_0_7_1(session, installed):
    before = len(installed.probe_lines("start"))
    runtime = installed.start()
    app = installed.started(before)
    session.wait_window(app)
    services = wait_until("the agent", lambda: session.running_services())
    return runtime, app, services


def update_to_next_release(session):
    installed = Installed(session)
    RELEASES.server.publish("0.8.0", read(RELEASES.new),
                            RELEASES.signature(RELEASES.new, "0.8.0"))
    runtime, app, services = start_0_7_1(session, installed)
    check(installed.runtime_folders(), "the AppImage runs from no folder of its runtime")

    # The background check finds 0.8.0 and the title bar shows its update button.
    window = session.wait_window(app)
    wait_until("the background check", lambda: RELEASES.server.asked("/desktop/latest.json"),
               timeout=90)
    span = update_button(session, window)
    # The pointer rests on the button until it shows its hover look, then presses.
    _, x, y, _, _ = window
    edge = (x + span[0] + 3, y + FRAME_W + 4)
    shown = session.screenshot().at(*edge)
    session.tool("xdotool", "mousemove", "--sync", str(x + (span[0] + span[1]) // 2),
                 str(y + FRAME_W + TITLEBAR_H // 2))
    try:
        wait_until("the update button's hover look",
                   lambda: session.screenshot().at(*edge) != shown)
    except Failure:
        raise Failure("no hover look at %r (span %r): %r" % (edge, span, shown))
    session.tool("xdotool", "click", "1")

    # "Install" is the box's default: the keyboard chooses it.
    press_in(session, dialog(session, installed, app, "Update Zolvane", OFFER), "Return")
    wait_until("the AppImage replaced by 0.8.0", lambda: read(installed.path) == read(RELEASES.new))
    check(stat.S_IMODE(os.stat(installed.path).st_mode) == APP_MODE,
          "the mode changed: %o" % os.stat(installed.path).st_mode)

    # The program starts again from the new file, the agent having ended before.
    starts = wait_until("the restart", lambda: [s for s in installed.probe_lines("start")
                                                if int(s[0]) != app.pid])
    check(starts[0][1] == "-", "the agent still ran at the restart: %r" % starts[0])
    check(not process_alive(services[0]), "the first agent outlived the update")
    new_app = installed.started(1)  # the start after 0.7.1's
    session.wait_window(new_app)
    # The first runtime became the new AppImage in its own place: one runtime, one mount.
    check(parent_of(new_app.pid) == runtime.pid,
          "the new program's parent is %d, not the runtime %d" % (parent_of(new_app.pid),
                                                                 runtime.pid))
    check(len(installed.runtime_folders()) == 1,
          "runtime folders after the restart: %r" % installed.runtime_folders())
    new_services = wait_until("the agent started again", lambda: [
        pid for pid in session.running_services() if pid not in services])
    check(len(new_services) == 1, "agents: %r" % new_services)
    version, status = installed.page(new_app)
    check(version == "0.8.0", "the first-run page shows %r" % version)
    check(status["version"] == "0.8.0", "get_status says %r" % status)

    # Looking again finds nothing newer.
    open_update_item(session, new_app)
    press_in(session, dialog(session, installed, new_app, "Zolvane is up to date",
                             "Zolvane 0.8.0 is the newest release."), "Return")
    agents = RELEASES.server.asked("/desktop/latest.json")
    check(agents and "zolvane-desktop/0.8.0" in agents[-1], "the check came from %r" % agents)

    session.click_tray(new_app, "Quit Zolvane", ends_program=True)
    code = runtime.wait(60)
    check(code == 0, "the AppImage ended with %d" % code)
    check(installed.runtime_folders() == [], "left behind: %r" % installed.runtime_folders())


def parent_of(pid):
    with open("/proc/%d/stat" % pid) as f:
        return int(f.read().rsplit(")", 1)[1].split()[1])


# A SIGTERM to the AppImage's whole process group (a logout, a closing terminal) reaches the
# program directly and again through the runtime, which passes signals on.
GROUP_SIGNAL_ROUNDS = 20


def one_group_signal_counts_once(session):
    installed = Installed(session)
    signals = os.path.join(session.root, "agent-signals")
    # The agent takes two seconds to stop: a second quit request would kill it meanwhile.
    session.tool_behaves(SERVICE_SIGNALS=signals, SERVICE_STOP_SECONDS="2")
    for round_number in range(GROUP_SIGNAL_ROUNDS):
        if os.path.exists(signals):
            os.remove(signals)
        before = len(installed.probe_lines("start"))
        runtime = installed.start(own_group=True)
        app = installed.started(before)
        service = wait_until("the agent", lambda: session.running_services())[0]
        # Once the server's page is in: the web engine's helper processes share the group, and
        # one that the signal ends while it is being started takes the program down with it.
        session.wait_window(app)
        wait_until("the server's page", shows_colour(session, app, rgb(PAGE_COLOURS["shire"])))
        os.killpg(runtime.pid, signal.SIGTERM)
        code = runtime.wait(60)
        with open(signals) as f:
            got = f.read().split()
        check(got == ["TERM", "STOPPED"],
              "round %d: the agent got %r, not one SIGTERM and its time to stop" %
              (round_number, got))
        check(code == 0, "round %d: the AppImage ended with %d" % (round_number, code))
        check(not process_alive(service), "round %d: the agent outlived the program" %
              round_number)
        check(installed.runtime_folders() == [], "left behind: %r" % installed.runtime_folders())


def refused(session, release_bytes, signature, error):
    installed = Installed(session)
    original = read(installed.path)
    RELEASES.server.publish("0.8.0", release_bytes, signature)
    runtime, app, services = start_0_7_1(session, installed)

    open_update_item(session, app)
    press_in(session, dialog(session, installed, app, "Update Zolvane", OFFER), "Return")
    press_in(session, dialog(session, installed, app, "Zolvane",
                             "The update could not be installed: " + error), "Return")
    check(RELEASES.server.asked("/download/release.AppImage"), "nothing was downloaded")
    check(read(installed.path) == original, "the AppImage changed")
    check(stat.S_IMODE(os.stat(installed.path).st_mode) == APP_MODE, "the mode changed")
    check(process_alive(services[0]) and runtime.poll() is None, "0.7.1 or its agent ended")
    check(len(installed.probe_lines("start")) == 1, "the program started again")

    session.click_tray(app, "Quit Zolvane", ends_program=True)
    check(runtime.wait(60) == 0, "the AppImage did not end cleanly")
    # The file still starts, as 0.7.1.
    runtime, app, _ = start_0_7_1(session, installed)
    check(installed.page(app)[0] == "0.7.1", "the program is no longer 0.7.1")
    session.click_tray(app, "Quit Zolvane", ends_program=True)
    check(runtime.wait(60) == 0, "the AppImage did not end cleanly")
    check(read(installed.path) == original, "the AppImage changed")


def tampered_release(session):
    good = read(RELEASES.new)
    middle = len(good) // 2
    tampered = good[:middle] + bytes([good[middle] ^ 0x01]) + good[middle + 1:]
    refused(session, tampered, RELEASES.signature(RELEASES.new, "0.8.0"),
            "The signature verification failed")


def release_signed_with_another_key(session):
    refused(session, read(RELEASES.new),
            RELEASES.signature(RELEASES.new, "0.8.0", RELEASES.other_key),
            "The signature was created with a different key than the one provided")


if __name__ == "__main__":
    if os.geteuid() != 0:
        print("skipped: a private mount namespace for the test CA needs root")
        sys.exit(77)
    RELEASES = Releases(sys.argv[1])
    try:
        run_scenarios([update_to_next_release, tampered_release, release_signed_with_another_key,
                       one_group_signal_counts_once])
    finally:
        RELEASES.close()
