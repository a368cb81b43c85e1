"""Trains the plate detector (640 x 384 input; plates only, classes 1 to 5 untrained).

    nice -n 10 /usr/bin/python3 training/train_detection.py [--iters N] [--threads 4] [--shards N]
        [--real-share F] [--whole-share F] [--real DIR]

Seeded; restarting goes on from checkpoints/detection.pt; progress in
checkpoints/detection.log.  Training shards come from datasets.py detection and
scenes (rendered plates of every zone in real frames), or from the kinds that
--kinds names (e.g. detection,scenes,realistic); with
--shards N only shards 0 to N - 1 are used.  With --real-share F > 0 that share of
every batch is real photographs (realdata.py: the train frames of the folder that
--real or ORVEX2_REAL_DATA names, with the unboxed plates of
cache/real_unboxed.json left unlearned); --whole-share F of them are seen whole,
as the library sees a frame (0.3 by default), the others cropped or shrunk.
With --decoy-share F that share of the frames gets a date stamp or a watermark
written away from its plates (decoys.py), text the detector must not box.  With
--shrink-share F that share of the rendered frames is shrunk onto a larger canvas
(shrunk), so that more of their plates are as small as the smallest that the
library reads in a 1920 x 1080 frame.  With --zoom-share F that share of the
frames, real and rendered, is seen as a close-up in which one plate takes 0.3 to
0.95 of the width (zoomed), as a camera near the vehicle sees it.
"""
import os
import sys

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import decoys                # noqa: E402
import gridtrain             # noqa: E402
import realdata              # noqa: E402
import train_common as tc    # noqa: E402
from datasets import DET_H, DET_W  # noqa: E402

NUM_CLASSES = 6
TRAINED_CLASSES = 1
DETECTION_KINDS = ("detection", "scenes")
SHRINK_MAX = 1.6       # a shrunk frame's canvas is up to this many times its size
MIN_SHRUNK_WIDTH = 12  # input pixels: a plate shrunk narrower learns nothing (a 1080p frame's 36)


def mirrored(img, boxes):
    """Mirrored frames: plates stay plates."""
    return img[:, ::-1], [(DET_W - x1, y0, DET_W - x0, y1, c) for x0, y0, x1, y1, c in boxes]


def windowed(img, boxes, win):
    """The window of the frame as a detector input, with the boxes (x0, y0, x1, y1,
    class) mapped onto it, each keeping its class (realdata.mapBoxes)."""
    out, M = realdata.cutWindow(img, win)
    return out, [m for x0, y0, x1, y1, c in boxes for m in realdata.mapBoxes([(x0, y0, x1, y1)], M, c)]


def shrunk(img, boxes, rng):
    """The frame shrunk onto a canvas up to SHRINK_MAX times its size, at a random
    place, the canvas in the frame's mean colour (realdata.cutWindow); plates that
    come out narrower than MIN_SHRUNK_WIDTH learn nothing either way."""
    s = rng.uniform(1.0, SHRINK_MAX)
    small, mapped = windowed(img, boxes, realdata.placedWindow(DET_W, DET_H, DET_W * s, DET_H * s, rng))
    return small, [(x0, y0, x1, y1, c if x1 - x0 >= MIN_SHRUNK_WIDTH else realdata.IGNORE)
                   for x0, y0, x1, y1, c in mapped]


def zoomed(img, boxes, rng):
    """The frame as a close-up of one of its plates (realdata.zoomWindow), or as it
    is when it has none to zoom to."""
    plates = [b for b in boxes if b[4] != realdata.IGNORE]
    win = realdata.zoomedOrNone(DET_W, DET_H, plates, rng)
    return (img, boxes) if win is None else windowed(img, boxes, win)


def batchMaker(realItems, realShare, wholeShare, decoyShare=0.0, shrinkShare=0.0, zoomShare=0.0):
    def batchOf(pool, rng, size):
        imgs, boxes = [], []
        for _ in range(size):
            if realItems and rng.random() < realShare:
                img, b = realdata.detectionSample(realItems[rng.integers(len(realItems))], rng, wholeShare,
                                                  zoomShare)
            else:
                data, b = pool.items[rng.integers(len(pool.items))]
                img = tc.decodeImage(data)
                # drawn only when asked for, as the decoys below
                if shrinkShare > 0 and rng.random() < shrinkShare:
                    img, b = shrunk(img, b, rng)
                elif zoomShare > 0 and rng.random() < zoomShare:
                    img, b = zoomed(img, b, rng)
            if rng.random() < 0.5:
                img, b = mirrored(img, b)
            # drawn only when asked for, so that the recipe's earlier stages keep their batches
            if decoyShare > 0 and rng.random() < decoyShare:
                img = decoys.drawn(img, b, rng)
            imgs.append(torch.from_numpy(np.ascontiguousarray(img)).permute(2, 0, 1).float())
            boxes.append(b)
        return torch.stack(imgs), boxes
    return batchOf


def realArguments(ap):
    ap.add_argument("--real-share", type=float, default=0.0, help="share of real photographs in a batch")
    ap.add_argument("--whole-share", type=float, default=realdata.WHOLE_SHARE,
                    help="share of the real photographs seen whole (the others cropped or shrunk)")
    ap.add_argument("--real", default=None, help="the real photograph folder")
    ap.add_argument("--decoy-share", type=float, default=0.0,
                    help="share of the frames with a date stamp or watermark written in")
    ap.add_argument("--shrink-share", type=float, default=0.0,
                    help="share of the rendered frames shrunk onto a larger canvas (smaller plates)")
    ap.add_argument("--zoom-share", type=float, default=0.0,
                    help="share of the frames seen as a close-up of one of their plates")


if __name__ == "__main__":
    a = gridtrain.arguments(3000, 16, DETECTION_KINDS, realArguments)
    real = realdata.detectionItems(a.real, realdata.loadUnboxed()) if a.real_share > 0 else []
    gridtrain.train("detection", a.kinds, NUM_CLASSES, TRAINED_CLASSES, DET_H, DET_W,
                    batchMaker(real, a.real_share, a.whole_share, a.decoy_share, a.shrink_share, a.zoom_share), a)
