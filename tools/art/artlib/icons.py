"""The icon font (resource 16) and the SVG icons, both drawn from the one table in icon_table.

Font: a glyph at every icon code point (U+0021..U+006E, U+00A1..U+00AD) and the space; each
advance is one em, and each drawing is scaled so that its ink spans 80 % of the em and sits
centred across the advance and between ascender and descender, which is what centred text
drawing of a single glyph needs. SVG: the 24 x 24 drawings as opaque black paths directly under
the root (icon buttons recolour black, the opacity loader marks the root's children); the
seasonal decorations keep their colours."""

import io

from fontTools.fontBuilder import FontBuilder
from fontTools.misc.timeTools import timestampFromString
from fontTools.pens.boundsPen import BoundsPen
from fontTools.pens.cu2quPen import Cu2QuPen
from fontTools.pens.transformPen import TransformPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.svgLib.path import parse_path

from . import icon_table

EM = 1000
ASCENT, DESCENT = 800, -200  # ascent - descent = em, so a font height of h draws an em of h
INK = 0.8
FAMILY = "Obsidianox Icons"
DATE = timestampFromString("Mon Jan  1 00:00:00 2024")


def glyph_from_path(d):
    bounds = BoundsPen(None)
    parse_path(d, bounds)
    x0, y0, x1, y1 = bounds.bounds
    scale = INK * EM / max(x1 - x0, y1 - y0)
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    mid = (ASCENT + DESCENT) / 2
    # y-down drawing to y-up font units; a flip keeps clockwise-on-screen contours clockwise.
    matrix = (scale, 0, 0, -scale, EM / 2 - cx * scale, mid + cy * scale)
    pen = TTGlyphPen(None)
    parse_path(d, TransformPen(Cu2QuPen(pen, 0.5), matrix))
    return pen.glyph()


def notdef():
    pen = TTGlyphPen(None)
    for x0, y0, x1, y1, clockwise in ((150, -100, 850, 700, True), (220, -30, 780, 630, False)):
        points = [(x0, y0), (x0, y1), (x1, y1), (x1, y0)]
        if not clockwise:
            points.reverse()
        pen.moveTo(points[0])
        for p in points[1:]:
            pen.lineTo(p)
        pen.closePath()
    return pen.glyph()


def icon_font(drawings):
    mapping = icon_table.glyphs()
    names = [".notdef", "space"] + ["icon%04X" % cp for cp in sorted(mapping)]
    glyphs = {".notdef": notdef(), "space": TTGlyphPen(None).glyph()}
    for cp, drawing in mapping.items():
        glyphs["icon%04X" % cp] = glyph_from_path(drawings[drawing])
    cmap = {0x20: "space"}
    cmap.update({cp: "icon%04X" % cp for cp in mapping})

    fb = FontBuilder(EM, isTTF=True)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap(cmap)
    fb.setupGlyf(glyphs)
    glyf = fb.font["glyf"]
    fb.setupHorizontalMetrics({n: (EM, getattr(glyf[n], "xMin", 0) if glyf[n].numberOfContours else 0)
                               for n in names})
    fb.setupHorizontalHeader(ascent=ASCENT, descent=DESCENT, lineGap=0)
    fb.setupNameTable({"familyName": FAMILY, "styleName": "Regular", "uniqueFontIdentifier": FAMILY + " 1.0",
                       "fullName": FAMILY + " Regular", "psName": FAMILY.replace(" ", "") + "-Regular",
                       "version": "Version 1.000", "copyright": "Drawn for Brevane-Obsidianox"})
    fb.setupOS2(sTypoAscender=ASCENT, sTypoDescender=DESCENT, sTypoLineGap=0, usWinAscent=ASCENT,
                usWinDescent=-DESCENT, fsType=0)
    fb.setupPost()
    fb.setupHead(unitsPerEm=EM, created=DATE, modified=DATE)
    font = fb.font
    font.recalcTimestamp = False
    out = io.BytesIO()
    font.save(out)
    return out.getvalue()


def svg_file(size, paths):
    body = "".join('<path fill="%s" d="%s"/>\n' % (colour, d) for colour, d in paths)
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">\n%s</svg>\n'
            % (size, size, size, size, body))


def build(out):
    drawings = icon_table.drawings()
    out.write("resources/fonts/icons.ttf", icon_font(drawings))
    for file, name in sorted(icon_table.svg_icons().items()):
        out.write("resources/" + file, svg_file(24, [("#000000", drawings[name])]))
    for file, name in sorted(icon_table.SEASONAL_SVG.items()):
        out.write("resources/" + file, svg_file(40, icon_table.seasonal_drawings()[name]))
