"""Scenes made of real photographs whose plates are covered by rendered plates.

Real photographs exist of Russian plates only (realdata.py); the other zones come
from the renderer.  Every labelled plate of a real frame is covered by a rendered
plate of any shipped format, so that the networks see every zone in real streets:

- a plate with labelled corners (source lazutinN) gets the rendered plate warped
  onto its corners; a plate of another shape (two-line, square) keeps its aspect:
  it takes the real plate's height and the middle of its length;
- a plate with a box only gets the rendered plate upright in the box, as long (or
  as high) as the box allows with its aspect kept;
- the real plate and a margin around it are first filled from their surround
  (inpainting), so that no real symbol stays visible beside a shorter plate;
- the rendered plate takes the real plate's light (its black and white levels and,
  with corners, their shading along the plate), its sharpness (the blur whose
  gradient energy comes closest to the real plate's), the frame's noise, and the
  frame is JPEG-compressed once more.

Every placed plate keeps its matrix from plate to frame pixels (frame.PlaceInFrame
with the frame's own size), so its symbol, block and feature labels map into the
frame.  Plates found in a frame but never labelled (realdata.loadUnboxed) come
along as boxes that learn nothing.

    /usr/bin/python3 training/realscenes.py sheet OUT.png [--count 40] [--seed S]

writes a contact sheet: for placed plates, the real scene around the plate beside
the made one.
"""
import argparse
import os
import sys

import cv2
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import frame as frame_mod      # noqa: E402
import plate as plate_mod      # noqa: E402
import platecrop               # noqa: E402
import realdata                # noqa: E402
import templates               # noqa: E402

REAL_ASPECT = 520.0 / 112.0    # length over height of the real plates (Russia's one-line plate)
SQUARE_ASPECT = 2.5            # a real quad shorter than this is a plate of another shape, seen as it is
CORNER_SHARE = 0.6             # share of scenes made of frames with labelled corners
COVER_MARGIN = (0.05, 0.15)    # the filled area exceeds the real plate by these shares of its length, height
INK, PAPER = 20.0, 245.0       # the renderer's black and white
LEVELS = (3, 90)               # percentiles of the real plate taken as its black and its white
LIGHT_SIZE = (96, 21)          # the real plate straightened to this size to measure its light
SIGMAS = (0.0, 0.3, 0.5, 0.7, 0.9, 1.2, 1.5, 1.9, 2.4, 3.0)
MAX_NOISE = 8.0
JPEG_QUALITY = (60, 93)
FILL_ROWS = 16                 # rows of a covered plate when its area is filled


def orderedCorners(corners):
    """Corners as top-left, top-right, bottom-right, bottom-left by their places."""
    tl, tr, bl, br = platecrop.sortCorners(np.float32(corners))
    return np.float32([tl, tr, br, bl])


def boxCorners(box):
    x0, y0, x1, y1 = box
    return np.float32([[x0, y0], [x1, y0], [x1, y1], [x0, y1]])


def quadShape(quad):
    """Mean length and height of a quad."""
    length = (np.linalg.norm(quad[1] - quad[0]) + np.linalg.norm(quad[2] - quad[3])) / 2
    height = (np.linalg.norm(quad[3] - quad[0]) + np.linalg.norm(quad[2] - quad[1])) / 2
    return float(length), float(height)


UNIT = np.float32([[0, 0], [1, 0], [1, 1], [0, 1]])


def partOfQuad(quad, u0, v0, u1, v1):
    """The quad's part between u0..u1 along its length and v0..v1 along its height,
    in the plate's own plane (perspective kept)."""
    H = cv2.getPerspectiveTransform(UNIT, np.float32(quad))
    pts = np.float32([[u0, v0], [u1, v0], [u1, v1], [u0, v1]]).reshape(-1, 1, 2)
    return cv2.perspectiveTransform(pts, H).reshape(4, 2)


def fittedSpan(plateAspect, quadAspect):
    """The part (u0, v0, u1, v1) of a quad whose own plate has quadAspect that a plate
    of plateAspect takes: the whole quad when the two agree, else the same height
    and the middle of the length (a shorter plate) or the same length and the
    middle of the height."""
    f = plateAspect / quadAspect
    if np.isclose(f, 1.0, rtol=0.02):
        return 0.0, 0.0, 1.0, 1.0
    if f < 1:
        return 0.5 - f / 2, 0.0, 0.5 + f / 2, 1.0
    return 0.0, 0.5 - 0.5 / f, 1.0, 0.5 + 0.5 / f


