"""THE table of icon drawings: every glyph of the icon font and every SVG icon is drawn here,
once, as SVG path data in a 24 x 24 box (y down). The seasonal decorations are coloured
drawings in a 40 x 40 box.

DRAWINGS maps a name to its path data; GLYPHS maps each icon-font code point to a drawing, and
SVG_ICONS each SVG file to one."""

from .shapes import (arc_arrow, arc_band, bar, circle, d_shape, ellipse_contour, frame, mirror_x, path_data,
                     poly, polygon, polar, rect, regular_polygon, ring, scaled, star_points)


# --- the drawings the product uses -------------------------------------------------------------

def letter_a():
    return (poly((10.6, 5), (13.4, 5), (18, 19), (15.5, 19), (14.4, 15.6), (9.6, 15.6), (8.5, 19), (6, 19))
            + [polygon([(12, 8.3), (13.75, 13.6), (10.25, 13.6)], True)])


def letter_b():
    return (d_shape(7, 5, 15.8, 12.2) + d_shape(9.6, 7.2, 13.2, 10, True)
            + d_shape(7, 11.2, 17.2, 19) + d_shape(9.6, 13.4, 14.4, 16.8, True))


def floppy():
    body = poly((3, 3), (17, 3), (21, 7), (21, 21), (3, 21))
    label = rect(6.2, 12.5, 11.6, 6.3, True)
    shutter = rect(7, 4.8, 8.2, 4.8, True) + rect(12, 5.6, 2, 3.2)
    return body + label + shutter


def speaker():
    return poly((3, 9), (7, 9), (12, 5), (12, 19), (7, 15), (3, 15))


def gear():
    points = []
    for i in range(8):
        a = i * 45.0
        points += [polar(12, 12, 7.6, a - 15), polar(12, 12, 10.4, a - 9),
                   polar(12, 12, 10.4, a + 9), polar(12, 12, 7.6, a + 15)]
    return [polygon(points)] + circle(12, 12, 3.4, True)


def question_mark(cx=12.0, top=5.6, size=1.0):
    s = size
    return (arc_band(cx, top + 3.6 * s, 3.7 * s, 1.8 * s, 180, 430)
            + rect(cx - 0.95 * s, top + 6.4 * s, 1.9 * s, 3.0 * s)
            + circle(cx, top + 11.6 * s, 1.25 * s))


def corner(x, y, sx, sy):
    pts = [(0, 0), (7, 0), (7, 2.4), (2.4, 2.4), (2.4, 7), (0, 7)]
    return poly(*[(x + sx * px, y + sy * py) for px, py in pts])


def used_drawings():
    d = {}
    d["menu"] = rect(3.5, 5, 17, 2.6) + rect(3.5, 10.7, 17, 2.6) + rect(3.5, 16.4, 17, 2.6)
    d["search"] = ring(10, 10, 6.8, 4.5) + bar(14.7, 14.7, 20.8, 20.8, 3.0)
    d["save"] = floppy()
    d["save_as"] = scaled(floppy(), 0.72, 0.2, 0.2) + rect(17.2, 12.5, 2.6, 10) + rect(13.5, 16.2, 10, 2.6)
    d["info"] = ring(12, 12, 10, 8.2) + circle(12, 7.6, 1.35) + rect(11, 10.2, 2, 7.4)
    d["undo"] = arc_arrow(13.5, 14.5, 6.2, 2.4, 30, -180)
    d["redo"] = mirror_x(d["undo"])
    d["reset"] = arc_arrow(12, 12, 7.2, 2.4, -60, 230)
    d["previous"] = poly((15.2, 4.2), (17.2, 6.2), (11.4, 12), (17.2, 17.8), (15.2, 19.8), (7.4, 12))
    d["next"] = mirror_x(d["previous"])
    d["fewer"] = ring(12, 12, 10, 8.2) + rect(6.6, 10.7, 10.8, 2.6)
    d["more"] = ring(12, 12, 10, 8.2) + rect(6.6, 10.7, 10.8, 2.6) + rect(10.7, 6.6, 2.6, 10.8)
    d["settings"] = gear()
    d["audio"] = speaker() + arc_band(12, 12, 4.0, 2.4, -48, 48) + arc_band(12, 12, 8.0, 6.4, -52, 52)
    d["message"] = (poly((12, 2.2), (22.8, 20.8), (1.2, 20.8)) + [polygon([(12, 6.4), (19.3, 18.9), (4.7, 18.9)], True)]
                    + rect(11, 9.2, 2, 5.6) + circle(12, 16.7, 1.15))
    d["question"] = ring(12, 12, 10, 8.2) + question_mark(12, 5.8, 0.95)
    d["delete"] = (rect(4, 5.4, 16, 2.2) + rect(9.4, 3.2, 5.2, 2.4) + poly((5.6, 8.6), (18.4, 8.6), (17.3, 21), (6.7, 21))
                   + rect(8.7, 10.8, 1.5, 8, True) + rect(11.25, 10.8, 1.5, 8, True) + rect(13.8, 10.8, 1.5, 8, True))
    d["web"] = ring(12, 12, 10, 8.3) + ring(12, 12, 4.4, 2.8, 10, 8.3) + rect(3, 11.1, 18, 1.8)
    d["state_a"] = frame(2, 2, 20, 20, 3.5, 1.8) + letter_a()
    d["state_b"] = frame(2, 2, 20, 20, 3.5, 1.8) + letter_b()
    d["sync_a_to_b"] = circle(5, 12, 2.7) + rect(7, 10.8, 9, 2.4) + poly((15, 6.4), (21.2, 12), (15, 17.6))
    d["sync_b_to_a"] = mirror_x(d["sync_a_to_b"])
    d["window_scale"] = corner(3, 3, 1, 1) + corner(21, 3, -1, 1) + corner(3, 21, 1, -1) + corner(21, 21, -1, -1)
    d["folder"] = (poly((2.5, 4.5), (9.6, 4.5), (11.6, 7), (21.5, 7), (21.5, 19.5), (2.5, 19.5))
                   + rect(4.6, 9.6, 14.8, 7.8, True))
    # Framework SVG icons with a fixed use.
    d["update"] = (rect(10.8, 2.5, 2.4, 9.5) + poly((6.2, 10.5), (17.8, 10.5), (12, 16.6))
                   + poly((3, 14.6), (5.4, 14.6), (5.4, 18.6), (18.6, 18.6), (18.6, 14.6), (21, 14.6), (21, 21), (3, 21)))
    d["close"] = bar(5, 5, 19, 19, 2.7) + bar(19, 5, 5, 19, 2.7)
    d["muted"] = speaker() + bar(15, 9, 21, 15, 2.2) + bar(21, 9, 15, 15, 2.2)
    return d


