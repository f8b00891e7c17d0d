"""Outline geometry for the icon table: closed contours of lines and cubic curves in a y-down
drawing space, written as SVG path data.

Filled areas are contours running clockwise on screen, holes run the other way, so the
non-zero rule fills them alike in SVG and in TrueType. A shape is a list of contours; shapes
are combined by concatenation (overlaps simply stay filled)."""

import math

K = 0.5522847498  # cubic control distance of a quarter circle


class Contour:
    def __init__(self, start):
        self.start = start
        self.segments = []  # ("L", p) or ("C", c1, c2, p)

    def line(self, p):
        self.segments.append(("L", p))
        return self

    def curve(self, c1, c2, p):
        self.segments.append(("C", c1, c2, p))
        return self

    def points(self):
        """On-curve points and a few curve samples, for orientation and bounds."""
        pts = [self.start]
        prev = self.start
        for seg in self.segments:
            if seg[0] == "L":
                pts.append(seg[1])
            else:
                c1, c2, p = seg[1:]
                for t in (0.25, 0.5, 0.75, 1.0):
                    u = 1 - t
                    pts.append((u ** 3 * prev[0] + 3 * u * u * t * c1[0] + 3 * u * t * t * c2[0] + t ** 3 * p[0],
                                u ** 3 * prev[1] + 3 * u * u * t * c1[1] + 3 * u * t * t * c2[1] + t ** 3 * p[1]))
            prev = seg[-1]
        return pts

    def area(self):
        pts = self.points()
        return 0.5 * sum(pts[i][0] * pts[(i + 1) % len(pts)][1] - pts[(i + 1) % len(pts)][0] * pts[i][1]
                         for i in range(len(pts)))

    def reversed(self):
        nodes = [self.start] + [seg[-1] for seg in self.segments]
        out = Contour(nodes[-1])
        for i in range(len(self.segments) - 1, -1, -1):
            seg = self.segments[i]
            if seg[0] == "L":
                out.line(nodes[i])
            else:
                out.curve(seg[2], seg[1], nodes[i])
        return out

    def oriented(self, hole):
        # Positive shoelace area in y-down space is clockwise on screen.
        return self.reversed() if (self.area() > 0) == hole else self

    def mapped(self, f):
        out = Contour(f(self.start))
        for seg in self.segments:
            out.segments.append((seg[0],) + tuple(f(p) for p in seg[1:]))
        return out


def fill(contour):
    return [contour.oriented(False)]


def hole(contour):
    return [contour.oriented(True)]


def polygon(points, is_hole=False):
    c = Contour(points[0])
    for p in points[1:]:
        c.line(p)
    return c.oriented(is_hole)


def poly(*points):
    return [polygon(points)]


def rect(x, y, w, h, is_hole=False):
    return [polygon([(x, y), (x + w, y), (x + w, y + h), (x, y + h)], is_hole)]


def ellipse_contour(cx, cy, rx, ry):
    c = Contour((cx + rx, cy))
    c.curve((cx + rx, cy + K * ry), (cx + K * rx, cy + ry), (cx, cy + ry))
    c.curve((cx - K * rx, cy + ry), (cx - rx, cy + K * ry), (cx - rx, cy))
    c.curve((cx - rx, cy - K * ry), (cx - K * rx, cy - ry), (cx, cy - ry))
    c.curve((cx + K * rx, cy - ry), (cx + rx, cy - K * ry), (cx + rx, cy))
    return c


def circle(cx, cy, r, is_hole=False):
    return [ellipse_contour(cx, cy, r, r).oriented(is_hole)]


def ring(cx, cy, r_out, r_in, ry_out=None, ry_in=None):
    return [ellipse_contour(cx, cy, r_out, ry_out or r_out).oriented(False),
            ellipse_contour(cx, cy, r_in, ry_in or r_in).oriented(True)]


def rounded_rect_contour(x, y, w, h, r):
    c = Contour((x + r, y))
    c.line((x + w - r, y)).curve((x + w - r + K * r, y), (x + w, y + r - K * r), (x + w, y + r))
    c.line((x + w, y + h - r)).curve((x + w, y + h - r + K * r), (x + w - r + K * r, y + h), (x + w - r, y + h))
    c.line((x + r, y + h)).curve((x + r - K * r, y + h), (x, y + h - r + K * r), (x, y + h - r))
    c.line((x, y + r)).curve((x, y + r - K * r), (x + r - K * r, y), (x + r, y))
    return c


def rounded_rect(x, y, w, h, r, is_hole=False):
    return [rounded_rect_contour(x, y, w, h, r).oriented(is_hole)]


