"""The file formats of the pictures: PNG through optipng (film strips with their frame size as
text chunks ahead of the image data) and baseline JPEG."""

import io
import os
import subprocess
import tempfile

import numpy as np
from PIL import Image
from PIL.PngImagePlugin import PngInfo

from .raster import to_rgb8, to_rgba8

# optipng: colour type and bit depth kept as written (strips stay RGBA), zlib level 9. The
# filter is fixed to "none"-or-"sub" per file (-f0,1): those rows unfilter in one pass without
# the neighbour lookups of the Paeth filter, so the strips decode at least as fast as the PNGs
# JUCE writes itself, at a few percent more bytes.
OPTIPNG = ["optipng", "-quiet", "-nx", "-o2", "-f0,1", "-zc9", "-zm9"]

JPEG_QUALITY = 85


def png(rgba_or_rgb, frame=None):
    """PNG bytes of an (h, w, 3|4) uint8 array; frame = (w, h) adds the film-strip text chunks."""
    arr = np.asarray(rgba_or_rgb, np.uint8)
    if arr.shape[2] == 4:
        arr = arr.copy()
        arr[arr[..., 3] == 0, :3] = 0
    image = Image.fromarray(arr, "RGBA" if arr.shape[2] == 4 else "RGB")
    info = PngInfo()
    if frame is not None:
        # The whole text is the keyword (frame_w=N), the text after its NUL is empty.
        info.add_text("frame_w=%d" % frame[0], "")
        info.add_text("frame_h=%d" % frame[1], "")
    raw = io.BytesIO()
    image.save(raw, "PNG", pnginfo=info, compress_level=1)
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "p.png")
        with open(path, "wb") as f:
            f.write(raw.getvalue())
        subprocess.run(OPTIPNG + [path], check=True)
        with open(path, "rb") as f:
            data = f.read()
    if frame is not None:
        check_text_before_idat(data, frame)
    return data


def check_text_before_idat(data, frame):
    pos, seen = 8, set()
    while pos + 8 <= len(data):
        length = int.from_bytes(data[pos:pos + 4], "big")
        kind = data[pos + 4:pos + 8]
        if kind == b"IDAT":
            break
        if kind == b"tEXt":
            seen.add(data[pos + 8:pos + 8 + length].split(b"\0")[0].decode())
        pos += length + 12
    want = {"frame_w=%d" % frame[0], "frame_h=%d" % frame[1]}
    if not want <= seen:
        raise RuntimeError("frame text chunks missing ahead of IDAT: %s" % seen)


def png_float(rgb_float, alpha=None, frame=None):
    return png(to_rgba8(rgb_float, alpha) if alpha is not None else to_rgb8(rgb_float), frame)


def jpeg(rgb_float):
    """Baseline JPEG, quality 85, 4:2:0, optimised Huffman tables."""
    image = Image.fromarray(to_rgb8(rgb_float), "RGB")
    out = io.BytesIO()
    image.save(out, "JPEG", quality=JPEG_QUALITY, subsampling=2, optimize=True, progressive=False)
    return out.getvalue()
