#!/usr/bin/env python3
"""Under a real window manager (openbox): the native menus and message boxes take the look of
the pages, message boxes sit on the window, and the window keeps its place when it is shown
again and at the next start."""
import os
import time

from harness import (DEADLINE, FRAME_W, MORIA_FRAME, SHIRE_FRAME, TITLEBAR_H, check, run_scenarios,
                     wait_until)

MENU_BUTTON_FROM_RIGHT = FRAME_W + 3 * 46 + 1 + 36 // 2  # left of the separator and window buttons
MAXIMIZE_FROM_RIGHT = FRAME_W + 46 + 23


def luminance(colour):
    r, g, b = colour
    return (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255


def check_look(what, colour, dark):
    if dark:
        check(luminance(colour) < 0.3, "%s is not dark: %r" % (what, colour))
    else:
        check(luminance(colour) > 0.7, "%s is not light: %r" % (what, colour))


def click_until(session, what, point, done, every=5.0):
    """Clicks at `point` until `done()` holds: a button of the title bar does nothing until its
    page has loaded, and nothing on the screen tells when that is."""
    last = [0.0]

    def probe():
        result = done()
        if not result and time.monotonic() - last[0] > every:
            last[0] = time.monotonic()
            session.click(*point)
        return result
    return wait_until(what, probe)


def menu_colour(session, app):
    """Opens the title bar's menu, returns its background colour and closes it again."""
    _, x, y, w, _ = session.wait_window(app)
    before = session.top_windows()
    popup = click_until(session, "the title bar's menu",
                        (x + w - MENU_BUTTON_FROM_RIGHT, y + FRAME_W + TITLEBAR_H // 2),
                        lambda: [geometry for wid, geometry in session.top_windows().items()
                                 if wid not in before and geometry[2] > 100
                                 and geometry[3] > 60])[0]
    px, py, pw, ph = popup
    colour = session.screenshot().main_colour(px + 2, py + 2, pw - 4, ph - 4)
    session.key("Escape")
    wait_until("the menu to close", lambda: popup not in session.top_windows().values())
    session.tool("xdotool", "mousemove", "--sync", "0", "0")  # no tooltip in later pictures
    return colour


def message_box(session, app, title):
    """Asks for a box from the tray menu's "Link this computer…"; returns its window once the
    window manager has placed it (the same place in two readings)."""
    session.click_tray(app, "Link this computer…")
    last = [None]

    def settled():
        found = session.dialog_window(title)
        same = found is not None and found == last[0]
        last[0] = found
        return found if same else None
    return wait_until("the message box %r" % title, settled)


def check_box(session, app, box, dark):
    _, x, y, w, h = session.wait_window(app)
    _, bx, by, bw, bh = box
    # Centred on the window, not on the screen (which is 1600 × 1000, the window elsewhere).
    check(abs((bx + bw // 2) - (x + w // 2)) <= 24 and abs((by + bh // 2) - (y + h // 2)) <= 48,
          "the box %r is not centred on the window %r" % (box[1:], (x, y, w, h)))
    check(bw >= 360, "the box is only %d pixels wide" % bw)
    check_look("the message box", session.screenshot().main_colour(bx, by, bw, bh), dark)
    session.tool("xdotool", "windowactivate", "--sync", box[0], check_rc=False)
    session.key("Return")
    wait_until("the box to close", lambda: session.dialog_window("zolvane-desktop") is None)


def menus_and_boxes_follow_the_look(session):
    # Moria: the first-run page, no server.
    app = session.start_app()
    session.wait_window(app)
    session.wait_frame(app, MORIA_FRAME)
    session.tool("xdotool", "windowmove", "--sync", session.wait_window(app)[0], "40", "60")
    check_look("the title bar's menu", menu_colour(session, app), dark=True)
    check_box(session, app, message_box(session, app, "zolvane-desktop"), dark=True)

    # The server's pages are in Shire: the native pieces turn light with them.
    session.click_tray(app, "Quit Zolvane", ends_program=True)
    app.wait(DEADLINE)
    session.link_tool(session.server.origin)
    session.tool_behaves(LOGIN_WAIT_FOR=os.path.join(session.root, "never"))
    session.write_settings('{"server": "%s", "agent": false, "theme": null}'
                           % session.server.origin)
    app = session.start_app()
    session.wait_frame(app, SHIRE_FRAME)
    check_look("the title bar's menu", menu_colour(session, app), dark=False)
    session.click_tray(app, "Link this computer…")  # a login that never ends
    check_box(session, app, message_box(session, app, "zolvane-desktop"), dark=False)


def place(session, app):
    return session.wait_window(app)[1:]


def near(found, wanted, slack=2):
    """Places agree within the window manager's border, which may hold a pixel or two."""
    return found is not None and all(abs(a - b) <= slack for a, b in zip(found, wanted))


def saved_place(session):
    saved = session.state().get("window", {})
    return tuple(saved.get(key) or 0 for key in ("x", "y", "width", "height"))


def window_keeps_its_place(session):
    app = session.start_app()
    wid = session.wait_window(app)[0]
    session.tool("xdotool", "windowsize", "--sync", wid, "900", "700")
    session.tool("xdotool", "windowmove", "--sync", wid, "300", "200")
    wanted = (300, 200, 900, 700)
    wait_until("the window at %r" % (wanted,), lambda: near(place(session, app), wanted))
    wait_until("the place in the state file", lambda: near(saved_place(session), wanted)
               and session.state()["window"]["maximized"] is False)
    wanted = place(session, app)
    x, y, w, _ = wanted

    # Closed to the tray and shown again: where it was.
    click_until(session, "the window closed to the tray",
                (x + w - FRAME_W - 23, y + FRAME_W + TITLEBAR_H // 2),
                lambda: session.app_window(app) is None)
    session.click_tray(app, "Open Zolvane")
    check(near(place(session, app), wanted), "shown again at %r" % (place(session, app),))

    # Maximised, then the next start: maximised, and restoring gives the old place back.
    click_until(session, "the window maximised",
                (x + w - MAXIMIZE_FROM_RIGHT, y + FRAME_W + TITLEBAR_H // 2),
                lambda: near(place(session, app)[2:], (1600, 1000)))
    wait_until("the maximised place saved",
               lambda: session.state().get("window", {}).get("maximized") is True)
    check(near(saved_place(session)[2:], (900, 700)), "the saved size: %r" % session.state())
    session.click_tray(app, "Quit Zolvane", ends_program=True)
    app.wait(DEADLINE)
    app = session.start_app()
    wait_until("the window maximised", lambda: near(place(session, app)[2:], (1600, 1000)))
    _, x, y, w, _ = session.wait_window(app)
    click_until(session, "the window restored to %r" % (wanted,),
                (x + w - MAXIMIZE_FROM_RIGHT, y + FRAME_W + TITLEBAR_H // 2),
                lambda: near(place(session, app), wanted))
    session.click_tray(app, "Quit Zolvane", ends_program=True)
    app.wait(DEADLINE)

    # A place from a bigger screen comes back within this one.
    session.write_state({"window": {"x": 2400, "y": 1500, "width": 2000, "height": 700,
                                    "maximized": False}})
    app = session.start_app()
    wait_until("the window within the screen",
               lambda: near(place(session, app), (0, 300, 1600, 700)))


menus_and_boxes_follow_the_look.window_manager = True
window_keeps_its_place.window_manager = True

if __name__ == "__main__":
    run_scenarios([menus_and_boxes_follow_the_look, window_keeps_its_place])
