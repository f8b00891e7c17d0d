"""Supersampled raster drawing on numpy arrays: signed-distance shapes with exact coverage, one
light from the top left, materials (brushed metal, tolex, grille cloth), shadows and Inter text.

Coordinates are in output pixels (floats, pixel i spans i..i+1); a canvas renders `ss` samples
per pixel along each axis and averages them down at the end. Colours are floats 0..1 (sRGB)."""

import math

import numpy as np
from PIL import Image, ImageDraw, ImageFont
from scipy import ndimage

from .outputs import REPO

# Direction towards the light in image coordinates (y down): top left, a little from above.
LIGHT = np.array([-0.55, -0.83])
LIGHT /= np.linalg.norm(LIGHT)

FONTS = {
    "regular": REPO / "resources/fonts/Inter-Regular.ttf",
    "semibold": REPO / "resources/fonts/Inter-SemiBold.ttf",
    "bold": REPO / "resources/fonts/Inter-Bold.ttf",
}
_font_cache = {}


def rgb(hex_or_tuple):
    if isinstance(hex_or_tuple, str):
        v = int(hex_or_tuple.lstrip("#"), 16)
        return np.array([(v >> 16) & 255, (v >> 8) & 255, v & 255], np.float32) / 255.0
    return np.asarray(hex_or_tuple, np.float32)


def smoothstep(e0, e1, x):
    t = np.clip((x - e0) / (e1 - e0), 0.0, 1.0)
    return t * t * (3 - 2 * t)


# --- signed distances (negative inside) ------------------------------------------------------

def sd_circle(X, Y, cx, cy, r):
    return np.hypot(X - cx, Y - cy) - r


def sd_round_rect(X, Y, x0, y0, x1, y1, r):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - r, (y1 - y0) / 2 - r
    qx, qy = np.abs(X - cx) - hx, np.abs(Y - cy) - hy
    return np.hypot(np.maximum(qx, 0), np.maximum(qy, 0)) + np.minimum(np.maximum(qx, qy), 0) - r


def sd_segment(X, Y, ax, ay, bx, by, r):
    px, py, vx, vy = X - ax, Y - ay, bx - ax, by - ay
    t = np.clip((px * vx + py * vy) / max(vx * vx + vy * vy, 1e-9), 0, 1)
    return np.hypot(px - vx * t, py - vy * t) - r


class Canvas:
    """An RGB (or RGBA) picture rendered at ss x ss samples per pixel."""

    def __init__(self, width, height, ss, background=(0, 0, 0), alpha=False):
        self.w, self.h, self.ss = width, height, ss
        self.rgb = np.empty((height * ss, width * ss, 3), np.float32)
        self.rgb[:] = rgb(background)
        self.a = np.zeros((height * ss, width * ss), np.float32) if alpha else None

    # Regions: a box in pixels -> array slices and sample-centre coordinates in pixels.
    def region(self, x0, y0, x1, y1, pad=2):
        s = self.ss
        i0 = max(0, int(math.floor((y0 - pad) * s)))
        i1 = min(self.h * s, int(math.ceil((y1 + pad) * s)))
        j0 = max(0, int(math.floor((x0 - pad) * s)))
        j1 = min(self.w * s, int(math.ceil((x1 + pad) * s)))
        ys = (np.arange(i0, i1, dtype=np.float32) + 0.5) / s
        xs = (np.arange(j0, j1, dtype=np.float32) + 0.5) / s
        X, Y = np.meshgrid(xs, ys)
        return (slice(i0, i1), slice(j0, j1)), X, Y

    def full(self):
        return self.region(0, 0, self.w, self.h, pad=0)

    def cover(self, d):
        """Coverage of a shape from its signed distance (one sample wide edge)."""
        return np.clip(0.5 - d * self.ss, 0.0, 1.0)

    def paint(self, sl, alpha, colour):
        """Composites colour (a 3-vector or an array) over the region with coverage alpha."""
        a = alpha[..., None]
        self.rgb[sl] = self.rgb[sl] * (1 - a) + np.asarray(colour, np.float32) * a
        if self.a is not None:
            self.a[sl] = self.a[sl] + alpha * (1 - self.a[sl])

    def multiply(self, sl, factor):
        f = factor[..., None] if np.ndim(factor) == 2 else factor
        self.rgb[sl] = self.rgb[sl] * f

    def add(self, sl, colour_array):
        self.rgb[sl] = self.rgb[sl] + colour_array

    def shadow(self, mask_fn, box, blur, offset, strength, pad=None):
        """Darkens under a shape: mask_fn(X, Y) -> coverage, blurred and moved away from the light."""
        pad = pad if pad is not None else blur * 3 + max(abs(offset[0]), abs(offset[1])) + 2
        sl, X, Y = self.region(box[0], box[1], box[2], box[3], pad=pad)
        m = mask_fn(X - offset[0], Y - offset[1])
        m = ndimage.gaussian_filter(m, blur * self.ss, mode="constant")
        self.multiply(sl, 1 - strength * m)
        if self.a is not None:
            self.a[sl] = self.a[sl] + strength * m * (1 - self.a[sl])

    def text(self, string, x, y, size, colour, weight="semibold", anchor="mm", alpha=1.0, tracking=0.0,
             emboss=0.0):
        """Inter text at (x, y) with a PIL anchor; tracking in em."""
        s = self.ss
        key = (weight, round(size * s * 4))
        font = _font_cache.get(key)
        if font is None:
            font = _font_cache[key] = ImageFont.truetype(str(FONTS[weight]), int(round(size * s)))
        advance = [font.getlength(ch) for ch in string]
        total = sum(advance) + tracking * size * s * (len(string) - 1)
        asc, desc = font.getmetrics()
        wpx, hpx = int(total + 8 * s), int(asc + desc + 8 * s)
        img = Image.new("L", (wpx, hpx), 0)
        d = ImageDraw.Draw(img)
        pen = 4 * s
        for ch, adv in zip(string, advance):
            d.text((pen, 4 * s), ch, font=font, fill=255)
            pen += adv + tracking * size * s
        mask = np.asarray(img, np.float32) / 255.0 * alpha
        # Anchor: horizontal l/m/r, vertical on the cap height (t, m, b = top, middle, baseline).
        cap = font.getbbox("H")
        cap_top, base = 4 * s + cap[1], 4 * s + asc
        ox = {"l": 4 * s, "m": 4 * s + total / 2, "r": 4 * s + total}[anchor[0]]
        oy = {"t": cap_top, "m": (cap_top + base) / 2, "b": base}[anchor[1]]
        i0, j0 = int(round(y * s - oy)), int(round(x * s - ox))
        self._blit(mask, i0, j0, colour, emboss)
        return total / s

    def _blit(self, mask, i0, j0, colour, emboss):
        H, W = self.rgb.shape[:2]
        ia, ja = max(0, i0), max(0, j0)
        ib, jb = min(H, i0 + mask.shape[0]), min(W, j0 + mask.shape[1])
        if ia >= ib or ja >= jb:
            return
        m = mask[ia - i0:ib - i0, ja - j0:jb - j0]
        sl = (slice(ia, ib), slice(ja, jb))
        if emboss:
            # Engraved letters: a shade along their upper edges, away from the light.
            lo = np.zeros_like(m)
            lo[self.ss:] = m[:-self.ss]
            self.multiply(sl, 1 - emboss * np.clip(lo - m, 0, 1))
        self.paint(sl, m, rgb(colour) if not isinstance(colour, np.ndarray) else colour)

    def finish(self):
        """Averages the samples down: float array (h, w, 3) and alpha (h, w) or None."""
        s = self.ss
        out = self.rgb.reshape(self.h, s, self.w, s, 3).mean(axis=(1, 3))
        a = None
        if self.a is not None:
            # With alpha the samples hold premultiplied colour (the canvas starts clear).
            a = self.a.reshape(self.h, s, self.w, s).mean(axis=(1, 3))
            out = np.where(a[..., None] > 1e-6, out / np.maximum(a[..., None], 1e-6), 0)
        return np.clip(out, 0, 1), a


