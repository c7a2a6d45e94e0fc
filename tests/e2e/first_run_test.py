#!/usr/bin/env python3
"""A new user: the first start, choosing a server, the server's look and links, closing the
window and starting the program again."""
import os

from harness import (MORIA_FRAME, SHIRE_FRAME, DEADLINE, check, close_to, rgb,
                     run_scenarios, wait_until)
from zolvane_server import PAGE_COLOURS

MORIA_PAGE = (0x0B, 0x0D, 0x10)  # the first-run page's background in the "moria" look


def content_colour(session, app, dx=8, dy=300):
    window = session.wait_window(app)
    x, y = session.content_point(window, dx, dy)
    return session.screenshot().at(x, y)


def wait_content(session, app, colour, what, dx=8, dy=300):
    wait_until(what, lambda: close_to(content_colour(session, app, dx, dy), colour))


def titlebar_colour(session, window):
    _, x, y, w, _ = window
    return session.screenshot().at(x + w // 2, y + 4 + 3)


def first_start(session):
    app = session.start_app()
    window = session.wait_window(app)
    session.wait_frame(app, MORIA_FRAME)
    wait_content(session, app, MORIA_PAGE, "the first-run page")
    session.wait_tray_label(app, "Agent: off")
    _, items = session.tray_menu(app)
    for label in ("Open Zolvane", "Start the agent", "Link this computer…", "Settings…",
                  "Quit Zolvane"):
        check(label in items, "tray menu lacks %r: %r" % (label, sorted(items)))
    check(app.poll() is None, "the program ended")
    check(session.services() == [], "the agent ran: %r" % session.tool_runs())
    check(session.settings() is None, "a first start wrote settings")
    check(window[3] > 400 and window[4] > 300, "window too small: %r" % (window,))


def enter_address(session, app, address, submit=True):
    """Puts the pointer on the page's margin, tabs into the address field, types and submits."""
    window = session.wait_window(app)
    session.click(*session.content_point(window, 8, 300))
    session.key("Tab")
    session.key("ctrl+a")
    session.type_text(address)
    if submit:
        session.key("Return")


def choose_server(session):
    app = session.start_app()
    session.wait_frame(app, MORIA_FRAME)
    wait_content(session, app, MORIA_PAGE, "the first-run page")
    session.wait_tray_label(app, "Agent: off")

    # Not a web address: refused with its text under the field, nothing probed, nothing saved.
    enter_address(session, app, "ftp://127.0.0.1/", submit=False)
    typed = session.screenshot()
    session.key("Return")
    # More than a blinking caret's worth of change: the hint gives way to the refusal.
    wait_until("the refusal text on the page",
               lambda: session.screenshot().changed_bytes(typed) > 1500)
    check(session.settings() is None, "a refused address was saved")

    # A web server that is no Zolvane server: probed, refused, nothing saved.
    session.other.probe = False
    enter_address(session, app, session.other.origin)
    wait_until("the probe of the other server",
               lambda: "/.well-known/zolvane.json" in session.other.paths())
    check(session.settings() is None, "a server that failed the probe was saved")
    check("/" not in session.other.paths(), "the content view went to a refused server")

    # The Zolvane server: saved, shown, and its look followed by the frame and the title bar.
    moria_titlebar = titlebar_colour(session, session.wait_window(app))
    enter_address(session, app, session.server.origin + "/")
    wait_until("settings.json with the server",
               lambda: (session.settings() or {}).get("server") == session.server.origin)
    wait_content(session, app, rgb(PAGE_COLOURS["shire"]), "the server's page in its look")
    session.wait_frame(app, SHIRE_FRAME)
    wait_until("the theme saved", lambda: session.settings().get("theme") == "shire")
    # The title-bar page takes the look from the status event, after the frame is repainted.
    wait_until("the title bar in the server's look",
               lambda: not close_to(titlebar_colour(session, session.wait_window(app)),
                                    moria_titlebar, 20))
    check(session.settings().get("agent") is False, "choosing a server turned the agent on")

    # The page switches its look: the frame, the title bar and the saved theme follow.
    window = session.wait_window(app)
    session.click(*session.content_point(window, 100, 40))
    wait_content(session, app, rgb(PAGE_COLOURS["moria"]), "the page in its other look")
    session.wait_frame(app, MORIA_FRAME)
    wait_until("the theme saved", lambda: session.settings().get("theme") == "moria")
    wait_until("the title bar back in its first colour",
               lambda: close_to(titlebar_colour(session, session.wait_window(app)),
                                moria_titlebar, 6))


def titlebar_strip(session, window):
    """The title bar's pixels, frame excluded."""
    _, x, y, w, _ = window
    shot = session.screenshot()
    return [shot.at(px, py) for py in range(y + 4, y + 4 + 36) for px in range(x + 4, x + w - 4)]


def steady_titlebar(session, app):
    """The title bar once two looks in a row agree."""
    def steady():
        first = titlebar_strip(session, session.wait_window(app))
        return first == titlebar_strip(session, session.wait_window(app)) and first
    return wait_until("a steady title bar", steady)


def differs(a, b):
    return sum(1 for p, q in zip(a, b) if not close_to(p, q, 10))


def title_bar_follows_the_chosen_server(session):
    # Servers in the program's own look: choosing one changes neither the theme nor the agent.
    session.server.theme = session.other.theme = "moria"
    app = session.start_app()
    wait_content(session, app, MORIA_PAGE, "the first-run page")
    session.wait_tray_label(app, "Agent: off")
    empty = steady_titlebar(session, app)

    enter_address(session, app, session.server.origin)
    wait_until("settings.json with the server",
               lambda: (session.settings() or {}).get("server") == session.server.origin)
    wait_content(session, app, rgb(PAGE_COLOURS["moria"]), "the server's page")
    wait_until("the title bar showing the server's host",
               lambda: differs(titlebar_strip(session, session.wait_window(app)), empty) > 20)
    first = steady_titlebar(session, app)

    # Another server from the first-run page: the host shown follows.
    session.click_tray(app, "Settings…")
    wait_content(session, app, MORIA_PAGE, "the first-run page again")
    enter_address(session, app, session.other.origin)
    wait_until("settings.json with the other server",
               lambda: (session.settings() or {}).get("server") == session.other.origin)
    wait_until("the title bar showing the other host",
               lambda: differs(titlebar_strip(session, session.wait_window(app)), first) > 5)


def links(session):
    session.write_settings('{"server": "%s", "agent": false, "theme": null}' %
                           session.server.origin)
    # The program sets GTK_USE_PORTAL for itself; the browser it starts must not see that.
    del session.env["GTK_USE_PORTAL"]
    app = session.start_app()
    wait_content(session, app, rgb(PAGE_COLOURS["shire"]), "the server's page")
    window = session.wait_window(app)

    def opened():
        try:
            return open(session.opened_log).read().split()
        except OSError:
            return []

    # Another origin goes to the default browser; the content view stays on the server.
    session.click(*session.content_point(window, 100, 140))
    wait_until("the browser asked to open the other origin",
               lambda: session.other.origin + "/elsewhere" in opened())
    session.click(*session.content_point(window, 100, 240))
    wait_until("the mail program asked to open the mail link",
               lambda: "mailto:team@zolvane.example" in opened())
    started_with = session.opened_environment()
    check(started_with is not None and "GTK_USE_PORTAL" not in started_with and
          all(started_with.get(key) == value for key, value in session.env.items()),
          "the browser's environment is not the one the program found: %r" % started_with)
    check("/elsewhere" not in session.other.paths(), "the content view loaded the other origin")
    wait_content(session, app, rgb(PAGE_COLOURS["shire"]), "the server's page still shown")


def hide_and_bring_back(session):
    session.write_settings('{"server": "%s", "agent": false, "theme": null}' %
                           session.server.origin)
    app = session.start_app()
    wait_content(session, app, rgb(PAGE_COLOURS["shire"]), "the server's page")
    session.wait_tray_label(app, "Agent: off")
    session.click_close_button(session.wait_window(app))
    session.wait_window_hidden(app)
    check(app.poll() is None, "closing the window ended the program")

    second = session.run_second(timeout=DEADLINE)
    check(second.returncode == 0, "the second start exited with %d: %s" %
          (second.returncode, second.stderr.decode(errors="replace")))
    session.wait_window(app)
    check(app.poll() is None, "the first instance ended")
    wait_content(session, app, rgb(PAGE_COLOURS["shire"]), "the server's page again")

    # A start from the tray's "Open Zolvane" does the same after another close.
    session.click_close_button(session.wait_window(app))
    session.wait_window_hidden(app)
    session.click_tray(app, "Open Zolvane")
    session.wait_window(app)


if __name__ == "__main__":
    os.environ.setdefault("ZOLVANE_E2E", "1")
    run_scenarios([first_start, choose_server, title_bar_follows_the_chosen_server, links,
                   hide_and_bring_back])
