"""The rack photographs: "Amp" 47 (lit 48, lit red 49), "Cab" 50, "Stomps" 51 and "Full rack" 52
(lit 53, lit red 54), drawn round the control rectangles of rack_geometry.txt.

Every control gets a socket centred on its rectangle (a dark recess in a bright bezel: knobs,
lamps and switches sit in it, the microphone-type choices and the cabinet display are dark
windows), knobs get a scale from -135 to +135 degrees, and labels come from the geometry file.
The lit photographs add the light of the amplifier's valves inside the glow rectangle only, so
outside it they are the plain photograph pixel for pixel."""

import math

import numpy as np

from . import encode, geometry
from .raster import (LIGHT, Canvas, bevel_light, brushed, light_falloff, pebble, rgb, sd_circle,
                     sd_round_rect, smoothstep, weave)

SS = 2
SEED = 19


# --- surfaces --------------------------------------------------------------------------------

def panel(C, box, radius, colour, texture, rng, bevel=4.0, shadow=0.55, shadow_blur=5.0, light=0.18):
    """A raised plate: drop shadow, textured fill, lit bevel."""
    x0, y0, x1, y1 = box
    C.shadow(lambda X, Y: C.cover(sd_round_rect(X, Y, x0, y0, x1, y1, radius)), box, shadow_blur,
             (-LIGHT[0] * shadow_blur * 0.6, -LIGHT[1] * shadow_blur * 0.6), shadow)
    sl, X, Y = C.region(x0, y0, x1, y1, pad=1)
    d = sd_round_rect(X, Y, x0, y0, x1, y1, radius)
    h, w = X.shape
    if texture == "brushed":
        tex = brushed(rng, int(math.ceil(h / C.ss)), int(math.ceil(w / C.ss)), C.ss, amount=0.03)[:h, :w]
    elif texture == "brushed_fine":
        tex = brushed(rng, int(math.ceil(h / C.ss)), int(math.ceil(w / C.ss)), C.ss, amount=0.018)[:h, :w]
    elif texture == "tolex":
        tex = pebble(rng, int(math.ceil(h / C.ss)), int(math.ceil(w / C.ss)), C.ss, scale=1.6, amount=0.5)[:h, :w]
    elif texture == "crinkle":
        tex = pebble(rng, int(math.ceil(h / C.ss)), int(math.ceil(w / C.ss)), C.ss, scale=1.0, amount=0.22)[:h, :w]
    else:
        tex = np.ones_like(X)
    shade = tex * bevel_light(d, bevel, light * 2, C.ss) * light_falloff(X, Y, C.w, C.h)
    col = rgb(colour)[None, None, :] * shade[..., None]
    C.paint(sl, C.cover(d), np.clip(col, 0, 1))
    return sl, X, Y, d


def screw(C, x, y, r):
    """A slotted screw head with a countersink."""
    sl, X, Y = C.region(x - r * 1.6, y - r * 1.6, x + r * 1.6, y + r * 1.6)
    rr = np.hypot(X - x, Y - y)
    C.multiply(sl, 1 - 0.45 * C.cover(rr - r * 1.25) * (1 - C.cover(rr - r)))
    dome = ((X - x) * LIGHT[0] + (Y - y) * LIGHT[1]) / r
    shade = 0.62 + 0.3 * dome
    col = np.stack([shade * 0.8, shade * 0.8, shade * 0.82], -1)
    C.paint(sl, C.cover(rr - r), np.clip(col, 0, 1))
    ang = 0.6 + (x * 7.3 + y * 3.1) % 1.0
    dx, dy = math.cos(ang), math.sin(ang)
    along = (X - x) * dx + (Y - y) * dy
    across = -(X - x) * dy + (Y - y) * dx
    slot = np.maximum(np.abs(across) - r * 0.14, np.abs(along) - r * 0.8)
    C.paint(sl, C.cover(slot) * C.cover(rr - r), rgb("#151515"))


def rack_rail(C, x0, x1, y0, y1):
    """A vertical rack rail with its square holes."""
    sl, X, Y = C.region(x0, y0, x1, y1, pad=0)
    shade = 0.8 + 0.25 * smoothstep(x0, x1, X) * (1 if x0 < C.w / 2 else -1) * -1
    C.paint(sl, np.ones_like(X), np.clip(rgb("#2b2c2f") * shade[..., None], 0, 1))
    cx = (x0 + x1) / 2
    y = y0 + 22
    while y < y1 - 10:
        d = sd_round_rect(X, Y, cx - 7, y - 7, cx + 7, y + 7, 1.5)
        C.paint(sl, C.cover(d), rgb("#08080a"))
        y += 44.45 / 1.5


# --- sockets, scales, labels -------------------------------------------------------------------

def center(rect):
    x, y, w, h = rect
    return x + w / 2, y + h / 2