def to_rgb8(rgb_float):
    return np.clip(np.round(rgb_float * 255.0), 0, 255).astype(np.uint8)


def to_rgba8(rgb_float, alpha):
    """Unpremultiplied RGBA bytes; RGB zeroed where alpha is 0 (better compression, no halo)."""
    a = np.clip(np.round(alpha * 255.0), 0, 255).astype(np.uint8)
    c = to_rgb8(rgb_float)
    c[a == 0] = 0
    return np.dstack([c, a])


# --- shading helpers -------------------------------------------------------------------------

def bevel_light(d, width, strength, ss):
    """Shading of a rounded edge: the height rises over `width` pixels inside the outline d."""
    h = smoothstep(0.0, width, -d)
    gy, gx = np.gradient(h, 1.0 / ss)
    # A slope rising towards the light is turned away from it.
    return 1.0 + strength * width * (gx * LIGHT[0] + gy * LIGHT[1]) * -1.0


def light_falloff(X, Y, w, h, amount=0.16, vignette=0.22):
    """The room light on a large surface: brighter towards the top left, darker at the corners."""
    u, v = X / w, Y / h
    grad = 1.0 + amount * (0.5 - (0.55 * u + 0.45 * v))
    r2 = ((u - 0.45) * 1.2) ** 2 + ((v - 0.42) * 1.0) ** 2
    return grad * (1.0 - vignette * r2)


def brushed(rng, height, width, ss, amount=0.035, streak=240.0):
    """Horizontal brushing: fine streaks, long along x, random across y."""
    rows = height * ss
    cols = max(8, int(width / streak * 24))
    n = rng.standard_normal((rows, cols)).astype(np.float32)
    n = ndimage.gaussian_filter1d(n, 1.0, axis=1, mode="wrap")
    x = np.linspace(0, cols - 1, width * ss, dtype=np.float32)
    i = np.floor(x).astype(int)
    f = x - i
    i2 = np.minimum(i + 1, cols - 1)
    field = n[:, i] * (1 - f) + n[:, i2] * f
    fine = rng.standard_normal((rows, 1)).astype(np.float32) * 0.6
    field = ndimage.gaussian_filter1d(field + fine, 0.6 * ss, axis=0)
    return 1.0 + amount * field / max(1e-6, float(field.std()))


def pebble(rng, height, width, ss, scale=2.2, amount=0.25):
    """Tolex: a pebbled vinyl grain, lit from the top left."""
    n = rng.standard_normal((height * ss, width * ss)).astype(np.float32)
    h = ndimage.gaussian_filter(n, scale * ss, mode="wrap")
    h /= max(1e-6, float(h.std()))
    gy, gx = np.gradient(h)
    return 1.0 + amount * (gx * LIGHT[0] + gy * LIGHT[1]) * -1.0 * ss


def weave(X, Y, pitch=3.0):
    """Grille cloth: a basket weave of light threads."""
    a = 0.5 + 0.5 * np.sin((X + Y) * (math.pi / pitch))
    b = 0.5 + 0.5 * np.sin((X - Y) * (math.pi / pitch))
    return 0.75 + 0.25 * (a * b)


def blur(img, sigma):
    return ndimage.gaussian_filter(img, sigma)
