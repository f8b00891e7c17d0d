"""Reads tools/art/rack_geometry.txt: the controls of the rack views and the glow rectangles."""

import shlex
from dataclasses import dataclass
from pathlib import Path

FILE = Path(__file__).resolve().parents[1] / "rack_geometry.txt"

VIEW_SIZE = (1920, 624)
FULL_SIZE = (1920, 1862)


@dataclass
class Control:
    section: str
    parameter: str
    kind: str
    images: list
    frame: tuple
    view: tuple      # relative rectangle on the section's own photograph
    fullrack: tuple  # relative rectangle on the "Full rack" photograph
    tooltip: str
    label: str

    def rect(self, full, size):
        """The rectangle in pixels (floats) of a photograph of the given size."""
        x, y, w, h = self.fullrack if full else self.view
        return (x * size[0], y * size[1], w * size[0], h * size[1])


def _text(token):
    return "" if token == "-" else token


def load():
    controls, glows = [], {}
    for line in FILE.read_text().splitlines():
        line = line.split("#", 1)[0] if not line.lstrip().startswith("control") else line
        fields = shlex.split(line, comments=True)
        if not fields:
            continue
        if fields[0] == "control":
            (_, section, parameter, kind, images, fw, fh, *rest) = fields
            numbers = [float(v) for v in rest[:8]]
            controls.append(Control(section, parameter, kind, [int(i) for i in images.split(",")],
                                    (int(fw), int(fh)), tuple(numbers[:4]), tuple(numbers[4:]),
                                    _text(rest[8]), _text(rest[9])))
        elif fields[0] == "glow":
            glows[fields[1]] = tuple(int(v) for v in fields[2:6])
        else:
            raise ValueError("unknown line: " + line)
    return controls, glows
