"""Real photographs for training: frames with boxed plates (labels.jsonl) and plate
cut-outs with texts (crops.jsonl) of a dataset folder laid out like
../shared/datasets/ru-real (its README describes the files).  The folder is named
by --real on the training scripts or by ORVEX2_REAL_DATA; only its "train" split
is trained on.

Detector material: a frame goes into training as the library sees it, resized
(bilinear, no letterbox) to the detector's 640 x 384 input, after a random crop or
a shrink onto a wider canvas, so that plates of every size and place are seen.
Plates that the labels leave unboxed (a distant second plate in some frames) are
found by the trained detector beforehand (mineUnboxed) and learn no objectness,
so that the detector is never taught to miss them.
"""
import json
import os

import cv2
import numpy as np

import train_common as tc

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_ROOT = os.path.join(os.path.dirname(os.path.dirname(HERE)), "shared", "datasets", "ru-real")
DET_W, DET_H = 640, 384
IGNORE = -1          # class of a box whose cells learn no objectness
MIN_VISIBLE = 0.6    # a plate cut by a crop keeps its label only if this share stays inside


def root(path=None):
    return path or os.environ.get("ORVEX2_REAL_DATA") or DEFAULT_ROOT


def readLines(path):
    with open(path) as f:
        return [json.loads(line) for line in f if line.strip()]


def frames(split, folder=None):
    return [f for f in readLines(os.path.join(root(folder), "labels.jsonl")) if f["split"] == split]


def crops(split, folder=None):
    return [c for c in readLines(os.path.join(root(folder), "crops.jsonl")) if c["split"] == split]


def framePlates(split, folder=None):
    """The text-labelled plates of a split's frames, each a record like a cut-out's
    (image, text, box and corners where labelled) in frame pixels: the plates at the
    frames' own size and compression, as the library reads them."""
    return [dict(plate, image=f["image"]) for f in frames(split, folder) for plate in f["plates"]
            if plate.get("text")]


def readBytes(folder, name):
    with open(os.path.join(root(folder), name), "rb") as f:
        return f.read()


def readImage(folder, name):
    """A file of the folder as a BGR image."""
    return cv2.imread(os.path.join(root(folder), name), cv2.IMREAD_COLOR)


def boxOf(plate):
    """The plate's box; from its corners where it has them (tighter than the box)."""
    if plate.get("corners"):
        c = np.float32(plate["corners"])
        return tuple(float(v) for v in (*c.min(axis=0), *c.max(axis=0)))
    return tuple(float(v) for v in plate["box"])


def detectionItems(folder=None, unboxed=None):
    """(JPEG bytes, boxes, ignored boxes) of every train frame, in frame pixels;
    unboxed: {image: [boxes]} of plates found but not labelled."""
    unboxed = unboxed or {}
    return [(readBytes(folder, f["image"]), [boxOf(p) for p in f["plates"]], unboxed.get(f["image"], []))
            for f in frames("train", folder)]


# ----- augmentation -----

WHOLE_SHARE = 0.3    # share of the frames seen whole by default
CROP_SHARE = 0.45    # of the others by default, the share cropped (the rest shrunk)


def window(w, h, rng, whole=WHOLE_SHARE):
    """A random part of a w x h frame (x, y, width, height), or one larger than it
    (the frame is then shrunk onto a canvas), or, with probability whole, the whole
    frame as the library sees it: plates of every size."""
    r = rng.random()
    if r < CROP_SHARE / (1 - WHOLE_SHARE) * (1 - whole):
        s = rng.uniform(0.45, 1.0)
        ww, hh = w * s * rng.uniform(0.85, 1.15), h * s * rng.uniform(0.85, 1.15)
    elif r < 1 - whole:
        s = rng.uniform(1.0, 2.5)
        ww, hh = w * s, h * s
    else:
        return 0.0, 0.0, float(w), float(h)
    return placedWindow(w, h, ww, hh, rng)


ZOOM_MIN, ZOOM_MAX = 0.3, 0.95   # share of a zoomed window's width that its plate takes


def zoomWindow(w, h, box, rng):
    """A window of the w x h frame's own aspect in which the plate of box (x0, y0,
    x1, y1) takes ZOOM_MIN to ZOOM_MAX of the width, the plate inside it (and the
    window inside the frame where it fits): a close-up, as a camera near the
    vehicle gives one; None when the plate already takes more of the frame."""
    x0, y0, x1, y1 = box
    ww = (x1 - x0) / rng.uniform(ZOOM_MIN, ZOOM_MAX)
    ww = max(ww, (y1 - y0) * w / h / ZOOM_MAX)
    hh = ww * h / w
    if ww >= w:
        return None

    def place(lo, hi, size, extent):
        # the window holds the plate [lo, hi] and, where it can, stays in [0, extent]
        a, b = hi - size, lo
        return rng.uniform(max(a, 0.0), min(b, extent - size)) if max(a, 0.0) <= min(b, extent - size) \
            else rng.uniform(a, b)
    return place(x0, x1, ww, w), place(y0, y1, hh, h), ww, hh


def placedWindow(w, h, ww, hh, rng):
    """A window of ww x hh at a random place over a w x h frame (x, y, width,
    height): inside the frame when smaller, holding all of it when larger."""
    x = rng.uniform(min(0.0, w - ww), max(0.0, w - ww))
    y = rng.uniform(min(0.0, h - hh), max(0.0, h - hh))
    return x, y, ww, hh


