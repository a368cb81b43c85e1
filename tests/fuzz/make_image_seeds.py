#!/usr/bin/python3
"""Writes the seed images of image_decode_fuzz: one small image in every format
whose header the library reads, so the fuzzer starts from valid headers.

Usage: /usr/bin/python3 make_image_seeds.py <seed folder>
"""

import os
import sys

import cv2
import numpy as np


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    colour = np.zeros((32, 36, 3), np.uint8)  # JPEG 2000 needs 32 pixels each way
    colour[:, :, 1] = np.arange(36, dtype=np.uint8) * 7
    grey = cv2.cvtColor(colour, cv2.COLOR_BGR2GRAY)
    images = {"jpg": colour, "png": colour, "bmp": colour, "webp": colour, "tiff": colour, "ppm": colour,
              "pgm": grey, "pbm": grey, "pam": colour, "pfm": colour.astype(np.float32) / 255, "ras": colour,
              "jp2": colour}
    for extension, image in images.items():
        ok, data = cv2.imencode("." + extension, image)
        assert ok, extension
        with open(os.path.join(out, "seed." + extension), "wb") as f:
            f.write(data.tobytes())


if __name__ == "__main__":
    main()
