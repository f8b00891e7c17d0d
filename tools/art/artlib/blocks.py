"""Pictures used directly by their code, outside the resource tables: the cabinet view's
microphone strip and speaker, the level faders' gradients and thumbs, and the compact view's
photograph, meter scale, meter bar, volume thumb and bypass button."""

import math

import numpy as np

from . import encode, photos
from .raster import LIGHT, Canvas, light_falloff, rgb, sd_circle, sd_round_rect, smoothstep

SS = 4


# --- microphones -------------------------------------------------------------------------------
# 17 frames of 66 x 134, frame k the microphone of key k, head up, seen from the front.
MIC_KINDS = {0: "condenser", 5: "long_dynamic", 7: "short_dynamic", 15: "ribbon"}


def _metal(c, sl, d, X, cx, half, base, amount=0.45):
    across = np.clip((X - cx) / max(half, 1e-3), -1, 1)
    shade = 0.55 + amount * np.exp(-((across + 0.35) / 0.35) ** 2) - 0.25 * across
    c.paint(sl, c.cover(d), np.clip(rgb(base)[None, None, :] * shade[..., None], 0, 1))


def _mesh(c, sl, d, X, Y, cx, half, base):
    across = np.clip((X - cx) / max(half, 1e-3), -1, 1)
    holes = 0.82 + 0.18 * np.sin(X * math.pi / 1.1) * np.sin(Y * math.pi / 1.1)
    shade = (0.5 + 0.45 * np.exp(-((across + 0.3) / 0.4) ** 2) - 0.2 * across) * holes
    c.paint(sl, c.cover(d), np.clip(rgb(base)[None, None, :] * shade[..., None], 0, 1))


def mic_frame(key):
    w, h = 66, 134
    c = Canvas(w, h, SS, alpha=True)
    sl, X, Y = c.region(0, 0, w, h)
    cx = w / 2
    kind = MIC_KINDS.get(key, "generic")
    # A soft shadow on the speaker cloth below and right of the microphone.
    if kind == "condenser":
        body = sd_round_rect(X, Y, cx - 15, 44, cx + 15, 128, 5)
        head = sd_round_rect(X, Y, cx - 19, 4, cx + 19, 50, 17)
        ring = sd_round_rect(X, Y, cx - 17, 44, cx + 17, 52, 2)
        c.shadow(lambda x, y: c.cover(np.minimum(sd_round_rect(x, y, cx - 15, 44, cx + 15, 128, 5),
                                                 sd_round_rect(x, y, cx - 19, 4, cx + 19, 50, 17))),
                 (0, 0, w, h), 2.0, (3, 3), 0.5, pad=0)
        _metal(c, sl, body, X, cx, 15, "#cbbf9a")
        _mesh(c, sl, head, X, Y, cx, 19, "#d8d2c0")
        _metal(c, sl, ring, X, cx, 17, "#9d9684")
    elif kind == "long_dynamic":
        body = sd_round_rect(X, Y, cx - 9, 30, cx + 9, 132, 4)
        head = sd_round_rect(X, Y, cx - 12, 2, cx + 12, 36, 8)
        c.shadow(lambda x, y: c.cover(np.minimum(sd_round_rect(x, y, cx - 9, 30, cx + 9, 132, 4),
                                                 sd_round_rect(x, y, cx - 12, 2, cx + 12, 36, 8))),
                 (0, 0, w, h), 2.0, (3, 3), 0.5, pad=0)
        _metal(c, sl, body, X, cx, 9, "#3a3b3e")
        _mesh(c, sl, head, X, Y, cx, 12, "#a7a9ad")
    elif kind == "short_dynamic":
        body = sd_round_rect(X, Y, cx - 13, 40, cx + 13, 104, 6)
        head = sd_round_rect(X, Y, cx - 16, 4, cx + 16, 46, 10)
        c.shadow(lambda x, y: c.cover(np.minimum(sd_round_rect(x, y, cx - 13, 40, cx + 13, 104, 6),
                                                 sd_round_rect(x, y, cx - 16, 4, cx + 16, 46, 10))),
                 (0, 0, w, h), 2.0, (3, 3), 0.5, pad=0)
        _metal(c, sl, body, X, cx, 13, "#2a2b2e")
        _mesh(c, sl, head, X, Y, cx, 16, "#3a3c40")
    elif kind == "ribbon":
        body = sd_round_rect(X, Y, cx - 8, 82, cx + 8, 130, 3)
        head = sd_round_rect(X, Y, cx - 24, 6, cx + 24, 86, 10)
        c.shadow(lambda x, y: c.cover(np.minimum(sd_round_rect(x, y, cx - 8, 82, cx + 8, 130, 3),
                                                 sd_round_rect(x, y, cx - 24, 6, cx + 24, 86, 10))),
                 (0, 0, w, h), 2.0, (3, 3), 0.5, pad=0)
        _metal(c, sl, body, X, cx, 8, "#6e6f72")
        _metal(c, sl, head, X, cx, 24, "#5a5b5e", amount=0.3)
        # Slots of the ribbon's grille.
        for k in range(9):
            y = 14 + k * 8
            slot = sd_round_rect(X, Y, cx - 18, y, cx + 18, y + 3, 1.5)
            c.paint(sl, c.cover(slot), rgb("#141416"))
    else:
        # Small-diaphragm "pencil" microphones, told apart by the colour of their ring.
        hue = (key * 0.137) % 1.0
        ring_col = np.array([0.5 + 0.4 * math.cos(2 * math.pi * (hue + k / 3)) for k in range(3)], np.float32)
        body = sd_round_rect(X, Y, cx - 8, 8, cx + 8, 130, 4)
        c.shadow(lambda x, y: c.cover(sd_round_rect(x, y, cx - 8, 8, cx + 8, 130, 4)), (0, 0, w, h), 2.0, (3, 3),
                 0.5, pad=0)
        _metal(c, sl, body, X, cx, 8, "#b4b6b9")
        grille = sd_round_rect(X, Y, cx - 8, 8, cx + 8, 26, 4)
        _mesh(c, sl, grille, X, Y, cx, 8, "#8c8e92")
        ring = sd_round_rect(X, Y, cx - 8.2, 30, cx + 8.2, 34, 1)
        c.paint(sl, c.cover(ring), ring_col)
    return c.finish()