def grown(quad, mx, my):
    return partOfQuad(quad, -mx, -my, 1 + mx, 1 + my)


def quadMask(shape, quad):
    mask = np.zeros(shape[:2], np.uint8)
    cv2.fillConvexPoly(mask, np.round(quad * 16).astype(np.int32), 255, cv2.LINE_AA, 4)
    return mask


def region(quad, pad, cols, rows):
    """Integer bounds (x0, y0, x1, y1) around a quad with pad pixels, inside the frame."""
    x0, y0 = np.floor(quad.min(axis=0)).astype(int) - pad
    x1, y1 = np.ceil(quad.max(axis=0)).astype(int) + pad
    return max(0, x0), max(0, y0), min(cols, x1), min(rows, y1)


# ----- what the real plate looks like -----

class RealLook:
    """Light, sharpness and noise of one real plate, measured before it is covered."""

    def __init__(self, img, quad, hasCorners):
        # the aspect of the real plate in its own plane: a long quad is Russia's plate
        # seen in perspective, a box or a short quad is taken as it is seen
        length, height = quadShape(quad)
        self.aspect = REAL_ASPECT if hasCorners and length >= SQUARE_ASPECT * height else length / max(1.0, height)
        lw, lh = LIGHT_SIZE
        T = cv2.getPerspectiveTransform(np.float32(quad), np.float32([[0, 0], [lw, 0], [lw, lh], [0, lh]]))
        flat = cv2.warpPerspective(img, T, (lw, lh), flags=cv2.INTER_LINEAR, borderMode=cv2.BORDER_REPLICATE)
        flat = flat.astype(np.float32)
        self.black = np.percentile(flat.reshape(-1, 3), LEVELS[0], axis=0)
        self.white = np.maximum(np.percentile(flat.reshape(-1, 3), LEVELS[1], axis=0), self.black + 10)
        # the light along the plate: its white, without the dark symbols, smoothed
        self.shading = None
        if hasCorners:
            env = cv2.GaussianBlur(cv2.dilate(flat, np.ones((5, 5), np.uint8)), (0, 0), 3)
            self.shading = np.clip(env / self.white, 0.5, 1.3)
        inner = partOfQuad(quad, 0.1, 0.2, 0.9, 0.8)
        self.sharpness = sharpness(img, quadMask(img.shape, inner))
        self.noise = noiseLevel(img, quad)


def sharpness(img, mask):
    """Mean gradient magnitude over the mask, of the gray image lightly smoothed so
    that noise counts little.  The rendered plate takes the real plate's black and
    white, so the two compare without a contrast measure (which blur and noise would
    change too)."""
    g = cv2.cvtColor(np.clip(img, 0, 255).astype(np.uint8), cv2.COLOR_BGR2GRAY).astype(np.float32)
    g = cv2.GaussianBlur(g, (0, 0), 0.7)
    gx, gy = cv2.Sobel(g, cv2.CV_32F, 1, 0), cv2.Sobel(g, cv2.CV_32F, 0, 1)
    m = mask > 127
    if m.sum() < 4:
        return 0.0
    return float(np.sqrt(gx * gx + gy * gy)[m].mean())


def noiseLevel(img, quad):
    """Noise sigma of the frame around the plate (robust form of Immerkaer's estimate)."""
    length, height = quadShape(quad)
    x0, y0, x1, y1 = region(quad, int(height) + 4, img.shape[1], img.shape[0])
    g = cv2.cvtColor(img[y0:y1, x0:x1], cv2.COLOR_BGR2GRAY).astype(np.float32)
    if min(g.shape) < 3:
        return 0.0
    k = np.float32([[1, -2, 1], [-2, 4, -2], [1, -2, 1]])
    r = np.abs(cv2.filter2D(g, cv2.CV_32F, k)[1:-1, 1:-1])
    return float(min(MAX_NOISE, np.median(r) / 0.6745 / 6.0))


