#!/usr/bin/env python3
"""At a scale of 2 (GDK_SCALE=2, on X11 under a window manager): both pages are drawn at the
device's pixels, the title bar is 36 logical pixels high (72 on the screen), and the window and
tray icons come at twice their size, so nothing is blown up blurred."""
import json
import os
import re
import struct
import subprocess

from harness import (FRAME_W, TITLEBAR_H, check, close_to, rgb, run_scenarios, wait_until)
from wayland_harness import PROBE_NAME, PROBE_PATH, gvariant_string
from zolvane_server import PAGE_COLOURS

SCALE = 2


def probe_call(session, method, *args):
    out = session.tool("gdbus", "call", "--session", "--dest", PROBE_NAME, "--object-path",
                       PROBE_PATH, "--method", "org.zolvane.test.WindowProbe." + method, *args,
                       check_rc=False)
    return gvariant_string(out) if out.strip() else None


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    check(head[:8] == b"\x89PNG\r\n\x1a\n", "%s is not a PNG file" % path)
    return struct.unpack(">II", head[16:24])


def window_icon_sizes(session, wid):
    """The sizes in the window's _NET_WM_ICON (width, height, then the pixels, for each)."""
    out = session.tool("xprop", "-id", wid, "-notype", "32c", "_NET_WM_ICON", check_rc=False)
    numbers = [int(n) for n in re.findall(r"\d+", out.split("=", 1)[-1])]
    sizes, at = [], 0
    while at + 2 <= len(numbers):
        width, height = numbers[at], numbers[at + 1]
        sizes.append((width, height))
        at += 2 + width * height
    return sizes


def crisp_at_scale_two(session):
    session.write_state({"window": {"x": 40, "y": 40, "width": 700, "height": 440,
                                    "maximized": False}})
    session.write_settings('{"server": "%s", "agent": false, "theme": null}' %
                           session.server.origin)
    probe = os.path.join(session.build_dir, "tests", "e2e", "e2e_window_probe.so")
    env = dict(session.env, GDK_SCALE=str(SCALE), LD_PRELOAD=probe)
    app = subprocess.Popen([session.program], env=env, cwd=session.home,
                           stdout=subprocess.DEVNULL,
                           stderr=open(os.path.join(session.root, "app-stderr"), "ab"))
    session.apps.append(app)
    wid, x, y, width, height = session.wait_window(app)

    state = wait_until("the probe", lambda: (s := probe_call(session, "State")) and
                       json.loads(s)["main"] and json.loads(s))
    check(state["main"]["scale"] == SCALE, "the window's scale is %r" % state["main"]["scale"])
    titlebar, content = sorted(state["views"], key=lambda v: v["y"])
    check(titlebar["height"] == TITLEBAR_H and content["y"] == FRAME_W + TITLEBAR_H,
          "the title bar is not %d logical pixels high: %r" % (TITLEBAR_H, state["views"]))
    check(width == SCALE * state["main"]["width"],
          "the window is %d pixels wide on the screen for %d logical" %
          (width, state["main"]["width"]))
    wait_until("both pages to draw at the device's scale",
               lambda: json.loads(probe_call(session, "PixelRatios") or "[]") == [SCALE, SCALE])

    # On the screen: the server's page starts right below the 72 pixels of the title bar.
    page = rgb(PAGE_COLOURS["shire"])
    top = y + SCALE * (FRAME_W + TITLEBAR_H)
    column = x + SCALE * (FRAME_W + 400)

    def drawn():
        shot = session.screenshot()
        bar = {shot.at(px, py) for py in range(y + SCALE * FRAME_W, top - 2, 2)
               for px in range(x + SCALE * FRAME_W, x + width - SCALE * FRAME_W, 2)}
        return (close_to(shot.at(column, top + 2), page) and
                not close_to(shot.at(column, top - 3), page) and len(bar) >= 8)
    wait_until("both pages drawn, the page right below the title bar", drawn)

    # Pictures for a person to look at.
    folder = os.environ.get("ZOLVANE_E2E_PICTURES")
    if folder:
        os.makedirs(folder, exist_ok=True)
        subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (width, height, x, y),
                        os.path.join(folder, "scale-2-content.png")], env=session.env, check=True)

    # The icons: the window's at 32, 64 and 128 pixels, the tray's written at 64.
    sizes = window_icon_sizes(session, wid)
    check((64, 64) in sizes and (32, 32) in sizes, "the window icon's sizes: %r" % sizes)
    tray = os.path.join(session.env["XDG_RUNTIME_DIR"], "org.zolvane.desktop",
                        "org.zolvane.desktop-tray.png")
    check(png_size(tray) == (64, 64), "the tray icon is %r pixels" % (png_size(tray),))
    session.click_tray(app, "Quit Zolvane", ends_program=True)
    check(app.wait(60) == 0, "the program did not end cleanly")


crisp_at_scale_two.window_manager = True

if __name__ == "__main__":
    run_scenarios([crisp_at_scale_two])
