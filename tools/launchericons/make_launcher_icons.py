#!/usr/bin/python3
"""Draws the icons of the launcher and the installer front end at 16, 32, 48 and 256 pixels,
into launcher/icons/hicolor/<size>x<size>/apps/, where the programs' desktop entries find them.

Run with Debian's own interpreter (it needs python3-pil):

    sudo apt-get install python3-pil
    /usr/bin/python3 tools/launchericons/make_launcher_icons.py

The output is committed; builds and CI need no Python.
"""

from pathlib import Path

from PIL import Image, ImageDraw

ROOT = Path(__file__).resolve().parents[2] / "launcher" / "icons" / "hicolor"
SIZES = (16, 32, 48, 256)
# Drawn large and scaled down, so edges are smooth at every size.
CANVAS = 1024

TILE_TOP = (58, 64, 74)
TILE_BOTTOM = (28, 31, 37)
ACCENT = (255, 96, 38)
LIGHT = (240, 240, 240)


def tile():
    """A rounded square with a vertical gradient, the same for both programs."""
    gradient = Image.new("RGBA", (CANVAS, CANVAS))
    pixels = gradient.load()
    for y in range(CANVAS):
        t = y / (CANVAS - 1)
        colour = tuple(round(a + (b - a) * t) for a, b in zip(TILE_TOP, TILE_BOTTOM)) + (255,)
        for x in range(CANVAS):
            pixels[x, y] = colour
    mask = Image.new("L", (CANVAS, CANVAS), 0)
    margin = CANVAS // 16
    ImageDraw.Draw(mask).rounded_rectangle(
        (margin, margin, CANVAS - margin, CANVAS - margin), radius=CANVAS // 5, fill=255)
    image = Image.new("RGBA", (CANVAS, CANVAS), (0, 0, 0, 0))
    image.paste(gradient, (0, 0), mask)
    return image


def launcher_icon():
    """A start triangle on a ring: the program that starts another."""
    image = tile()
    draw = ImageDraw.Draw(image)
    c = CANVAS / 2
    ring = CANVAS * 0.31
    width = round(CANVAS * 0.075)
    draw.ellipse((c - ring, c - ring, c + ring, c + ring), outline=LIGHT, width=width)
    s = CANVAS * 0.16
    draw.polygon([(c - s * 0.75, c - s), (c - s * 0.75, c + s), (c + s * 1.05, c)], fill=ACCENT)
    return image


def installer_icon():
    """An arrow down into a tray: the program that installs."""
    image = tile()
    draw = ImageDraw.Draw(image)
    c = CANVAS / 2
    shaft = CANVAS * 0.07
    draw.rectangle((c - shaft, CANVAS * 0.2, c + shaft, CANVAS * 0.5), fill=ACCENT)
    head = CANVAS * 0.19
    draw.polygon([(c - head, CANVAS * 0.45), (c + head, CANVAS * 0.45), (c, CANVAS * 0.66)], fill=ACCENT)
    width = round(CANVAS * 0.07)
    left, right = CANVAS * 0.24, CANVAS * 0.76
    top, bottom = CANVAS * 0.58, CANVAS * 0.78
    draw.line([(left, top), (left, bottom), (right, bottom), (right, top)], fill=LIGHT, width=width, joint="curve")
    return image


def main():
    for name, draw in (("brevane-launcher", launcher_icon), ("brevane-windows-installer", installer_icon)):
        large = draw()
        for size in SIZES:
            folder = ROOT / f"{size}x{size}" / "apps"
            folder.mkdir(parents=True, exist_ok=True)
            large.resize((size, size), Image.LANCZOS).save(folder / f"{name}.png", optimize=True)
            print(folder / f"{name}.png")


if __name__ == "__main__":
    main()
