"""The drawn plate faces: every character a plate can carry has a glyph in every
face, look-alike glyphs differ, and the realistic look's symbol boxes are the ink
boxes of its glyphs."""
import os
import sys
import unittest

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "training"))
import datasets              # noqa: E402
import glyphs                # noqa: E402
import plate as plate_mod    # noqa: E402
import styles                # noqa: E402
import templates             # noqa: E402

INK = 0.1       # a pixel this far from the paper towards the ink counts as ink


def characters(formats):
    """Every glyph a format, the any-letter kinds or a flag area's code can ask for."""
    chars = set("0123456789") | set(datasets.ANY_LETTERS) | set("RUS")
    for f in formats:
        chars |= set(f["letters"]) | {f["zone"].upper()[i] for i in range(len(f["zone"]))}
        chars |= {s["fixed"] for row in f["rows"] for s in row if s["fixed"]}
    return {plate_mod.GLYPH.get(c, c) for c in chars}


class FaceTest(unittest.TestCase):
    def test_every_character_has_a_glyph_in_every_face(self):
        # the realistic look may draw any face for any zone, so each face carries all
        needed = characters(templates.formatsOf(templates.loadDocument()))
        self.assertTrue(set(styles.DRAWN_FACES.values()) <= set(glyphs.FACES))
        for name, face in glyphs.FACES.items():
            self.assertEqual(needed - set(face["glyphs"]), set(), name)
            for ch in needed:
                mask = np.asarray(glyphs.glyphMask(name, ch))
                self.assertGreater(mask.shape[0], glyphs.MASK_HEIGHT * 0.9, (name, ch))
                # the crop is the ink box: every edge of it holds ink
                for edge in (mask[0], mask[-1], mask[:, 0], mask[:, -1]):
                    self.assertGreaterEqual(edge.max(), glyphs.INK_LEVEL, (name, ch))

    def test_look_alikes_differ(self):
        pairs = {"fe": ["0O", "1I", "8B", "5S", "PR", "EF", "2Z"], "gost": ["0O", "8B", "5S", "PR", "EF"]}
        for face, chars in pairs.items():
            for a, b in chars:
                ma, mb = (np.asarray(glyphs.glyphMask(face, c).resize((60, 128))) > 127 for c in (a, b))
                self.assertGreater(np.mean(ma != mb), 0.04, (face, a, b))

    def test_stroke_share_is_kept_at_any_size(self):
        # the ink of a straight stem: its width over the glyph height is the stroke
        for height in (24, 64, 200):
            mask = np.asarray(glyphs.drawMask("gost", "I", 0.14, height)) >= 128
            width = mask[mask.shape[0] // 2].sum()
            self.assertAlmostEqual(width / mask.shape[0], 0.14, delta=1.5 / mask.shape[0] + 0.01)


class RealisticBoxesTest(unittest.TestCase):
    def test_symbol_boxes_are_ink_boxes(self):
        # Plates without the surface weathering: inside each box every edge row and
        # column holds ink, and just outside it none of the symbol's ink lies.
        rng = np.random.default_rng(77)
        renderer = plate_mod.Renderer(rng, "realistic")
        renderer.weather = lambda pixels: pixels
        formats = templates.formatsOf(templates.loadDocument())
        checked = set()
        for k in range(60):
            f = formats[k % len(formats)]
            p = renderer.render(f, templates.randomText(f, rng, datasets.ANY_LETTERS))
            img = p.image.astype(np.float32)
            bg, fg = np.float32(renderer.bg), np.float32(renderer.fg)
            share = ((img - bg) @ (fg - bg)) / float((fg - bg) @ (fg - bg))
            for ch, (x0, y0, x1, y1) in p.symbols:
                inside = share[y0:y1, x0:x1]
                for edge in (inside[0], inside[-1], inside[:, 0], inside[:, -1]):
                    self.assertGreater(edge.max(), INK, (f["name"], ch, renderer.fontName))
                ring = [share[y0:y1, x0 - 1], share[y0:y1, x1], share[y0 - 1, x0:x1], share[y1, x0:x1]]
                self.assertLess(max(r.max() for r in ring), 0.5, (f["name"], ch, renderer.fontName))
            checked.add(renderer.fontName)
        self.assertTrue({"gost", "fe"} <= checked)


if __name__ == "__main__":
    unittest.main()
