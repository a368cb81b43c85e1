"""Renders the held-out accuracy benchmark set for tools/orvex2accuracy.

    /usr/bin/python3 training/make_benchmark_set.py OUTDIR [--frames 1000] [--first 0] [--without-blur]

Frame i is made from seed BENCH_SEED + i, a range no training shard, held-out
check, evaluation or bundled sample uses (those stay below 2 000 000).  Frames
take the shipped zones in turn and alternate day and night (low light or
infra-red-like gray) every round of zones; each holds one or two plates of its
zone.  OUTDIR/truth.json maps each file name to its plates: rect [x1, y1, x2, y2],
text as the library returns it in its full text form (template slot order and
output order, letters outside Latin as "&" and their four-digit code), zone and
template.  --without-blur renders the same frames, plates and truth with the
camera's lens and motion blur left out, to tell the losses to blur from the rest.
"""
import argparse
import json
import os
import sys

import cv2
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import frame as frame_mod    # noqa: E402
import templates             # noqa: E402

BENCH_SEED = 3000000


def reseed(maker, seed):
    """One maker per zone keeps its loaded fonts and pictures; each frame gets its own seed."""
    rng = np.random.default_rng(seed)
    maker.rng = maker.renderer.rng = maker.backgrounds.rng = rng


def frameTruth(maker, seed, light, blur=True):
    reseed(maker, seed)
    while True:
        img, placed = maker.make(count=int(maker.rng.choice([1, 2])), light=light, blur=blur)
        if placed:
            break
    plates = [dict(rect=[int(round(v)) for v in p.bbox()], text=p.plate.libraryText,
                   zone=p.plate.format["zone"], template=p.plate.format["name"]) for p in placed]
    return img, plates


def main():
    cv2.setNumThreads(1)
    ap = argparse.ArgumentParser()
    ap.add_argument("outdir")
    ap.add_argument("--frames", type=int, default=1000)
    ap.add_argument("--first", type=int, default=0, help="first frame index (to extend a set)")
    ap.add_argument("--without-blur", action="store_true", help="the same frames without lens and motion blur")
    a = ap.parse_args()
    os.makedirs(a.outdir, exist_ok=True)
    formats = templates.formatsOf(templates.loadDocument())
    zones = sorted({f["zone"] for f in formats})
    makers = {z: frame_mod.FrameMaker(BENCH_SEED, formats=[f for f in formats if f["zone"] == z]) for z in zones}
    truthPath = os.path.join(a.outdir, "truth.json")
    truth = {}
    if os.path.exists(truthPath):
        with open(truthPath) as f:
            truth = json.load(f)
    for i in range(a.first, a.first + a.frames):
        zone = zones[i % len(zones)]
        light = "day" if (i // len(zones)) % 2 == 0 else "night"
        img, plates = frameTruth(makers[zone], BENCH_SEED + i, light, not a.without_blur)
        name = "frame%05d.jpg" % i
        cv2.imwrite(os.path.join(a.outdir, name), img, [cv2.IMWRITE_JPEG_QUALITY, 95])
        truth[name] = dict(light=light, plates=plates)
        if (i + 1) % 50 == 0:
            print("frames", i + 1, flush=True)
    with open(truthPath + ".tmp", "w") as f:
        json.dump(truth, f, indent=1, sort_keys=True)
        f.write("\n")
    os.replace(truthPath + ".tmp", truthPath)


if __name__ == "__main__":
    main()
