#!/usr/bin/python3
"""Writes the product's own visual data and texts into resources/ (one command, deterministic).

    /usr/bin/python3 tools/art/make_art.py

Each module of MODULES writes its part through one output registry; the run then writes
tools/art/outputs.sha256 (every file written, for the CTest check of the committed files) and
tools/art/inputs.txt (the versions of the Debian packages whose data went in). See README.md.
"""

import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from artlib import blocks, controls, fonts, icons, knobs, photos, texts  # noqa: E402
from artlib.outputs import Outputs  # noqa: E402

# In order; later modules may read what earlier ones wrote (the texts take Inter's licence, the
# pictures' labels the TrueType Inter).
MODULES = [fonts, texts, icons, knobs, controls, blocks, photos]


def main():
    started = time.monotonic()
    out = Outputs()
    for module in MODULES:
        t = time.monotonic()
        module.build(out)
        print("%-8s %6.1f s" % (module.__name__.split(".")[-1], time.monotonic() - t))
    out.finish()
    print("%d files, %d changed, %.1f s" % (len(out.files), out.changed, time.monotonic() - started))


if __name__ == "__main__":
    main()