def ring_socket(C, cx, cy, r_hole, r_bezel, bezel_colour="#b9bbbe"):
    """A dark recess inside a bright turned bezel, lit from the top left."""
    pad = r_bezel * 0.4 + 4
    C.shadow(lambda X, Y: C.cover(np.hypot(X - cx, Y - cy) - r_bezel), (cx - r_bezel, cy - r_bezel,
             cx + r_bezel, cy + r_bezel), max(1.5, r_bezel * 0.05), (r_bezel * 0.03, r_bezel * 0.05), 0.5)
    sl, X, Y = C.region(cx - r_bezel - pad, cy - r_bezel - pad, cx + r_bezel + pad, cy + r_bezel + pad)
    r = np.hypot(X - cx, Y - cy)
    ux, uy = (X - cx) / np.maximum(r, 1e-3), (Y - cy) / np.maximum(r, 1e-3)
    facing = ux * LIGHT[0] + uy * LIGHT[1]
    t = np.clip((r - r_hole) / max(r_bezel - r_hole, 1e-3), 0, 1)
    # Outer half slopes down and away (lit where it faces the light); inner half slopes into the
    # hole (lit on the far side). The bezel stays bright all round.
    slope = np.where(t > 0.5, facing, -facing)
    turned = 0.03 * np.sin(r * 2 * math.pi / 1.3)
    shade = 0.80 + 0.22 * slope + turned
    col = rgb(bezel_colour)[None, None, :] * shade[..., None]
    C.paint(sl, C.cover(r - r_bezel), np.clip(col, 0, 1))
    hole = rgb("#0b0b0c")[None, None, :] * (1.0 + 0.6 * smoothstep(r_hole * 0.7, r_hole, r)
                                              * np.clip(-facing, 0, 1))[..., None]
    C.paint(sl, C.cover(r - r_hole), np.clip(hole, 0, 1))


def rect_window(C, box, radius, frame_w, glass="#0a0d0c", frame_colour="#b4b6b9"):
    """A dark glass window in a bright frame (microphone-type displays, the speaker opening)."""
    x0, y0, x1, y1 = box
    fx0, fy0, fx1, fy1 = x0 - frame_w, y0 - frame_w, x1 + frame_w, y1 + frame_w
    C.shadow(lambda X, Y: C.cover(sd_round_rect(X, Y, fx0, fy0, fx1, fy1, radius + frame_w)),
             (fx0, fy0, fx1, fy1), 2.0, (1.0, 1.6), 0.5)
    sl, X, Y = C.region(fx0, fy0, fx1, fy1)
    outer = sd_round_rect(X, Y, fx0, fy0, fx1, fy1, radius + frame_w)
    # A gentle bevel: the frame stays clearly brighter than the glass all round.
    shade = 0.85 * bevel_light(outer, frame_w * 0.5, 0.25, C.ss)
    C.paint(sl, C.cover(outer), np.clip(rgb(frame_colour)[None, None, :] * shade[..., None], 0, 1))
    inner = sd_round_rect(X, Y, x0, y0, x1, y1, radius)
    # Dark glass with a faint reflection of the room across its top.
    refl = 0.05 * smoothstep(y0 + (y1 - y0) * 0.55, y0, Y) * smoothstep(x1, x0, X)
    col = rgb(glass)[None, None, :] + refl[..., None]
    C.paint(sl, C.cover(inner), np.clip(col, 0, 1))
    return sl, X, Y, inner


def knob_scale(C, cx, cy, r_in, r_out, ink, major=11, minor=True):
    sl, X, Y = C.region(cx - r_out - 2, cy - r_out - 2, cx + r_out + 2, cy + r_out + 2)
    r = np.hypot(X - cx, Y - cy)
    theta = np.degrees(np.arctan2(X - cx, -(Y - cy)))
    cover = np.zeros_like(X)
    steps = (major - 1) * (2 if minor else 1)
    for k in range(steps + 1):
        ang = -135.0 + 270.0 * k / steps
        is_major = k % (2 if minor else 1) == 0
        end = k in (0, steps) or k == steps // 2
        length = (r_out - r_in) * (1.0 if end else 0.75 if is_major else 0.45)
        width = (0.9 if end else 0.7 if is_major else 0.55) * max(1.0, (r_out - r_in) / 7.0)
        a = math.radians(ang)
        sx, sy = math.sin(a), -math.cos(a)
        t = (X - cx) * sx + (Y - cy) * sy
        n = np.abs(-(X - cx) * sy + (Y - cy) * sx)
        d = np.maximum(n - width / 2, np.maximum(r_in - t, t - (r_in + length)))
        cover = np.maximum(cover, C.cover(d))
    del theta
    C.paint(sl, cover * 0.92, rgb(ink))


def label(C, text, x, y, size, ink, weight="semibold", anchor="mm", tracking=0.08):
    return C.text(text, x, y, size, ink, weight=weight, anchor=anchor, tracking=tracking)


