#!/usr/bin/env python3
"""Draws the product mark from one 16 x 16 pixel grid: the page mark pages/logo-mark.svg, the
built-in 32 x 32 RGBA window icon icons/window-icon.rgba and the package icons in the hicolor
sizes. Run it from anywhere after changing the grid and commit what it writes."""

import pathlib
import struct
import zlib

ROOT = pathlib.Path(__file__).resolve().parent.parent
APP_ID = "org.zolvane.desktop"
SIZES = (16, 32, 48, 64, 128, 256, 512)

# The dark theme's art colours; "." is transparent.
COLOURS = {
    "E": "#0B0D10",  # edge
    "L": "#7EE081",  # leaf
    "D": "#4FAE5A",  # dark leaf
    "H": "#B6F2A6",  # light leaf
    "V": "#D8FFD0",  # vein
}

GRID = [
    "................",
    "..........EEEE..",
    "........EEHHLE..",
    "......EEHHLLVE..",
    ".....EHHLLLVLE..",
    "....EHHLLLVLDE..",
    "....EHLLLVLLDE..",
    "...EHLLLVLLDDE..",
    "...EHLLVLLLDE...",
    "...ELLVLLLDDE...",
    "...ELVLLLDDE....",
    "...EVLLDDEE.....",
    "..EVEEEEE.......",
    "..EE............",
    ".EE.............",
    "................",
]


def rgba(cell):
    if cell == ".":
        return (0, 0, 0, 0)
    hex_colour = COLOURS[cell]
    return tuple(int(hex_colour[i : i + 2], 16) for i in (1, 3, 5)) + (255,)


def svg():
    rects = []
    for y, row in enumerate(GRID):
        x = 0
        while x < len(row):
            cell = row[x]
            run = 1
            while x + run < len(row) and row[x + run] == cell:
                run += 1
            if cell != ".":
                rects.append(
                    f'  <rect x="{x}" y="{y}" width="{run}" height="1" fill="{COLOURS[cell]}"/>'
                )
            x += run
    return (
        '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16" width="16" height="16"'
        ' shape-rendering="crispEdges" role="img" aria-label="Zolvane">\n'
        "  <title>Zolvane</title>\n" + "\n".join(rects) + "\n</svg>\n"
    )


def scaled_pixels(size):
    scale = size // len(GRID)
    rows = []
    for y in range(size):
        row = GRID[y // scale]
        rows.append(b"".join(bytes(rgba(row[x // scale])) for x in range(size)))
    return rows


def png(size):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\x00" + row for row in scaled_pixels(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", header)
        + chunk(b"IDAT", zlib.compress(raw, 9))
        + chunk(b"IEND", b"")
    )


def main():
    assert len(GRID) == 16 and all(len(row) == 16 for row in GRID)
    (ROOT / "pages" / "logo-mark.svg").write_text(svg(), encoding="utf-8")
    icons = ROOT / "icons"
    icons.mkdir(exist_ok=True)
    window_icon = b"".join(scaled_pixels(32))
    assert len(window_icon) == 32 * 32 * 4
    (icons / "window-icon.rgba").write_bytes(window_icon)
    for size in SIZES:
        target = icons / "hicolor" / f"{size}x{size}" / "apps" / f"{APP_ID}.png"
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(png(size))


if __name__ == "__main__":
    main()
