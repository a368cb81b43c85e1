"""The classifier's material: plates of the realistic look only where the classifier
it goes on from reads enough of their symbols, the same plates again on resume."""
import os
import sys
import unittest
from unittest import mock

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "training"))
import train_classifier   # noqa: E402

KINDS = {"symbols": [dict(name="s0", share=0.0), dict(name="s1", share=1.0)],
         "realisticsymbols": [dict(name="r0", share=0.95), dict(name="r1", share=0.5),
                              dict(name="r2", share=0.9)]}


class FakePool:
    def __init__(self, *kinds):
        self.kinds, self.items = kinds, []

    def refresh(self):
        self.items = [s for k in self.kinds for s in KINDS[k]]


def names(pool):
    return [s["name"] for s in pool.items]


class MaterialTest(unittest.TestCase):
    def setUp(self):
        patches = [mock.patch.object(train_classifier.tc, "ShardPool", FakePool),
                   mock.patch.object(train_classifier, "readShare", lambda model, s, rng: s["share"])]
        for p in patches:
            p.start()
            self.addCleanup(p.stop)
        self.model = mock.MagicMock()

    def test_only_realistic_plates_are_checked(self):
        cases = [  # minimum share read, plates taken, realistic indices kept
            (0.0, ["s0", "s1", "r0", "r1", "r2"], None),
            (0.9, ["s0", "s1", "r0", "r2"], [0, 2]),
            (1.0, ["s0", "s1"], []),
        ]
        for minShare, taken, chosen in cases:
            pool, kept = train_classifier.material(("symbols", "realisticsymbols"), self.model, minShare, 1)
            self.assertEqual((names(pool), kept), (taken, chosen), minShare)

    def test_a_resumed_stage_keeps_the_plates_it_started_with(self):
        pool, kept = train_classifier.material(("realisticsymbols",), self.model, 0.9, 1, chosen=[1])
        self.assertEqual((names(pool), kept), (["r1"], [1]))


if __name__ == "__main__":
    unittest.main()
