"""Composes camera-like 1920 x 1080 frames with one or two rendered plates.

Each plate is dirtied, put on a vehicle-like surround and warped into the frame by
a random perspective (rotation, yaw, pitch; widths 60 to 400 pixels).  The whole
frame then gets light changes (low light, infra-red-like gray), glare, shadows,
blur, noise and JPEG compression.  Every plate keeps the 3 x 3 matrix from plate
pixels to frame pixels, so all its labels can be mapped into the frame.  In the
renderer's realistic look each plate is also put out of focus for its size before it
is warped, as much as the real cut-outs are (a spread of edges of about two frame
pixels).
"""
import cv2
import numpy as np

import backgrounds
import debianpackages
import plate as plate_mod
import templates

FRAME_W, FRAME_H = 1920, 1080
FOCUS_SIGMA = (0.4, 1.2)     # realistic look: plate blur in frame pixels


class PlaceInFrame:
    def __init__(self, plate, matrix, corners, size=(FRAME_W, FRAME_H)):
        self.plate = plate
        self.matrix = matrix     # plate pixels -> frame pixels
        self.corners = corners   # 4 x 2 float: top-left, top-right, bottom-right, bottom-left
        self.size = size         # frame columns, rows

    def bbox(self):
        x0, y0 = self.corners.min(axis=0)
        x1, y1 = self.corners.max(axis=0)
        return (max(0.0, x0), max(0.0, y0), min(self.size[0], x1), min(self.size[1], y1))


def mapBox(matrix, box):
    x0, y0, x1, y1 = box
    pts = np.float32([[x0, y0], [x1, y0], [x1, y1], [x0, y1]]).reshape(-1, 1, 2)
    q = cv2.perspectiveTransform(pts, matrix).reshape(-1, 2)
    return q


def randomPlate(formats, renderer, rng, letters=None):
    """A rendered plate of a random format with a random text."""
    f = formats[rng.integers(len(formats))]
    rows = templates.randomText(f, rng, letters)
    plate = renderer.render(f, rows)
    plate.libraryText = templates.libraryText(f, rows)
    return plate