def mic_strip():
    frames = [mic_frame(k) for k in range(17)]
    return np.concatenate([f[0] for f in frames]), np.concatenate([f[1] for f in frames])


def speaker_picture():
    """The opaque cabinet view's speaker: one speaker on black cloth, 183 x 159."""
    w, h = 183, 159
    # speakers() puts one speaker in each half of its box: a box twice as wide centres the first.
    c = Canvas(w, h, SS, background="#151515")
    photos.speakers(c, (0, 0, 2 * w, h), 0.5)
    return c.finish()[0]


# --- level faders --------------------------------------------------------------------------

def gradient(n, stops):
    t = np.arange(n) / (n - 1.0)  # the end pixels carry the end colours
    xs = [p for p, _ in stops]
    cols = np.array([rgb(c) for _, c in stops])
    return np.stack([np.interp(t, xs, cols[:, k]) for k in range(3)], -1).astype(np.float32)


METER_STOPS = [(0.0, "#426a02"), (0.5, "#76a10d"), (1.0, "#e1b736")]


def meter_horizontal():
    g = gradient(540, METER_STOPS)
    return np.repeat(g[None, :, :], 14, 0)


def meter_vertical():
    g = gradient(540, METER_STOPS)[::-1]
    return np.repeat(g[:, None, :], 14, 1)


