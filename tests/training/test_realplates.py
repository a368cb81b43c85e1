"""A kept real cut-out's labels carried onto another cut-out of the same plate."""
import os
import sys
import unittest

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "training"))
import platecrop    # noqa: E402
import realplates   # noqa: E402

IMAGE = np.zeros((300, 500, 3), np.uint8)
SYMBOLS = [(110, 90, 130, 120), (180, 90, 200, 120)]   # image pixels
BLOCK = (175, 85, 230, 125)                           # image pixels


def cutOf(rect):
    crop, matrix = platecrop.cutPlate(IMAGE, rect)
    canvas, pad = platecrop.prepareInput(crop)
    return realplates.Cut(canvas, pad, crop.shape[0], False, matrix)


def inCut(cut, box):
    return platecrop.boundingBox(cut.matrix, box)


def keptSample(cut):
    boxes = [inCut(cut, b) for b in SYMBOLS]
    x0, y0, x1, y1 = inCut(cut, BLOCK)
    labels = [(x0, y0 + cut.pad, x1, y1 + cut.pad, 1)] + [(a, b + cut.pad, c, d + cut.pad, 0) for a, b, c, d in boxes]
    return dict(canvas=b"", labels=labels, pad=cut.pad, rows=cut.rows, chars=["A", "7"], symbolBoxes=boxes)


class CarryTest(unittest.TestCase):
    def setUp(self):
        self.source = cutOf((100, 80, 140, 45))
        self.sample = keptSample(self.source)

    def test_boxes_land_on_the_same_image_pixels(self):
        cut = cutOf((96, 76, 150, 52))
        moved = realplates.carried(self.sample, self.source, cut)
        for got, want in zip(moved["symbolBoxes"], SYMBOLS):
            np.testing.assert_allclose(got, inCut(cut, want), atol=1e-3)
        block = [l for l in moved["labels"] if l[4] == 1]
        x0, y0, x1, y1 = inCut(cut, BLOCK)
        np.testing.assert_allclose(block[0][:4], (x0, y0 + cut.pad, x1, y1 + cut.pad), atol=1e-3)
        symbolLabels = [l[:4] for l in moved["labels"] if l[4] == 0]
        np.testing.assert_allclose(symbolLabels, [(a, b + cut.pad, c, d + cut.pad)
                                                  for a, b, c, d in moved["symbolBoxes"]], atol=1e-3)
        self.assertEqual((moved["pad"], moved["rows"], moved["chars"]), (cut.pad, cut.rows, ["A", "7"]))

    def test_a_symbol_cut_off_drops_the_draw_a_block_only_itself(self):
        cases = [  # other cut-out's rectangle, carried, block kept
            ((118, 80, 122, 45), False, True),    # first symbol mostly left of the cut-out
            ((100, 80, 100, 45), True, False),    # block far past the right end, symbols inside
            ((100, 80, 96, 45), True, False),     # a tenth of the second symbol clipped
            ((100, 80, 90, 45), False, False),    # two fifths of it clipped
        ]
        for rect, kept, blockKept in cases:
            moved = realplates.carried(self.sample, self.source, cutOf(rect))
            self.assertEqual(moved is not None, kept, rect)
            if moved is not None:
                self.assertEqual(any(l[4] == 1 for l in moved["labels"]), blockKept, rect)


if __name__ == "__main__":
    unittest.main()
