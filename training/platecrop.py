"""Python port of the library's plate preparation, so that the symbol network and
the classifier learn from what inference hands them:

- cut-out of a detection (margin of `expandRect`, resize to the crop width),
- straightening by a perspective warp (`turnImage`) onto the corners that the
  library's own corner search finds (`straighteningCorners`, asked through the
  orvex2platecorners tool); a cut-out where it finds none stays as it is,
- the symbol network's canvas (`prepareInput`),
- the 28 x 28 symbol images (`prepareCrops`) with the polarity test (`isLightOnDark`).

The corner search itself is not ported: it runs in the library's code, so that the
symbol network sees the plates straightened, skewed or left as they are exactly as
at inference.  The C++ code is the reference:
tests/training/test_platecrop_matches_library.py runs this port and the library's
own functions (through the platepreparationdump program) on the same rendered
frames and synthetic crops and requires identical results: cut-outs and grown
rectangles (frame borders, a one-row cut-out), straightened images, canvases and
pads (pad > 0, 0, -1 and below, narrow and wide crops), polarity values (both
polarities, a tie) and the 28 x 28 symbol images (boxes on the crop's edges).
"""

import os
import subprocess

import cv2
import numpy as np

import frame as frame_mod

CORNERS_TOOL = os.environ.get("ORVEX2_PLATE_CORNERS") or os.path.join(
    os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "build", "tools", "orvex2platecorners")

CROP_WIDTH = 320          # the symbol network's input width (crop width factor 20 of 16)
CANVAS = (320, 320)       # rows, columns of the symbol network input
NETWORK_INDEX = {0: 0, 1: 1, 10: 2, 11: 3, 12: 4, 13: 5, 2: 6, 3: 7, 4: 8, 5: 9, 6: 10, 7: 11, 8: 12, 9: 13}
ALPHABET = "0ab123456789ABCDEFGHIJKLMNPQRSTUVWXYZ"


def classOfChar(ch):
    return ALPHABET.index("0" if ch == "O" else ch)


def trunc(v):
    return int(float(v))


def expandRect(x, y, w, h, cols, rows, minPad=2, factor=0.02):
    dx = max(minPad, trunc(np.float32(w) * np.float32(factor)))
    dy = max(minPad, trunc(np.float32(h) * np.float32(factor)))
    x2, y2 = max(0, x - dx), max(0, y - dy)
    w2, h2 = (x + w + dx) - x2, (y + h + dy) - y2
    if x2 + w2 > cols:
        w2 = cols - x2
    if y2 + h2 > rows:
        h2 = rows - y2
    return x2, y2, w2, h2


def cutPlate(img, rect, width=CROP_WIDTH):
    """The unstraightened plate image and the map from frame to crop pixels."""
    rx, ry, rw, rh = expandRect(*rect, img.shape[1], img.shape[0])
    newH = max(1, trunc(np.float32(width) / (np.float32(rw) / np.float32(rh))))   # one row at least
    crop = cv2.resize(img[ry:ry + rh, rx:rx + rw], (width, newH), interpolation=cv2.INTER_LINEAR)
    A = np.float64([[width / rw, 0, -rx * width / rw], [0, newH / rh, -ry * newH / rh], [0, 0, 1]])
    return crop, A


def sortCorners(points):
    pts = sorted(list(map(tuple, points)), key=lambda p: p[0])
    (l0, l1), (r0, r1) = pts[:2], pts[2:]
    tl, bl = (l0, l1) if l1[1] > l0[1] else (l1, l0)
    tr, br = (r0, r1) if r1[1] > r0[1] else (r1, r0)
    return np.float32([tl, tr, bl, br])


def turnImage(img, points, width, height):
    src = sortCorners(points)
    dst = np.float32([[0, 0], [width - 1, 0], [0, height - 1], [width - 1, height - 1]])
    T = cv2.getPerspectiveTransform(src, dst, cv2.DECOMP_LU)
    return cv2.warpPerspective(img, T, (width, height), flags=cv2.INTER_LINEAR,
                               borderMode=cv2.BORDER_CONSTANT, borderValue=0), T


