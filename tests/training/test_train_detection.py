"""Rendered frames shrunk onto a larger canvas or zoomed to a close-up keep their
boxes on their plates."""
import os
import sys
import unittest

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "training"))
import realdata           # noqa: E402
import train_detection    # noqa: E402

ROWS, COLS = 384, 640
PLATE = 7


class ShrunkTest(unittest.TestCase):
    def test_boxes_follow_the_shrunk_plates_and_tiny_ones_learn_nothing(self):
        img = np.full((ROWS, COLS, 3), 128, np.uint8)
        boxes = [(100.0, 200.0, 180.0, 220.0, 0),    # shrinks by at most 1.6: at least 50 wide
                 (400.0, 100.0, 415.0, 104.0, 0),    # 15 wide: narrower than 12 once shrunk by more than 1.25
                 (300.0, 300.0, 360.0, 315.0, realdata.IGNORE)]
        for x0, y0, x1, y1, _ in boxes:
            img[int(y0):int(y1), int(x0):int(x1)] = PLATE
        rng = np.random.default_rng(3)
        shrinks, tinyClasses = [], set()
        for _ in range(40):
            out, mapped = train_detection.shrunk(img, boxes, rng)
            self.assertEqual(out.shape, img.shape)
            self.assertEqual(len(mapped), len(boxes))
            for x0, y0, x1, y1, _ in mapped:
                # the plate's pixels lie under its box, the canvas around it is not the plate
                inner = out[int(np.ceil(y0)) + 1:int(y1) - 1, int(np.ceil(x0)) + 1:int(x1) - 1]
                self.assertTrue((np.abs(inner.astype(int) - PLATE) <= 2).all())
                self.assertGreater(int(out[max(0, int(y0) - 3), int((x0 + x1) / 2), 0]), 60)
            self.assertEqual(mapped[0][4], 0)
            self.assertEqual(mapped[2][4], realdata.IGNORE)
            tiny = mapped[1]
            self.assertEqual(tiny[4], realdata.IGNORE if tiny[2] - tiny[0] < train_detection.MIN_SHRUNK_WIDTH else 0)
            tinyClasses.add(tiny[4])
            shrinks.append((boxes[0][2] - boxes[0][0]) / (mapped[0][2] - mapped[0][0]))
        self.assertEqual(tinyClasses, {0, realdata.IGNORE})
        self.assertGreaterEqual(min(shrinks), 1.0)
        self.assertLessEqual(max(shrinks), train_detection.SHRINK_MAX)
        self.assertGreater(max(shrinks) - min(shrinks), 0.3)   # the scale varies


class ZoomedTest(unittest.TestCase):
    def test_a_plate_fills_the_close_up_under_its_box(self):
        img = np.full((ROWS, COLS, 3), 128, np.uint8)
        boxes = [(100.0, 200.0, 180.0, 220.0, 0), (500.0, 50.0, 560.0, 64.0, 0),
                 (300.0, 300.0, 360.0, 315.0, realdata.IGNORE)]
        for x0, y0, x1, y1, _ in boxes:
            img[int(y0):int(y1), int(x0):int(x1)] = PLATE
        rng = np.random.default_rng(5)
        shares = []
        for _ in range(40):
            out, mapped = train_detection.zoomed(img, boxes, rng)
            self.assertEqual(out.shape, img.shape)
            whole = [(x0, y0, x1, y1) for x0, y0, x1, y1, c in mapped if c == 0 and x1 - x0 > 0.25 * COLS]
            self.assertEqual(len(whole), 1)   # the zoomed plate, all of it inside
            x0, y0, x1, y1 = whole[0]
            # the plate's pixels lie under its box (the zoom blurs its edges by up
            # to a source pixel), the frame around it is not the plate
            scale = COLS * realdata.ZOOM_MAX / 60
            inner = out[int(y0 + scale):int(y1 - scale), int(x0 + scale):int(x1 - scale)]
            self.assertTrue((np.abs(inner.astype(int) - PLATE) <= 2).all())
            if y0 > 2 * scale:
                self.assertGreater(int(out[int(y0 - 2 * scale), int((x0 + x1) / 2), 0]), 60)
            shares.append((x1 - x0) / COLS)
            # both axes scaled alike: the plate keeps its aspect (80 x 20 or 60 x 14)
            self.assertTrue(min(abs((x1 - x0) / (y1 - y0) - a) for a in (4.0, 60 / 14)) < 0.05)
        self.assertGreaterEqual(min(shares), realdata.ZOOM_MIN - 0.01)
        self.assertLessEqual(max(shares), realdata.ZOOM_MAX + 0.01)
        self.assertGreater(max(shares) - min(shares), 0.3)   # the zoom varies

    def test_a_frame_without_a_learnt_plate_stays_as_it_is(self):
        img = np.zeros((ROWS, COLS, 3), np.uint8)
        boxes = [(300.0, 300.0, 360.0, 315.0, realdata.IGNORE)]
        out, mapped = train_detection.zoomed(img, boxes, np.random.default_rng(1))
        self.assertIs(out, img)
        self.assertEqual(mapped, boxes)


if __name__ == "__main__":
    unittest.main()
