"""Trains the symbol network (320 x 320 canvas, 14 network classes).

    nice -n 10 /usr/bin/python3 training/train_symbols.py [--iters N] [--threads 4] [--kinds K,K...]

It learns on the symbol shards, the letters shards (plates whose letter slots
take any letter, so that letters few formats use, such as W, I and J, are seen
often enough), the real plate cut-outs labelled by the networks (realplates.py)
and the rendered plates of every zone in real scenes (scenesymbols); --kinds
names other kinds (e.g. the default ones and realisticsymbols).  Labels are network indices: 0 symbol, 1 block, the plate features
at the indices that map onto their feature ids.  The set-aside sign and the
other-feature class are carried by no shipped format and stay untrained (their
scores learn to stay low).  Seeded; resumes from checkpoints/symbols.pt; log in
checkpoints/symbols.log.
"""
import os
import sys

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gridtrain             # noqa: E402
import platecrop             # noqa: E402
import train_common as tc    # noqa: E402

NUM_CLASSES = 14
# One-line plates give symbols of 28 to 52 canvas pixels (most of them 40 to 48), two-line
# plates 60 to 100.  The default first level side (48) would split the one-line symbols
# between two levels; for symbols it lies in the gap instead.  Blocks and features keep
# the default sides (most zone features are 49 to 59 pixels, inside that gap).
LEVEL_SIDES = {0: (58, 128)}
# Only the cells over the middle half of a symbol learn its box.  Cells near the gap
# between two neighbours see both; as positives they learned boxes straddling the
# pair, which the library then read as one symbol too few or one too many.
CENTRE = 0.5


SYMBOL_KINDS = ("symbols", "letters", "realsymbols", "scenesymbols")


def batchOf(pool, rng, size):
    idx = rng.integers(0, len(pool.items), size)
    imgs, boxes = [], []
    for i in idx:
        s = pool.items[i]
        img = tc.decodeImage(s["canvas"])
        imgs.append(torch.from_numpy(np.ascontiguousarray(img)).permute(2, 0, 1).float())
        boxes.append(s["labels"])
    return torch.stack(imgs), boxes


if __name__ == "__main__":
    rows, cols = platecrop.CANVAS
    a = gridtrain.arguments(6000, 32, SYMBOL_KINDS)
    gridtrain.train("symbols", a.kinds, NUM_CLASSES, NUM_CLASSES, rows, cols, batchOf, a, LEVEL_SIDES, CENTRE)
