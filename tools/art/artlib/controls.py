"""Lamps 12 and 17, switches 46 and 40, the three-position selector 13, the microphone-type box
45, the logo 18 and the framework pictures 64013, 64033 and 64040."""

import math

import numpy as np

from . import encode
from .raster import LIGHT, Canvas, rgb, sd_circle, sd_round_rect, sd_segment, smoothstep

SS = 4


def _stack(frames):
    cols = np.concatenate([f[0] for f in frames])
    alphas = np.concatenate([f[1] for f in frames])
    return cols, alphas


def chrome(shade_axis_value):
    """A polished chrome ramp: dark band below a bright reflection of the room."""
    t = np.clip(shade_axis_value, -1, 1)
    return 0.45 + 0.45 * np.exp(-((t + 0.35) / 0.35) ** 2) - 0.2 * np.exp(-((t - 0.45) / 0.25) ** 2) + 0.1 * t * -1


# --- lamps -------------------------------------------------------------------------------------

def lamp_frame(w, h, on, lens_colour, glow_colour):
    c = Canvas(w, h, SS, alpha=True)
    cx, cy = w / 2, h / 2
    R = min(w, h) / 2
    outer, inner = 0.92 * R, 0.62 * R
    sl, X, Y = c.region(0, 0, w, h)
    r = np.hypot(X - cx, Y - cy)
    ux, uy = (X - cx) / np.maximum(r, 1e-3), (Y - cy) / np.maximum(r, 1e-3)
    facing = ux * LIGHT[0] + uy * LIGHT[1]
    # Knurled chrome bezel: a ring sloping outwards, fine grooves round it.
    grooves = 0.08 * np.sin(np.arctan2(X - cx, Y - cy) * 48)
    bezel = np.clip(0.55 + 0.45 * facing + grooves, 0.1, 1.3)
    bezel_col = np.stack([bezel * 0.86, bezel * 0.87, bezel * 0.9], -1)
    c.shadow(lambda x, y: c.cover(sd_circle(x, y, cx, cy, outer)), (0, 0, w, h), 0.06 * R,
             (-LIGHT[0] * 0.06 * R, -LIGHT[1] * 0.06 * R), 0.5, pad=0)
    c.paint(sl, c.cover(r - outer), bezel_col)
    # Inner lip, dark.
    c.paint(sl, c.cover(r - inner - 0.07 * R), rgb("#18181a"))
    # The lens: a domed jewel.
    lens = rgb(lens_colour)
    d = np.clip(r / inner, 0, 1)
    dome = (X - cx) * LIGHT[0] + (Y - cy) * LIGHT[1]
    if on:
        core = np.exp(-(d / 0.55) ** 2)
        col = lens[None, None, :] * (0.75 + 0.25 * (1 - d))[..., None] + rgb(glow_colour) * core[..., None] * 0.9
        col = col + 0.55 * np.exp(-(d / 0.25) ** 2)[..., None]
    else:
        col = lens[None, None, :] * (0.55 + 0.35 * (1 - d) + 0.25 * dome / inner)[..., None]
    # Facets of the jewel catch the room light whether lit or not (the same in both frames).
    hx, hy = X - cx + LIGHT[0] * 0.42 * inner, Y - cy + LIGHT[1] * 0.42 * inner
    spec = np.exp(-(hx * hx + hy * hy) / (2 * (0.16 * inner) ** 2))
    col = col + 0.55 * spec[..., None]
    c.paint(sl, c.cover(r - inner), np.clip(col, 0, 1))
    return c.finish()


def lamp(w, h, lens_off, lens_on, glow):
    return _stack([lamp_frame(w, h, False, lens_off, None), lamp_frame(w, h, True, lens_on, glow)])


# --- toggle switches -------------------------------------------------------------------------

