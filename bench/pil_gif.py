#!/usr/bin/python3
"""Times Pillow on the GIFs that bench_gif leaves behind, for comparison:
decoding grey.gif and table.gif (to palette indices, and to red, green and
blue for table.gif), and encoding the same palette images again.  Each
figure is the best of three runs.  Needs the Debian package python3-pil.
Usage: pil_gif.py <directory printed by bench_gif>
"""
import os
import sys
import tempfile
import time

from PIL import Image

directory = sys.argv[1]


def millis(run):
    best = None
    for _ in range(3):
        start = time.perf_counter()
        run()
        ms = (time.perf_counter() - start) * 1000.0
        best = ms if best is None else min(best, ms)
    return best


def decode(path):
    with Image.open(path) as im:
        im.load()
        return im.copy()


def decode_rgb(path):
    with Image.open(path) as im:
        return im.convert("RGB")


images = {name: decode(os.path.join(directory, name)) for name in ("grey.gif", "table.gif")}
print("image %d x %d" % images["grey.gif"].size)
with tempfile.TemporaryDirectory() as out:
    for name, image in images.items():
        path = os.path.join(directory, name)
        print("Pillow decode %-10s %9.1f ms" % (name, millis(lambda: decode(path))))
        if name == "table.gif":
            print("Pillow decode %-10s %9.1f ms (to RGB)" % (name, millis(lambda: decode_rgb(path))))
        target = os.path.join(out, name)
        print("Pillow encode %-10s %9.1f ms" % (name, millis(lambda: image.save(target, "GIF"))))
