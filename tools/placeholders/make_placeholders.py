#!/usr/bin/python3
"""Writes the small stand-in pictures that the manifest points at until the real data arrives:
valid files of the right kind, pixel size and frame size. (Icons, fonts and texts come from
tools/art.)

Run with Debian's own interpreter (it needs python3-pil):

    sudo apt-get install python3-pil
    /usr/bin/python3 tools/placeholders/make_placeholders.py            # writes missing files only
    /usr/bin/python3 tools/placeholders/make_placeholders.py --overwrite # rewrites every stand-in

Existing files are left alone unless --overwrite is given, so real data that replaced a stand-in
is never clobbered. The output is committed; builds and CI need no Python.
"""

import argparse
import io
import math
from pathlib import Path

from PIL import Image, ImageDraw
from PIL.PngImagePlugin import PngInfo

ROOT = Path(__file__).resolve().parents[2] / "resources"
written = []


def emit(relative, data, overwrite):
    path = ROOT / relative
    if path.exists() and not overwrite:
        return
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)
    written.append((relative, len(data)))


# --- pictures -------------------------------------------------------------------------------

def png_bytes(image, frame=None):
    """PNG with the film-strip frame size as two text chunks ahead of the image data."""
    info = None
    if frame is not None:
        info = PngInfo()
        info.add_text("frame_w=%d" % frame[0], "")
        info.add_text("frame_h=%d" % frame[1], "")
    out = io.BytesIO()
    image.save(out, "PNG", pnginfo=info, optimize=True)
    return out.getvalue()


def jpeg_bytes(image):
    out = io.BytesIO()
    image.convert("RGB").save(out, "JPEG", quality=60, optimize=True)
    return out.getvalue()