def warpPlate(img, M, dst, cols, rows):
    """The plate image warped by M into the part of a cols x rows frame around its
    corners dst: (warped pixels, coverage 0..1, left, top).  Small plates are
    downscaled in steps first so that they are not aliased."""
    x0, y0 = np.floor(dst.min(axis=0)).astype(int) - 2
    x1, y1 = np.ceil(dst.max(axis=0)).astype(int) + 2
    x0, y0, x1, y1 = max(0, x0), max(0, y0), min(cols, x1), min(rows, y1)
    T = np.float64([[1, 0, -x0], [0, 1, -y0], [0, 0, 1]]) @ M
    size = (x1 - x0, y1 - y0)
    if (dst[1, 0] - dst[0, 0]) < img.shape[1] / 3:
        scale = max(1, int(img.shape[1] / max(1.0, dst[1, 0] - dst[0, 0]) / 2))
        small = cv2.resize(img, (img.shape[1] // scale, img.shape[0] // scale), interpolation=cv2.INTER_AREA)
        S = np.float64([[scale, 0, 0], [0, scale, 0], [0, 0, 1]])
        warped = cv2.warpPerspective(small, T @ S, size, flags=cv2.INTER_LINEAR)
    else:
        warped = cv2.warpPerspective(img, T, size, flags=cv2.INTER_LINEAR)
    mask = cv2.warpPerspective(np.full(img.shape[:2], 255, np.uint8), T, size, flags=cv2.INTER_LINEAR)
    return warped, (mask.astype(np.float32) / 255.0)[..., None], x0, y0


class FrameMaker:
    def __init__(self, seed, formats=None, zones=None, letters=None, look="default"):
        debianpackages.requireInstalled()
        self.rng = np.random.default_rng(seed)
        self.letters = letters
        self.realistic = look == "realistic"
        self.formats = formats or templates.formatsOf(templates.loadDocument())
        if zones:
            self.formats = [f for f in self.formats if f["zone"] in zones]
        self.renderer = plate_mod.Renderer(self.rng, look)
        self.backgrounds = backgrounds.Backgrounds(self.rng)

    def randomPlate(self):
        return randomPlate(self.formats, self.renderer, self.rng, self.letters)

    # ----- plate surface -----
    def dirty(self, img):
        rng = self.rng
        out = img.astype(np.float32)
        if rng.random() < 0.5:
            h, w = img.shape[:2]
            small = rng.normal(0, 1, (max(2, h // 20), max(2, w // 20), 1)).astype(np.float32)
            blot = cv2.resize(small, (w, h), interpolation=cv2.INTER_CUBIC)[..., None]
            out *= 1.0 - np.clip(blot, 0, None) * rng.uniform(0.05, 0.3)
        if rng.random() < 0.4:
            h, w = img.shape[:2]
            grad = np.linspace(rng.uniform(0.7, 1.0), rng.uniform(0.7, 1.0), w, dtype=np.float32)
            out *= grad[None, :, None]
        return np.clip(out, 0, 255).astype(np.uint8)

    def focus(self, img, width):
        """The plate out of focus by FOCUS_SIGMA frame pixels once drawn `width` pixels
        wide: blurred at twice that width and brought back to its own size."""
        h, w = img.shape[:2]
        small = cv2.resize(img, (max(8, int(2 * width)), max(4, int(2 * width * h / w))), interpolation=cv2.INTER_AREA)
        small = cv2.GaussianBlur(small, (0, 0), 2 * self.rng.uniform(*FOCUS_SIGMA))
        return cv2.resize(small, (w, h), interpolation=cv2.INTER_LINEAR)

    def corners(self, pw, ph, width):
        """Destination corners for a plate of pw x ph drawn `width` pixels wide."""
        rng = self.rng
        s = width / pw
        w, h = pw * s, ph * s
        yaw = rng.uniform(0.75, 1.0) if rng.random() < 0.6 else 1.0
        pitch = rng.uniform(0.0, 0.12) * w
        base = np.float32([[0, 0], [w, 0], [w, h], [0, h]])
        if rng.random() < 0.5:   # the right side is further away
            base[1, 1] += h * (1 - yaw) / 2
            base[2, 1] -= h * (1 - yaw) / 2
        else:
            base[0, 1] += h * (1 - yaw) / 2
            base[3, 1] -= h * (1 - yaw) / 2
        base[0, 0] += pitch * rng.uniform(0, 1) * (rng.random() < 0.3)
        base[1, 0] -= pitch * rng.uniform(0, 1) * (rng.random() < 0.3)
        angle = np.deg2rad(rng.normal(0, 5) if rng.random() < 0.8 else rng.uniform(-15, 15))
        rot = np.float32([[np.cos(angle), -np.sin(angle)], [np.sin(angle), np.cos(angle)]])
        c = base.mean(axis=0)
        return (base - c) @ rot.T

    def place(self, frame, taken):
        """Picks a free spot for a new plate and draws its surround; returns the
        placement and the pixels to paste, or None when no spot is free."""
        rng = self.rng
        p = self.randomPlate()
        img = self.dirty(p.image[..., ::-1].copy())
        ph, pw = img.shape[:2]
        width = float(np.exp(rng.uniform(np.log(60), np.log(400))))
        if self.realistic:
            img = self.focus(img, width)
        rel = self.corners(pw, ph, width)
        ext = rel.max(axis=0) - rel.min(axis=0)
        for _ in range(20):
            cx = rng.uniform(ext[0] / 2 + 2, FRAME_W - ext[0] / 2 - 2)
            cy = rng.uniform(ext[1] / 2 + 2, FRAME_H - ext[1] / 2 - 2)
            box = (cx - ext[0], cy - ext[1] * 2, cx + ext[0], cy + ext[1] * 2)
            if all(box[2] < t[0] or box[0] > t[2] or box[3] < t[1] or box[1] > t[3] for t in taken):
                break
        else:
            return None
        taken.append(box)
        dst = (rel + np.float32([cx, cy])).astype(np.float32)
        src = np.float32([[0, 0], [pw, 0], [pw, ph], [0, ph]])
        M = cv2.getPerspectiveTransform(src, dst)
        self.surround(frame, dst, width)
        return PlaceInFrame(p, M, dst), img

    def surround(self, frame, dst, width):
        """A car-body-like patch around the plate, so plates do not float on nothing."""
        rng = self.rng
        if rng.random() < 0.25:
            return
        c = dst.mean(axis=0)
        w, h = width * rng.uniform(2.5, 5), width * rng.uniform(1.2, 2.5)
        x0, y0 = int(c[0] - w / 2), int(c[1] - h * rng.uniform(0.5, 0.8))
        colour = tuple(int(v) for v in rng.integers(0, 255, 3))
        cv2.rectangle(frame, (x0, y0), (int(x0 + w), int(y0 + h)), colour, -1)
        if rng.random() < 0.7:
            lamp = (0, 0, int(rng.integers(120, 255)))
            r = int(width * 0.25)
            cv2.rectangle(frame, (x0 + r // 3, y0 + r), (x0 + r // 3 + r, y0 + 2 * r), lamp, -1)
            cv2.rectangle(frame, (int(x0 + w) - r // 3 - r, y0 + r), (int(x0 + w) - r // 3, y0 + 2 * r), lamp, -1)

    def paste(self, frame, img, M, dst):
        warped, a, x0, y0 = warpPlate(img, M, dst, FRAME_W, FRAME_H)
        roi = frame[y0:y0 + warped.shape[0], x0:x0 + warped.shape[1]]
        roi[:] = (warped * a + roi * (1 - a)).astype(np.uint8)

    def distractors(self, frame):
        """Signs and text patches that are not plates."""
        rng = self.rng
        for _ in range(rng.integers(0, 4)):
            w = int(rng.uniform(60, 500))
            h = int(w * rng.choice([rng.uniform(0.4, 1.5), rng.uniform(0.05, 0.12)]))
            x, y = int(rng.integers(0, FRAME_W - w)), int(rng.integers(0, max(1, FRAME_H - h)))
            colour = tuple(int(v) for v in rng.integers(0, 255, 3))
            cv2.rectangle(frame, (x, y), (x + w, y + h), colour, -1)
            text = "".join(chr(int(c)) for c in rng.integers(65, 91, rng.integers(2, 9)))
            fs = max(0.3, h / 50.0)
            cv2.putText(frame, text, (x + 3, y + int(h * 0.7)), int(rng.integers(0, 8)), fs,
                        tuple(int(v) for v in rng.integers(0, 255, 3)), max(1, int(fs * 2)))

    # ----- camera -----
    def camera(self, frame, light=None, blur=True):
        """light "day" or "night" picks the lighting; None draws it (training).
        blur False leaves the lens and motion blur out but draws the same random
        values, so the frame differs from its blurred twin in the blur alone."""
        rng = self.rng
        img = frame.astype(np.float32)
        mode = rng.random() if light is None else (0.5 if light == "day" else rng.uniform(0, 0.3))
        if mode < 0.15:      # night, infra-red-like gray with bright plates
            g = cv2.cvtColor(frame, cv2.COLOR_BGR2GRAY).astype(np.float32)
            g = 255.0 * (g / 255.0) ** rng.uniform(0.8, 2.0) * rng.uniform(0.5, 1.0)
            img = np.repeat(g[..., None], 3, axis=2)
        elif mode < 0.3:     # low light
            img = 255.0 * (img / 255.0) ** rng.uniform(1.3, 2.5) * rng.uniform(0.3, 0.8)
        else:
            img = img * rng.uniform(0.7, 1.25) + rng.uniform(-25, 25)
        if rng.random() < 0.25:   # glare
            cx, cy = rng.uniform(0, FRAME_W), rng.uniform(0, FRAME_H)
            r = rng.uniform(40, 400)
            yy, xx = np.ogrid[:FRAME_H, :FRAME_W]
            blob = np.exp(-((xx - cx) ** 2 + (yy - cy) ** 2) / (2 * r * r)).astype(np.float32)
            img += blob[..., None] * rng.uniform(60, 200)
        if rng.random() < 0.25:   # shadow
            pts = rng.uniform([0, 0], [FRAME_W, FRAME_H], (5, 2)).astype(np.int32)
            mask = np.zeros((FRAME_H, FRAME_W), np.float32)
            cv2.fillPoly(mask, [cv2.convexHull(pts)], 1.0)
            mask = cv2.GaussianBlur(mask, (0, 0), 8)
            img *= (1 - mask * rng.uniform(0.3, 0.6))[..., None]
        img = np.clip(img, 0, 255).astype(np.uint8)
        b = rng.random()
        if b < 0.3:
            sigma = rng.uniform(0.5, 2.0)
            if blur:
                img = cv2.GaussianBlur(img, (0, 0), sigma)
        elif b < 0.4:
            k = int(rng.integers(3, 9))
            if blur:
                kernel = np.zeros((k, k), np.float32)
                kernel[k // 2, :] = 1.0 / k
                img = cv2.filter2D(img, -1, kernel)
        if rng.random() < 0.6:
            noise = rng.normal(0, rng.uniform(1, 10), img.shape).astype(np.float32)
            img = np.clip(img + noise, 0, 255).astype(np.uint8)
        q = int(rng.integers(30, 96))
        ok, enc = cv2.imencode(".jpg", img, [cv2.IMWRITE_JPEG_QUALITY, q])
        return cv2.imdecode(enc, cv2.IMREAD_COLOR)

    def make(self, count=None, light=None, blur=True):
        """One frame (BGR) and its plates (list of PlaceInFrame); blur as in camera."""
        rng = self.rng
        frame = self.backgrounds.get(FRAME_W, FRAME_H)
        self.distractors(frame)
        if count is None:
            count = int(rng.choice([0, 1, 2], p=[0.06, 0.64, 0.30]))
        taken, placed, images = [], [], []
        for _ in range(count):
            p = self.place(frame, taken)
            if p is not None:
                placed.append(p[0])
                images.append(p[1])
        # Plates go in after every surround: a later plate's surround, larger than
        # the spot kept free around it, must not paint over an earlier plate.
        for p, img in zip(placed, images):
            self.paste(frame, img, p.matrix, p.corners)
        return self.camera(frame, light, blur), placed
