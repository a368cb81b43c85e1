"""The training-side port of the plate preparation (training/platecrop.py) against
the library's own code on the same inputs.

The library side is the platepreparationdump program, whose path ctest passes in
ORVEX2_PLATE_DUMP; without it these tests are skipped.  Every step is the same
OpenCV calls on both sides, so the results must be identical to the pixel.
"""
import json
import os
import subprocess
import sys
import tempfile
import unittest

import cv2
import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "training"))
import frame as frame_mod   # noqa: E402
import platecrop            # noqa: E402
import templates            # noqa: E402

HELPER = os.environ.get("ORVEX2_PLATE_DUMP")


def framePlates(seed, lightOnDark, frames=2):
    """(frame, place) pairs of rendered frames whose plates all have one polarity."""
    formats = [f for f in templates.formatsOf(templates.loadDocument()) if f["lightOnDark"] == lightOnDark]
    maker = frame_mod.FrameMaker(seed, formats=formats)
    out = []
    for _ in range(frames):
        img, placed = maker.make(count=2)
        out += [(img, p) for p in placed]
    return out


def symbolBoxes(M, place, cols, rows):
    """The plate's symbol boxes mapped into its crop: integer (x, y, w, h, x2, y2,
    lineKey) in reading order, cut to the crop, as the symbol detector hands them on."""
    boxes = []
    for x0, y0, x1, y1 in platecrop.mapBoxes(M, [b for _, b in place.plate.symbols], cols, rows):
        x, y, x2, y2 = int(x0), int(y0), int(np.ceil(x1)), int(np.ceil(y1))
        if x2 - x >= 5 and y2 - y >= 5:
            boxes.append((x, y, x2 - x, y2 - y, x2, y2))
    if not boxes:
        return []
    centres = [(b[1] + b[5]) // 2 for b in boxes]
    split = (min(centres) + max(centres)) / 2
    lines = place.plate.format["lines"]
    keyed = [b + (0 if lines == 1 or c < split else 1,) for b, c in zip(boxes, centres)]
    return sorted(keyed, key=lambda b: (b[6], b[0]))


@unittest.skipUnless(HELPER, "ORVEX2_PLATE_DUMP (the platepreparationdump program) is not set; ctest sets it")
class PortMatchesLibraryTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.files = 0
        cls.plates = framePlates(11, False) + framePlates(12, True)
        cls.frame = cls.plates[0][0]
        cls.framePath = cls.save(cls.frame)
        rng = np.random.default_rng(3)
        cls.cuts = []   # (frame, place, detector rect, crop, frame -> crop matrix)
        for img, place in cls.plates:
            rect = platecrop.detectorBox(place, rng)
            crop, A = platecrop.cutPlate(img, rect)
            cls.cuts.append((img, place, rect, crop, A))

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    @classmethod
    def path(cls, suffix=".png"):
        cls.files += 1
        return os.path.join(cls.tmp.name, "f%d%s" % (cls.files, suffix))

    @classmethod
    def save(cls, img):
        path = cls.path()
        assert cv2.imwrite(path, img)
        return path

    def library(self, steps):
        """Runs the steps through the library; their results, in order."""
        job = self.path(".json")
        with open(job, "w") as f:
            json.dump({"steps": steps}, f, default=lambda v: v.item())   # numpy scalars
        run = subprocess.run([HELPER, job], capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        return json.loads(run.stdout)

    @staticmethod
    def read(path):
        return cv2.imread(path, cv2.IMREAD_UNCHANGED)

    def assertSameImage(self, got, want, msg):
        self.assertEqual(got.shape, want.shape, msg)
        diff = np.abs(got.astype(int) - want.astype(int))
        self.assertEqual(int(diff.max()), 0, "%s: %d pixels differ" % (msg, int((diff > 0).sum())))

    def test_cut_outs(self):
        rows, cols = self.frame.shape[:2]
        cases = [(img, rect) for img, _, rect, _, _ in self.cuts] + [(self.frame, r) for r in [
            (0, 0, 150, 40),                      # margin clipped at the top-left corner
            (cols - 200, rows - 50, 200, 50),     # ... and at the bottom-right corner
            (cols - 1, 500, 1, 8),                # one column wide at the right border
            (0, 500, cols, 1),                    # far wider than tall: one row
            (300, 100, 40, 200),                  # taller than wide: taller than the canvas
        ]]
        steps, want = [], []
        for img, rect in cases:
            path = self.framePath if img is self.frame else self.save(img)
            steps.append(dict(op="cut", image=path, rect=list(rect), width=platecrop.CROP_WIDTH, out=self.path()))
            want.append((platecrop.expandRect(*rect, img.shape[1], img.shape[0]), platecrop.cutPlate(img, rect)[0]))
        for step, got, (grown, crop) in zip(steps, self.library(steps), want):
            self.assertEqual(tuple(got["rect"]), grown, step["rect"])
            self.assertSameImage(self.read(step["out"]), crop, step["rect"])

    def test_straightening(self):
        rng = np.random.default_rng(4)
        steps, want = [], []

        def add(img, points, width, height):
            steps.append(dict(op="turn", image=self.save(img), points=points.tolist(), width=width, height=height,
                              out=self.path()))
            want.append(platecrop.turnImage(img, points, width, height)[0])

        for _, place, _, crop, A in self.cuts:
            ph, pw = place.plate.image.shape[:2]
            c = frame_mod.mapBox(A @ place.matrix, (0, 0, pw, ph)) + rng.normal(0, 1.0, (4, 2))
            scale = (c[3, 1] - c[0, 1]) / max(1e-3, c[1, 0] - c[0, 0])
            add(crop, rng.permutation(c).astype(np.float32), platecrop.CROP_WIDTH,
                platecrop.trunc(np.float32(max(scale, 0.16)) * platecrop.CROP_WIDTH))
        crop = self.cuts[0][3]
        h, w = crop.shape[:2]
        # shared x values keep their given order, whichever that is
        for order in ([0, 1, 2, 3], [3, 2, 1, 0], [1, 3, 0, 2]):
            corners = np.float32([[0, 0], [0, h - 1], [w - 1, 0], [w - 1, h - 1]])[order]
            add(crop, corners, w, h)
        # a pair of equal y: its later point in x order is the top corner
        add(crop, np.float32([[0, h - 1], [4, h - 1], [w - 1, 0], [w - 9, 0]]), w, h)
        # corners outside the crop pull black border in
        add(crop, np.float32([[-10, -5], [w + 10, 3], [-4, h + 6], [w + 2, h - 2]]), w, h + 20)
        for step, got, image in zip(steps, self.library(steps), want):
            self.assertSameImage(self.read(step["out"]), image, step["points"])

    def test_library_straightening(self):
        """The training material's straightening (the library's corners through the
        corner tool, then the port's warp) equals the library's whole cut-out."""
        rows, cols = self.frame.shape[:2]
        flat = np.full_like(self.frame, 128)
        cases = [(img, rect) for img, _, rect, _, _ in self.cuts] + [
            (flat, (600, 400, 200, 50)),            # no outline: the cut-out stays as it is
            (self.frame, (cols - 120, rows - 40, 120, 40)),   # margin clipped at the corner
        ]
        steps, want, kept = [], [], 0
        for img, rect in cases:
            steps.append(dict(op="straighten", image=self.save(img), rect=list(rect), width=platecrop.CROP_WIDTH,
                              out=self.path()))
            image, T = platecrop.straighten(platecrop.cutPlate(img, rect)[0])
            want.append(image)
            kept += T is None
        for step, _, image in zip(steps, self.library(steps), want):
            self.assertSameImage(self.read(step["out"]), image, step["rect"])
        self.assertGreater(kept, 0)
        self.assertLess(kept, len(cases) - 1)

    def test_canvases(self):
        rng = np.random.default_rng(5)
        crops = [crop for _, _, _, crop, _ in self.cuts]
        for rows, cols in [(69, 320), (318, 320), (319, 320), (320, 320), (321, 320), (322, 320), (324, 320),
                           (100, 200), (330, 300), (40, 400), (400, 400)]:
            crops.append(rng.integers(0, 256, (rows, cols, 3), dtype=np.uint8))
        steps = [dict(op="canvas", image=self.save(c), rows=platecrop.CANVAS[0], cols=platecrop.CANVAS[1],
                      out=self.path()) for c in crops]
        pads = set()
        for step, got, crop in zip(steps, self.library(steps), crops):
            canvas, pad = platecrop.prepareInput(crop)
            self.assertEqual(got["pad"], pad, crop.shape)
            self.assertSameImage(self.read(step["out"]), canvas, crop.shape)
            pads.add(pad)
        self.assertTrue({-1, 0}.issubset(pads) and max(pads) > 0 and min(pads) < -1, pads)

    def plateBoxes(self):
        """(BGR crop, gray crop, symbol boxes) of every plate, the boxes also jittered."""
        rng = np.random.default_rng(6)
        out = []
        for _, place, _, crop, A in self.cuts:
            gray = cv2.cvtColor(crop, cv2.COLOR_BGR2GRAY)
            boxes = symbolBoxes(A @ place.matrix, place, crop.shape[1], crop.shape[0])
            if not boxes:
                continue
            out.append((crop, gray, boxes))
            jittered = []
            for x, y, w, h, _, _, key in boxes:
                j = rng.integers(-2, 3, 4)
                x0, y0 = max(0, x + j[0]), max(0, y + j[1])
                x1, y1 = min(crop.shape[1], x + w + j[2]), min(crop.shape[0], y + h + j[3])
                jittered.append((x0, y0, x1 - x0, y1 - y0, x1, y1, key))
            out.append((crop, gray, jittered))
        self.assertGreaterEqual(len(out), 6)
        # boxes on every edge of a crop and one short of them (grown on that side
        # only when they end before the last row or column)
        crop = self.cuts[0][3]
        rows, cols = crop.shape[:2]
        edges = [(x, y, w, h, x + w, y + h, 0) for x, y, w, h in [
            (0, 0, 20, rows), (25, 0, 20, rows - 1), (50, 1, 20, rows - 3),
            (cols - 22, 1, 20, rows - 2), (cols - 21, 2, 20, rows - 2), (cols - 20, 2, 20, rows - 2)]]
        out.append((crop, cv2.cvtColor(crop, cv2.COLOR_BGR2GRAY), edges))
        return out

    def test_polarity(self):
        # diagonal stripes of three grey values: symbols and gap hold them equally
        # often, so their means tie (not light on dark) up to rounding
        yy, xx = np.mgrid[:30, :200]
        stripes = np.uint8([238, 208, 33])[(xx + yy) % 3]
        tie = [(0, 3, 9, 11, 9, 14, 0), (15, 5, 6, 22, 21, 27, 0)]
        # the gap runs from one column after a box's end to one before the next box:
        # the bright columns on its sides stay out of it
        gap = np.full((20, 40), 100, np.uint8)
        gap[:, [10, 15]] = 250
        gap[:, 11:15] = 90
        apart = [(0, 0, 10, 20, 10, 20, 0), (15, 0, 10, 20, 25, 20, 0)]
        cases = self.plateBoxes() + [(None, stripes, tie), (None, gap, apart)]
        steps = [dict(op="polarity", image=self.save(gray), boxes=[list(b) for b in boxes]) for _, gray, boxes in cases]
        seen = set()
        for (_, gray, boxes), got in zip(cases, self.library(steps)):
            light = platecrop.isLightOnDark(boxes, gray)
            self.assertEqual(got["lightOnDark"], light, boxes)
            seen.add(light)
        self.assertEqual(seen, {0, 1})

    def test_symbol_images(self):
        steps, want = [], []
        for crop, gray, boxes in self.plateBoxes():
            path = self.save(crop)
            for light in (0, 1):
                step = dict(op="symbols", image=path, lightOnDark=light, boxes=[], out=self.path(""))
                images = []
                for x, y, w, h, _, _, _ in boxes:
                    ratio = np.float32(w) / np.float32(h)
                    step["boxes"].append([x, y, w, h, float(ratio)])
                    images.append(platecrop.symbolImage(gray, (x, y, w, h), ratio, light))
                steps.append(step)
                want.append(images)
        # ratios below and above the clamped widths
        crop, gray = self.cuts[0][3], cv2.cvtColor(self.cuts[0][3], cv2.COLOR_BGR2GRAY)
        ratios = [0.01, 0.09, 0.1, 0.5, 0.77, 0.78, 5.0]
        steps.append(dict(op="symbols", image=self.save(crop), lightOnDark=1, out=self.path(""),
                          boxes=[[5, 3, 12, 20, r] for r in ratios]))
        want.append([platecrop.symbolImage(gray, (5, 3, 12, 20), np.float32(r), 1) for r in ratios])
        for step, got, images in zip(steps, self.library(steps), want):
            self.assertEqual(len(got["images"]), len(images))
            for path, box, image in zip(got["images"], step["boxes"], images):
                self.assertSameImage(self.read(path), image, (box, step["lightOnDark"]))


if __name__ == "__main__":
    unittest.main()