def knob_strip(size, frames, body, pointer, ring):
    """Vertical strip of a round knob whose pointer turns from -135 to +135 degrees."""
    img = Image.new("RGBA", (size, size * frames), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    r = size * 0.42
    for i in range(frames):
        cx, cy = size / 2, size * i + size / 2
        d.ellipse([cx - r, cy - r, cx + r, cy + r], fill=body, outline=ring, width=max(2, size // 30))
        angle = math.radians(-135 + 270 * i / (frames - 1))
        x = cx + math.sin(angle) * r * 0.8
        y = cy - math.cos(angle) * r * 0.8
        d.line([cx, cy, x, y], fill=pointer, width=max(3, size // 20))
    return img


def lamp_strip(width, frame_h, off, on):
    img = Image.new("RGBA", (width, frame_h * 2), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    for i, colour in enumerate((off, on)):
        m = min(width, frame_h) * 0.2
        d.ellipse([m, frame_h * i + m, width - m, frame_h * (i + 1) - m], fill=colour, outline=(20, 20, 20, 255), width=2)
    return img


def switch_strip(width, frame_h, frames, base, lever):
    """Frames of a lever switch, the lever moving from the top position to the bottom one."""
    img = Image.new("RGBA", (width, frame_h * frames), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    for i in range(frames):
        top = frame_h * i
        d.rounded_rectangle([width * 0.2, top + frame_h * 0.1, width * 0.8, top + frame_h * 0.9], radius=int(width * 0.15), fill=base, outline=(15, 15, 15, 255), width=2)
        y = top + frame_h * (0.25 + 0.5 * i / max(1, frames - 1))
        d.ellipse([width * 0.32, y - width * 0.18, width * 0.68, y + width * 0.18], fill=lever)
    return img


def photograph(width, height, tint, glow=None):
    """A dark rack-like background: horizontal panels over a vertical gradient, optionally lit."""
    img = Image.new("RGB", (width, height))
    d = ImageDraw.Draw(img)
    for y in range(height):
        t = y / max(1, height - 1)
        d.line([0, y, width, y], fill=tuple(int(c * (0.55 + 0.45 * (1 - t))) for c in tint))
    panel = max(200, height // 3)
    for top in range(0, height, panel):
        d.rectangle([24, top + 16, width - 24, top + panel - 16], outline=(90, 90, 95), width=3)
        for x in (60, width - 60):
            d.ellipse([x - 10, top + 40, x + 10, top + 60], fill=(140, 140, 145))
    if glow is not None:
        cx, cy = width // 2, min(height, 624) // 2
        for k in range(12, 0, -1):
            rx, ry = width * 0.03 * k, 18 * k
            col = tuple(min(255, int(tint[j] * 0.4 + glow[j] * (13 - k) / 12)) for j in range(3))
            d.ellipse([cx - rx, cy - ry, cx + rx, cy + ry], fill=col)
    return img


def pictures(overwrite):
    amber, grey, red = (230, 170, 60, 255), (110, 110, 110, 255), (220, 50, 40, 255)
    knob_body = (35, 35, 38, 255)
    ring = (150, 150, 155, 255)
    strips = {
        "images/knob_amp_on.png": (138, 77, knob_body, amber, ring),
        "images/knob_amp_off.png": (138, 77, knob_body, grey, ring),
        "images/knob_amp_red.png": (138, 77, knob_body, red, ring),
        "images/knob_cab_makeup.png": (100, 128, knob_body, (230, 230, 230, 255), ring),
        "images/knob_section_lit.png": (138, 97, (60, 60, 64, 255), amber, ring),
        "images/knob_pan_level_lit.png": (138, 97, (60, 60, 64, 255), (120, 200, 255, 255), ring),
        "images/knob_hicut_lit.png": (138, 97, (60, 60, 64, 255), (160, 230, 130, 255), ring),
        "images/knob_section_dark.png": (138, 97, (30, 30, 32, 255), grey, (80, 80, 82, 255)),
    }
    for name, (size, frames, body, pointer, rim) in strips.items():
        emit(name, png_bytes(knob_strip(size, frames, body, pointer, rim), (size, size)), overwrite)

    emit("images/lamp.png", png_bytes(lamp_strip(40, 41, (70, 20, 15, 255), (255, 70, 40, 255)), (40, 41)), overwrite)
    emit("images/lamp_cab.png", png_bytes(lamp_strip(54, 54, (20, 50, 20, 255), (90, 255, 90, 255)), (54, 54)), overwrite)
    emit("images/selector_three_state.png",
         png_bytes(switch_strip(225, 217, 3, (50, 50, 55, 255), (200, 200, 205, 255)), (225, 217)), overwrite)
    emit("images/switch_two_state.png",
         png_bytes(switch_strip(99, 140, 2, (45, 45, 50, 255), (210, 210, 215, 255)), (99, 140)), overwrite)
    emit("images/switch.png",
         png_bytes(switch_strip(99, 140, 2, (45, 45, 50, 255), (235, 235, 240, 255)), (99, 140)), overwrite)

    box = Image.new("RGBA", (24, 24), (0, 0, 0, 0))
    ImageDraw.Draw(box).rectangle([2, 2, 21, 21], outline=(200, 200, 200, 255), width=2)
    emit("images/mic_type_box.png", png_bytes(box), overwrite)

    logo = Image.new("RGBA", (512, 512), (0, 0, 0, 0))
    d = ImageDraw.Draw(logo)
    d.ellipse([16, 16, 496, 496], fill=(20, 20, 24, 255), outline=(200, 150, 60, 255), width=18)
    d.ellipse([150, 150, 362, 362], outline=(200, 150, 60, 255), width=40)
    emit("images/logo.png", png_bytes(logo), overwrite)

    # Framework pictures: the two-frame switch (off above, on below), the palette image and 64040.
    sw = Image.new("RGBA", (134, 128), (0, 0, 0, 0))
    d = ImageDraw.Draw(sw)
    for i, colour in enumerate(((90, 90, 95, 255), (80, 170, 240, 255))):
        top = 64 * i
        d.rounded_rectangle([17, top + 16, 117, top + 48], radius=16, fill=colour)
        x = 33 if i == 0 else 101
        d.ellipse([x - 14, top + 18, x + 14, top + 46], fill=(240, 240, 240, 255))
    emit("framework/switch.png", png_bytes(sw), overwrite)

    pal = Image.new("RGB", (134, 128))
    d = ImageDraw.Draw(pal)
    for row in range(8):
        for col in range(8):
            hue = (row * 8 + col) / 64
            rgb = tuple(int(127 + 127 * math.sin(2 * math.pi * (hue + k / 3))) for k in range(3))
            d.rectangle([col * 16 + 3, row * 16, col * 16 + 18, row * 16 + 15], fill=rgb)
    emit("framework/palette.png", png_bytes(pal.convert("P", palette=Image.ADAPTIVE, colors=64)), overwrite)

    small = Image.new("RGBA", (24, 24), (0, 0, 0, 0))
    ImageDraw.Draw(small).ellipse([3, 3, 20, 20], outline=(0, 0, 0, 255), width=2)
    emit("framework/small_24.png", png_bytes(small), overwrite)

    # Photographs: view backgrounds and the lit amplifier versions.
    cold, warm = (70, 72, 80), (95, 80, 70)
    emit("photos/amp_view.jpg", jpeg_bytes(photograph(1920, 624, warm)), overwrite)
    emit("photos/amp_view_lit.jpg", jpeg_bytes(photograph(1920, 624, warm, (255, 190, 90))), overwrite)
    emit("photos/amp_view_lit_red.jpg", jpeg_bytes(photograph(1920, 624, warm, (255, 70, 50))), overwrite)
    emit("photos/cab_view.jpg", jpeg_bytes(photograph(1920, 624, cold)), overwrite)
    emit("photos/stomps_view.jpg", jpeg_bytes(photograph(1920, 624, (75, 78, 70))), overwrite)
    emit("photos/full_rack.jpg", jpeg_bytes(photograph(1920, 1862, warm)), overwrite)
    emit("photos/full_rack_lit.jpg", jpeg_bytes(photograph(1920, 1862, warm, (255, 190, 90))), overwrite)
    emit("photos/full_rack_lit_red.jpg", jpeg_bytes(photograph(1920, 1862, warm, (255, 70, 50))), overwrite)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--overwrite", action="store_true", help="rewrite files that exist already")
    args = parser.parse_args()

    pictures(args.overwrite)

    for name, size in written:
        print("%8d  %s" % (size, name))
    print("%d files written" % len(written))


if __name__ == "__main__":
    main()