def relit(plateBgr, look, u0, u1):
    """The rendered plate under the real plate's light: the renderer's black and white
    become the real black and white, shaded as the real plate is between u0 and u1
    of its length."""
    x = (plateBgr.astype(np.float32) - INK) / (PAPER - INK)
    out = look.black + x * (look.white - look.black)
    if look.shading is not None:
        lw = look.shading.shape[1]
        a, b = int(np.floor(u0 * lw)), max(int(np.floor(u0 * lw)) + 1, int(np.ceil(u1 * lw)))
        part = look.shading[:, max(0, a):min(lw, b)]
        out *= cv2.resize(part, (plateBgr.shape[1], plateBgr.shape[0]), interpolation=cv2.INTER_LINEAR)
    return np.clip(out, 0, 255).astype(np.uint8)


def fillArea(img, mask):
    """Fills the masked area from its surround, at a scale where the area is small."""
    ys, xs = np.nonzero(mask)
    if len(xs) == 0:
        return
    h = ys.max() - ys.min() + 1
    pad = int(h) + 4
    x0, y0 = max(0, xs.min() - pad), max(0, ys.min() - pad)
    x1, y1 = min(img.shape[1], xs.max() + pad + 1), min(img.shape[0], ys.max() + pad + 1)
    roi, m = img[y0:y1, x0:x1], mask[y0:y1, x0:x1]
    s = min(1.0, FILL_ROWS / float(h))
    size = (max(3, int(round(roi.shape[1] * s))), max(3, int(round(roi.shape[0] * s))))
    small = cv2.resize(roi, size, interpolation=cv2.INTER_AREA)
    smallMask = (cv2.resize(m, size, interpolation=cv2.INTER_LINEAR) > 0).astype(np.uint8) * 255
    filled = cv2.inpaint(small, smallMask, 3, cv2.INPAINT_TELEA)
    filled = cv2.resize(filled, (roi.shape[1], roi.shape[0]), interpolation=cv2.INTER_LINEAR)
    a = (m.astype(np.float32) / 255.0)[..., None]
    roi[:] = (filled * a + roi * (1 - a)).astype(np.uint8)


# ----- scenes -----

class SceneMaker:
    def __init__(self, seed, split="train", folder=None, formats=None):
        self.rng = np.random.default_rng(seed)
        self.folder = folder
        self.formats = formats or templates.formatsOf(templates.loadDocument())
        self.renderer = plate_mod.Renderer(self.rng)
        frames = [f for f in realdata.frames(split, folder) if f["plates"]]
        self.cornerFrames = [f for f in frames if all(p.get("corners") for p in f["plates"])]
        self.boxFrames = [f for f in frames if not all(p.get("corners") for p in f["plates"])]
        self.unboxed = realdata.loadUnboxed()

    def pickFrame(self):
        pool = self.cornerFrames if self.rng.random() < CORNER_SHARE or not self.boxFrames else self.boxFrames
        return pool[self.rng.integers(len(pool))]

    def make(self, frame=None):
        """A real frame (BGR) with every labelled plate covered by a rendered one;
        returns it, the placed plates (PlaceInFrame) and the boxes of plates found but
        not labelled (x0, y0, x1, y1), which learn nothing."""
        frame = frame or self.pickFrame()
        img = realdata.readImage(self.folder, frame["image"])
        return self.cover(img, frame["plates"]) + ([tuple(b) for b in self.unboxed.get(frame["image"], [])],)

    def cover(self, img, plates):
        """img with the given real plates (dicts with "corners" or "box") covered:
        (frame, placed plates)."""
        rng = self.rng
        quads = [(orderedCorners(p["corners"]), True) if p.get("corners") else (boxCorners(p["box"]), False)
                 for p in plates]
        looks = [RealLook(img, q, c) for q, c in quads]
        covers = [grown(q, *COVER_MARGIN) for q, _ in quads]
        for cover in covers:
            fillArea(img, quadMask(img.shape, cover))
        placed = [self.place(img, q, cover, look) for (q, _), cover, look in zip(quads, covers, looks)]
        q = int(rng.integers(*JPEG_QUALITY))
        ok, enc = cv2.imencode(".jpg", img, [cv2.IMWRITE_JPEG_QUALITY, q])
        return cv2.imdecode(enc, cv2.IMREAD_COLOR), placed

    def place(self, img, quad, cover, look):
        """Draws a rendered plate on the filled real plate at quad, matched to look."""
        rng = self.rng
        rows, cols = img.shape[:2]
        p = frame_mod.randomPlate(self.formats, self.renderer, rng)
        ph, pw = p.image.shape[:2]
        u0, v0, u1, v1 = fittedSpan(pw / ph, look.aspect)
        dst = partOfQuad(quad, u0, v0, u1, v1)
        plateImg = relit(p.image[..., ::-1], look, u0, u1)
        M = cv2.getPerspectiveTransform(np.float32([[0, 0], [pw, 0], [pw, ph], [0, ph]]), dst)
        pad = int(3 * SIGMAS[-1]) + 4
        x0, y0, x1, y1 = region(cover, pad, cols, rows)
        patch = img[y0:y1, x0:x1].astype(np.float32)
        warped, a, wx, wy = frame_mod.warpPlate(plateImg, M, dst, cols, rows)
        sub = patch[wy - y0:wy - y0 + warped.shape[0], wx - x0:wx - x0 + warped.shape[1]]
        sub[:] = warped * a + sub * (1 - a)
        offset = np.float32([x0, y0])
        inner = quadMask(patch.shape, partOfQuad(dst, 0.1, 0.2, 0.9, 0.8) - offset)
        noise = rng.normal(0, look.noise, patch.shape).astype(np.float32)
        best = None
        for sigma in SIGMAS:
            cand = cv2.GaussianBlur(patch, (0, 0), sigma) if sigma > 0 else patch
            cand = np.clip(cand + noise, 0, 255)
            err = abs(sharpness(cand, inner) - look.sharpness)
            if best is None or err < best[0]:
                best = (err, cand)
        area = cv2.GaussianBlur(quadMask(patch.shape, grown(cover - offset, 0.02, 0.1)), (0, 0), 1.0)
        w = (area.astype(np.float32) / 255.0)[..., None]
        img[y0:y1, x0:x1] = (best[1] * w + img[y0:y1, x0:x1] * (1 - w)).astype(np.uint8)
        return frame_mod.PlaceInFrame(p, M, dst, size=(cols, rows))


