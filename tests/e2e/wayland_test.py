#!/usr/bin/env python3
"""On a real Wayland compositor (GNOME's, headless): the window starts and draws both pages
without a GTK complaint, moves by its title bar, maximises on a double click, resizes from its
edges, closes to the tray and shows its menus where they belong, and a click on a notification
or a second start from the launcher brings it forward with the desktop's activation token."""
import os
import shutil
import subprocess

from desktop_test import ChatServer, control, notifies, start_service
from harness import (DEADLINE, FRAME_W, SHIRE_FRAME, TITLEBAR_H, Failure, check, close_to, rgb,
                     wait_until)
from wayland_harness import KEY_CONTROL, KEY_F, MONITOR, run_wayland_scenarios
from zolvane_server import PAGE_COLOURS

PLACE = {"x": 120, "y": 60, "width": 900, "height": 640, "maximized": False}
CLOSE_FROM_RIGHT = FRAME_W + 23
MENU_BUTTON_FROM_RIGHT = FRAME_W + 3 * 46 + 1 + 36 // 2
# What GTK and GLib print when the program misuses them.
COMPLAINTS = ("-CRITICAL **", "-WARNING **")
TOLERANCE = 8
# Towards the top left, so that the window has room to grow within the monitor (the compositor
# keeps it on the screen).
MOVE = (-120, -40)


def start(session, *args, server=None, place=PLACE, env=None):
    """Starts the program; its window is shown, though without a launcher's token the
    compositor need not give it the focus."""
    session.write_state({"window": place})
    session.write_settings('{"server": "%s", "agent": false, "theme": null}' %
                           (server or session.server.origin))
    app = session.start_app(*args, env=env)
    session.wait_main("the window to be shown", lambda m: m["mapped"] and m["draws"] > 0)
    wait_until("both pages to load", lambda: all(view["loaded"]
                                                 for view in session.probe()["views"]))
    check(session.probe()["backend"] == "wayland", "the program does not run on Wayland")
    return app


def distinct_colours(shot, x, y, width, height):
    return len({shot.at(column, row) for row in range(y, y + height)
                for column in range(x, x + width)})


