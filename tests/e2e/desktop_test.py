#!/usr/bin/env python3
"""The desktop around the window: a chat page's notifications through a recording notification
service, the hidden start at login and a second start, and the command-line switches."""
import http.server
import json
import os
import socketserver
import subprocess
import threading

from harness import DEADLINE, FIXTURES, Failure, check, run_scenarios, wait_until

CHAT_PAGE = b"""<!DOCTYPE html>
<html lang="en" data-base="shire"><head><meta charset="utf-8"><title>Chat</title>
<style>html, body { margin: 0; height: 100%; background: #2e8b57; }</style></head>
<body><p>Chat</p>
<script>
  // As a chat page does when an agent waits for the user.
  if (Notification.permission === "granted") {
    const note = new Notification("Approval needed",
                                  {body: "An agent asks to run a command.", tag: "t1"});
    note.onclick = () => fetch("/clicked");
  } else {
    fetch("/permission-" + Notification.permission);
  }
</script></body></html>
"""


class ChatServer:
    """The probe document and a chat page that notifies once it may; records the paths."""

    def __init__(self):
        self.paths = []
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                owner.paths.append(self.path)
                if self.path == "/.well-known/zolvane.json":
                    self.answer(b'{"service":"zolvane","name":"Chat"}', "application/json")
                elif self.path == "/":
                    self.answer(CHAT_PAGE, "text/html; charset=utf-8")
                else:
                    self.answer(b"", "text/plain")

            def answer(self, body, kind):
                self.send_response(200)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

        class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
            daemon_threads = True

        self.httpd = Server(("127.0.0.1", 0), Handler)
        self.origin = "http://127.0.0.1:%d" % self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def start_service(session):
    """The recording notification service on the session's bus."""
    record = os.path.join(session.root, "notifications.jsonl")
    process = session._spawn(["/usr/bin/python3", os.path.join(FIXTURES, "notification_service.py"),
                              record], stdout=subprocess.PIPE)
    check(process.stdout.readline().strip() == b"ready", "the notification service did not start")
    return record


def calls(record):
    try:
        with open(record) as f:
            return [json.loads(line) for line in f if line.strip()]
    except OSError:
        return []


def notifies(record):
    return [call for call in calls(record) if call["call"] == "Notify"]


def control(session, method, *args):
    session.bus_call("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                     "org.zolvane.test.NotificationControl." + method, *args)


def tray_status(session, app):
    """The indicator's StatusNotifierItem status ("Active", "NeedsAttention"), or None."""
    for name in session.bus_name_of(app):
        for path in ("/org/ayatana/NotificationItem/org_zolvane_desktop",
                     "/org/ayatana/NotificationItem/org.zolvane.desktop"):
            try:
                out = session.bus_call(name, path, "org.freedesktop.DBus.Properties.Get",
                                       "org.kde.StatusNotifierItem", "Status")
            except Failure:
                continue
            return out.split("'")[1] if "'" in out else None
    return None


def chat_notification_brings_the_hidden_window_back(session):
    chat = ChatServer()
    try:
        record = start_service(session)
        session.write_settings('{"server": "%s", "agent": false, "theme": null}' % chat.origin)
        app = session.start_app("--hidden")
        note = wait_until("the chat page's notification", lambda: notifies(record))[0]
        check(note["summary"] == "Approval needed", "summary: %r" % note)
        check(note["body"] == "An agent asks to run a command.", "body: %r" % note)
        check(note["app_name"] == "Zolvane", "app name: %r" % note)
        check(note["app_icon"] != "", "no icon: %r" % note)
        check("default" in note["actions"][0::2], "no click action: %r" % note)
        session.tray_menu(app)
        check(session.app_window(app) is None, "the hidden start showed its window")
        wait_until("the tray icon to ask for attention",
                   lambda: tray_status(session, app) == "NeedsAttention")

        control(session, "Invoke", str(note["id"]), "default")
        session.wait_window(app)
        wait_until("the page's click handler", lambda: "/clicked" in chat.paths)
        wait_until("the tray icon to calm down", lambda: tray_status(session, app) == "Active")
        check("/permission-denied" not in chat.paths and "/permission-default" not in chat.paths,
              "the page was not granted: %r" % chat.paths)
        check(app.poll() is None, "the program ended")
        session.click_tray(app, "Quit Zolvane", ends_program=True)
        check(app.wait(DEADLINE) == 0, "the program did not end cleanly")
    finally:
        chat.close()


def hidden_start_then_second_start_shows_it(session):
    # An unknown switch is named on standard error and ignored, at the first start as at the
    # second, which still hands over and shows the window.
    app = session.start_app("--hidden", "--bogus")
    session.wait_tray_label(app, "Agent: off")
    check(session.app_window(app) is None, "the hidden start showed its window")
    check("zolvane-desktop: unknown option '--bogus' (ignored)" in session.stderr_text(),
          "no warning about the unknown switch: %r" % session.stderr_text())
    second = session.run_second("--bogus")
    check(second.returncode == 0, "the second start ended with %d" % second.returncode)
    check(second.stderr.decode().splitlines()[:1] ==
          ["zolvane-desktop: unknown option '--bogus' (ignored)"],
          "the second start printed %r" % second.stderr)
    session.wait_window(app)
    _, items = session.tray_menu(app)
    check(sorted(items) == sorted(["Open Zolvane", "Agent: off", "Start the agent",
                                   "Link this computer…", "Do not disturb",
                                   "Do not disturb for 1 hour", "Do not disturb until tomorrow",
                                   "Settings…", "Quit Zolvane"]),
          "the tray menu changed: %r" % sorted(items))
    session.click_tray(app, "Quit Zolvane", ends_program=True)
    check(app.wait(DEADLINE) == 0, "the program did not end cleanly")


def command_line_switches(session):
    # No display and a bus that does not exist: none of these may need either.
    env = dict(session.env)
    env.pop("DISPLAY", None)
    env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(session.root, "no-bus")

    def run(*args):
        return subprocess.run([session.program, *args], env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=DEADLINE)

    version = run("--version")
    check(version.returncode == 0, "--version ended with %d" % version.returncode)
    check(version.stdout == b"zolvane-desktop 0.7.1\n", "--version printed %r" % version.stdout)
    usage = run("--help")
    check(usage.returncode == 0, "--help ended with %d" % usage.returncode)
    check(usage.stdout.startswith(b"Usage: zolvane-desktop"), "--help printed %r" % usage.stdout)
    for switch in (b"--hidden", b"--version", b"--help"):
        check(switch in usage.stdout, "the usage lacks %r" % switch)
    # An unknown switch beside --version is named and ignored.
    both = run("--bogus", "--version")
    check(both.returncode == 0, "--bogus --version ended with %d" % both.returncode)
    check(both.stdout == b"zolvane-desktop 0.7.1\n", "--bogus --version printed %r" % both.stdout)
    check(both.stderr.decode().splitlines() ==
          ["zolvane-desktop: unknown option '--bogus' (ignored)"], "stderr %r" % both.stderr)
    check(not os.path.exists(session.settings_path), "a switch wrote settings")


if __name__ == "__main__":
    run_scenarios([chat_notification_brings_the_hidden_window_back,
                   hidden_start_then_second_start_shows_it, command_line_switches])
