#!/usr/bin/python3
"""Writes the fixture symbol-detection network of the symbol detector's tests.

The network's output is a fixed table (plus zero times its input) in the grid
layout of the detection decoder: one row per cell of the stride 8, 16 and 32
grids, each row x and y offset, log width, log height, objectness and one score
per class (14). Every box gets a stride-8 cell of its own and is placed exactly
by its offsets and log sizes, so the decoder gives back the rectangles below in
pixels of the 128 x 64 canvas.

Run from this directory: /usr/bin/python3 make_symbol_networks.py
"""

import math
import os
import sys

import numpy as np
import onnx

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "networks"))
from make_test_networks import STRIDES, constant_network  # noqa: E402

CLASSES = 14
HEIGHT = 64
WIDTH = 128

# (network class index, score, x, y, width, height) in canvas pixels. A crop of
# 40 rows lies at canvas row 12.
BOXES = [
    (0, 0.9, 4, 20, 12, 30),     # symbols of one line
    (0, 0.9, 20, 20, 12, 30),
    (7, 0.9, 36, 20, 12, 30),    # set-aside symbol (class 3)
    (0, 0.9, 52, 20, 12, 30),
    (0, 0.9, 120, 20, 12, 30),   # cut to 8 columns by the crop's right edge
    (1, 0.6, 0, 9, 100, 30),     # block reaching 3 rows above the crop
    (8, 0.6, 72, 14, 10, 10),    # class 4 at 0.6: kept, not a plate feature
    (8, 0.5, 86, 14, 10, 10),    # class 4 at 0.5: dropped
    (11, 0.7, 100, 14, 10, 10),  # class 7 at 0.7: dropped
    (11, 0.8, 72, 36, 10, 10),   # class 7 at 0.8: kept
    (6, 0.76, 86, 36, 10, 10),   # class 2 at 0.76: kept
]


def placed_table():
    cells = sum((HEIGHT // s) * (WIDTH // s) for s in STRIDES)
    table = np.zeros((1, cells, CLASSES + 5), np.float32)
    columns = WIDTH // STRIDES[0]
    for i, (label, score, x, y, w, h) in enumerate(BOXES):
        stride = STRIDES[0]
        col, row = i % columns, i // columns
        cx, cy = x + w / 2, y + h / 2
        table[0, i, 0:4] = [cx / stride - col, cy / stride - row,
                            math.log(w / stride), math.log(h / stride)]
        table[0, i, 4] = 1.0
        table[0, i, 5 + label] = score
    return table


def main():
    onnx.save(constant_network([1, 3, HEIGHT, WIDTH], placed_table()), "symbols_placed_128x64.onnx")


if __name__ == "__main__":
    main()