def text_width(C, text, size, weight="semibold", tracking=0.08):
    from PIL import ImageFont
    from .raster import FONTS
    font = ImageFont.truetype(str(FONTS[weight]), int(round(size * 4)))
    return (font.getlength(text) + tracking * size * 4 * (len(text) - 1)) / 4


# Keep-out areas of the controls, for placing labels where they do not collide.
def keepouts(controls, rects):
    out = []
    for c, r in zip(controls, rects):
        if c.kind in ("disabler",):
            continue
        cx, cy = center(r)
        if c.kind == "knob":
            out.append(("circle", cx, cy, min(r[2], r[3]) * 0.5 + 1))
        elif c.kind == "display":
            out.append(("rect", r[0] - 8, r[1] - 8, r[0] + r[2] + 8, r[1] + r[3] + 8))
        else:
            out.append(("rect", r[0], r[1], r[0] + r[2], r[1] + r[3]))
    return out


def collides(box, areas):
    x0, y0, x1, y1 = box
    for a in areas:
        if a[0] == "circle":
            _, cx, cy, rr = a
            nx, ny = min(max(cx, x0), x1), min(max(cy, y0), y1)
            if (nx - cx) ** 2 + (ny - cy) ** 2 < rr * rr:
                return True
        else:
            _, ax0, ay0, ax1, ay1 = a
            if x0 < ax1 and ax0 < x1 and y0 < ay1 and ay0 < y1:
                return True
    return False


def place_labels(C, controls, rects, size, ink, bounds, order=("above", "below")):
    areas = keepouts(controls, rects)
    placed = []
    for c, r in zip(controls, rects):
        if not c.label or c.kind in ("choice", "display", "disabler", "lamp"):
            continue
        w = text_width(C, c.label, size)
        cx, cy = center(r)
        half_h = size * 0.37
        extent = min(r[2], r[3]) * 0.535 if c.kind == "knob" else r[3] * 0.5
        if c.kind == "switch":
            extent = r[3] * 0.47
        own = [a for a in areas if not (a[0] == "rect" and abs((a[1] + a[3]) / 2 - cx) < 1e-6
                                         and abs((a[2] + a[4]) / 2 - cy) < 1e-6)]
        if c.kind == "knob":
            own = [a for a in areas if not (a[0] == "circle" and a[1] == cx and a[2] == cy)]
        chosen = None
        # Switch labels read best above the lever's upper position.
        for where in (("above", "below") if c.kind == "switch" else order):
            for gap in (4, 8, 12, 2, 0):
                y = cy - extent - gap - half_h if where == "above" else cy + extent + gap + half_h
                box = (cx - w / 2 - 3, y - half_h - 1, cx + w / 2 + 3, y + half_h + 1)
                if box[1] < bounds[1] or box[3] > bounds[3]:
                    continue
                if not collides(box, own) and not collides(box, placed):
                    chosen = y
                    break
            if chosen is not None:
                break
        if chosen is None:
            raise RuntimeError("no room for the label of %s %s" % (c.parameter, c.kind))
        label(C, c.label, cx, chosen, size, ink)
        placed.append(("rect", cx - w / 2 - 3, chosen - half_h - 2, cx + w / 2 + 3, chosen + half_h + 2))


def sockets(C, controls, rects, ink, scale_room):
    """Socket or window under every control, scales round the knobs."""
    for c, r in zip(controls, rects):
        cx, cy = center(r)
        size = min(r[2], r[3])
        if c.kind == "knob":
            ring_socket(C, cx, cy, 0.395 * size, 0.44 * size)
            r_in = 0.465 * size
            r_out = max(r_in + 3.0, min(0.53 * size, scale_room(c, r) - 1.5))
            knob_scale(C, cx, cy, r_in, r_out, ink)
        elif c.kind == "lamp":
            ring_socket(C, cx, cy, 0.47 * size, 0.56 * size, bezel_colour="#a9abae")
        elif c.kind == "switch":
            # The switch face: its drawn frame keeps the strip's aspect inside the rectangle.
            fw = min(r[2], r[3] * 99 / 140)
            ring_socket(C, cx, cy, 0.30 * fw, 0.40 * fw)
        elif c.kind == "choice":
            rect_window(C, (r[0] - 4, r[1] - 3, r[0] + r[2] + 4, r[1] + r[3] + 3), 3, 3.0, glass="#070a08")


def scale_room_fn(controls, rects):
    """How far a knob's scale may reach before it meets a neighbour's."""
    knobs = [(center(r), min(r[2], r[3])) for c, r in zip(controls, rects) if c.kind == "knob"]

    def room(c, r):
        (cx, cy), size = center(r), min(r[2], r[3])
        best = 1e9
        for (ox, oy), osz in knobs:
            dist = math.hypot(ox - cx, oy - cy)
            if dist < 1e-6:
                continue
            best = min(best, dist * size / (size + osz))
        return best

    return room