class LibraryCorners:
    """The library's straightening corners of resized cut-outs, from one running
    orvex2platecorners process (started on first use)."""

    def __init__(self, tool=CORNERS_TOOL):
        self.tool = tool
        self.proc = None

    def __call__(self, crop):
        """(corners as float32 4 x 2, scale as float32), or None where the library
        leaves the cut-out as it is."""
        if self.proc is None:
            if not os.access(self.tool, os.X_OK):
                raise RuntimeError("%s is missing: build it with training/build_tool.sh "
                                   "orvex2platecorners" % self.tool)
            self.proc = subprocess.Popen([self.tool], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        crop = np.ascontiguousarray(crop, np.uint8)
        self.proc.stdin.write(b"%d %d\n" % crop.shape[:2] + crop.tobytes())
        self.proc.stdin.flush()
        answer = self.proc.stdout.readline().split()
        if not answer:
            raise RuntimeError("orvex2platecorners stopped")
        if answer[0] == b"0":
            return None
        values = np.float32([float(v) for v in answer[1:]])
        return values[:8].reshape(4, 2), values[8]


libraryCorners = LibraryCorners()


def straighten(crop):
    """The cut-out as the library straightens it, and the map from crop to result
    pixels (None where it stays as it is)."""
    found = libraryCorners(crop)
    if found is None:
        return crop, None
    corners, scale = found
    return turnImage(crop, corners, CROP_WIDTH, trunc(scale * np.float32(CROP_WIDTH)))


def prepareInput(crop, rows=CANVAS[0], cols=CANVAS[1]):
    canvas = np.zeros((rows, cols, 3), np.uint8)
    pad = trunc((rows - crop.shape[0]) / 2)
    if pad == 0 and crop.shape[0] == rows + 1:
        pad = -1
    # crop rows from max(0, -pad) onto canvas rows from max(0, pad), cut to both
    top, canvasTop = max(0, -pad), max(0, pad)
    n, w = min(crop.shape[0] - top, rows - canvasTop), min(crop.shape[1], cols)
    if n > 0 and w > 0:
        canvas[canvasTop:canvasTop + n, :w] = crop[top:top + n, :w]
    return canvas, pad


def boundingBox(matrix, box):
    """The bounding box (x0, y0, x1, y1) of a box mapped by a 3 x 3 matrix."""
    q = frame_mod.mapBox(matrix, box)
    (x0, y0), (x1, y1) = q.min(axis=0), q.max(axis=0)
    return x0, y0, x1, y1


def clippedBox(box, cols, rows):
    """A box (x0, y0, x1, y1) cut to a cols x rows image."""
    x0, y0, x1, y1 = box
    return max(0.0, x0), max(0.0, y0), min(float(cols), x1), min(float(rows), y1)


def mapBoxes(matrix, boxes, cols, rows):
    """Maps (x0, y0, x1, y1) boxes by a 3 x 3 matrix; bounding box, clipped."""
    return [clippedBox(boundingBox(matrix, b), cols, rows) for b in boxes]


def jitteredBox(box, cols, rows, rng):
    """A plate rectangle (x, y, w, h) as the detector would give it for the true box
    (x0, y0, x1, y1) in an image of cols x rows: its edges jittered."""
    x0, y0, x1, y1 = box
    w, h = x1 - x0, y1 - y0
    j = rng.uniform(-1, 1, 4) * np.float32([0.04 * w, 0.1 * h, 0.04 * w, 0.1 * h])
    x0, y0, x1, y1 = x0 + j[0], y0 + j[1], x1 + j[2], y1 + j[3]
    x, y = int(round(max(0, x0))), int(round(max(0, y0)))
    return x, y, int(round(min(cols, x1))) - x, int(round(min(rows, y1))) - y


def detectorBox(place, rng):
    """A plate rectangle as the detector would give it: the true box with jittered edges."""
    return jitteredBox(place.bbox(), *place.size, rng)


def plateSample(img, place, rng):
    """Canvas and labels of one plate of a frame: symbols (with characters), blocks,
    features in canvas pixels, plus the crop and its own symbol boxes for the classifier."""
    rect = detectorBox(place, rng)
    if rect[2] < 20 or rect[3] < 6:
        return None
    crop, A = cutPlate(img, rect)
    M = A @ place.matrix
    crop, T = straighten(crop)
    straightened = T is not None
    if straightened:
        M = T @ M
    if crop.shape[0] > CANVAS[0] + 1 and crop.shape[1] < CANVAS[1]:
        return None
    canvas, pad = prepareInput(crop)
    rows, cols = crop.shape[:2]
    p = place.plate
    sym = mapBoxes(M, [b for _, b in p.symbols], cols, rows)
    blocks = mapBoxes(M, p.blocks, cols, rows)
    feats = mapBoxes(M, [b for _, b in p.features], cols, rows)
    labels = [(x0, y0 + pad, x1, y1 + pad, 0) for x0, y0, x1, y1 in sym]
    labels += [(x0, y0 + pad, x1, y1 + pad, 1) for x0, y0, x1, y1 in blocks]
    labels += [(x0, y0 + pad, x1, y1 + pad, NETWORK_INDEX[c])
               for (c, _), (x0, y0, x1, y1) in zip(p.features, feats)]
    return dict(canvas=canvas[..., ::-1].copy(), labels=labels, pad=pad, rows=rows, chars=[ch for ch, _ in p.symbols],
                symbolBoxes=sym, lightOnDark=int(p.lightOnDark), text=p.text, zone=p.format["zone"],
                lines=p.format["lines"], straightened=straightened)


# ----- classifier input -----

def isLightOnDark(boxes, gray):
    """boxes: (x, y, w, h, x2, y2, lineKey) in reading order."""
    def mean(x, y, w, h):
        return cv2.mean(gray[y:y + h, x:x + w])[0]

    def add(M, A, a, m):
        # the library's steps: A * M in single precision, the sum in double, the division in single
        return np.float32(a * m + float(np.float32(A) * np.float32(M))) / np.float32(A + a), A + a
    sm, sa, gm, ga = 0.0, 0, 0.0, 0
    for b in boxes:
        a = b[2] * b[3]
        if a > 0:
            sm, sa = add(sm, sa, a, mean(b[0], b[1], b[2], b[3]))
    for b, c in zip(boxes, boxes[1:]):
        if b[6] != c[6]:
            continue
        gx, gy = b[4] + 1, min(b[1], c[1])
        gw, gh = c[0] - b[4] - 1, max(b[5], c[5]) - gy
        if gw > 0 and gh > 0:
            gm, ga = add(gm, ga, gw * gh, mean(gx, gy, gw, gh))
    return 1 if ga > 0 and sm > gm else 0


def symbolImage(gray, box, ratio, lightOnDark):
    """The 28 x 28 input of the classifier for one symbol box (x, y, w, h)."""
    x, y, w, h = box
    x2, y2 = x + w, y + h
    rows, cols = gray.shape
    if x > 0:
        x, w = x - 1, w + 1
    if y > 0:
        y, h = y - 1, h + 1
    if x2 < cols - 1:
        w += 1
    if y2 < rows - 1:
        h += 1
    cw = trunc(np.float32(ratio) * np.float32(22))
    cw = 2 if cw < 2 else (16 if cw >= 17 else cw)
    off = (28 - cw) // 2
    out = np.zeros((28, 28), np.uint8)
    rw = 28 - 2 * off
    region = cv2.resize(gray[y:y + h, x:x + w], (rw, 22), interpolation=cv2.INTER_LINEAR)
    if lightOnDark == 0:
        region = 255 - region
    region = cv2.normalize(region, None, 0, 255, cv2.NORM_MINMAX)
    out[3:25, off:off + rw] = region
    return out
