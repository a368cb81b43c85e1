#!/usr/bin/python3
"""Writes seed inputs for classic_segmentation_fuzz: drawn plate crops in the
fuzzer's input layout (mode byte 0, rows - 1, columns - 1, then BGR pixels), so
the fuzzer starts from crops with symbols on them.

Usage: /usr/bin/python3 make_seeds.py <seed folder> (the committed seeds are in
classic_segmentation_seeds/)
"""

import os
import sys

import cv2
import numpy as np


def plate(text, light, rows=50, cols=220, pitch=25):
    crop = np.full((rows, cols, 3), 40 if light else 215, np.uint8)
    ink = (235, 235, 235) if light else (25, 25, 25)
    for i, ch in enumerate(text):
        cv2.putText(crop, ch, (10 + i * pitch, rows - 12), cv2.FONT_HERSHEY_SIMPLEX, 1.0, ink, 3)
    return crop


def two_lines():
    crop = np.full((84, 130, 3), 215, np.uint8)
    for line, (text, y) in enumerate((("1234", 34), ("AB56", 74))):
        for i, ch in enumerate(text):
            cv2.putText(crop, ch, (10 + i * 28, y), cv2.FONT_HERSHEY_SIMPLEX, 1.0, (25, 25, 25), 3)
    return crop


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    framed = plate("A123BC77", False)
    cv2.rectangle(framed, (1, 1), (218, 48), (25, 25, 25), 2)
    seeds = {"dark": plate("A123BC77", False), "light": plate("A123BC77", True),
             "tight": plate("A123BC77", False, pitch=19), "framed": framed, "two_lines": two_lines()}
    for name, crop in seeds.items():
        header = bytes([0, crop.shape[0] - 1, crop.shape[1] - 1])
        with open(os.path.join(out, "seed_" + name), "wb") as f:
            f.write(header + crop.tobytes())


if __name__ == "__main__":
    main()