# --- the sections --------------------------------------------------------------------------------

class Section:
    def __init__(self, name, controls, full, size):
        self.controls = [c for c in controls if c.section == name]
        self.rects = [c.rect(full, size) for c in self.controls]
        self.full = full

    def of(self, parameter, kind):
        for c, r in zip(self.controls, self.rects):
            if c.parameter == parameter and c.kind == kind:
                return r
        raise KeyError(parameter)

    def bbox(self, kinds=None):
        rs = [r for c, r in zip(self.controls, self.rects) if kinds is None or c.kind in kinds]
        return (min(r[0] for r in rs), min(r[1] for r in rs), max(r[0] + r[2] for r in rs),
                max(r[1] + r[3] for r in rs))


def draw_amp(C, sec, band, glow, rng, s):
    x0, y0, x1, y1 = band
    # The head: black tolex with rounded corners and a thin piping.
    panel(C, (x0 + 6 * s, y0 + 8 * s, x1 - 6 * s, y1 - 8 * s), 22 * s, "#1f1e1d", "tolex", rng, bevel=6 * s,
          shadow=0.7, shadow_blur=6 * s, light=0.25)
    kb = sec.bbox(("knob", "switch"))
    px0, px1 = kb[0] - 120 * s, kb[2] + 160 * s
    py0, py1 = kb[1] - 52 * s, kb[3] + 40 * s
    # Grille cloth above the control panel, with the valve window in the glow rectangle.
    gx0, gy0, gx1, gy1 = px0, y0 + 40 * s, px1, py0 - 22 * s
    sl, X, Y, d = panel(C, (gx0 - 6 * s, gy0 - 6 * s, gx1 + 6 * s, gy1 + 6 * s), 10 * s, "#b7b2a6", "brushed_fine",
                        rng, bevel=2 * s, shadow=0.4, shadow_blur=3 * s)
    sl, X, Y = C.region(gx0, gy0, gx1, gy1, pad=0)
    cloth = weave(X, Y, 2.4) * (0.9 + 0.1 * smoothstep(gy1, gy0, Y)) * light_falloff(X, Y, C.w, C.h)
    C.paint(sl, C.cover(sd_round_rect(X, Y, gx0, gy0, gx1, gy1, 5 * s)),
            np.clip(rgb("#2a2622")[None, None, :] * cloth[..., None], 0, 1))
    C.shadow(lambda X, Y: 1 - C.cover(sd_round_rect(X, Y, gx0, gy0, gx1, gy1, 5 * s)),
             (gx0, gy0, gx1, gy1), 3 * s, (1.5 * s, 2.5 * s), 0.45, pad=0)
    wx0, wy0, wx1, wy1 = glow[0] + 40 * s, glow[1] + 40 * s, glow[0] + glow[2] - 40 * s, glow[1] + glow[3] - 40 * s
    sl, X, Y, inner = rect_window(C, (wx0, wy0, wx1, wy1), 6 * s, 7 * s, glass="#0c0b0a", frame_colour="#aeb0b3")
    valves(C, (wx0, wy0, wx1, wy1), s)
    # Reflection on the window glass.
    sl, X, Y = C.region(wx0, wy0, wx1, wy1, pad=0)
    streak = np.exp(-(((X - wx0) - (Y - wy0) * 1.8 - (wx1 - wx0) * 0.18) / (26 * s)) ** 2) * 0.07
    C.add(sl, (streak * C.cover(sd_round_rect(X, Y, wx0, wy0, wx1, wy1, 6 * s)))[..., None])

    # Product name on the cloth, left of the window; section title to the right.
    lx = (gx0 + wx0 - 7 * s) / 2
    ly = (gy0 + gy1) / 2
    C.text("BREVANE", lx, ly - 40 * s, 17 * s, "#b9b4a8", weight="semibold", tracking=0.55)
    C.text("OBSIDIANOX", lx + 1.5 * s, ly + 12 * s + 2 * s, 58 * s, "#000000", weight="bold", tracking=0.02, alpha=0.6)
    C.text("OBSIDIANOX", lx, ly + 12 * s, 58 * s, "#d8d4ca", weight="bold", tracking=0.02)
    rx = (wx1 + 7 * s + gx1) / 2
    C.text("AMPLIFIER", rx, ly - 10 * s, 22 * s, "#c9c4b8", weight="semibold", tracking=0.35)
    C.text("NEURAL VALVE HEAD", rx, ly + 22 * s, 13 * s, "#8f8a80", weight="semibold", tracking=0.3)

    # The control panel: brushed aluminium, screws, engraved border.
    panel(C, (px0, py0, px1, py1), 8 * s, "#cfccc4", "brushed", rng, bevel=3 * s, shadow=0.6, shadow_blur=4 * s)
    sl, X, Y = C.region(px0, py0, px1, py1, pad=0)
    line = np.abs(sd_round_rect(X, Y, px0 + 14 * s, py0 + 14 * s, px1 - 14 * s, py1 - 14 * s, 4 * s)) - 0.6 * s
    C.paint(sl, C.cover(line) * 0.55, rgb("#4a4844"))
    for sx_, sy_ in ((px0 + 7 * s, py0 + 7 * s), (px1 - 7 * s, py0 + 7 * s), (px0 + 7 * s, py1 - 7 * s),
                     (px1 - 7 * s, py1 - 7 * s)):
        screw(C, sx_, sy_, 4.2 * s)
    ink = "#23221f"
    sockets(C, sec.controls, sec.rects, ink, scale_room_fn(sec.controls, sec.rects))
    place_labels(C, sec.controls, sec.rects, 17 * s, ink, (px0, py0 + 4 * s, px1, py1), order=("above", "below"))
    for c, r in zip(sec.controls, sec.rects):
        if c.kind == "switch":
            cx, cy = center(r)
            fw = min(r[2], r[3] * 99 / 140)
            C.text("ON", cx + fw * 0.62, cy - r[3] * 0.30, 11 * s, ink, anchor="lm", tracking=0.05)
            C.text("OFF", cx + fw * 0.62, cy + r[3] * 0.30, 11 * s, ink, anchor="lm", tracking=0.05)
    # The maker's plate at the right end of the panel.
    kx = (sec.bbox(("knob",))[2] + px1) / 2
    C.text("OX-1", kx, (py0 + py1) / 2 - 8 * s, 26 * s, ink, weight="bold", tracking=0.08)
    C.text("100 W · CLASS AB", kx, (py0 + py1) / 2 + 20 * s, 10 * s, "#4d4a45", tracking=0.12)