def fader_cap(w, h, line_vertical):
    """A mixing-desk fader cap: a grooved plastic block with a white line across the travel."""
    c = Canvas(w, h, SS, alpha=True)
    sl, X, Y = c.region(0, 0, w, h)
    m = 3.0
    c.shadow(lambda x, y: c.cover(sd_round_rect(x, y, m, m, w - m, h - m, 4)), (0, 0, w, h), 1.2, (1.0, 1.5),
             0.5, pad=0)
    d = sd_round_rect(X, Y, m, m, w - m - 1, h - m - 1, 4)
    along = (Y - h / 2) / (h / 2 - m) if not line_vertical else (X - w / 2) / (w / 2 - m)
    ridges = 0.5 + 0.5 * np.cos(along * math.pi * 4.5)
    shade = 0.30 + 0.12 * ridges * (1 - np.abs(along)) + 0.06 * -along
    col = np.stack([shade, shade, shade * 1.04], -1)
    c.paint(sl, c.cover(d), np.clip(col, 0, 1))
    if line_vertical:
        line = np.abs(X - w / 2) - 1.2
    else:
        line = np.abs(Y - h / 2) - 1.2
    c.paint(sl, c.cover(np.maximum(line, d + 2)), rgb("#f2f0ea"))
    return c.finish()


# --- compact view ------------------------------------------------------------------------------

COMPACT = (2660, 605)
COMPACT_CHILDREN = {
    "input_meter": (0.0536341, 0.213656, 0.0235589, 0.605727),
    "input_fader": (0.024812, 0.140496, 0.0214286, 0.755372),
    "output_meter": (0.922807, 0.213656, 0.0235589, 0.605727),
    "output_fader": (0.954135, 0.140496, 0.0214286, 0.755372),
    "bypass": (0.0466165, 0.844371, 0.0398496, 0.0927152),
    "content": (0.103008, 0.0662252, 0.790977, 0.827815),
}


def compact_photo():
    w, h = COMPACT
    rng = np.random.default_rng([photos.SEED, 9])
    C = Canvas(w, h, 2)
    photos.background(C, rng)
    photos.panel(C, (4, 6, w - 4, h - 6), 12, "#2a2b2e", "brushed", rng, bevel=4, shadow=0.7, shadow_blur=6,
                 light=0.25)
    px = lambda r: (r[0] * w, r[1] * h, (r[0] + r[2]) * w, (r[1] + r[3]) * h)  # noqa: E731
    # The content area: a recessed dark field.
    cx0, cy0, cx1, cy1 = px(COMPACT_CHILDREN["content"])
    photos.rect_window(C, (cx0, cy0, cx1, cy1), 10, 6, glass="#141518", frame_colour="#8a8c90")
    C.text("BREVANE-OBSIDIANOX", (cx0 + cx1) / 2, (cy0 + cy1) / 2, 40, "#3b3d42", weight="bold", tracking=0.5)
    for name, title in (("input", "IN"), ("output", "OUT")):
        mx0, my0, mx1, my1 = px(COMPACT_CHILDREN[name + "_meter"])
        photos.rect_window(C, (mx0, my0, mx1, my1), 3, 4, glass="#171717", frame_colour="#8e9094")
        fx0, fy0, fx1, fy1 = px(COMPACT_CHILDREN[name + "_fader"])
        # The fader's slot.
        sl, X, Y = C.region(fx0, fy0, fx1, fy1)
        fxc = (fx0 + fx1) / 2
        C.paint(sl, C.cover(sd_round_rect(X, Y, fxc - 4, fy0 + 20, fxc + 4, fy1 - 20, 4)), rgb("#070708"))
        for k in range(11):
            ty = fy0 + 24 + (fy1 - fy0 - 48) * k / 10
            C.paint(sl, C.cover(np.maximum(np.abs(Y - ty) - 0.8, np.abs(X - fxc) - 16) * 1)
                    * (np.abs(X - fxc) > 8), rgb("#9a9ca0"))
        C.text(title, (min(mx0, fx0) + max(mx1, fx1)) / 2, my0 - 34, 20, "#d5d2ca", weight="bold", tracking=0.3)
    bx0, by0, bx1, by1 = px(COMPACT_CHILDREN["bypass"])
    photos.rect_window(C, (bx0 - 2, by0 - 2, bx1 + 2, by1 + 2), 6, 3, glass="#0b0b0c", frame_colour="#8e9094")
    return C.finish()[0]


