"""Edge cases of the training-side port of the library's plate preparation."""
import os
import sys
import unittest

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "training"))
import platecrop      # noqa: E402
import train_common   # noqa: E402


class ExpandRectTest(unittest.TestCase):
    def test_margins_and_clipping(self):
        cases = [  # rect, image cols/rows, expected
            ((50, 50, 100, 25), (1000, 1000), (48, 48, 104, 29)),
            ((50, 50, 300, 60), (1000, 1000), (44, 48, 312, 64)),
            ((0, 0, 100, 25), (1000, 1000), (0, 0, 102, 27)),
            ((900, 980, 100, 20), (1000, 1000), (898, 978, 102, 22)),
        ]
        for rect, (cols, rows), want in cases:
            self.assertEqual(platecrop.expandRect(*rect, cols, rows), want, rect)

    def test_cut_out_size(self):
        img = np.zeros((1080, 1920, 3), np.uint8)
        crop, _ = platecrop.cutPlate(img, (500, 500, 200, 50))
        self.assertEqual(crop.shape[:2], (int(320 / (208 / 54)), 320))


class CanvasTest(unittest.TestCase):
    def test_pads(self):
        for rows, pad in [(317, 1), (320, 0), (69, 125), (321, -1), (324, -2)]:
            crop = np.full((rows, 320, 3), 7, np.uint8)
            canvas, got = platecrop.prepareInput(crop)
            self.assertEqual(got, pad, rows)
            self.assertEqual(canvas.shape, (320, 320, 3))
            if pad >= 0:
                self.assertEqual(int(canvas[pad:pad + rows].min()), 7)
                self.assertEqual(int(canvas.sum()), 7 * rows * 320 * 3)

    def test_crop_one_row_taller_starts_at_its_second_row(self):
        crop = np.zeros((321, 320, 3), np.uint8)
        crop[0] = 9
        crop[1] = 5
        canvas, pad = platecrop.prepareInput(crop)
        self.assertEqual(pad, -1)
        self.assertEqual(int(canvas[0, 0, 0]), 5)


class SymbolImageTest(unittest.TestCase):
    def test_region_width_follows_ratio(self):
        gray = np.tile(np.arange(60, dtype=np.uint8)[:, None], (1, 100))   # varies by row
        for ratio, column, width in [(0.05, 13, 2), (0.5, 8, 12), (0.8, 6, 16), (2.0, 6, 16)]:
            img = platecrop.symbolImage(gray, (10, 10, 20, 30), ratio, 1)
            cols = np.nonzero(img.max(axis=0))[0]
            self.assertEqual((cols.min(), cols.max() - cols.min() + 1), (column, width), ratio)
            self.assertEqual(img[:3].max() + img[25:].max(), 0)
            self.assertEqual(int(img.max()), 255)

    def test_dark_on_light_is_inverted_to_light_symbols(self):
        gray = np.full((40, 40), 220, np.uint8)
        gray[10:30, 15:25] = 30                   # dark symbol stroke on light ground
        img = platecrop.symbolImage(gray, (12, 8, 16, 24), 0.66, 0)
        self.assertGreater(int(img[14, 14]), 200)  # centre of the stroke is bright

    def test_polarity_test_needs_a_gap(self):
        gray = np.full((40, 100), 40, np.uint8)
        gray[10:30, 10:20] = 200
        gray[10:30, 30:40] = 200
        boxes = [(10, 10, 10, 20, 20, 30, 20), (30, 10, 10, 20, 40, 30, 20)]
        self.assertEqual(platecrop.isLightOnDark(boxes, gray), 1)
        touching = [(10, 10, 10, 20, 20, 30, 20), (20, 10, 10, 20, 30, 30, 20)]
        self.assertEqual(platecrop.isLightOnDark(touching, gray), 0)


class TurnImageTest(unittest.TestCase):
    def test_full_image_corners_in_any_order_give_the_image(self):
        img = np.random.default_rng(1).integers(0, 255, (40, 60, 3)).astype(np.uint8)
        pts = np.float32([[59, 39], [0, 0], [0, 39], [59, 0]])
        out, _ = platecrop.turnImage(img, pts, 60, 40)
        self.assertTrue(np.array_equal(out, img))


class DecoderPortTest(unittest.TestCase):
    def rows(self, h, w, classes):
        cells = len(train_common.gridCells(h, w))
        r = np.zeros((cells, 5 + classes), np.float32)
        r[:, 2:4] = np.log(2.0)
        return r

    def test_threshold_is_strict_and_boxes_scale_after_rounding(self):
        r = self.rows(640, 640, 6)
        r[0, 4], r[0, 5] = 1.0, 0.5        # score exactly the threshold: dropped
        r[1, 4], r[1, 5] = 1.0, 0.51
        out = train_common.decodeRows(r, 640, 640, 1920, 1080, 0.5, 6)
        self.assertEqual(len(out), 1)
        p, c, x, y, w, h = out[0]
        self.assertAlmostEqual(p, 0.51, places=5)
        # cell (1, 0) of stride 8 with offset 0 and size 16: x 0, y -8 -> -13 (truncated)
        self.assertEqual((c, x, y, w, h), (0, 0, -13, 48, 27))

    def test_two_classes_of_one_cell_keep_the_better(self):
        r = self.rows(320, 320, 14)
        r[5, 4], r[5, 5], r[5, 6] = 1.0, 0.9, 0.8
        out = train_common.decodeRows(r, 320, 320, 320, 320, 0.3, 14)
        self.assertEqual([(round(o[0], 3), o[1]) for o in out], [(0.9, 0)])


if __name__ == "__main__":
    unittest.main()