def valves(C, box, s):
    """Four power valves and a rectifier behind the window, glass catching the room light."""
    x0, y0, x1, y1 = box
    n = 5
    sl, X, Y = C.region(x0, y0, x1, y1, pad=0)
    inside = C.cover(sd_round_rect(X, Y, x0, y0, x1, y1, 6 * s))
    # Chassis behind: dark, a perforated back wall.
    holes = (np.sin(X * math.pi / (4 * s)) * np.sin(Y * math.pi / (4 * s)) > 0.55) * 0.35
    C.multiply(sl, 1 - holes * inside)
    w = (x1 - x0) / n
    for i in range(n):
        cx = x0 + w * (i + 0.5)
        vw, top, bottom = w * 0.28, y0 + (y1 - y0) * 0.12, y1 - (y1 - y0) * 0.05
        glass = sd_round_rect(X, Y, cx - vw, top, cx + vw, bottom + vw, vw)
        across = (X - cx) / vw
        env = 0.10 + 0.10 * np.exp(-((across + 0.55) / 0.18) ** 2) + 0.05 * np.exp(-((across - 0.6) / 0.12) ** 2)
        C.paint(sl, C.cover(glass) * 0.9 * inside, np.clip(np.stack([env, env * 0.98, env * 0.95], -1), 0, 1))
        # Plates and the silver getter flash at the top.
        plate = sd_round_rect(X, Y, cx - vw * 0.55, top + (bottom - top) * 0.35, cx + vw * 0.55, bottom - (bottom - top) * 0.1, 2 * s)
        shade = 0.16 + 0.05 * np.sin(across * 6)
        C.paint(sl, C.cover(plate) * inside, np.clip(np.stack([shade, shade, shade * 1.05], -1), 0, 1))
        getter = sd_round_rect(X, Y, cx - vw * 0.8, top + 2 * s, cx + vw * 0.8, top + (bottom - top) * 0.18, vw * 0.6)
        g = 0.55 + 0.3 * np.exp(-((across + 0.3) / 0.3) ** 2)
        C.paint(sl, C.cover(getter) * 0.8 * inside, np.clip(np.stack([g * 0.85, g * 0.86, g * 0.9], -1), 0, 1))
        # Sockets at the base.
        base = sd_round_rect(X, Y, cx - vw * 1.15, bottom - 2 * s, cx + vw * 1.15, y1, 2 * s)
        C.paint(sl, C.cover(base) * inside, rgb("#1c1a18"))


