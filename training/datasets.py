"""Generates training shards for the three networks (run in the background).

    /usr/bin/python3 training/datasets.py detection --first 0 --shards 40
    /usr/bin/python3 training/datasets.py symbols --first 0 --shards 40
    /usr/bin/python3 training/datasets.py scenes --first 0 --shards 40

Shard k of a kind is made from seed SEEDS[kind] + k, so every shard can be rebuilt;
with --heldout it is made from HELDOUT_SEED + k into <kind>_heldout, seeds that
training never uses.  A shard
is a pickle of JPEG-encoded inputs with their labels.  The kinds "scenes" and
"scenesymbols" are detector and symbol material made of real photographs whose
plates are covered by rendered ones (realscenes.py); their held-out shards come
from the photographs' test split.  The kinds "realistic" and "realisticsymbols" are
detector and symbol material of plates in the renderer's realistic look (plate.py);
the symbol kind's letter slots take any letter, as the "letters" kind's do, each
slot one of the letters used least so far (templates.EvenLetters), so that every
letter gets as much material as the others.
"""
import argparse
import os
import pickle
import sys

import cv2
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import frame as frame_mod          # noqa: E402
import platecrop                   # noqa: E402
import realdata                    # noqa: E402
import realscenes                  # noqa: E402
import templates                   # noqa: E402

CACHE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "cache")
# The realistic kinds start above every seed in use (held-out checks, evaluation and
# the bundled samples take HELDOUT_SEED to HELDOUT_SEED + 90000 and a little more).
SEEDS = {"detection": 1000, "symbols": 200000, "letters": 400000, "scenes": 700000, "scenesymbols": 800000,
         "realistic": 1000000, "realisticsymbols": 1100000}
# The "letters" kind is symbol material whose letter slots take any letter of the
# classifier's alphabet, so that letters few formats use are seen often enough.
ANY_LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZab"
HELDOUT_SEED = 900000
PER_SHARD = {"detection": 100, "symbols": 200, "letters": 200, "scenes": 100, "scenesymbols": 200,
             "realistic": 100, "realisticsymbols": 200}
SCENE_KINDS = ("scenes", "scenesymbols")
REALISTIC_KINDS = ("realistic", "realisticsymbols")
MIN_SCENE_SYMBOL_WIDTH = 40   # narrower plates of the real scenes give no symbol material
DET_W, DET_H = 640, 384


def shardPath(kind, k, heldout=False):
    return os.path.join(CACHE, kind + ("_heldout" if heldout else ""), "shard%05d.pkl" % k)


def detectionItem(img, boxes):
    """The frame as the library hands it to the detector (resized, bilinear, no
    letterbox) as JPEG, and the boxes (x0, y0, x1, y1, class) scaled by the frame's size."""
    rows, cols = img.shape[:2]
    small = cv2.resize(img, (DET_W, DET_H), interpolation=cv2.INTER_LINEAR)
    sx, sy = DET_W / cols, DET_H / rows
    ok, enc = cv2.imencode(".jpg", small[..., ::-1].copy(), [cv2.IMWRITE_JPEG_QUALITY, 95])
    return enc.tobytes(), [(x0 * sx, y0 * sy, x1 * sx, y1 * sy, c) for x0, y0, x1, y1, c in boxes]


def detectionSample(maker):
    img, placed = maker.make()
    return [detectionItem(img, [(*p.bbox(), 0) for p in placed])]


def sceneSample(maker):
    img, placed, unboxed = maker.make()
    return [detectionItem(img, [(*p.bbox(), 0) for p in placed] + [(*b, realdata.IGNORE) for b in unboxed])]


def symbolItems(img, placed, rng):
    """Canvases and their labels for the given plates of one frame."""
    out = []
    for p in placed:
        s = platecrop.plateSample(img, p, rng)
        if s is None:
            continue
        ok, enc = cv2.imencode(".png", s["canvas"])
        out.append(dict(s, canvas=enc.tobytes()))
    return out


def symbolSamples(maker):
    img, placed = maker.make(count=int(maker.rng.choice([1, 2])))
    return symbolItems(img, placed, maker.rng)


def sceneSymbolSamples(maker):
    img, placed, _ = maker.make()
    wide = [p for p in placed if p.bbox()[2] - p.bbox()[0] >= MIN_SCENE_SYMBOL_WIDTH]
    return symbolItems(img, wide, maker.rng)


SAMPLES = {"detection": detectionSample, "symbols": symbolSamples, "letters": symbolSamples,
           "scenes": sceneSample, "scenesymbols": sceneSymbolSamples,
           "realistic": detectionSample, "realisticsymbols": symbolSamples}


def makeShard(kind, k, heldout=False):
    seed = (HELDOUT_SEED if heldout else SEEDS[kind]) + k
    if kind in SCENE_KINDS:
        maker = realscenes.SceneMaker(seed, split="test" if heldout else "train")
    else:
        letters = {"letters": ANY_LETTERS, "realisticsymbols": templates.EvenLetters(ANY_LETTERS)}.get(kind)
        maker = frame_mod.FrameMaker(seed, letters=letters, look="realistic" if kind in REALISTIC_KINDS else "default")
    items = []
    while len(items) < PER_SHARD[kind]:
        items.extend(SAMPLES[kind](maker))
    path = shardPath(kind, k, heldout)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path + ".tmp", "wb") as f:
        pickle.dump(items, f)
    os.replace(path + ".tmp", path)


def main():
    cv2.setNumThreads(1)
    ap = argparse.ArgumentParser()
    ap.add_argument("kind", choices=sorted(SEEDS))
    ap.add_argument("--first", type=int, default=0)
    ap.add_argument("--shards", type=int, default=40)
    ap.add_argument("--heldout", action="store_true", help="held-out seeds, for checks only")
    a = ap.parse_args()
    for k in range(a.first, a.first + a.shards):
        if not os.path.exists(shardPath(a.kind, k, a.heldout)):
            makeShard(a.kind, k, a.heldout)
            print("shard", a.kind, k, flush=True)


if __name__ == "__main__":
    main()
