"""Close-up copies of the real test frames: the plate takes the zoom's share of a
window of the frame's aspect, inside the frame, and every copy holds the same plates."""
import os
import sys
import unittest

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "training"))
import make_zoomed_set as mz   # noqa: E402


def frame(name, width, height, *boxes):
    return {"image": name, "split": "test", "width": width, "height": height,
            "plates": [{"box": list(b), "text": "A123BC77"} for b in boxes]}


class ZoomedSetTest(unittest.TestCase):
    def test_the_window_holds_the_plate_at_the_zoom_inside_the_frame(self):
        f = frame("a.jpg", 1000, 600, (100, 500, 200, 540))
        for zoom in (0.3, 0.5, 0.9):
            for offsets in ((0.0, 0.0), (1.0, 1.0), (0.5, 0.3)):
                x, y, ww, hh = mz.window(f, f["plates"][0]["box"], zoom, offsets)
                self.assertAlmostEqual(100 / ww, zoom, delta=0.01)
                self.assertAlmostEqual(ww / hh, 1000 / 600, delta=0.02)
                self.assertTrue(0 <= x <= 100 and x + ww >= 200 and x + ww <= 1000)
                self.assertTrue(0 <= y <= 500 and y + hh >= 540 and y + hh <= 600)
        # a plate that already takes more of the frame than the zoom asks for
        self.assertIsNone(mz.window(f, [0, 500, 400, 540], 0.3, (0.5, 0.5)))

    def test_only_frames_that_allow_every_zoom_are_taken(self):
        frames = [frame("fits.jpg", 1000, 600, (400, 300, 500, 330)),
                  frame("large.jpg", 1000, 600, (0, 300, 400, 380)),    # too large for 0.3
                  frame("narrow.jpg", 1000, 600, (400, 300, 450, 315)),
                  frame("two.jpg", 1000, 600, (100, 100, 200, 130), (600, 300, 700, 330))]
        sets = mz.zoomedSets(frames, [0.3, 0.9], np.random.default_rng(1))
        self.assertEqual({z: [f["image"] for f, _ in e] for z, e in sets.items()},
                         {0.3: ["fits.jpg"], 0.9: ["fits.jpg"]})
        # both copies place their window at the same relative spot
        (f, a), = sets[0.3]
        self.assertEqual(mz.shifted(f["plates"][0], a[0], a[1])["box"][:2], [400 - a[0], 300 - a[1]])


if __name__ == "__main__":
    unittest.main()