def valve_glow(C, box, glow, colour, s):
    """The light of the heaters: bright cores in the plates, a halo on the glass and the cloth,
    fading to nothing at the glow rectangle's edge."""
    gx0, gy0, gx1, gy1 = glow[0], glow[1], glow[0] + glow[2], glow[1] + glow[3]
    x0, y0, x1, y1 = box
    sl, X, Y = C.region(gx0, gy0, gx1, gy1, pad=0)
    fade = (smoothstep(gx0, gx0 + 30 * s, X) * smoothstep(gx1, gx1 - 30 * s, X)
            * smoothstep(gy0, gy0 + 30 * s, Y) * smoothstep(gy1, gy1 - 30 * s, Y))
    col = rgb(colour)
    n = 5
    w = (x1 - x0) / n
    light = np.zeros_like(X)
    core = np.zeros_like(X)
    for i in range(n):
        cx = x0 + w * (i + 0.5)
        top, bottom = y0 + (y1 - y0) * 0.12, y1 - (y1 - y0) * 0.05
        cy = top + (bottom - top) * 0.62
        dx, dy = (X - cx) / (w * 0.10), (Y - cy) / ((bottom - top) * 0.28)
        core += np.exp(-(dx * dx + dy * dy))
        dx, dy = (X - cx) / (w * 0.55), (Y - cy) / ((bottom - top) * 0.9)
        light += np.exp(-(dx * dx + dy * dy))
    inside = C.cover(sd_round_rect(X, Y, x0, y0, x1, y1, 6 * s))
    wide = np.exp(-((X - (x0 + x1) / 2) / ((x1 - x0) * 0.62)) ** 2 - ((Y - (y0 + y1) / 2) / ((y1 - y0) * 1.3)) ** 2)
    add = (core * 0.95 * inside + light * 0.22 * inside + wide * 0.24) * fade
    C.rgb[sl] = C.rgb[sl] + add[..., None] * col[None, None, :] + (core * 0.35 * inside * fade)[..., None]
    C.rgb[sl] = np.minimum(C.rgb[sl], 1.0)


def draw_cab(C, sec, band, rng, s):
    x0, y0, x1, y1 = band
    panel(C, (x0 + 6 * s, y0 + 8 * s, x1 - 6 * s, y1 - 8 * s), 10 * s, "#2c2d30", "brushed", rng, bevel=4 * s,
          shadow=0.7, shadow_blur=6 * s, light=0.25)
    ink, dim = "#e3e1da", "#a9a7a0"
    display = sec.of("cab_on", "display")
    dx0, dy0, dx1, dy1 = display[0], display[1], display[0] + display[2], display[1] + display[3]
    # The cabinet: a recessed opening with two speakers, one behind each microphone pane.
    rect_window(C, (dx0, dy0, dx1, dy1), 8 * s, 8 * s, glass="#0d0d0e")
    speakers(C, (dx0, dy0, dx1, dy1), s)
    sockets(C, sec.controls, sec.rects, ink, scale_room_fn(sec.controls, sec.rects))
    place_labels(C, sec.controls, sec.rects, 15 * s, ink, (x0, y0 + 10 * s, x1, y1 - 10 * s))
    # Group titles over the microphones' knobs, with a rule.
    for side, params in (("LEFT MIC", ("cab_position1", "cab_level1")), ("RIGHT MIC", ("cab_position2", "cab_level2"))):
        a, b = sec.of(params[0], "knob"), sec.of(params[1], "knob")
        cx = (a[0] + b[0] + b[2]) / 2
        ty = a[1] - 58 * s
        w = C.text(side, cx, ty, 17 * s, ink, weight="bold", tracking=0.3)
        sl, X, Y = C.region(a[0] + 10 * s, ty - 2 * s, b[0] + b[2] - 10 * s, ty + 2 * s, pad=0)
        gap = np.abs(X - cx) > w / 2 + 12 * s
        C.paint(sl, C.cover(np.abs(Y - ty) - 0.6 * s) * gap * 0.6, rgb(dim))
    C.text("CABINET", x0 + 40 * s, y0 + 62 * s, 34 * s, ink, weight="bold", anchor="lm", tracking=0.25)
    C.text("TWO-MICROPHONE SPEAKER SIMULATION", x0 + 42 * s, y0 + 96 * s, 12 * s, dim, anchor="lm", tracking=0.2)
    C.text("BREVANE-OBSIDIANOX", x1 - 40 * s, y0 + 62 * s, 16 * s, dim, weight="semibold", anchor="rm", tracking=0.3)
    for sx_ in (x0 + 20 * s, x1 - 20 * s):
        for sy_ in (y0 + 26 * s, y1 - 26 * s):
            screw(C, sx_, sy_, 4.5 * s)


