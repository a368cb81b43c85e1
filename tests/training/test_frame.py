"""Every plate the frame maker labels is visible in its frame."""
import os
import sys
import unittest

import cv2
import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "training"))
import frame as frame_mod    # noqa: E402
import make_benchmark_set    # noqa: E402


class PlatesStayVisibleTest(unittest.TestCase):
    def test_no_surround_paints_over_a_plate(self):
        # Two-plate frames without dirt and camera effects: inside its corners the
        # frame must show the rendered plate itself, whatever was drawn around it.
        maker = frame_mod.FrameMaker(12345)
        maker.dirty = lambda img: img
        maker.camera = lambda frame, light=None, blur=True: frame
        diffs = []
        for _ in range(60):
            img, placed = maker.make(count=2)
            for p in placed:
                rendered = np.ascontiguousarray(p.plate.image[..., ::-1])
                back = cv2.warpPerspective(img, np.linalg.inv(p.matrix),
                                           (rendered.shape[1], rendered.shape[0]))
                # compared on a coarse grid, so that the blur of small plates does not count
                grid = [cv2.resize(x, (24, 6), interpolation=cv2.INTER_AREA).astype(np.float32)
                        for x in (back, rendered)]
                diffs.append(float(np.abs(grid[0] - grid[1]).mean()))
        self.assertGreater(len(diffs), 100)
        self.assertLess(max(diffs), 30.0)


def sharpness(img):
    return cv2.Laplacian(cv2.cvtColor(img, cv2.COLOR_BGR2GRAY), cv2.CV_32F).var()


class WithoutBlurTest(unittest.TestCase):
    def test_same_frames_and_truth_with_the_blur_alone_left_out(self):
        # The blur-free copy of the benchmark is only comparable when every other
        # random draw stays the same: equal plates, equal pixels where no blur was
        # drawn, and a sharper frame where it was.
        maker = frame_mod.FrameMaker(make_benchmark_set.BENCH_SEED)
        kinds = set()
        for seed in range(10):
            blurred, plates = make_benchmark_set.frameTruth(maker, seed, "day")
            sharp, samePlates = make_benchmark_set.frameTruth(maker, seed, "day", blur=False)
            self.assertEqual(plates, samePlates)
            if np.array_equal(blurred, sharp):
                kinds.add("unblurred")
            else:
                self.assertGreater(sharpness(sharp), sharpness(blurred))
                kinds.add("blurred")
        self.assertEqual(kinds, {"unblurred", "blurred"})


if __name__ == "__main__":
    unittest.main()
