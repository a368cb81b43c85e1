"""Rendered plates laid over the plates of real frames land where the real plates were."""
import os
import sys
import tempfile
import unittest

import cv2
import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "training"))
import datasets      # noqa: E402
import frame         # noqa: E402
import realscenes    # noqa: E402
import templates     # noqa: E402

COLS, ROWS = 800, 500
QUAD = np.float32([[300, 200], [520, 215], [518, 268], [302, 250]])   # a yawed and tilted plate
BOX = (100, 380, 260, 430)


def realFrame():
    """A gray street with a white plate of black symbols on QUAD and one in BOX."""
    rng = np.random.default_rng(3)
    img = np.clip(rng.normal(120, 4, (ROWS, COLS, 3)), 0, 255).astype(np.uint8)
    for quad in (QUAD, realscenes.boxCorners(BOX)):
        cv2.fillConvexPoly(img, np.int32(quad), (235, 235, 235))
        for u in np.linspace(0.08, 0.85, 7):
            cv2.fillConvexPoly(img, np.int32(realscenes.partOfQuad(quad, u, 0.2, u + 0.06, 0.8)), (15, 15, 15))
    return img


def inside(quad, points, tolerance=0.75):
    contour = quad.reshape(-1, 1, 2)
    return all(cv2.pointPolygonTest(contour, (float(x), float(y)), True) >= -tolerance for x, y in points)


class CoverTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        with open(os.path.join(cls.folder.name, "labels.jsonl"), "w"):
            pass
        formats = templates.formatsOf(templates.loadDocument())
        cls.oneLine = [f for f in formats if f["lines"] == 1]
        cls.twoLines = [f for f in formats if f["lines"] == 2]

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def covered(self, formats, seed):
        maker = realscenes.SceneMaker(seed, folder=self.folder.name, formats=formats)
        plates = [{"corners": QUAD[[2, 0, 3, 1]].tolist()}, {"box": list(BOX)}]   # corners in any order
        return maker.cover(realFrame(), plates)

    def checkSymbols(self, place, quad):
        for _, box in place.plate.symbols:
            q = frame.mapBox(place.matrix, box)
            self.assertTrue(inside(quad, q), (place.plate.format["name"], q))
            self.assertTrue(((q >= 0) & (q <= (COLS, ROWS))).all())

    def test_one_line_plates_take_the_real_corners(self):
        for seed in range(6):
            img, (onQuad, inBox) = self.covered(self.oneLine, seed)
            np.testing.assert_allclose(onQuad.corners, QUAD, atol=1e-3)
            ph, pw = onQuad.plate.image.shape[:2]
            mapped = cv2.perspectiveTransform(np.float32([[[0, 0], [pw, 0], [pw, ph], [0, ph]]]), onQuad.matrix)
            np.testing.assert_allclose(mapped[0], QUAD, atol=1e-2)
            self.checkSymbols(onQuad, QUAD)
            self.assertTrue(inside(realscenes.boxCorners(BOX), inBox.corners))
            self.checkSymbols(inBox, realscenes.boxCorners(BOX))
            self.assertEqual(onQuad.size, (COLS, ROWS))

    def test_two_line_plates_keep_their_shape_and_no_real_symbol_stays(self):
        for seed in range(6):
            img, (onQuad, inBox) = self.covered(self.twoLines, seed)
            self.assertTrue(inside(QUAD, onQuad.corners))
            length, height = realscenes.quadShape(onQuad.corners)
            self.assertLess(length / height, 0.5 * realscenes.quadShape(QUAD)[0] / realscenes.quadShape(QUAD)[1])
            self.checkSymbols(onQuad, QUAD)
            self.checkSymbols(inBox, realscenes.boxCorners(BOX))
            # beside the shorter plate the real plate is gone: no dark symbol, no white ground
            for place, quad in ((onQuad, QUAD), (inBox, realscenes.boxCorners(BOX))):
                rest = (realscenes.quadMask(img.shape, quad) > 0) & \
                       (realscenes.quadMask(img.shape, realscenes.grown(place.corners, 0.1, 0.1)) == 0)
                gray = cv2.cvtColor(img, cv2.COLOR_BGR2GRAY)[rest]
                self.assertGreater(len(gray), 100)
                self.assertGreater(int(gray.min()), 70)
                self.assertLess(int(gray.max()), 170)


class DetectorInputTest(unittest.TestCase):
    def test_boxes_scale_by_the_frames_own_size(self):
        img = np.zeros((768, 1024, 3), np.uint8)
        data, boxes = datasets.detectionItem(img, [(100, 200, 300, 260, 0), (10, 20, 30, 40, -1)])
        small = cv2.imdecode(np.frombuffer(data, np.uint8), cv2.IMREAD_COLOR)
        self.assertEqual(small.shape, (384, 640, 3))
        sx, sy = 640 / 1024, 384 / 768
        np.testing.assert_allclose(boxes, [(100 * sx, 200 * sy, 300 * sx, 260 * sy, 0),
                                           (10 * sx, 20 * sy, 30 * sx, 40 * sy, -1)])


if __name__ == "__main__":
    unittest.main()
