"""Level choice of the grid targets: per-class level sides."""
import os
import sys
import unittest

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


if __name__ == "__main__":
    unittest.main()
