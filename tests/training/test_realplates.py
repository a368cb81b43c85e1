"""A kept real cut-out's labels carried onto another cut-out of the same plate, and
symbol boxes laid out on a plate from where they stand on the plates kept."""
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


# Symbol boxes in the plate's own frame (0 to 1 across and down), eight symbols.
UNIT_BOXES = [(0.06 + 0.11 * i, 0.2, 0.14 + 0.11 * i, 0.85) for i in range(8)]


def plate(corners, text="A123BC77"):
    return dict(corners=corners, text=text)


def inPlate(crop, cut, box):
    return realplates.mappedBox(cut.matrix @ realplates.plateFrame(crop), box)


class LayoutTest(unittest.TestCase):
    def test_the_layout_of_read_plates_lands_on_another_plate(self):
        # two read plates of other sizes and places, one a little turned; the
        # second's boxes a pixel off, so the layout is their median
        reads = []
        for corners, rect, shift in (([[100, 80], [260, 80], [260, 120], [100, 120]], (95, 75, 170, 50), 0.0),
                                     ([[60, 150], [300, 160], [300, 220], [60, 210]], (55, 140, 250, 85), 1.0),
                                     ([[110, 30], [250, 30], [250, 66], [110, 66]], (105, 25, 150, 45), 0.0)):
            crop, cut = plate(corners), cutOf(rect)
            boxes = [tuple(v + shift for v in inPlate(crop, cut, b)) for b in UNIT_BOXES]
            reads.append((crop, dict(symbolBoxes=boxes), cut))
        layout = realplates.symbolLayout(reads)
        np.testing.assert_allclose([layout[8, i] for i in range(8)], UNIT_BOXES, atol=1e-3)

        other, cut = plate([[200, 100], [400, 110], [400, 160], [200, 150]]), cutOf((190, 90, 220, 80))
        want = [inPlate(other, cut, b) for b in UNIT_BOXES]
        # the network's boxes on the canvas (prob, class, x, y, w, h): a block, a
        # symbol box two pixels off the second laid-out one, which it replaces, and
        # a stray one over the gap after the fourth, which is left out
        x0, y0, x1, y1 = want[1]
        near = (x0 + 2, y0 + 2 + cut.pad, x1 + 2, y1 + 2 + cut.pad)
        gap = ((want[3][2] + want[4][0]) / 2 - 3, y0 + cut.pad, (want[3][2] + want[4][0]) / 2 + 3, y1 + cut.pad)
        found = [(0.9, 1, 100.0, 50.0, 40.0, 20.0)] + [(0.8, 0, b[0], b[1], b[2] - b[0], b[3] - b[1])
                                                      for b in (near, gap)]
        laid = realplates.laidOut(other, cut, layout, found)
        want[1] = (x0 + 2, y0 + 2, x1 + 2, y1 + 2)
        np.testing.assert_allclose(laid["symbolBoxes"], want, atol=1e-2)
        self.assertEqual(laid["labels"][0], (100.0, 50.0, 140.0, 70.0, 1))
        np.testing.assert_allclose([l[:4] for l in laid["labels"][1:]],
                                   [(a, b + cut.pad, c, d + cut.pad) for a, b, c, d in want], atol=1e-2)
        self.assertEqual(laid["chars"], list("A123BC77"))

        cases = [  # plate, rectangle of its cut-out, laid out
            (plate([[200, 100], [400, 110], [400, 160], [200, 150]]), (260, 90, 150, 80), False),  # first symbols cut off
            (plate([[200, 100], [400, 110], [400, 160], [200, 150]], "A123BC777"), (190, 90, 220, 80), False),  # no layout of 9
        ]
        for crop, rect, wanted in cases:
            self.assertEqual(realplates.laidOut(crop, cutOf(rect), layout, []) is not None, wanted, crop["text"])

    def test_only_standard_plates_with_corners_are_laid_out(self):
        corners = [[0, 0], [10, 0], [10, 3], [0, 3]]
        cases = [(plate(corners), True), (plate(corners, "A123BC777"), True), (plate(None), False),
                 (plate(corners, "AH343035"), False), (plate(corners, "A123BC7"), False)]
        for crop, wanted in cases:
            self.assertEqual(realplates.hasLayout(crop), wanted, crop)


if __name__ == "__main__":
    unittest.main()