# ----- contact sheet -----

TILE = (256, 112)


def tileAround(img, box):
    """The scene around a box, scaled into one tile."""
    x0, y0, x1, y1 = box
    cx, cy, w = (x0 + x1) / 2, (y0 + y1) / 2, max(x1 - x0, 2 * (y1 - y0), 24) * 1.6
    h = w * TILE[1] / TILE[0]
    S = np.float32([[TILE[0] / w, 0, -(cx - w / 2) * TILE[0] / w], [0, TILE[1] / h, -(cy - h / 2) * TILE[1] / h]])
    return cv2.warpAffine(img, S, TILE, flags=cv2.INTER_AREA, borderMode=cv2.BORDER_CONSTANT)


def sheet(path, count=40, seed=12, columns=4):
    """count pairs of tiles (the real scene, the made one) in a grid."""
    maker = SceneMaker(seed)
    tiles = []
    while len(tiles) < count:
        frame = maker.pickFrame()
        real = realdata.readImage(None, frame["image"])
        img, placed, _ = maker.make(frame)
        for p, box in list(zip(placed, (realdata.boxOf(r) for r in frame["plates"])))[:1]:
            pair = np.hstack([tileAround(real, box), np.full((TILE[1], 4, 3), 255, np.uint8), tileAround(img, box)])
            cv2.putText(pair, "%s %dpx" % (p.plate.format["zone"], p.bbox()[2] - p.bbox()[0]), (TILE[0] + 8, 14),
                        cv2.FONT_HERSHEY_SIMPLEX, 0.4, (0, 255, 255), 1)
            tiles.append(pair)
    gap = np.full((TILE[1], 12, 3), 0, np.uint8)
    lines = [np.hstack(sum(([t, gap] for t in tiles[i:i + columns]), [])[:-1]) for i in range(0, count, columns)]
    cv2.imwrite(path, np.vstack(sum(([ln, np.zeros((6, ln.shape[1], 3), np.uint8)] for ln in lines), [])))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("step", choices=["sheet"])
    ap.add_argument("out")
    ap.add_argument("--count", type=int, default=40)
    ap.add_argument("--seed", type=int, default=12)
    a = ap.parse_args()
    sheet(a.out, a.count, a.seed)


if __name__ == "__main__":
    main()
