"""Knob film strips 4-11 and the make-up knob 7: one frame per pointer angle, -135 to +135
degrees (0 up, clockwise), frames top to bottom.

A knob is drawn from fixed parts (its shadow, the spun-metal cap and the lighting, which stay
where the room light puts them) and turning parts (the knurled skirt and the pointer). The
variants of one knob (amp off / on / red; section dark / lit) differ only in the pointer's colour
and its glow, which stays on the knob's face: they share one alpha channel."""

import math
import multiprocessing

import numpy as np

from . import encode
from .raster import LIGHT, rgb, smoothstep

SS = 4


def _polar(size):
    s = size * SS
    c = (np.arange(s, dtype=np.float32) + 0.5) / SS - size / 2
    X, Y = np.meshgrid(c, c)
    r = np.hypot(X, Y)
    theta = np.arctan2(X, -Y)  # 0 up, clockwise
    return X, Y, r, theta


def _cover(d):
    return np.clip(0.5 - d * SS, 0.0, 1.0)


def _fixed_layers(size, st):
    """Everything that does not turn: shadow, lighting terms, cap."""
    X, Y, r, theta = _polar(size)
    R = size / 2
    rs, rf, rc = st["skirt"] * R, st["face"] * R, st["cap"] * R
    # Shadow: the knob's disc, soft and moved away from the light, ending well inside the frame.
    from scipy import ndimage
    off = (-LIGHT[0] * 0.05 * R, -LIGHT[1] * 0.05 * R)
    disc = _cover(np.hypot(X - off[0], Y - off[1]) - rs)
    shadow = ndimage.gaussian_filter(disc, 0.05 * R * SS) * st.get("shadow", 0.6)
    shadow *= 1 - smoothstep(0.90 * R, 0.96 * R, r)
    ux, uy = X / np.maximum(r, 1e-3), Y / np.maximum(r, 1e-3)
    facing = ux * LIGHT[0] + uy * LIGHT[1]  # +1 where a slope outwards faces the light
    tangent = -uy * LIGHT[0] + ux * LIGHT[1]
    return dict(X=X, Y=Y, r=r, theta=theta, R=R, rs=rs, rf=rf, rc=rc, shadow=shadow,
                facing=facing, tangent=tangent)


def _cap(L, st):
    """Spun aluminium: concentric grain and a bow-tie highlight along the light's axis."""
    r, theta, rc = L["r"], L["theta"], L["rc"]
    base = rgb(st["cap_colour"])
    light_angle = math.atan2(LIGHT[0], -LIGHT[1])
    phi = theta - light_angle
    bow = np.cos(phi) ** 2
    rings = 0.03 * np.sin(r * 2 * math.pi / 0.9) + 0.02 * np.sin(r * 2 * math.pi / 2.3)
    shade = 0.78 + 0.42 * bow ** 6 + 0.12 * bow + rings
    # A chamfer round the edge: lit on the light's side, dark away from it.
    edge = smoothstep(rc - 0.10 * L["R"], rc, r)
    shade = shade * (1 - edge) + edge * (0.85 + 0.45 * L["facing"])
    col = base * shade[..., None]
    return col, _cover(r - rc)