# The icon of each code point the product uses.
USED_GLYPHS = {
    0x21: "menu", 0x24: "search", 0x28: "save", 0x29: "save_as", 0x2E: "info", 0x36: "undo", 0x37: "redo",
    0x39: "reset", 0x3B: "previous", 0x3C: "next", 0x3D: "fewer", 0x3E: "more", 0x41: "settings", 0x43: "audio",
    0x47: "message", 0x48: "question", 0x4C: "delete", 0x4F: "web", 0x52: "state_a", 0x54: "state_b",
    0x53: "sync_a_to_b", 0x55: "sync_b_to_a", 0x65: "window_scale", 0x6B: "folder",
}


# --- plain symbols for everything else ---------------------------------------------------------

def _outline(name):
    """The outline points of a plain symbol's base shape, radius 9 round (12, 12)."""
    if name == "square":
        return [(3, 3), (21, 3), (21, 21), (3, 21)]
    if name == "diamond":
        return regular_polygon(12, 12, 10, 4)
    if name == "triangle_up":
        return regular_polygon(12, 13.5, 10, 3, -90)
    if name == "triangle_down":
        return regular_polygon(12, 10.5, 10, 3, 90)
    if name == "triangle_left":
        return regular_polygon(13.5, 12, 10, 3, 180)
    if name == "triangle_right":
        return regular_polygon(10.5, 12, 10, 3, 0)
    if name == "pentagon":
        return regular_polygon(12, 12.5, 9.8, 5)
    if name == "hexagon":
        return regular_polygon(12, 12, 9.8, 6, 0)
    if name == "octagon":
        return regular_polygon(12, 12, 9.8, 8, 22.5)
    if name == "star":
        return star_points(12, 12.5, 10.4, 5, 0.48)
    if name == "plus":
        return [(9, 3), (15, 3), (15, 9), (21, 9), (21, 15), (15, 15), (15, 21), (9, 21), (9, 15), (3, 15),
                (3, 9), (9, 9)]
    raise KeyError(name)


BASE_SHAPES = ["circle", "square", "diamond", "triangle_up", "triangle_down", "triangle_left", "triangle_right",
               "pentagon", "hexagon", "octagon", "star", "plus"]
VARIANTS = ["solid", "outline", "outline_dot", "outline_core", "pierced", "pair"]


def _base(name, s=1.0, cx=12.0, cy=12.0):
    """The base shape scaled by s about (12, 12) and moved to (cx, cy)."""
    if name == "circle":
        return [ellipse_contour(cx, cy, 9.5 * s, 9.5 * s).oriented(False)]
    return [polygon([((x - 12) * s + cx, (y - 12) * s + cy) for x, y in _outline(name)])]


