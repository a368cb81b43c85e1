"""Trains the plate detector (640 x 384 input; plates only, classes 1 to 5 untrained).

    nice -n 10 /usr/bin/python3 training/train_detection.py [--iters N] [--threads 4] [--shards N]

Seeded; restarting goes on from checkpoints/detection.pt; progress in
checkpoints/detection.log.  Training shards come from datasets.py detection; with
--shards N only shards 0 to N - 1 are used.
"""
import os
import sys

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gridtrain             # noqa: E402
import train_common as tc    # noqa: E402
from datasets import DET_H, DET_W  # noqa: E402

NUM_CLASSES = 6
TRAINED_CLASSES = 1


def batchOf(pool, rng, size):
    idx = rng.integers(0, len(pool.items), size)
    imgs, boxes = [], []
    for i in idx:
        data, b = pool.items[i]
        img = tc.decodeImage(data)
        if rng.random() < 0.5:   # mirrored frames: plates stay plates
            img = img[:, ::-1]
            b = [(DET_W - x1, y0, DET_W - x0, y1, c) for x0, y0, x1, y1, c in b]
        imgs.append(torch.from_numpy(np.ascontiguousarray(img)).permute(2, 0, 1).float())
        boxes.append(b)
    return torch.stack(imgs), boxes


if __name__ == "__main__":
    gridtrain.train("detection", ("detection",), NUM_CLASSES, TRAINED_CLASSES, DET_H, DET_W, batchOf,
                    gridtrain.arguments(3000, 16))
