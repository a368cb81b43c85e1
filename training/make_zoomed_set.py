"""Close-up copies of the real test frames, for tools/orvex2accuracy --real.

    /usr/bin/python3 training/make_zoomed_set.py OUT [--zooms 0.3,0.5,0.7,0.9] [--real DIR] [--seed 1]

A camera near the vehicle sees its plate over much of the frame.  For every zoom Z
this writes OUT/zZ (images/ and labels.jsonl, the real set's layout, every frame of
split "test"): each test frame with exactly one boxed plate at least MIN_WIDTH
pixels wide, cut to a window of the frame's own aspect in which the plate takes Z
of the width, the plate wholly inside and the window inside the frame.  Only
frames that allow every zoom asked for are taken, so all copies hold the same
plates.  The window's place is seeded.  The copies keep the source pixels (no
resize; the library resizes as it does for any frame); give no corrections file
with them, its boxes are in the source frames' pixels.
"""
import argparse
import json
import math
import os
import sys

import cv2
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import realdata   # noqa: E402

MIN_WIDTH = 60        # the benchmark's minPlateWidth: narrower plates are not read in any copy
JPEG_QUALITY = 95


def window(frame, box, zoom, offsets):
    """(x, y, width, height) in whole pixels of the frame at the zoom, or None when
    the frame is too small for it; offsets: two numbers in [0, 1] that place it."""
    x0, y0, x1, y1 = (math.floor(box[0]), math.floor(box[1]), math.ceil(box[2]), math.ceil(box[3]))
    w, h = frame["width"], frame["height"]
    ww = math.ceil((x1 - x0) / zoom)
    hh = math.ceil(ww * h / w)
    lo = (max(0, x1 - ww), max(0, y1 - hh))
    hi = (min(w - ww, x0), min(h - hh, y0))
    if ww > w or hh < y1 - y0 or lo[0] > hi[0] or lo[1] > hi[1]:
        return None
    x, y = (a + int(round(t * (b - a))) for a, b, t in zip(lo, hi, offsets))
    return x, y, ww, hh


def shifted(plate, x, y):
    """The plate record with its box and corners in the window's pixels."""
    out = dict(plate)
    x0, y0, x1, y1 = plate["box"]
    out["box"] = [x0 - x, y0 - y, x1 - x, y1 - y]
    if plate.get("corners"):
        out["corners"] = [[cx - x, cy - y] for cx, cy in plate["corners"]]
    return out


def candidates(frames):
    """Test frames with exactly one boxed plate at least MIN_WIDTH wide."""
    for f in frames:
        plates = f["plates"]
        if len(plates) == 1 and plates[0].get("box") and plates[0]["box"][2] - plates[0]["box"][0] >= MIN_WIDTH:
            yield f


def zoomedSets(frames, zooms, rng):
    """{zoom: [(frame record, window)]} over the frames that allow every zoom."""
    out = {z: [] for z in zooms}
    for f in candidates(frames):
        offsets = rng.random(2)
        wins = [window(f, f["plates"][0]["box"], z, offsets) for z in zooms]
        if all(wins):
            for z, win in zip(zooms, wins):
                out[z].append((f, win))
    return out


def write(folder, root, entries):
    os.makedirs(os.path.join(folder, "images"), exist_ok=True)
    with open(os.path.join(folder, "labels.jsonl"), "w") as labels:
        for f, (x, y, ww, hh) in entries:
            img = realdata.readImage(root, f["image"])[y:y + hh, x:x + ww]
            cv2.imwrite(os.path.join(folder, f["image"]), img, [cv2.IMWRITE_JPEG_QUALITY, JPEG_QUALITY])
            record = dict(f, width=ww, height=hh, plates=[shifted(f["plates"][0], x, y)])
            labels.write(json.dumps(record) + "\n")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--zooms", default="0.3,0.5,0.7,0.9")
    ap.add_argument("--real", default=None, help="the real photograph folder")
    ap.add_argument("--seed", type=int, default=1)
    a = ap.parse_args()
    zooms = [float(z) for z in a.zooms.split(",")]
    root = realdata.root(a.real)
    sets = zoomedSets(realdata.frames("test", root), zooms, np.random.default_rng(a.seed))
    for z, entries in sets.items():
        write(os.path.join(a.out, "z%g" % z), root, entries)
        print("zoom %g: %d frames" % (z, len(entries)))


if __name__ == "__main__":
    main()