def speakers(C, box, s):
    x0, y0, x1, y1 = box
    sl, X, Y = C.region(x0, y0, x1, y1, pad=0)
    inside = C.cover(sd_round_rect(X, Y, x0, y0, x1, y1, 8 * s))
    # Black baffle cloth.
    cloth = weave(X, Y, 2.0) * 0.9
    C.paint(sl, inside, np.clip(rgb("#151515")[None, None, :] * cloth[..., None], 0, 1))
    half = (x1 - x0) / 2
    for i in range(2):
        cx, cy = x0 + half * (i + 0.5), (y0 + y1) / 2
        R = min(half, y1 - y0) * 0.44
        r = np.hypot(X - cx, Y - cy)
        ux, uy = (X - cx) / np.maximum(r, 1e-3), (Y - cy) / np.maximum(r, 1e-3)
        facing = ux * LIGHT[0] + uy * LIGHT[1]
        C.shadow(lambda X_, Y_: C.cover(np.hypot(X_ - cx, Y_ - cy) - R * 1.06), (cx - R, cy - R, cx + R, cy + R),
                 4 * s, (2 * s, 3 * s), 0.6)
        # Frame ring with bolts, rubber surround, cone with ribs, dust cap.
        # Painted steel, dull: it stays darker than the window's frame in any light.
        frame = 0.21 + 0.02 * facing
        C.paint(sl, C.cover(r - R * 1.06) * inside, np.stack([frame, frame, frame * 1.03], -1))
        for k in range(8):
            a = math.radians(22.5 + 45 * k)
            bx, by = cx + math.cos(a) * R * 0.99, cy + math.sin(a) * R * 0.99
            C.paint(sl, C.cover(np.hypot(X - bx, Y - by) - 3.2 * s) * inside, rgb("#8b8c8e"))
        t = np.clip((r - R * 0.82) / (R * 0.12), 0, 1)
        roll = 0.10 + 0.10 * np.sin(t * math.pi) * (0.5 + 0.5 * -facing) + 0.06 * np.sin(t * math.pi) * np.clip(facing, 0, 1)
        C.paint(sl, C.cover(r - R * 0.94) * inside, np.stack([roll, roll, roll], -1))
        cone = 0.11 + 0.07 * (r / (R * 0.82)) * np.clip(-facing, -1, 1) * -1 + 0.012 * np.sin(r / (3.0 * s))
        C.paint(sl, C.cover(r - R * 0.82) * inside, np.clip(np.stack([cone, cone, cone * 1.02], -1), 0, 1))
        cap = 0.13 + 0.12 * np.clip(-((X - cx) * LIGHT[0] + (Y - cy) * LIGHT[1]) / (R * 0.22), -1, 1) * -1
        C.paint(sl, C.cover(r - R * 0.22) * inside, np.clip(np.stack([cap, cap, cap], -1), 0, 1))


STOMP_COLOURS = {
    "ngate": ("#3a3d42", "NOISE GATE"),
    "odrv": ("#1f4a36", "OVERDRIVE"),
    "boost": ("#6d5622", "BOOSTER"),
    "chorus": ("#1d3a63", "CHORUS"),
    "reverb": ("#5a1f29", "REVERB"),
}


def draw_stomps(C, sec, band, rng, s):
    x0, y0, x1, y1 = band
    panel(C, (x0 + 6 * s, y0 + 8 * s, x1 - 6 * s, y1 - 8 * s), 8 * s, "#1c1c1e", "crinkle", rng, bevel=4 * s,
          shadow=0.7, shadow_blur=6 * s, light=0.25)
    groups = {}
    for c, r in zip(sec.controls, sec.rects):
        key = c.parameter.split("_")[0]
        groups.setdefault(key, []).append((c, r))
    keys = ["ngate", "odrv", "boost", "chorus", "reverb"]
    extents = []
    for k in keys:
        rs = [r for _, r in groups[k]]
        extents.append((min(r[0] for r in rs), max(r[0] + r[2] for r in rs)))
    bounds = []
    for i, (a, b) in enumerate(extents):
        left = x0 + 24 * s if i == 0 else (extents[i - 1][1] + a) / 2 + 7 * s
        right = x1 - 24 * s if i == len(extents) - 1 else (b + extents[i + 1][0]) / 2 - 7 * s
        bounds.append((left, right))
    for k, (left, right) in zip(keys, bounds):
        colour, title = STOMP_COLOURS[k]
        members = groups[k]
        top, bottom = y0 + 26 * s, y1 - 26 * s
        panel(C, (left, top, right, bottom), 12 * s, colour, "brushed", rng, bevel=4 * s, shadow=0.65,
              shadow_blur=5 * s, light=0.3)
        for sx_ in (left + 12 * s, right - 12 * s):
            for sy_ in (top + 12 * s, bottom - 12 * s):
                screw(C, sx_, sy_, 4.0 * s)
        ink = "#efece4"
        C.text(title, (left + right) / 2, top + 44 * s, 21 * s, ink, weight="bold", tracking=0.28)
        sl, X, Y = C.region(left + 30 * s, top + 64 * s, right - 30 * s, top + 66 * s, pad=0)
        C.paint(sl, C.cover(np.abs(Y - (top + 65 * s)) - 0.6 * s) * 0.5, rgb(ink))
        cs = [c for c, _ in members]
        rs = [r for _, r in members]
        sockets(C, cs, rs, ink, scale_room_fn(cs, rs))
        place_labels(C, cs, rs, 14 * s, ink, (left, top + 70 * s, right, bottom - 6 * s), order=("below", "above"))
        C.text("BREVANE-OBSIDIANOX", (left + right) / 2, bottom - 24 * s, 9 * s, "#c9c5bb", tracking=0.3)


