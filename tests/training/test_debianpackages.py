"""A training run without its Debian packages stops at once with their names, and
without any picture every background is procedural."""
import os
import sys
import tempfile
import unittest
from unittest import mock

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "training"))
import backgrounds           # noqa: E402
import fonts                 # noqa: E402
import frame as frame_mod    # noqa: E402


class MissingPackagesTest(unittest.TestCase):
    def test_frame_maker_stops_with_one_line_naming_the_missing_packages(self):
        absent = "/nonexistent/orvex2"
        with mock.patch.dict(fonts.FONT_FILES, {"din": absent + "/OSP-DIN.ttf"}), \
                mock.patch.dict(backgrounds.SOURCE_PACKAGES, {absent: "mate-backgrounds"}, clear=True):
            with self.assertRaises(SystemExit) as stop:
                frame_mod.FrameMaker(1)
        message = str(stop.exception.code)
        self.assertNotIn("\n", message)
        self.assertIn("fonts-opendin, mate-backgrounds:", message)
        self.assertNotIn("roboto", message)


class WithoutPicturesTest(unittest.TestCase):
    def test_no_cache_is_kept_and_every_background_is_procedural(self):
        with tempfile.TemporaryDirectory() as tmp, \
                mock.patch.object(backgrounds, "SOURCES", [os.path.join(tmp, "none")]), \
                mock.patch.object(backgrounds, "CACHE", os.path.join(tmp, "cache")):
            maker = backgrounds.Backgrounds(np.random.default_rng(3))
            self.assertEqual(maker.files, [])
            self.assertEqual(os.listdir(tmp), [])
            for _ in range(20):
                self.assertEqual(maker.get(64, 48).shape, (48, 64, 3))


if __name__ == "__main__":
    unittest.main()
