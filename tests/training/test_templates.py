"""The training side's plate text matches what the library returns, and the
letters of the even-letter material come out evenly."""
import collections
import os
import sys
import unittest

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "training"))
import templates      # noqa: E402


def rowsOf(*lines):
    return [[dict(char=c) for c in line] for line in lines]


class LibraryTextTest(unittest.TestCase):
    def setUp(self):
        self.formats = {f["name"]: f for f in templates.formatsOf(templates.loadDocument())}

    def test_slot_order_output_order_and_letter_codes(self):
        cases = [  # template, slot characters per line, library text
            ("kz_legal", ["627CW81"], "627CW81"),              # the region block is drawn first
            ("by_truck_2line", ["BK9", "6103"], "BK61039"),   # "order" puts the region digit last
            ("ru_type1", ["b123CA77"], "&0413123CA77"),
        ]
        for name, lines, want in cases:
            self.assertEqual(templates.libraryText(self.formats[name], rowsOf(*lines)), want, name)

    def test_output_positions_of_an_order_string(self):
        self.assertEqual(templates.outputPositions("AA0*0000", "00501234"), [0, 1, 6, 2, 3, 4, 5])


class EvenLettersTest(unittest.TestCase):
    def test_every_letter_as_often_as_the_others(self):
        # over plates of every format, the templates' fixed letters (TAX, CD, ...) included
        formats = templates.formatsOf(templates.loadDocument())
        rng = np.random.default_rng(5)
        letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZab"
        even = templates.EvenLetters(letters)
        counts = collections.Counter()
        for k in range(400):
            rows = templates.randomText(formats[k % len(formats)], rng, even)
            counts.update(s["char"] for row in rows for s in row if s["char"] in letters)
        self.assertEqual(set(counts), set(letters))
        self.assertLessEqual(max(counts.values()) - min(counts.values()), 3)


if __name__ == "__main__":
    unittest.main()