def toggle_frame(w, h, up, tip_colour=None):
    c = Canvas(w, h, SS, alpha=True)
    cx, cy = w / 2, h / 2
    sl, X, Y = c.region(0, 0, w, h)
    # Hex nut.
    nut_r = 0.30 * w
    ang = np.arctan2(Y - cy, X - cx)
    sector = (ang + math.pi / 6) % (math.pi / 3) - math.pi / 6
    hexd = np.hypot(X - cx, Y - cy) * np.cos(sector) - nut_r
    c.shadow(lambda x, y: c.cover(np.hypot(x - cx, y - cy) * np.cos(
        (np.arctan2(y - cy, x - cx) + math.pi / 6) % (math.pi / 3) - math.pi / 6) - nut_r),
        (0, 0, w, h), 0.03 * w, (-LIGHT[0] * 0.04 * w, -LIGHT[1] * 0.04 * w), 0.55, pad=0)
    face_dir = np.cos(ang - math.atan2(LIGHT[1], LIGHT[0]))
    r = np.hypot(X - cx, Y - cy)
    nut_shade = 0.62 + 0.18 * face_dir * smoothstep(0.55 * nut_r, nut_r, r)
    c.paint(sl, c.cover(hexd), np.stack([nut_shade * 0.9, nut_shade * 0.9, nut_shade * 0.92], -1))
    # Threaded bushing.
    bush_r = 0.17 * w
    threads = 0.06 * np.sin(r * 2 * math.pi / 1.6)
    bshade = 0.5 + 0.35 * np.clip(((X - cx) * LIGHT[0] + (Y - cy) * LIGHT[1]) / bush_r, -1, 1) + threads
    c.paint(sl, c.cover(r - bush_r), np.stack([bshade * 0.88, bshade * 0.88, bshade * 0.9], -1))
    c.paint(sl, c.cover(r - 0.09 * w), rgb("#1a1a1c"))
    # Bat lever, seen from the front: it leans up (on) or down (off), foreshortened.
    sign = -1 if up else 1
    length = 0.40 * h
    tip_y = cy + sign * length
    base_w, tip_w = 0.095 * w, 0.065 * w

    def lever_d(x, y):
        t = np.clip((y - cy) / (tip_y - cy), 0, 1)
        half = base_w + (tip_w - base_w) * t
        body = np.maximum(np.abs(x - cx) - half, np.maximum(-(y - cy) * sign, (y - tip_y) * sign))
        ball = np.hypot(x - cx, y - tip_y) - 0.105 * w
        return np.minimum(body, ball)

    c.shadow(lambda x, y: c.cover(lever_d(x, y)), (0, 0, w, h), 0.035 * w, (0.10 * w, 0.07 * w), 0.55, pad=0)
    across = (X - cx) / (0.105 * w)
    lev = chrome(across)
    col = np.stack([lev * 0.92, lev * 0.93, lev * 0.96], -1)
    # The ball tip: a polished sphere (or a coloured cap).
    bd = np.hypot(X - cx, Y - tip_y) / (0.105 * w)
    sph = np.clip(1 - bd, 0, 1)
    hx = (X - cx) / (0.105 * w) + 0.35
    hy = (Y - tip_y) / (0.105 * w) + 0.4
    spot = np.exp(-(hx * hx + hy * hy) / 0.08)
    ball_base = rgb(tip_colour) if tip_colour else rgb("#b8b9bc")
    ball = ball_base * (0.35 + 0.65 * np.sqrt(sph))[..., None] + 0.7 * spot[..., None]
    inball = c.cover(np.hypot(X - cx, Y - tip_y) - 0.105 * w)
    col = col * (1 - inball[..., None]) + ball * inball[..., None]
    c.paint(sl, c.cover(lever_d(X, Y)), np.clip(col, 0, 1))
    return c.finish()


def toggle(w, h, tip=None):
    # Frame 0 off (lever down), frame 1 on (lever up).
    return _stack([toggle_frame(w, h, False, tip), toggle_frame(w, h, True, tip)])


# --- three-position selector -----------------------------------------------------------------

