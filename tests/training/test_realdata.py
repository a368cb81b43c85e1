"""The text plates of the real frames as records like the cut-outs'."""
import json
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "training"))
import realdata   # noqa: E402

CORNERS = [[10, 20], [90, 24], [91, 44], [11, 40]]
FRAMES = [
    {"image": "images/a.jpg", "split": "train", "width": 200, "height": 100, "plates": [
        {"box": [8, 18, 95, 46], "corners": CORNERS, "text": "A123BC77"},
        {"box": [120, 50, 170, 62]},
        {"box": [100, 10, 160, 30], "text": "E456KM99"}]},
    {"image": "images/b.jpg", "split": "test", "width": 200, "height": 100, "plates": [
        {"box": [5, 5, 60, 20], "text": "X789OP35"}]},
]


class FramePlatesTest(unittest.TestCase):
    def test_text_plates_of_the_split_with_their_frame_and_geometry(self):
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "labels.jsonl"), "w") as f:
                f.writelines(json.dumps(frame) + "\n" for frame in FRAMES)
            plates = realdata.framePlates("train", folder)
        self.assertEqual([(p["image"], p["text"]) for p in plates],
                         [("images/a.jpg", "A123BC77"), ("images/a.jpg", "E456KM99")])
        # corners where labelled (tighter than the box), else the box
        self.assertEqual(realdata.boxOf(plates[0]), (10.0, 20.0, 91.0, 44.0))
        self.assertEqual(realdata.boxOf(plates[1]), (100.0, 10.0, 160.0, 30.0))
        self.assertEqual(plates[0]["corners"], CORNERS)


if __name__ == "__main__":
    unittest.main()