def frame(size, st, angle_deg, pointer_colour, glow_colour, fixed):
    L = fixed
    X, Y, r, theta, R = L["X"], L["Y"], L["r"], L["theta"], L["R"]
    a = math.radians(angle_deg)
    rgbf = np.zeros(r.shape + (3,), np.float32)
    alpha = L["shadow"].copy()

    # Skirt: a knurled cone, its ridges turning with the knob.
    body = rgb(st["body"])
    ridges = np.sin(st["knurls"] * (theta - a))
    skirt_shade = (0.55 + 0.55 * np.clip(L["facing"], -0.4, 1.0) + 0.18 * ridges * L["tangent"]
                   + 0.08 * np.abs(ridges))
    skirt_col = body * np.clip(skirt_shade, 0.2, 2.5)[..., None] + 0.05 * np.clip(L["facing"], 0, 1)[..., None] ** 4
    cov = _cover(r - L["rs"])
    rgbf = rgbf * (1 - cov[..., None]) + skirt_col * cov[..., None]
    alpha = alpha * (1 - cov) + cov

    # Face: slightly domed, a soft highlight up left; a bright rim where it meets the skirt.
    face = rgb(st["face_colour"])
    dome = (X * LIGHT[0] + Y * LIGHT[1]) / L["rf"]
    hx, hy = X - LIGHT[0] * 0.45 * L["rf"], Y - LIGHT[1] * 0.45 * L["rf"]
    spec = np.exp(-(hx * hx + hy * hy) / (2 * (0.28 * L["rf"]) ** 2))
    face_shade = 0.9 + st["dome"] * dome
    face_col = face * face_shade[..., None] + st["spec"] * spec[..., None]
    rim = np.exp(-((r - L["rf"]) / (0.025 * R)) ** 2) * np.clip(L["facing"], 0, 1)
    face_col = face_col + 0.18 * rim[..., None]
    cov = _cover(r - L["rf"])
    rgbf = rgbf * (1 - cov[..., None]) + face_col * cov[..., None]

    # Pointer: a line on the face; lit variants glow softly round it (on the face only).
    p0, p1 = st["pointer"][0] * R, st["pointer"][1] * R
    sx, sy = math.sin(a), -math.cos(a)
    dx, dy = X, Y
    t = np.clip(dx * sx + dy * sy, p0, p1)
    dist = np.hypot(dx - sx * t, dy - sy * t)
    width = st["pointer_width"] * R
    pc = _cover(dist - width / 2) * _cover(r - L["rf"] + 0.02 * R)
    rgbf = rgbf * (1 - pc[..., None]) + rgb(pointer_colour) * pc[..., None]
    if glow_colour is not None:
        g = np.exp(-(dist / (0.09 * R)) ** 2) * 0.55 * _cover(r - L["rf"])
        rgbf = rgbf + rgb(glow_colour) * g[..., None]

    if st["cap"] > 0:
        cap_col, cc = _cap(L, st)
        rgbf = rgbf * (1 - cc[..., None]) + cap_col * cc[..., None]

    rgbf = np.clip(rgbf, 0, 1)
    # Averaging premultiplied colour keeps edges clean; then back to straight alpha.
    pre = rgbf * alpha[..., None]
    pre = pre.reshape(size, SS, size, SS, 3).mean(axis=(1, 3))
    a_out = alpha.reshape(size, SS, size, SS).mean(axis=(1, 3))
    col = np.where(a_out[..., None] > 1e-6, pre / np.maximum(a_out[..., None], 1e-6), 0)
    return col, a_out


def strip(size, frames, st, pointer_colour, glow_colour):
    fixed = _fixed_layers(size, st)
    cols, alphas = [], []
    for k in range(frames):
        angle = -135.0 + 270.0 * k / (frames - 1)
        c, a = frame(size, st, angle, pointer_colour, glow_colour, fixed)
        cols.append(c)
        alphas.append(a)
    return np.concatenate(cols), np.concatenate(alphas)


# Black amplifier knobs with a spun-metal cap; their pointer is the lamp of the amp glow.
AMP = dict(body="#17171a", face_colour="#1d1d21", cap_colour="#b9b6ae", cap=0.30, face=0.60, skirt=0.74,
           knurls=40, dome=0.22, spec=0.10, pointer=(0.36, 0.595), pointer_width=0.075)
# Section knobs: dark grey with a smaller cap.
SECTION = dict(body="#1e1f23", face_colour="#27282d", cap_colour="#a9aaad", cap=0.27, face=0.58, skirt=0.72,
               knurls=36, dome=0.20, spec=0.09, pointer=(0.33, 0.575), pointer_width=0.08)
# Make-up knob: small, brushed aluminium, a black line.
MAKEUP = dict(body="#8d8e90", face_colour="#b4b5b7", cap_colour="#c5c6c8", cap=0.0, face=0.60, skirt=0.74,
              knurls=30, dome=0.22, spec=0.16, pointer=(0.30, 0.58), pointer_width=0.09, shadow=0.55)

KNOBS = [
    # file, frames, style, pointer colour, glow
    ("resources/images/knob_amp_on.png", 138, 77, AMP, "#ffc061", "#ff8a1c"),
    ("resources/images/knob_amp_off.png", 138, 77, AMP, "#c9c2b0", None),
    ("resources/images/knob_amp_red.png", 138, 77, AMP, "#ff5a44", "#ff2010"),
    ("resources/images/knob_cab_makeup.png", 100, 128, MAKEUP, "#121214", None),
    ("resources/images/knob_section_lit.png", 138, 97, SECTION, "#ffc46a", "#ff9a2a"),
    ("resources/images/knob_pan_level_lit.png", 138, 97, SECTION, "#8fd8ff", "#2aa8ff"),
    ("resources/images/knob_hicut_lit.png", 138, 97, SECTION, "#b6f28a", "#5fd629"),
    ("resources/images/knob_section_dark.png", 138, 97, SECTION, "#8a8a8e", None),
]


def _png(index):
    _, size, frames, st, pointer, glow = KNOBS[index]
    col, a = strip(size, frames, st, pointer, glow)
    return encode.png_float(col, a, frame=(size, size))


def build(out):
    # The strips are independent: four processes at a time (each result is the same bytes).
    with multiprocessing.get_context("fork").Pool(4) as pool:
        for (path, *_), data in zip(KNOBS, pool.map(_png, range(len(KNOBS)))):
            out.write(path, data)