def draw_header(C, band, rng):
    x0, y0, x1, y1 = band
    panel(C, (x0 + 6, y0 + 8, x1 - 6, y1 - 8), 8, "#2a2b2e", "brushed", rng, bevel=4, shadow=0.7, shadow_blur=6,
          light=0.25)
    cy = (y0 + y1) / 2
    C.text("BREVANE", (x0 + x1) / 2, cy - 22, 15, "#a9a7a0", weight="semibold", tracking=0.9)
    C.text("OBSIDIANOX", (x0 + x1) / 2, cy + 14, 40, "#e6e3dc", weight="bold", tracking=0.45)
    for sx_ in (x0 + 24, x1 - 24):
        for sy_ in (y0 + 26, y1 - 26):
            screw(C, sx_, sy_, 4.5)


# --- the photographs -------------------------------------------------------------------------

def background(C, rng):
    sl, X, Y = C.full()
    C.rgb[sl] = (rgb("#0e0e10")[None, None, :] * light_falloff(X, Y, C.w, C.h, 0.3, 0.4)[..., None])


def render_view(section, controls, glows, glow_colour=None):
    rng = np.random.default_rng([SEED, ["amp", "cab", "stomps"].index(section)])
    w, h = geometry.VIEW_SIZE
    C = Canvas(w, h, SS)
    background(C, rng)
    sec = Section(section, controls, False, (w, h))
    band = (-4, 0, w + 4, h)
    if section == "amp":
        draw_amp(C, sec, band, glows["amp"], rng, 1.0)
    elif section == "cab":
        draw_cab(C, sec, band, rng, 1.0)
    else:
        draw_stomps(C, sec, band, rng, 1.0)
    return C


FULL_BANDS = {"header": (0, 120), "amp": (120, 700), "cab": (700, 1264), "stomps": (1264, 1834)}


def render_full(controls, glows):
    rng = np.random.default_rng([SEED, 3])
    w, h = geometry.FULL_SIZE
    C = Canvas(w, h, SS)
    background(C, rng)
    rack_rail(C, 0, 58, 0, h)
    rack_rail(C, w - 58, w, 0, h)
    ears = (26, w - 26)
    draw_header(C, (ears[0], FULL_BANDS["header"][0], ears[1], FULL_BANDS["header"][1]), rng)
    for name in ("amp", "cab", "stomps"):
        y0, y1 = FULL_BANDS[name]
        s = (y1 - y0) / 624.0
        sec = Section(name, controls, True, (w, h))
        band = (ears[0], y0, ears[1], y1)
        if name == "amp":
            draw_amp(C, sec, band, glows["full"], rng, s)
        elif name == "cab":
            draw_cab(C, sec, band, rng, s)
        else:
            draw_stomps(C, sec, band, rng, s)
    return C


def lit(C, glow, section_box, colour, s):
    """A copy of the photograph with the valves lit (changes inside the glow rectangle only)."""
    L = Canvas.__new__(Canvas)
    L.w, L.h, L.ss, L.a = C.w, C.h, C.ss, None
    L.rgb = C.rgb.copy()
    valve_glow(L, section_box, glow, colour, s)
    return L


def window_box(glow, s):
    return (glow[0] + 40 * s, glow[1] + 40 * s, glow[0] + glow[2] - 40 * s, glow[1] + glow[3] - 40 * s)


AMBER, RED = "#ff9a3c", "#ff3a22"


def build(out):
    controls, glows = geometry.load()
    plain = render_view("amp", controls, glows)
    out.write("resources/photos/amp_view.jpg", encode.jpeg(plain.finish()[0]))
    for name, colour in (("amp_view_lit", AMBER), ("amp_view_lit_red", RED)):
        L = lit(plain, glows["amp"], window_box(glows["amp"], 1.0), colour, 1.0)
        out.write("resources/photos/%s.jpg" % name, encode.jpeg(L.finish()[0]))
    del plain
    out.write("resources/photos/cab_view.jpg", encode.jpeg(render_view("cab", controls, glows).finish()[0]))
    out.write("resources/photos/stomps_view.jpg", encode.jpeg(render_view("stomps", controls, glows).finish()[0]))
    full = render_full(controls, glows)
    out.write("resources/photos/full_rack.jpg", encode.jpeg(full.finish()[0]))
    s = (FULL_BANDS["amp"][1] - FULL_BANDS["amp"][0]) / 624.0
    for name, colour in (("full_rack_lit", AMBER), ("full_rack_lit_red", RED)):
        L = lit(full, glows["full"], window_box(glows["full"], s), colour, s)
        out.write("resources/photos/%s.jpg" % name, encode.jpeg(L.finish()[0]))