def cutWindow(img, win):
    """The window of the frame resized to the detector input; outside the frame the
    canvas takes the frame's mean colour with a little noise."""
    x, y, ww, hh = win
    sx, sy = DET_W / ww, DET_H / hh
    M = np.float32([[sx, 0, -x * sx], [0, sy, -y * sy]])
    fill = tuple(float(v) for v in img.reshape(-1, 3).mean(axis=0))
    out = cv2.warpAffine(img, M, (DET_W, DET_H), flags=cv2.INTER_LINEAR, borderMode=cv2.BORDER_CONSTANT,
                         borderValue=fill)
    return out, M


def mapBoxes(boxes, M, cls):
    """Boxes mapped by the window's affine map and clipped to the input; a box cut
    by more than 1 - MIN_VISIBLE of its area learns nothing."""
    out = []
    for x0, y0, x1, y1 in boxes:
        a0, b0 = M[0, 0] * x0 + M[0, 2], M[1, 1] * y0 + M[1, 2]
        a1, b1 = M[0, 0] * x1 + M[0, 2], M[1, 1] * y1 + M[1, 2]
        c0, d0, c1, d1 = max(0.0, a0), max(0.0, b0), min(DET_W, a1), min(DET_H, b1)
        if c1 - c0 < 1 or d1 - d0 < 1:
            continue
        visible = (c1 - c0) * (d1 - d0) / max(1e-6, (a1 - a0) * (b1 - b0))
        out.append((c0, d0, c1, d1, cls if visible >= MIN_VISIBLE else IGNORE))
    return out


def camera(img, rng):
    """Light, blur, noise and JPEG as a camera of another make would give them."""
    out = img.astype(np.float32)
    if rng.random() < 0.5:
        out = out * rng.uniform(0.6, 1.3) + rng.uniform(-30, 30)
    if rng.random() < 0.15:
        out = np.repeat(out.mean(axis=2, keepdims=True), 3, axis=2)
    if rng.random() < 0.2:
        out = cv2.GaussianBlur(out, (0, 0), rng.uniform(0.4, 1.2))
    if rng.random() < 0.3:
        out = out + rng.normal(0, rng.uniform(2, 8), out.shape)
    out = np.clip(out, 0, 255).astype(np.uint8)
    if rng.random() < 0.3:
        ok, enc = cv2.imencode(".jpg", out, [cv2.IMWRITE_JPEG_QUALITY, int(rng.integers(35, 90))])
        out = cv2.imdecode(enc, cv2.IMREAD_COLOR)
    return out


def zoomedOrNone(w, h, boxes, rng):
    """zoomWindow around a random one of the boxes, or None (no boxes, or the plate
    drawn takes too much of the frame already)."""
    return zoomWindow(w, h, boxes[rng.integers(len(boxes))][:4], rng) if boxes else None


def detectionSample(item, rng, whole=WHOLE_SHARE, zoom=0.0):
    """One real frame as a detector input (RGB, 384 x 640 x 3) with its boxes
    (x0, y0, x1, y1, class 0 or IGNORE) in input pixels; whole: the share of frames
    seen whole (window); zoom: the share seen as a close-up of one of its plates
    (zoomWindow), drawn only when asked for."""
    data, boxes, ignored = item
    img = cv2.imdecode(np.frombuffer(data, np.uint8), cv2.IMREAD_COLOR)
    h, w = img.shape[:2]
    win = zoomedOrNone(w, h, boxes, rng) if zoom > 0 and rng.random() < zoom else None
    win = win or window(w, h, rng, whole)
    small, M = cutWindow(img, win)
    labels = mapBoxes(boxes, M, 0) + mapBoxes(ignored, M, IGNORE)
    return camera(small, rng)[..., ::-1], labels


# ----- unboxed plates -----

# Sources whose labels may leave a plate unboxed (the dataset's README); the others
# box every plate, so what the detector finds beside their boxes is no plate.
UNBOXED_SOURCES = ("roboflow",)


def mineUnboxed(model, folder=None, threshold=0.5):
    """{image: [boxes]} of plates that an exported detector (ONNX path) finds with a
    score of at least threshold in train frames of UNBOXED_SOURCES, away from every
    labelled box."""
    net = cv2.dnn.readNetFromONNX(model)
    out = {}
    for f in (f for f in frames("train", folder) if f["source"] in UNBOXED_SOURCES):
        img = readImage(folder, f["image"])
        rows = tc.runNet(net, img, DET_W, DET_H)
        found = tc.decodeRows(rows, DET_H, DET_W, img.shape[1], img.shape[0], threshold, 6)
        labelled = [boxOf(p) for p in f["plates"]]
        extra = [(float(x), float(y), float(x + w), float(y + h)) for p, c, x, y, w, h in found if c == 0]
        extra = [b for b in extra if all(tc.iou(b, t) < 0.1 for t in labelled)]
        if extra:
            out[f["image"]] = extra
    return out


UNBOXED = os.path.join(HERE, "cache", "real_unboxed.json")


def loadUnboxed(path=UNBOXED):
    if not os.path.exists(path):
        return {}
    with open(path) as f:
        return json.load(f)


def main():
    """realdata.py unboxed MODEL.onnx [--real DIR]: writes cache/real_unboxed.json."""
    import argparse
    ap = argparse.ArgumentParser()
    ap.add_argument("step", choices=["unboxed"])
    ap.add_argument("model")
    ap.add_argument("--real", default=None, help="the real photograph folder")
    a = ap.parse_args()
    found = mineUnboxed(a.model, a.real)
    os.makedirs(os.path.dirname(UNBOXED), exist_ok=True)
    with open(UNBOXED, "w") as f:
        json.dump(found, f)
    print("%d train frames hold %d plates found but not boxed" % (len(found), sum(map(len, found.values()))))


if __name__ == "__main__":
    main()
