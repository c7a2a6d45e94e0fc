#!/usr/bin/env python3
"""A self-hosted server with a self-signed certificate: refused until the user trusts it on the
unreachable-server page, trusted again after a restart, and shown as untrusted again once its
certificate has changed, when trusting the new one takes a tick before the button."""
import hashlib
import json
import os
import subprocess

from harness import (FIXTURES, DEADLINE, Failure, check, close_to, run_scenarios, wait_until)

SERVER_COLOUR = (0x2E, 0x8B, 0x57)
PAGE = ("<!doctype html><html data-base=\"shire\"><body style=\"margin:0;height:100vh;"
        "background:#2e8b57\"></body></html>")


class SelfSignedServer:
    """tests/fixtures/test_server.py over TLS with a new self-signed certificate of its own."""

    def __init__(self, session, name, port=0):
        self.dir = os.path.join(session.root, name)
        os.makedirs(self.dir)
        subprocess.run([os.path.join(FIXTURES, "make_self_signed.sh"), self.dir], check=True)
        routes = os.path.join(self.dir, "routes.json")
        with open(routes, "w") as f:
            json.dump({"/.well-known/zolvane.json": {"body": '{"service":"zolvane"}'},
                       "/": {"body": PAGE, "headers": {"Content-Type": "text/html"}}}, f)
        self.process = subprocess.Popen(
            ["python3", os.path.join(FIXTURES, "test_server.py"), routes, "--tls",
             os.path.join(self.dir, "server.pem"), os.path.join(self.dir, "server.key"),
             "--port", str(port)], stdout=subprocess.PIPE)
        self.port = int(self.process.stdout.readline())
        self.origin = "https://127.0.0.1:%d" % self.port
        with open(os.path.join(self.dir, "server.der"), "rb") as f:
            self.sha256 = hashlib.sha256(f.read()).hexdigest()

    def close(self):
        self.process.kill()
        self.process.wait()


def pins(session):
    path = os.path.join(os.path.dirname(session.settings_path), "state.json")
    try:
        with open(path) as f:
            return json.load(f).get("certificates", {})
    except (OSError, ValueError):
        return {}


def shows_server(session, app):
    window = session.app_window(app)
    if not window:
        return False
    return close_to(session.screenshot().at(*session.content_point(window, 8, 300)), SERVER_COLOUR)


def trust_on_unreachable_page(session, app, keys=("Tab", "Return")):
    """Tabs to the page's first button (the certificate's "Trust this certificate" once it is
    shown) and presses it, until the server's page appears. A changed certificate takes other
    `keys`: its box to tick first, then its button."""
    def press_and_look():
        window = session.wait_window(app)
        session.click(*session.content_point(window, 8, 300))
        for key in keys:
            session.key(key)
        try:
            return wait_until("the server's page after the click", lambda: shows_server(session, app),
                              timeout=5)
        except Failure:
            return False
    wait_until("the certificate trusted from the unreachable page", press_and_look)


def quit_app(session, app):
    session.click_tray(app, "Quit Zolvane", ends_program=True)
    check(app.wait(DEADLINE) == 0, "the program did not end cleanly")


def pinned_across_restarts(session):
    server = SelfSignedServer(session, "first")
    try:
        session.write_settings('{"server": "%s", "agent": false, "theme": null}' % server.origin)

        # First start: refused until the click; the click pins exactly that certificate.
        app = session.start_app()
        session.wait_window(app)
        check(not shows_server(session, app), "the untrusted server was shown")
        check(pins(session) == {}, "a certificate was pinned without a click")
        trust_on_unreachable_page(session, app)
        saved = pins(session)
        check(list(saved) == [server.origin], "pins: %r" % saved)
        check(saved[server.origin]["sha256"] == server.sha256, "another certificate was pinned")
        check(session.settings()["server"] == server.origin, "settings changed: %r" %
              session.settings())
        quit_app(session, app)

        # Next start: trusted at once, probe and view alike.
        app = session.start_app()
        wait_until("the server's page after a restart", lambda: shows_server(session, app))
        quit_app(session, app)
    finally:
        server.close()

    # The same server with a new certificate: shown as untrusted again, never silently taken.
    changed = SelfSignedServer(session, "changed", port=server.port)
    try:
        app = session.start_app()
        session.wait_window(app)
        check(pins(session)[server.origin]["sha256"] == server.sha256, "the old pin was replaced")
        check(not shows_server(session, app), "the changed certificate was accepted")
        trust_on_unreachable_page(session, app, keys=("Tab", "space", "Tab", "Return"))
        saved = pins(session)
        check(saved[server.origin]["sha256"] == changed.sha256, "pins: %r" % saved)
        quit_app(session, app)
    finally:
        changed.close()


if __name__ == "__main__":
    run_scenarios([pinned_across_restarts])
