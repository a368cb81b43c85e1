"""The training side's plate text matches what the library returns."""
import os
import sys
import unittest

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


if __name__ == "__main__":
    unittest.main()
