"""Rendered frames shrunk onto a larger canvas keep their boxes on their plates."""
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


if __name__ == "__main__":
    unittest.main()