def compact_meter_scale():
    """68 x 371, laid over the two bars: a frame, the divider and tick marks; clear between."""
    w, h = 68, 371
    c = Canvas(w, h, SS, alpha=True)
    sl, X, Y = c.region(0, 0, w, h)
    frame = np.abs(sd_round_rect(X, Y, 0.5, 0.5, w - 0.5, h - 0.5, 3)) - 1.5
    c.paint(sl, c.cover(frame), rgb("#2b2d31"))
    c.paint(sl, c.cover(np.abs(X - w / 2) - 2.0), rgb("#171717"))
    # Ticks every 6 dB on the fader's scale (x = e^((L - 6) / 20)), longer at 0 dB.
    for level in range(6, -61, -6):
        pos = math.exp((level - 6) / 20.0)
        y = h - 1 - pos * (h - 2)
        long_ = level == 0
        for side in (0, 1):
            x0 = 2 if side == 0 else w - (10 if long_ else 6)
            x1 = (10 if long_ else 6) if side == 0 else w - 2
            tick = np.maximum(np.abs(Y - y) - 0.6, np.maximum(x0 - X, X - x1))
            c.paint(sl, c.cover(tick) * 0.8, rgb("#e6e3dc"))
    return c.finish()


def compact_bar():
    g = gradient(540, [(0.0, "#2f8f2f"), (0.6, "#7cc43a"), (0.85, "#e8c83a"), (1.0, "#e5532d")])[::-1]
    return np.repeat(g[:, None, :], 14, 1)


def bypass_strip():
    """106 x 110: the bypass button off above, on (lit red) below."""
    frames = []
    for on in (False, True):
        c = Canvas(106, 55, SS, alpha=True)
        sl, X, Y = c.region(0, 0, 106, 55)
        c.shadow(lambda x, y: c.cover(sd_round_rect(x, y, 4, 4, 101, 50, 8)), (0, 0, 106, 55), 1.5, (1, 2), 0.5,
                 pad=0)
        d = sd_round_rect(X, Y, 4, 4, 101, 50, 8)
        h_ = smoothstep(0, 5, -d)
        gy, gx = np.gradient(h_, 1.0 / SS)
        shade = 0.9 + 5 * -(gx * LIGHT[0] + gy * LIGHT[1]) * 0.05
        base = rgb("#c8321f") if on else rgb("#34363a")
        col = base[None, None, :] * shade[..., None]
        if on:
            col = col + 0.25 * np.exp(-(((X - 53) / 30) ** 2 + ((Y - 27) / 14) ** 2))[..., None]
        c.paint(sl, c.cover(d), np.clip(col, 0, 1))
        c.text("BYPASS", 53, 27.5, 13, "#f4efe6" if on else "#a8a6a0", weight="bold", tracking=0.15)
        frames.append(c.finish())
    return np.concatenate([f[0] for f in frames]), np.concatenate([f[1] for f in frames])


def build(out):
    col, a = mic_strip()
    out.write("resources/images/mic_strip.png", encode.png_float(col, a, frame=(66, 134)))
    out.write("resources/images/speaker.png", encode.png_float(speaker_picture()))
    out.write("resources/images/meter_gradient_h.png", encode.png_float(meter_horizontal()))
    out.write("resources/images/meter_gradient_v.png", encode.png_float(meter_vertical()))
    # The line across a cap runs across its travel: horizontal faders move along x.
    col, a = fader_cap(63, 74, line_vertical=True)
    out.write("resources/images/fader_thumb_h.png", encode.png_float(col, a))
    col, a = fader_cap(94, 38, line_vertical=False)
    out.write("resources/images/fader_thumb_v.png", encode.png_float(col, a))
    out.write("resources/photos/compact_view.jpg", encode.jpeg(compact_photo()))
    col, a = compact_meter_scale()
    out.write("resources/images/compact_meter_scale.png", encode.png_float(col, a))
    out.write("resources/images/compact_meter_bar.png", encode.png_float(compact_bar()))
    col, a = fader_cap(57, 96, line_vertical=False)
    out.write("resources/images/compact_volume_thumb.png", encode.png_float(col, a))
    col, a = bypass_strip()
    out.write("resources/images/compact_bypass.png", encode.png_float(col, a, frame=(106, 55)))
