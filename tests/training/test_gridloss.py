"""Level choice of the grid targets: per-class level sides."""
import math
import os
import sys
import unittest

import torch

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "training"))
import gridloss    # noqa: E402


def positivesPerLevel(boxes, levelSides):
    return [int(obj.sum()) for obj, _, _ in gridloss.buildTargets(boxes, 320, 320, levelSides)]


class LevelSidesTest(unittest.TestCase):
    def test_default_sides_split_at_48_and_128(self):
        for side, level in [(47, 0), (48, 1), (127, 1), (128, 2)]:
            counts = positivesPerLevel([(100, 100, 100 + side, 100 + side, 0)], {})
            self.assertGreater(counts[level], 0, side)
            self.assertEqual(sum(counts), counts[level], side)

    def test_a_class_with_own_sides_moves_while_the_others_keep_the_default(self):
        symbol, feature = (20, 100, 44, 150, 0), (200, 100, 250, 150, 2)   # both 50 pixels high
        own = positivesPerLevel([symbol, feature], {0: (58, 128)})
        alone = [positivesPerLevel([b], {0: (58, 128)}) for b in (symbol, feature)]
        self.assertEqual(alone[0][0], sum(alone[0]))   # the symbol on the finest level
        self.assertEqual(alone[1][1], sum(alone[1]))   # the feature one level coarser
        self.assertEqual(own, [a + b for a, b in zip(*alone)])
        default = positivesPerLevel([symbol], {})
        self.assertEqual(default[1], sum(default))     # without own sides one level coarser


class UnlabelledPlateTest(unittest.TestCase):
    def test_a_negative_class_box_leaves_its_cells_unlearned_on_every_level_but_keeps_positives(self):
        plate, unlabelled = (40, 40, 80, 60, 0), (30, 30, 200, 140, -1)
        levels = gridloss.buildTargets([unlabelled, plate], 320, 320, {})
        alone = gridloss.buildTargets([plate], 320, 320, {})
        for (obj, _, _), (objAlone, _, _), s in zip(levels, alone, (8, 16, 32)):
            self.assertTrue(torch.equal(obj > 0, objAlone > 0), s)           # the plate's positives stay
            first = math.ceil(30 / s - 0.5)   # the cells whose centres lie in the box
            inside = obj[first:math.floor(140 / s - 0.5) + 1, first:math.floor(200 / s - 0.5) + 1]
            self.assertTrue(bool(((inside == gridloss.IGNORED) | (inside > 0)).all()), s)
            self.assertEqual(int((obj[:, 26:] != 0).sum()), 0, s)              # nothing beyond the box


if __name__ == "__main__":
    unittest.main()
