"""Writes the bundled sample frames (held-out seeds) and their plate texts.

    /usr/bin/python3 training/make_samples.py

samples/sampleN.jpg hold one plate each, samples/image2.jpg one plate for the
timing modes; samples/texts.json maps each file to its plate text (as the library returns it in
its full text form), zone, template and rectangle.
"""
import json
import os
import sys

import cv2

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import datasets              # noqa: E402
import frame as frame_mod    # noqa: E402

OUT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "samples")
SEED = datasets.HELDOUT_SEED + 90000


def main():
    os.makedirs(OUT, exist_ok=True)
    maker = frame_mod.FrameMaker(SEED)
    texts = {}
    names = ["sample%d.jpg" % i for i in range(1, 7)] + ["image2.jpg"]
    for name in names:
        while True:
            img, placed = maker.make(count=1)
            # a sample must be readable: a plate of fair size
            if placed and placed[0].bbox()[2] - placed[0].bbox()[0] > 140:
                break
        cv2.imwrite(os.path.join(OUT, name), img, [cv2.IMWRITE_JPEG_QUALITY, 90])
        p = placed[0].plate
        texts[name] = dict(text=p.libraryText, zone=p.format["zone"], template=p.format["name"],
                           rect=[int(v) for v in placed[0].bbox()])
    with open(os.path.join(OUT, "texts.json"), "w") as f:
        json.dump(texts, f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