def selector_frame(w, h, angle):
    c = Canvas(w, h, SS, alpha=True)
    cx, cy = w / 2, h / 2
    R = min(w, h) / 2
    a = math.radians(angle)
    sx, sy = math.sin(a), -math.cos(a)

    def shape(x, y):
        body = np.hypot(x - cx, y - cy) - 0.40 * R
        # The pointer: a tapering blade along the angle.
        t = (x - cx) * sx + (y - cy) * sy
        n = -(x - cx) * sy + (y - cy) * sx
        half = 0.22 * R * (1 - np.clip(t / (0.86 * R), 0, 1)) + 0.05 * R
        blade = np.maximum(np.abs(n) - half, np.maximum(-t, t - 0.86 * R))
        return np.minimum(body, blade)

    sl, X, Y = c.region(0, 0, w, h)
    c.shadow(lambda x, y: c.cover(shape(x, y)), (0, 0, w, h), 0.05 * R, (0.06 * R, 0.09 * R), 0.6, pad=0)
    d = shape(X, Y)
    h_field = smoothstep(0, 0.12 * R, -d)
    gy, gx = np.gradient(h_field, 1.0 / SS)
    shade = 0.9 + 0.12 * R * -(gx * LIGHT[0] + gy * LIGHT[1])
    col = rgb("#1b1b1d")[None, None, :] * np.clip(shade, 0.3, 3)[..., None]
    hx, hy = X - cx + LIGHT[0] * 0.2 * R, Y - cy + LIGHT[1] * 0.2 * R
    col = col + 0.10 * np.exp(-(hx * hx + hy * hy) / (2 * (0.15 * R) ** 2))[..., None]
    c.paint(sl, c.cover(d), np.clip(col, 0, 1))
    # A white line along the pointer.
    line = sd_segment(X, Y, cx + sx * 0.45 * R, cy + sy * 0.45 * R, cx + sx * 0.8 * R, cy + sy * 0.8 * R,
                      0.025 * R)
    c.paint(sl, c.cover(line), rgb("#e8e4da"))
    return c.finish()


# --- small pictures ----------------------------------------------------------------------------

def mic_type_box():
    c = Canvas(24, 24, SS, alpha=True)
    sl, X, Y = c.region(0, 0, 24, 24)
    c.paint(sl, c.cover(sd_round_rect(X, Y, 1, 1, 23, 23, 3)), rgb("#3a3d42"))
    c.paint(sl, c.cover(sd_round_rect(X, Y, 2.5, 2.5, 21.5, 21.5, 2)), rgb("#101214"))
    return c.finish()


def logo():
    """The emblem: a faceted obsidian shard in a brushed steel ring."""
    s = 512
    c = Canvas(s, s, 2, alpha=True)
    cx = cy = s / 2
    sl, X, Y = c.region(0, 0, s, s)
    r = np.hypot(X - cx, Y - cy)
    ang = np.arctan2(Y - cy, X - cx)
    c.shadow(lambda x, y: c.cover(np.hypot(x - cx, y - cy) - 236), (0, 0, s, s), 6, (4, 7), 0.45, pad=0)
    facing = np.cos(ang - math.atan2(LIGHT[1], LIGHT[0]))
    ring = 0.62 + 0.3 * facing * smoothstep(190, 236, r) + 0.05 * np.sin(r * 1.7)
    c.paint(sl, c.cover(r - 236), np.stack([ring * 0.82, ring * 0.83, ring * 0.86], -1))
    c.paint(sl, c.cover(r - 200), rgb("#0c0c0e"))
    # The shard: an irregular hexagon split into facets, each lit by its own normal.
    pts = [(0, -170), (118, -92), (132, 64), (28, 168), (-112, 112), (-136, -58)]
    pts = [(cx + x, cy + y) for x, y in pts]
    centre = (cx - 10, cy - 18)
    for i in range(len(pts)):
        p, q = pts[i], pts[(i + 1) % len(pts)]
        # Facet triangle centre-p-q; coverage from its three edges.
        def edge(ax, ay, bx, by, ox, oy):
            nx, ny = by - ay, ax - bx
            norm = math.hypot(nx, ny)
            dist = ((X - ax) * nx + (Y - ay) * ny) / norm
            side = ((ox - ax) * nx + (oy - ay) * ny)
            return dist if side < 0 else -dist
        d = np.maximum.reduce([edge(*centre, *p, *q), edge(*p, *q, *centre), edge(*q, *centre, *p)])
        mx, my = (p[0] + q[0]) / 2 - cx, (p[1] + q[1]) / 2 - cy
        n = math.hypot(mx, my)
        lit = (mx / n * LIGHT[0] + my / n * LIGHT[1])
        tone = 0.10 + 0.16 * max(0.0, lit) + 0.03 * i % 2
        col = np.array([tone * 0.95, tone, tone * 1.12], np.float32)
        c.paint(sl, c.cover(d - 0.4), col)
    # Glassy edges: thin light lines from the centre to each corner.
    for p in pts:
        c.paint(sl, c.cover(sd_segment(X, Y, centre[0], centre[1], p[0], p[1], 1.2)) * 0.35, rgb("#c9d2e0"))
    hx, hy = X - (cx - 60), Y - (cy - 80)
    c.add(sl, (0.18 * np.exp(-(hx * hx + hy * hy) / (2 * 40.0 ** 2)) * c.cover(r - 200))[..., None])
    return c.finish()