def check_drawn(session, name):
    """Both pages are drawn into the window: the server's page in the content view and the title
    bar's text and buttons; the frame around them in the theme's colour."""
    path = os.path.join(session.root, name + ".ppm")

    def drawn():
        shot = session.shot(path)
        main = session.main_state()
        scale = main["scale"]
        width, height = main["width"], main["height"]
        content = shot.at(scale * (FRAME_W + 400), scale * (FRAME_W + TITLEBAR_H + 300))
        frame = shot.at(scale * 1, scale * (height // 2))
        bar = distinct_colours(shot, scale * FRAME_W, scale * FRAME_W,
                               scale * (width - 2 * FRAME_W), scale * TITLEBAR_H)
        return (close_to(content, rgb(PAGE_COLOURS["shire"])) and close_to(frame, SHIRE_FRAME)
                and bar >= 8)
    wait_until("both pages drawn in the window", drawn)
    session.shot(os.path.join(session.root, name + ".png"))
    keep_picture(session, name + ".png")


def keep_picture(session, name):
    """Copies a picture to ZOLVANE_E2E_PICTURES, when set, for a person to look at."""
    folder = os.environ.get("ZOLVANE_E2E_PICTURES")
    if folder:
        os.makedirs(folder, exist_ok=True)
        shutil.copy(os.path.join(session.root, name), os.path.join(folder, name))


def check_quiet(session):
    text = session.stderr_text()
    complaints = [line for line in text.splitlines() if any(c in line for c in COMPLAINTS)]
    check(not complaints, "the program complained:\n" + "\n".join(complaints))


def quit_from_tray(session, app):
    session.click_tray(app, "Quit Zolvane", ends_program=True)
    check(app.wait(DEADLINE) == 0, "the program did not end cleanly")


def press_until(session, what, point, done):
    """Clicks at `point` until `done()` holds: the title bar's buttons and drag region do
    nothing until its page has loaded, and nothing tells when that is."""
    def attempt():
        if done():
            return True
        session.click_at(*point)
        try:
            return wait_until(what, done, timeout=3)
        except Failure:
            return False
    return wait_until(what, attempt)


def near(point, wanted):
    """Within a few pixels: under load the compositor may see a motion or two before it has
    taken over the pointer."""
    return all(abs(a - b) <= TOLERANCE for a, b in zip(point, wanted))


def drag(session, start, by):
    """Presses at `start`, moves by `by` in steps once the program has the press, and
    releases."""
    x, y = start
    wait_until("the pointer at %r in the window" % (start,), lambda: session.pointer_in_main(x, y))
    presses = session.main_state()["presses"]
    session.button(True)
    session.wait_main("the press to arrive", lambda m: m["presses"] > presses)
    # The compositor takes the pointer a moment later (the pointer leaves the window then), or
    # for a move started by the title bar's page, maybe later still.
    leaves = session.main_state()["leaves"]
    session.move(x + (by[0] > 0) - (by[0] < 0), y + (by[1] > 0) - (by[1] < 0))
    try:
        session.wait_main("the compositor to take the pointer", lambda m: m["leaves"] > leaves,
                          timeout=3)
    except Failure:
        pass
    steps = 8
    for step in range(1, steps + 1):
        session.move(x + by[0] * step // steps, y + by[1] * step // steps)
    session.button(False)


def starts_draws_and_quits_without_complaints(session):
    # No tray host on this bus, as on stock GNOME.
    app = start(session)
    check_drawn(session, "wayland-scale-1")
    quit_from_tray(session, app)
    check_quiet(session)


def moves_maximises_and_resizes(session):
    app = start(session)
    # The title bar drags the window (tried again until its page takes the press).
    def dragged():
        before = session.window_origin()
        grab = session.titlebar_point(before, 300)
        drag(session, grab, MOVE)
        after = session.window_origin(inside=(grab[0] + MOVE[0], grab[1] + MOVE[1]))
        return after != before and (before, after)
    before, origin = wait_until("the window to move with the title bar", dragged)
    check(near(origin, (before[0] + MOVE[0], before[1] + MOVE[1])),
          "the window moved from %r to %r, not by %r" % (before, origin, MOVE))

    # Its edges resize it: (edge, the point pressed for a window of (w, h), pulled by).
    cases = [
        ("east", lambda w, h: (w - 2, h // 2), (100, 0)),
        ("south", lambda w, h: (w // 2, h - 2), (0, 60)),
        ("south-east", lambda w, h: (w - 2, h - 2), (-50, -40)),
    ]
    for edge, at, by in cases:
        before = session.main_state()
        point = at(before["width"], before["height"])
        drag(session, (origin[0] + point[0], origin[1] + point[1]), by)
        wanted = (before["width"] + by[0], before["height"] + by[1])
        session.wait_main("the %s edge to resize the window to %r" % (edge, wanted),
                          lambda m: near((m["width"], m["height"]), wanted))
    check(near(session.window_origin(), origin), "resizing moved the window")


    # A double click on the title bar maximises, another one restores.
    restored = session.main_state()
    # Each try at its own spot, so that no two tries count as one run of clicks.
    spots = iter(range(260, 700, 40))
    for maximized in (True, False):
        # The title bar of the normal window, or of the maximised one at the monitor's corner.
        corner = origin if maximized else (0, 0)

        def double_clicked():
            point = session.titlebar_point(corner, next(spots))
            session.click_at(*point)
            session.click_at(*point)
            try:
                return session.wait_main("the window %s" % ("maximised" if maximized
                                                            else "restored"),
                                         lambda m: m["maximized"] == maximized, timeout=5)
            except Failure:
                return False
        wait_until("a double click on the title bar to %s the window" %
                   ("maximise" if maximized else "restore"), double_clicked)
        if maximized:
            session.wait_main("the window to fill the monitor",
                              lambda m: (m["width"], m["height"]) == MONITOR)
        else:
            session.wait_main("the window's size back", lambda m: (m["width"], m["height"]) ==
                              (restored["width"], restored["height"]))
    quit_from_tray(session, app)
    check_quiet(session)


def closes_to_the_tray_and_places_its_menus(session):
    record = session.start_tray_watcher()
    app = start(session)
    wait_until("the tray icon to register with the tray host",
               lambda: open(record).read().strip())
    _, items = session.tray_menu(app)
    check("Quit Zolvane" in items and "Open Zolvane" in items, "the tray menu: %r" % items)

    # The title bar's menu opens under its button.
    origin = session.window_origin()
    width = session.main_state()["width"]
    button = (origin[0] + width - MENU_BUTTON_FROM_RIGHT, origin[1] + FRAME_W + TITLEBAR_H // 2)
    press_until(session, "the title bar's menu", button, lambda: session.probe()["menus"])
    menu = session.probe()["menus"][0]
    inside = (button[0] + 30, origin[1] + FRAME_W + TITLEBAR_H + 20)
    before = session.probe()["pointer"]["popup"][2]

    # The first motion after the menu opens may still be told in the window's coordinates:
    # the pointer moves again until the menu reports it inside itself.
    def over_the_menu():
        session.move(inside[0] + 1, inside[1])
        session.move(*inside)
        p = session.probe()["pointer"]["popup"]
        return (p[2] > before and 0 <= p[0] < menu["width"] and 0 <= p[1] < menu["height"]
                and p)

    seen = wait_until("the pointer over the menu", over_the_menu)
    menu_left, menu_top = inside[0] - seen[0], inside[1] - seen[1]
    button_left = origin[0] + width - MENU_BUTTON_FROM_RIGHT - 18
    # The menu's window may carry a margin for its shadow; its content starts within it.
    check(abs(menu_left - button_left) <= 16 and
          origin[1] + FRAME_W + TITLEBAR_H - 16 <= menu_top <= origin[1] + FRAME_W + TITLEBAR_H + 4,
          "the menu (%r, size %r) is not under its button at (%d, %d)" %
          ((menu_left, menu_top), menu, button_left, origin[1] + FRAME_W + TITLEBAR_H))
    session.key(0xFF1B)  # Escape
    wait_until("the menu to close", lambda: not session.probe()["menus"])

    # The find bar floats over the content view's top right corner.
    session.click_at(origin[0] + 500, origin[1] + 400)
    session.key(KEY_CONTROL, KEY_F)
    # Once laid out: a bar just shown may not have its size yet.
    bar = wait_until("the find bar", lambda: (f := session.probe()["find_bar"]) and f["shown"]
                     and (place := f["place"]) and place["width"] > 1 and place)
    content = max(session.probe()["views"], key=lambda v: v["height"])
    check(bar["y"] == content["y"] and
          bar["x"] + bar["width"] == content["x"] + content["width"] - 16,
          "the find bar %r is not at the top right of the content view %r" % (bar, content))
    session.key(0xFF1B)

    # The close button hides the window; the program stays, in the tray.
    close = (origin[0] + width - CLOSE_FROM_RIGHT, origin[1] + FRAME_W + TITLEBAR_H // 2)
    press_until(session, "the window to close", close, lambda: not session.main_state()["mapped"])
    check(app.poll() is None, "the program ended on close")
    session.click_tray(app, "Open Zolvane")
    session.wait_main("the window back from the tray", lambda m: m["mapped"] and m["active"])
    quit_from_tray(session, app)
    check_quiet(session)


def activation_tokens_bring_the_window_forward(session):
    chat = ChatServer()
    try:
        record = start_service(session)
        other = session.start_other_window()
        ours = [None, None]

        def other_point():
            """A point of the other (maximised) window that ours does not cover."""
            if ours[0] is None:
                return MONITOR[0] // 2, MONITOR[1] // 2
            (x, y), main = ours
            width, height = MONITOR
            for px, py in ((10, 10), (width - 10, 10), (10, height - 10), (width - 10, height - 10)):
                if not (x <= px < x + main["width"] and y <= py < y + main["height"]):
                    return px, py
            raise Failure("the window covers the other one")

        def take_focus():
            """Clicks into the other program's window; returns the token it then got, as a
            launcher or a notification service gets one with the user's click."""
            return other.click_for_token(session, other_point())

        # Started from a launcher: the first window takes the launcher's token.
        token = take_focus()
        app = start(session, server=chat.origin, env={"XDG_ACTIVATION_TOKEN": token})
        session.wait_main("the started window to have the focus", lambda m: m["active"])
        note = wait_until("the chat page's notification", lambda: notifies(record))[0]
        ours[:] = [session.window_origin(), session.main_state()]

        # A notification clicked while another program has the focus.
        token = take_focus()
        session.wait_main("the window to lose the focus", lambda m: not m["active"])
        control(session, "InvokeWithToken", str(note["id"]), "default", token)
        session.wait_main("the notification click to focus the window",
                          lambda m: m["active"] and m["mapped"])
        wait_until("the page's click handler", lambda: "/clicked" in chat.paths)

        # A second start from the launcher, with its activation token.
        token = take_focus()
        session.wait_main("the window to lose the focus again", lambda m: not m["active"])
        second = subprocess.run([session.program],
                                env=dict(session.env, XDG_ACTIVATION_TOKEN=token),
                                timeout=DEADLINE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        check(second.returncode == 0, "the second start ended with %d" % second.returncode)
        session.wait_main("the second start to focus the window", lambda m: m["active"])
        quit_from_tray(session, app)
        check_quiet(session)
    finally:
        chat.close()


if __name__ == "__main__":
    run_wayland_scenarios([starts_draws_and_quits_without_complaints,
                           moves_maximises_and_resizes,
                           closes_to_the_tray_and_places_its_menus,
                           activation_tokens_bring_the_window_forward])
