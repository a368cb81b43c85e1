"""Date stamps and watermarks are written into frames, never over a plate."""
import os
import sys
import unittest

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "training"))
import decoys    # noqa: E402

ROWS, COLS = 384, 640


def plateFrame(rng):
    """A grey frame with one to three plates at random places; the plates are a
    value the decoys never write."""
    img = np.full((ROWS, COLS, 3), 128, np.uint8)
    boxes = []
    for _ in range(rng.integers(1, 4)):
        w = rng.uniform(20, 300)
        h = w / rng.uniform(2, 5)
        x0, y0 = rng.uniform(0, COLS - w), rng.uniform(0, ROWS - h)
        boxes.append((x0, y0, x0 + w, y0 + h, 0))
        img[int(y0):int(np.ceil(y0 + h)), int(x0):int(np.ceil(x0 + w))] = 7
    return img, boxes


class DecoysTest(unittest.TestCase):
    def test_text_is_written_beside_the_plates_and_never_on_them(self):
        rng = np.random.default_rng(5)
        written = 0
        for _ in range(100):
            img, boxes = plateFrame(rng)
            before = img.copy()
            out = decoys.drawn(img, boxes, rng)
            self.assertEqual((out.shape, out.dtype), (img.shape, img.dtype))
            np.testing.assert_array_equal(img, before)  # the input frame is left as it was
            plates = before == 7
            np.testing.assert_array_equal(out[plates], before[plates])
            written += int((out != before).any())
        self.assertGreater(written, 75)

    def test_a_frame_without_room_is_returned_as_it_is(self):
        rng = np.random.default_rng(1)
        img = np.zeros((ROWS, COLS, 3), np.uint8)
        whole = [(0, 0, COLS, ROWS, 0)]
        for _ in range(20):
            self.assertIs(decoys.drawn(img, whole, rng), img)


if __name__ == "__main__":
    unittest.main()