def slide_switch():
    """Framework switch picture 134 x 128: off above, on below."""
    frames = []
    for on in (False, True):
        c = Canvas(134, 64, SS, alpha=True)
        sl, X, Y = c.region(0, 0, 134, 64)
        track = sd_round_rect(X, Y, 15, 15, 119, 49, 17)
        c.paint(sl, c.cover(track), rgb("#2f7de1") if on else rgb("#4a4f57"))
        inner = smoothstep(0, 6, -track)
        c.multiply(sl, 1 - 0.25 * (1 - inner) * c.cover(track) * (Y < 32))
        kx = 102 if on else 32
        c.shadow(lambda x, y: c.cover(np.hypot(x - kx, y - 32) - 14), (kx - 20, 12, kx + 20, 52), 1.5, (1, 2), 0.4)
        r = np.hypot(X - kx, Y - 32)
        shade = 0.92 + 0.08 * np.clip(-((X - kx) * LIGHT[0] + (Y - 32) * LIGHT[1]) / 14, -1, 1)
        c.paint(sl, c.cover(r - 14), np.stack([shade, shade, shade * 1.01], -1) * 0.97)
        frames.append(c.finish())
    return _stack(frames)


def palette():
    """Framework palette picture 134 x 128: hues across, light to dark down, greys at the right."""
    w, h = 134, 128
    x = (np.arange(w) + 0.5) / w
    y = (np.arange(h) + 0.5) / h
    X, Y = np.meshgrid(x, y)
    hue = np.clip(X / 0.88, 0, 1) * 6.0
    k = lambda n: (n + hue) % 6  # noqa: E731
    f = lambda n: 1 - np.clip(np.minimum(k(n), 4 - k(n)), 0, 1)  # noqa: E731
    col = np.stack([f(5), f(3), f(1)], -1)
    light = 1 - Y
    col = np.where(light[..., None] > 0.5, col + (1 - col) * ((light - 0.5) * 2)[..., None],
                   col * (light * 2)[..., None])
    grey = X > 0.9
    col[grey] = np.repeat(light[grey][:, None], 3, 1)
    return col.astype(np.float32)


def small_24():
    c = Canvas(24, 24, SS, alpha=True)
    sl, X, Y = c.region(0, 0, 24, 24)
    r = np.hypot(X - 12, Y - 12)
    c.paint(sl, c.cover(np.abs(r - 8.5) - 1.1), rgb("#000000"))
    c.paint(sl, c.cover(r - 2.5), rgb("#000000"))
    return c.finish()


def build(out):
    col, a = lamp(40, 41, "#4a0d0a", "#ff4530", "#ffb090")
    out.write("resources/images/lamp.png", encode.png_float(col, a, frame=(40, 41)))
    col, a = lamp(54, 54, "#4d2a06", "#ffae2e", "#fff0b0")
    out.write("resources/images/lamp_cab.png", encode.png_float(col, a, frame=(54, 54)))
    col, a = toggle(99, 140)
    out.write("resources/images/switch.png", encode.png_float(col, a, frame=(99, 140)))
    col, a = toggle(99, 140, tip="#1c1c1e")
    out.write("resources/images/switch_two_state.png", encode.png_float(col, a, frame=(99, 140)))
    col, a = _stack([selector_frame(225, 217, angle) for angle in (-60, 0, 60)])
    out.write("resources/images/selector_three_state.png", encode.png_float(col, a, frame=(225, 217)))
    col, a = mic_type_box()
    out.write("resources/images/mic_type_box.png", encode.png_float(col, a))
    col, a = logo()
    out.write("resources/images/logo.png", encode.png_float(col, a))
    col, a = slide_switch()
    out.write("resources/framework/switch.png", encode.png_float(col, a))
    out.write("resources/framework/palette.png", encode.png_float(palette()))
    col, a = small_24()
    out.write("resources/framework/small_24.png", encode.png_float(col, a))