def plain_symbol(shape, variant):
    if variant == "solid":
        return _base(shape)
    inner = [c.reversed() for c in _base(shape, 0.68)]
    if variant == "outline":
        return _base(shape) + inner
    if variant == "outline_dot":
        return _base(shape) + inner + circle(12, 12, 2.0)
    if variant == "outline_core":
        return _base(shape) + inner + _base(shape, 0.34)
    if variant == "pierced":
        return _base(shape) + circle(12, 12, 2.3, True)
    if variant == "pair":
        return _base(shape, 0.46, 6.6, 12) + _base(shape, 0.46, 17.4, 12)
    raise KeyError(variant)


def plain_symbols():
    """name -> shape, in the order the icon font hands them out."""
    return {"%s_%s" % (s, v): (s, v) for v in VARIANTS for s in BASE_SHAPES}


def plain_names():
    return list(plain_symbols())


# --- seasonal decorations (coloured, 40 x 40) --------------------------------------------------

def seasonal_december():
    """A small fir tree with a star and coloured baubles."""
    parts = [("#2f6b34", poly((20, 6), (31, 18), (26.5, 18), (34, 27), (28.5, 27), (36, 35), (4, 35), (11.5, 27),
                              (6, 27), (13.5, 18), (9, 18))),
             ("#6b4423", rect(17.5, 35, 5, 4)),
             ("#f2c230", [polygon(star_points(20, 6, 4.6, 5, 0.45))])]
    baubles = [(15, 19, "#d8323c"), (24, 22, "#3a7bd5"), (12, 30, "#f2c230"), (21, 29, "#d8323c"),
               (29, 31, "#e8e8f0"), (18, 13, "#e8e8f0")]
    for x, y, colour in baubles:
        parts.append((colour, circle(x, y, 1.8)))
    return parts


def seasonal_october():
    """A pumpkin with a stalk and a carved face."""
    body = (circle(13, 23, 10) + circle(27, 23, 10) + [ellipse_contour(20, 23, 9, 12).oriented(False)])
    face = (poly((12, 19), (16, 19), (14, 15.5)) + poly((24, 19), (28, 19), (26, 15.5))
            + poly((11, 26), (29, 26), (26, 31), (22, 29), (20, 31.5), (18, 29), (14, 31)))
    return [("#e67e22", body), ("#3b2a14", face), ("#4f7a28", rect(18.5, 6, 3, 6) + poly((21, 7), (27, 4), (26, 6.5)))]


# --- the table ---------------------------------------------------------------------------------

def drawings():
    """Every monochrome drawing: name -> path data (24 x 24)."""
    table = {name: path_data(shape) for name, shape in used_drawings().items()}
    for name, (shape, variant) in plain_symbols().items():
        table[name] = path_data(plain_symbol(shape, variant))
    return table


def seasonal_drawings():
    """Coloured drawings: name -> [(colour, path data)] (40 x 40)."""
    return {"december": [(c, path_data(s)) for c, s in seasonal_december()],
            "october": [(c, path_data(s)) for c, s in seasonal_october()]}


ICON_CODE_POINTS = list(range(0x21, 0x6F)) + list(range(0xA1, 0xAE))


def glyphs():
    """Icon-font code point -> drawing name: the used icons, plain symbols elsewhere."""
    free = iter(plain_names())
    return {cp: USED_GLYPHS[cp] if cp in USED_GLYPHS else next(free) for cp in ICON_CODE_POINTS}


# The SVG files: resource file -> drawing name. Three framework icons have a fixed use; the rest
# are plain icons of the framework and the product editor.
FIXED_SVG = {"framework/icon_64008.svg": "update", "framework/icon_64012.svg": "close",
             "framework/icon_64019.svg": "muted"}
OTHER_SVG = (["icons/product_%d.svg" % i for i in (39, 41, 42, 43, 44)]
             + ["framework/icon_%d.svg" % i for i in list(range(64009, 64012)) + list(range(64014, 64019))
                + list(range(64020, 64031)) + list(range(64041, 64045))])
OTHER_SVG_DRAWINGS = ["star_solid", "circle_outline", "square_outline", "triangle_up_outline", "info",
                      "more", "fewer", "settings", "menu", "search", "folder", "save", "delete", "web",
                      "previous", "next", "undo", "redo", "reset", "audio", "question", "message",
                      "window_scale", "sync_a_to_b", "state_a", "state_b", "hexagon_outline_dot",
                      "plus_pierced"]
SEASONAL_SVG = {"framework/seasonal_december.svg": "december", "framework/seasonal_october.svg": "october"}


def svg_icons():
    table = dict(FIXED_SVG)
    table.update(zip(OTHER_SVG, OTHER_SVG_DRAWINGS))
    assert len(OTHER_SVG) == len(OTHER_SVG_DRAWINGS) == 28
    return table
