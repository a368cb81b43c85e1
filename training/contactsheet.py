"""Contact sheet of real Russian plates beside rendered ones, to compare them by eye.

    /usr/bin/python3 training/contactsheet.py OUT.jpg [--real DIR] [--pairs N] [--seed S]

Left column: real plate cut-outs of the train split (realdata.crops), straightened
onto their labelled corners where they have them, else their box cut out upright.
Right column: Russian private plates (template ru_type1) as plate.Renderer draws
them, without any camera effect.  Both are scaled to one plate height; under each
plate a caption names its text and its source (real) or typeface (rendered).
Real plates and rendered texts are drawn from the seed.
"""
import argparse
import os
import sys

import cv2
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import plate as plate_mod      # noqa: E402
import realdata                # noqa: E402
import realscenes              # noqa: E402
import templates               # noqa: E402

HEIGHT = 64                    # plate height on the sheet, pixels
CAPTION = 14                   # caption strip under a plate, pixels
GAP = 8                        # space between plates and columns, pixels
BACKGROUND = (96, 96, 96)
CAPTION_COLOUR = (255, 255, 255)
TEMPLATE = ("ru", "ru_type1")
JPEG_QUALITY = 80


def straightened(img, crop):
    """The plate of a cut-out, upright: warped from its corners onto the one-line
    plate's aspect, or its box cut out."""
    if crop.get("corners"):
        quad = realscenes.orderedCorners(crop["corners"])
        height = realscenes.quadShape(quad)[1]
        w, h = int(round(height * realscenes.REAL_ASPECT)), int(round(height))
        M = cv2.getPerspectiveTransform(quad, np.float32([[0, 0], [w, 0], [w, h], [0, h]]))
        return cv2.warpPerspective(img, M, (w, h), flags=cv2.INTER_LINEAR, borderMode=cv2.BORDER_REPLICATE)
    x0, y0, x1, y1 = (int(round(v)) for v in crop["box"])
    return img[max(0, y0):y1, max(0, x0):x1]


def scaled(img):
    """img at the sheet's plate height, its aspect kept."""
    h, w = img.shape[:2]
    width = max(1, int(round(w * HEIGHT / h)))
    interpolation = cv2.INTER_AREA if h > HEIGHT else cv2.INTER_CUBIC
    return cv2.resize(img, (width, HEIGHT), interpolation=interpolation)


def realPlates(folder, count, rng):
    """count (BGR plate, caption) of train cut-outs picked by rng."""
    crops = realdata.crops("train", folder)
    picked = sorted(rng.choice(len(crops), count, replace=False))
    out = []
    for c in (crops[i] for i in picked):
        img = realdata.readImage(folder, c["image"])
        out.append((scaled(straightened(img, c)), "%s %s" % (c["text"], c["source"])))
    return out


def renderedPlates(count, rng):
    """count (BGR plate, caption) of the template rendered with rng."""
    fmt = next(f for f in templates.formatsOf(templates.loadDocument()) if (f["zone"], f["name"]) == TEMPLATE)
    renderer = plate_mod.Renderer(rng)
    out = []
    for _ in range(count):
        p = renderer.render(fmt, templates.randomText(fmt, rng))
        out.append((scaled(np.ascontiguousarray(p.image[..., ::-1])), "%s %s" % (p.text, renderer.fontName)))
    return out


def cell(plate, caption, width):
    """A plate with its caption on a cell of the column's width."""
    out = np.full((HEIGHT + CAPTION, width, 3), BACKGROUND, np.uint8)
    out[:HEIGHT, :min(width, plate.shape[1])] = plate[:, :width]
    cv2.putText(out, caption, (2, HEIGHT + CAPTION - 3), cv2.FONT_HERSHEY_SIMPLEX, 0.38, CAPTION_COLOUR, 1,
                cv2.LINE_AA)
    return out


def column(items):
    """The cells of one column, one under the other."""
    width = max(p.shape[1] for p, _ in items)
    spacer = np.full((GAP, width, 3), BACKGROUND, np.uint8)
    return np.vstack(sum(([cell(p, c, width), spacer] for p, c in items), [])[:-1])


def sheet(path, folder=None, pairs=12, seed=7):
    rng = np.random.default_rng(seed)
    left, right = column(realPlates(folder, pairs, rng)), column(renderedPlates(pairs, rng))
    spacer = np.full((left.shape[0], GAP, 3), BACKGROUND, np.uint8)
    body = np.hstack([spacer, left, spacer, right, spacer])
    border = np.full((GAP, body.shape[1], 3), BACKGROUND, np.uint8)
    cv2.imwrite(path, np.vstack([border, body, border]), [cv2.IMWRITE_JPEG_QUALITY, JPEG_QUALITY])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--real", default=None, help="the real photograph folder")
    ap.add_argument("--pairs", type=int, default=12)
    ap.add_argument("--seed", type=int, default=7)
    a = ap.parse_args()
    sheet(a.out, a.real, a.pairs, a.seed)


if __name__ == "__main__":
    main()
