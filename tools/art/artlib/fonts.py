"""Inter Regular, Bold and SemiBold as TrueType, and "Inter Tabular".

Debian ships Inter with CFF outlines only, while the font table expects TrueType: the cubic
outlines are turned into quadratic ones (error at most 1 font unit). "Inter Tabular" is the
Regular cut with the tabular figures in place of the proportional ones, under a family name of
its own so that no cache keyed by family name mixes it up with Inter Regular."""

import io
import re

from fontTools.pens.cu2quPen import Cu2QuPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont, newTable

INTER = "/usr/share/fonts/opentype/inter/Inter-%s.otf"
DEBIAN_COPYRIGHT = "/usr/share/doc/fonts-inter/copyright"
MAX_ERROR = 1.0  # font units


def to_truetype(font):
    order = font.getGlyphOrder()
    glyph_set = font.getGlyphSet()
    glyphs = {}
    for name in order:
        pen = TTGlyphPen(glyph_set)
        # CFF outer contours run counter-clockwise, TrueType ones clockwise.
        glyph_set[name].draw(Cu2QuPen(pen, MAX_ERROR, reverse_direction=True))
        glyphs[name] = pen.glyph()

    glyf = font["glyf"] = newTable("glyf")
    glyf.glyphOrder = order
    glyf.glyphs = glyphs
    font["loca"] = newTable("loca")
    del font["CFF "]
    if "VORG" in font:
        del font["VORG"]

    hmtx = font["hmtx"]
    for name in order:
        glyph = glyphs[name]
        glyph.recalcBounds(glyf)
        advance, _ = hmtx[name]
        hmtx[name] = (advance, glyph.xMin if glyph.numberOfContours != 0 else 0)

    maxp = font["maxp"]
    maxp.tableVersion = 0x00010000
    for field in ("maxZones", "maxTwilightPoints", "maxStorage", "maxFunctionDefs", "maxInstructionDefs",
                  "maxStackElements", "maxSizeOfInstructions", "maxComponentElements", "maxComponentDepth",
                  "maxPoints", "maxContours", "maxCompositePoints", "maxCompositeContours"):
        setattr(maxp, field, 0)
    maxp.maxZones = 1

    font["head"].glyphDataFormat = 0
    post = font["post"]
    post.formatType = 2.0
    post.extraNames = []
    post.mapping = {}
    post.glyphOrder = order
    font.sfntVersion = "\x00\x01\x00\x00"


def save(font):
    font.recalcTimestamp = False  # keep the source's dates: a rerun gives the same bytes
    out = io.BytesIO()
    font.save(out)
    return out.getvalue()


def tabular_figures(font):
    """Points the cmap of every input of the GSUB 'tnum' feature at its substitute."""
    gsub = font["GSUB"].table
    lookups = set()
    for record in gsub.FeatureList.FeatureRecord:
        if record.FeatureTag == "tnum":
            lookups.update(record.Feature.LookupListIndex)
    mapping = {}
    for index in sorted(lookups):
        lookup = gsub.LookupList.Lookup[index]
        for sub in lookup.SubTable:
            kind = lookup.LookupType
            if kind == 7:
                kind, sub = sub.ExtensionLookupType, sub.ExtSubTable
            if kind != 1:
                raise ValueError("tnum lookup %d is of type %d, not a single substitution" % (index, kind))
            mapping.update(sub.mapping)
    remapped = set()
    for table in font["cmap"].tables:
        for code, glyph in list(table.cmap.items()):
            if glyph in mapping:
                table.cmap[code] = mapping[glyph]
                remapped.add(code)
    return sorted(remapped)


def rename_family(font, family):
    postscript = family.replace(" ", "")
    names = {1: family, 3: "%s Regular" % family, 4: "%s Regular" % family, 6: "%s-Regular" % postscript,
             16: family, 21: family}
    table = font["name"]
    for record in table.names:
        if record.nameID in names:
            record.string = names[record.nameID]
    # Family names the source did not carry stay absent, but the basic four must be there.
    for name_id in (1, 3, 4, 6):
        if table.getName(name_id, 3, 1, 0x409) is None:
            table.setName(names[name_id], name_id, 3, 1, 0x409)


def licence_text(font):
    """Inter's licence file: its copyright line and the full OFL 1.1 text as Debian carries it."""
    text = open(DEBIAN_COPYRIGHT, encoding="utf-8").read()
    match = re.search(r"^License: OFL-1\.1\n((?: .*\n)+)", text, re.M)
    body = []
    for line in match.group(1).splitlines():
        line = line[1:]
        body.append("" if line == "." else line)
    copyright_line = font["name"].getDebugName(0)
    return ("%s\n\nThis Font Software is licensed under the SIL Open Font License, Version 1.1.\n"
            "This license is copied below, and is also available with a FAQ at:\n"
            "%s\n\n"
            "-----------------------------------------------------------\n"
            "SIL OPEN FONT LICENSE Version 1.1 - 26 February 2007\n"
            "-----------------------------------------------------------\n\n%s\n"
            % (copyright_line, font["name"].getDebugName(14), "\n".join(body).rstrip()))


def build(out):
    version = out.note_input("fonts-inter")
    regular = None
    for style in ("Regular", "Bold", "SemiBold"):
        font = TTFont(INTER % style)
        to_truetype(font)
        data = save(font)
        out.write("resources/fonts/Inter-%s.ttf" % style, data)
        if style == "Regular":
            regular = data

    tabular = TTFont(io.BytesIO(regular))
    remapped = tabular_figures(tabular)
    expected = [ord(c) for c in "0123456789,.:;"]
    if not set(expected) <= set(remapped):
        raise ValueError("tnum did not cover the figures and their punctuation: %s" % remapped)
    rename_family(tabular, "Inter Tabular")
    out.write("resources/fonts/InterTabular-Regular.ttf", save(tabular))

    out.write("resources/fonts/LICENSE-Inter.txt", licence_text(TTFont(io.BytesIO(regular))))
    print("fonts-inter %s; tabular code points: %s" % (version, "".join(chr(c) for c in remapped)))