def frame(x, y, w, h, r, stroke):
    """Outline of a rounded rectangle, stroke wide, inside the given box."""
    return (rounded_rect(x, y, w, h, r)
            + rounded_rect(x + stroke, y + stroke, w - 2 * stroke, h - 2 * stroke, max(0.01, r - stroke), True))


def bar(x1, y1, x2, y2, width):
    """A straight stroke with square ends."""
    dx, dy = x2 - x1, y2 - y1
    length = math.hypot(dx, dy)
    nx, ny = -dy / length * width / 2, dx / length * width / 2
    return poly((x1 + nx, y1 + ny), (x2 + nx, y2 + ny), (x2 - nx, y2 - ny), (x1 - nx, y1 - ny))


def _arc_into(contour, cx, cy, r, a0, a1):
    """Appends curves along a circle from angle a0 to a1 (degrees, y-down: growing angles turn
    clockwise on screen); the contour is at the a0 point already."""
    steps = max(1, int(math.ceil(abs(a1 - a0) / 90.0)))
    da = math.radians(a1 - a0) / steps
    k = 4.0 / 3.0 * math.tan(da / 4)
    a = math.radians(a0)
    for _ in range(steps):
        b = a + da
        p0 = (cx + r * math.cos(a), cy + r * math.sin(a))
        p3 = (cx + r * math.cos(b), cy + r * math.sin(b))
        c1 = (p0[0] - k * r * math.sin(a), p0[1] + k * r * math.cos(a))
        c2 = (p3[0] + k * r * math.sin(b), p3[1] - k * r * math.cos(b))
        contour.curve(c1, c2, p3)
        a = b


def polar(cx, cy, r, a):
    return (cx + r * math.cos(math.radians(a)), cy + r * math.sin(math.radians(a)))


def arc_band(cx, cy, r_out, r_in, a0, a1):
    """The part of a ring between two angles."""
    c = Contour(polar(cx, cy, r_out, a0))
    _arc_into(c, cx, cy, r_out, a0, a1)
    c.line(polar(cx, cy, r_in, a1))
    _arc_into(c, cx, cy, r_in, a1, a0)
    return [c.oriented(False)]


def arc_arrow(cx, cy, r, width, a0, a1, head=2.3):
    """A curved arrow along a circle from a0 to a1, its head at a1 pointing onwards."""
    direction = 1 if a1 > a0 else -1
    head_angle = math.degrees(head * width / r) * direction
    band = arc_band(cx, cy, r + width / 2, r - width / 2, a0, a1 - head_angle * 0.5)
    base_out = polar(cx, cy, r + width * 1.25, a1 - head_angle)
    base_in = polar(cx, cy, r - width * 1.25, a1 - head_angle)
    tip = polar(cx, cy, r, a1 + head_angle * 0.35)
    return band + poly(base_out, tip, base_in)


def d_shape(x0, y0, x1, y1, is_hole=False):
    """A rectangle whose right side is a half circle (the bowls of a B)."""
    r = (y1 - y0) / 2
    c = Contour((x0, y0))
    c.line((x1 - r, y0))
    _arc_into(c, x1 - r, y0 + r, r, -90, 90)
    c.line((x0, y1))
    return [c.oriented(is_hole)]


def regular_polygon(cx, cy, r, n, rotation=-90.0):
    return [polar(cx, cy, r, rotation + 360.0 * i / n) for i in range(n)]


def star_points(cx, cy, r, n=5, inner=0.45):
    pts = []
    for i in range(2 * n):
        pts.append(polar(cx, cy, r if i % 2 == 0 else r * inner, -90 + 180.0 * i / n))
    return pts


def transform(shape, f):
    """Maps every point; orientation is restored after a mirror."""
    out = []
    for c in shape:
        mapped = c.mapped(f)
        out.append(mapped.oriented(c.area() < 0))
    return out


def mirror_x(shape, width=24.0):
    return transform(shape, lambda p: (width - p[0], p[1]))


def scaled(shape, s, dx, dy):
    return transform(shape, lambda p: (p[0] * s + dx, p[1] * s + dy))


def _num(v):
    text = "%.2f" % v
    text = text.rstrip("0").rstrip(".")
    return "0" if text in ("-0", "") else text


def path_data(shape):
    parts = []
    for c in shape:
        parts.append("M%s %s" % (_num(c.start[0]), _num(c.start[1])))
        for seg in c.segments:
            if seg[0] == "L":
                parts.append("L%s %s" % (_num(seg[1][0]), _num(seg[1][1])))
            else:
                parts.append("C%s" % " ".join("%s %s" % (_num(p[0]), _num(p[1])) for p in seg[1:]))
        parts.append("Z")
    return "".join(parts)
