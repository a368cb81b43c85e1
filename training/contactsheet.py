"""Contact sheet of real Russian plates beside rendered ones, to compare them by eye,
and the measures that compare them in figures.

    /usr/bin/python3 training/contactsheet.py OUT.jpg [--real DIR] [--pairs N] [--seed S]
        [--look default|realistic] [--measure N]

Left column: real plate cut-outs of the train split (realdata.crops), straightened
onto their labelled corners where they have them, else their box cut out upright.
Right column: Russian private plates (template ru_type1) as plate.Renderer draws
them in the given look: the default look without any camera effect, the
realistic one seen as a camera sees a real plate (cameraLook: shrunk to a real
plate's size, out of focus, JPEG).  Both are scaled to one plate height; under
each plate a caption names its text and its source (real) or typeface (rendered).
Real plates and rendered texts are drawn from the seed.

--measure N prints the table of measures (measures) over N real lazutinN plates at
least MIN_REAL_HEIGHT pixels high and N rendered plates of each look, over all
faces and by typeface: medians, the real interquartile range in brackets.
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
# The realistic look's camera: plate heights, focus (Gaussian sigma at that height)
# and JPEG quality of the real cut-outs that are measured.
CAMERA_HEIGHT = (60, 110)
CAMERA_SIGMA = (0.4, 1.1)
CAMERA_QUALITY = (75, 95)
# Measures: plates straightened to 2 pixels per millimetre; main symbols are the
# first six components at least MAIN_HEIGHT of the plate high (letter, three
# digits, two letters), region digits the components right of them at least
# REGION_HEIGHT high that start in the plate's upper half.
MEASURE_SIZE = (1040, 224)
MIN_REAL_HEIGHT = 60
MAIN_HEIGHT = 0.42
MAX_SYMBOL_WIDTH = 0.16
REGION_HEIGHT = 0.35
MAIN_TEXT_SHARE = 0.75          # the main text lies in this share of the length (the Otsu area)
DIGITS, LETTERS = (1, 2, 3), (0, 4, 5)
ROWS = [  # label, key, digits after the point
    ("digit stroke / digit height", "stroke", 3),
    ("digit width / height", "digitAspect", 2),
    ("letter width / height", "letterAspect", 2),
    ("digit height / plate height", "digitHeight", 2),
    ("letter height / digit height", "letterHeight", 2),
    ("region digits / main digit height", "regionHeight", 2),
    ("gap digit to digit / digit height", "gapDigits", 3),
    ("gap letter to letter", "gapLetters", 3),
    ("gap letter to digit", "gapChange", 3),
    ("first symbol's left edge / plate length", "left", 3),
    ("contrast, (90th - 5th percentile) / 255", "contrast", 2),
]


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


def cameraLook(img, rng):
    """A plate as a camera sees a real one: shrunk to a real cut-out's height, out
    of focus and JPEG-compressed (at that size)."""
    h, w = img.shape[:2]
    height = rng.uniform(*CAMERA_HEIGHT)
    small = cv2.resize(img, (int(round(w * height / h)), int(round(height))), interpolation=cv2.INTER_AREA)
    small = cv2.GaussianBlur(small, (0, 0), rng.uniform(*CAMERA_SIGMA))
    ok, enc = cv2.imencode(".jpg", small, [cv2.IMWRITE_JPEG_QUALITY, int(rng.integers(*CAMERA_QUALITY))])
    return cv2.imdecode(enc, cv2.IMREAD_COLOR)


def renderedPlates(count, rng, look="default", size=scaled):
    """count (BGR plate, caption, face) of the template rendered with rng in the
    look, each brought to its size by size(img)."""
    fmt = next(f for f in templates.formatsOf(templates.loadDocument()) if (f["zone"], f["name"]) == TEMPLATE)
    renderer = plate_mod.Renderer(rng, look)
    out = []
    for _ in range(count):
        p = renderer.render(fmt, templates.randomText(fmt, rng))
        img = np.ascontiguousarray(p.image[..., ::-1])
        if look == "realistic":
            img = cameraLook(img, rng)
        out.append((size(img), "%s %s" % (p.text, renderer.fontName), renderer.fontName))
    return out


# ----- measures -----

def components(gray):
    """Ink components of a straightened plate: (x0, y0, x1, y1, area, perimeter),
    ink darker than the Otsu threshold of the main text."""
    H, W = gray.shape
    area = gray[int(0.1 * H):int(0.9 * H), int(0.02 * W):int(MAIN_TEXT_SHARE * W)]
    threshold, _ = cv2.threshold(area, 0, 255, cv2.THRESH_BINARY | cv2.THRESH_OTSU)
    ink = (gray < threshold).astype(np.uint8)
    n, labels, stats, _ = cv2.connectedComponentsWithStats(ink, connectivity=8)
    out = []
    for i in range(1, n):
        x, y, w, h, a = stats[i]
        if h < REGION_HEIGHT * H or w > MAX_SYMBOL_WIDTH * W or y <= 0 or y + h >= H:
            continue
        contours, _ = cv2.findContours((labels[y:y + h, x:x + w] == i).astype(np.uint8), cv2.RETR_LIST,
                                       cv2.CHAIN_APPROX_NONE)
        out.append((x, y, x + w, y + h, a, sum(cv2.arcLength(c, True) for c in contours)))
    return sorted(out)


def measures(img):
    """The measures of one straightened plate (BGR, any size), or None when its
    main text does not split into six symbols."""
    plate = cv2.resize(img, MEASURE_SIZE, interpolation=cv2.INTER_CUBIC if img.shape[0] < MEASURE_SIZE[1]
                       else cv2.INTER_AREA)
    gray = cv2.cvtColor(plate, cv2.COLOR_BGR2GRAY)
    W, H = MEASURE_SIZE
    parts = components(gray)
    main = [c for c in parts if c[3] - c[1] >= MAIN_HEIGHT * H][:6]
    if len(main) < 6:
        return None
    region = [c for c in parts if c[0] > main[-1][2] and c[1] < H / 2]
    digitH = float(np.median([main[i][3] - main[i][1] for i in DIGITS]))

    def aspect(ids):
        return float(np.median([(main[i][2] - main[i][0]) / (main[i][3] - main[i][1]) for i in ids]))

    def gap(pairs):
        return float(np.median([(main[j][0] - main[i][2]) / digitH for i, j in pairs]))
    low, high = np.percentile(gray, [5, 90])
    return dict(
        stroke=float(np.median([2 * main[i][4] / main[i][5] for i in DIGITS])) / digitH,
        digitAspect=aspect(DIGITS), letterAspect=aspect(LETTERS), digitHeight=digitH / H,
        letterHeight=float(np.median([main[i][3] - main[i][1] for i in LETTERS])) / digitH,
        regionHeight=float(np.median([c[3] - c[1] for c in region])) / digitH if region else float("nan"),
        gapDigits=gap([(1, 2), (2, 3)]), gapLetters=gap([(4, 5)]), gapChange=gap([(0, 1), (3, 4)]),
        left=main[0][0] / W, contrast=(high - low) / 255.0)


def realMeasures(folder, count, rng):
    """Measures of count lazutinN train plates at least MIN_REAL_HEIGHT high, picked by rng."""
    crops = [c for c in realdata.crops("train", folder) if c["source"] == "lazutinN" and c.get("corners")
             and realscenes.quadShape(realscenes.orderedCorners(c["corners"]))[1] >= MIN_REAL_HEIGHT]
    picked = rng.choice(len(crops), min(count, len(crops)), replace=False)
    return [measures(straightened(realdata.readImage(folder, crops[i]["image"]), crops[i])) for i in sorted(picked)]


def summary(rows, key):
    values = [r[key] for r in rows if r is not None and np.isfinite(r[key])]
    return np.percentile(values, [25, 50, 75]) if values else (np.nan,) * 3


def table(folder, count, seed):
    """The markdown table of the measures: real plates, then each look by face."""
    rng = np.random.default_rng(seed)
    columns = [("real", realMeasures(folder, count, rng))]
    for look in plate_mod.LOOKS:
        byFace = {}
        for img, _, face in renderedPlates(count, rng, look, size=lambda img: img):
            byFace.setdefault(face, []).append(measures(img))
        groups = [("all faces", sum(byFace.values(), []))] + sorted(byFace.items(), key=lambda kv: -len(kv[1]))
        columns += [("%s %s (%d of %d)" % (look, face, sum(m is not None for m in rows), len(rows)), rows)
                    for face, rows in groups]
    real = [m for m in columns[0][1] if m is not None]
    lines = ["| measure | real (%d of %d) | %s |" % (len(real), count, " | ".join(c for c, _ in columns[1:])),
             "|---" * (len(columns) + 1) + "|"]
    for label, key, digits in ROWS:
        q1, q2, q3 = summary(columns[0][1], key)
        cells = ["%.*f (%.*f to %.*f)" % (digits, q2, digits, q1, digits, q3)]
        cells += ["%.*f" % (digits, summary(rows, key)[1]) for _, rows in columns[1:]]
        lines.append("| %s | %s |" % (label, " | ".join(cells)))
    return "\n".join(lines)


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


def sheet(path, folder=None, pairs=12, seed=7, look="default"):
    rng = np.random.default_rng(seed)
    left = column(realPlates(folder, pairs, rng))
    right = column([(p, c) for p, c, _ in renderedPlates(pairs, rng, look)])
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
    ap.add_argument("--look", choices=plate_mod.LOOKS, default="default")
    ap.add_argument("--measure", type=int, default=0, help="print the measures over this many plates")
    a = ap.parse_args()
    sheet(a.out, a.real, a.pairs, a.seed, a.look)
    if a.measure:
        print(table(a.real, a.measure, a.seed))


if __name__ == "__main__":
    main()
