"""The default rendering stays as it is: the benchmark set and every existing shard
kind must come out byte for byte the same for their seeds, whatever new looks the
renderer learns behind its options.  The digests were taken from the renderer
before those looks were added; frame 0's equals the file of the rendered benchmark
set."""
import hashlib
import os
import sys
import unittest

import cv2
import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "training"))
import datasets              # noqa: E402
import frame as frame_mod    # noqa: E402
import make_benchmark_set    # noqa: E402
import plate as plate_mod    # noqa: E402
import templates             # noqa: E402

PLATE_SEED = 4242
PLATES_DIGEST = "bf2e74840171797e"
DETECTION_FRAME_DIGEST = "41272b0eb75cc4a4"
BENCHMARK_FRAME_DIGEST = "a9013fd191d115cf"


def digest(*parts):
    d = hashlib.sha256()
    for p in parts:
        d.update(p if isinstance(p, bytes) else repr(p).encode())
    return d.hexdigest()[:16]


class DefaultRenderingTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.formats = templates.formatsOf(templates.loadDocument())

    def test_one_plate_of_every_format(self):
        rng = np.random.default_rng(PLATE_SEED)
        renderer = plate_mod.Renderer(rng)
        parts = []
        for f in self.formats:
            p = renderer.render(f, templates.randomText(f, rng))
            parts += [p.image.tobytes(), p.symbols, p.blocks, p.features]
        self.assertEqual(digest(*parts), PLATES_DIGEST)

    def test_first_frame_of_the_first_detection_shard(self):
        img, placed = frame_mod.FrameMaker(datasets.SEEDS["detection"]).make()
        self.assertEqual(digest(img.tobytes(), [p.corners.tobytes() for p in placed],
                                [p.plate.libraryText for p in placed]), DETECTION_FRAME_DIGEST)

    def test_first_benchmark_frame(self):
        zones = sorted({f["zone"] for f in self.formats})
        maker = frame_mod.FrameMaker(make_benchmark_set.BENCH_SEED,
                                     formats=[f for f in self.formats if f["zone"] == zones[0]])
        img, _ = make_benchmark_set.frameTruth(maker, make_benchmark_set.BENCH_SEED, "day")
        ok, enc = cv2.imencode(".jpg", img, [cv2.IMWRITE_JPEG_QUALITY, 95])
        self.assertEqual(digest(enc.tobytes()), BENCHMARK_FRAME_DIGEST)


if __name__ == "__main__":
    unittest.main()
