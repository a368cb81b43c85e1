"""Plate typefaces drawn from their geometry, where no packaged face is close.

A glyph is a list of strokes on a design grid: the centre line of each stroke is a
polyline of straight pieces, elliptical (or squarer, superelliptic) arcs and
quadratic curves, 10 units high from the top line (y = 0) to the base line
(y = 10).  Every stroke is drawn at one even width with square ends and mitred
joins, and all ink is clipped to the band between the top and base lines widened
by half a stroke, so that feet and apexes end flat on those lines.  The glyph is
filled on a finer grid and averaged down, which anti-aliases it at any size.

Two faces:
- "gost": the Russian plate face (also drawn for the Tajik plates, whose letters are
  the Cyrillic and Latin look-alikes): open-topped 4, a Cyrillic-style Y (the У
  look-alike) whose tail curves to the lower left, 0 6 8 9 with straight sides.
- "fe": the narrow anti-forgery face of the Armenian, Uzbek and Kyrgyz plates: its
  look-alike pairs differ where paint could turn one into the other (a narrow 0
  against a round O, a flagged 1 against a plain I, an 8 of two unequal loops
  against a B with a straight stem, a 5 with a straight stem and a corner against a
  round S, P and R with bowls that meet the stem at different heights, an E whose
  middle bar sits higher than F's), a flat-topped 3 and straight-stemmed 6 and 9.

Every face has the digits, the Latin capitals and the Cyrillic capitals Б and Г
(U+0411, U+0413) that the placeholder letters stand for.
"""
import functools
import math

import numpy as np
from PIL import Image, ImageDraw

HEIGHT = 10.0          # design units from the top line to the base line
MASK_HEIGHT = 128      # pixels from the top line to the base line of a cached mask
SUPERSAMPLE = 4        # the fill grid is this much finer than the mask
ARC_STEP = 6.0         # degrees per straight piece of an arc
CURVE_PIECES = 12      # straight pieces per quadratic curve
MITRE_LIMIT = 2.5      # longest mitre, in half stroke widths; sharper joins are bevelled
INK_LEVEL = 64         # the ink box holds the pixels at least this much inked (of 255)
INNER_START = (False, True)   # a stroke that starts inside another one
INNER_END = (True, False)     # a stroke that ends inside another one


class Path:
    """The centre line of one stroke, built piece by piece."""

    def __init__(self, x, y, ends=(True, True)):
        self.points = [(float(x), float(y))]
        self.ends = ends     # whether the start and the end reach out by half a stroke

    def to(self, x, y):
        self.points.append((float(x), float(y)))
        return self

    def arc(self, cx, cy, rx, ry, a0, a1, square=2.0):
        """An arc of the ellipse (square > 2: a superellipse with straighter sides)
        around (cx, cy) from angle a0 to a1 in degrees, 0 to the right, 90 up."""
        steps = max(2, int(math.ceil(abs(a1 - a0) / ARC_STEP)))
        e = 2.0 / square
        for k in range(steps + 1):
            a = math.radians(a0 + (a1 - a0) * k / steps)
            c, s = math.cos(a), math.sin(a)
            self.points.append((cx + rx * math.copysign(abs(c) ** e, c), cy - ry * math.copysign(abs(s) ** e, s)))
        return self

    def curve(self, qx, qy, x, y):
        """A quadratic curve from the last point to (x, y) pulled towards (qx, qy)."""
        x0, y0 = self.points[-1]
        for k in range(1, CURVE_PIECES + 1):
            t = k / CURVE_PIECES
            u = 1 - t
            self.points.append((u * u * x0 + 2 * u * t * qx + t * t * x, u * u * y0 + 2 * u * t * qy + t * t * y))
        return self


def rotated(strokes, width):
    """The strokes turned half a turn inside a glyph of the given width (6 into 9)."""
    out = []
    for p in strokes:
        q = Path(width - p.points[0][0], HEIGHT - p.points[0][1], p.ends)
        q.points = [(width - x, HEIGHT - y) for x, y in p.points]
        out.append(q)
    return out


def loop(cx, cy, rx, ry, square):
    return Path(cx + rx, cy).arc(cx, cy, rx, ry, 0, 360, square)


# ----- the shapes both faces share; g holds a face's widths and roundness -----

def shared(g):
    d, w, n = g["digit"], g["letter"], g["round"]
    h = HEIGHT
    bar = g["bar"]
    return {
        "2": [Path(0, 2.5).arc(d / 2, 2.5, d / 2, 2.5, 180, -35, n).to(0, h).to(d, h)],
        "7": [Path(0, 0).to(d, 0).to(d * 0.3, h)],
        "A": [Path(0, h).to(w / 2, 0).to(w, h), Path(w * 0.2, 6.6).to(w * 0.8, 6.6)],
        "C": [Path(w, 2.2).arc(w / 2, 5, w / 2, 5, 35, 325, n)],
        "D": [Path(0, 0).to(w * 0.4, 0).arc(w * 0.4, 5, w * 0.6, 5, 90, -90, n).to(0, h).to(0, 0)],
        "G": [Path(w, 2.2).arc(w / 2, 5, w / 2, 5, 35, 330, n).to(w, 5.6).to(w * 0.55, 5.6)],
        "H": [Path(0, 0).to(0, h), Path(w, 0).to(w, h), Path(0, 5).to(w, 5)],
        "I": [Path(0, 0).to(0, h)],
        "J": [Path(w * 0.8, 0).to(w * 0.8, 7).arc(w * 0.4, 7, w * 0.4, 3, 0, -180, n)],
        "K": [Path(0, 0).to(0, h), Path(w, 0).to(0, 6.2), Path(w * 0.3, 4.5, INNER_START).to(w, h)],
        "L": [Path(0, 0).to(0, h).to(w * 0.9, h)],
        "M": [Path(0, h).to(0, 0).to(w * 0.6, 6.5).to(w * 1.2, 0).to(w * 1.2, h)],
        "N": [Path(0, h).to(0, 0).to(w, h).to(w, 0)],
        "O": [loop(w / 2, 5, w / 2, 5, n)],
        "Q": [loop(w / 2, 5, w / 2, 5, n), Path(w * 0.6, 7.4, INNER_START).to(w, h)],
        "S": [Path(w, 1.4).arc(w / 2, 2.5, w / 2, 2.5, 35, 270, n).arc(w / 2, 7.5, w / 2, 2.5, 90, -145, n)],
        "T": [Path(0, 0).to(w, 0), Path(w / 2, 0).to(w / 2, h)],
        "U": [Path(0, 0).to(0, 6.8).arc(w / 2, 6.8, w / 2, 3.2, 180, 360, n).to(w, 0)],
        "V": [Path(0, 0).to(w / 2, h).to(w, 0)],
        "W": [Path(0, 0).to(w * 0.3, h).to(w * 0.7, 3).to(w * 1.1, h).to(w * 1.4, 0)],
        "X": [Path(0, 0).to(w, h), Path(w, 0).to(0, h)],
        "Z": [Path(0, 0).to(w, 0).to(0, h).to(w, h)],
        "\u0411": [Path(w * 0.9, 0).to(0, 0).to(0, h).to(w * 0.5, h)
                   .arc(w * 0.5, 7.3, w * 0.5, 2.7, -90, 90, n).to(0, 4.6)],
        "\u0413": [Path(w * 0.9, 0).to(0, 0).to(0, h)],
        "E": [Path(w, 0).to(0, 0).to(0, h).to(w, h), Path(0, bar).to(w * 0.85, bar)],
    }


def gostFace():
    g = dict(digit=4.8, letter=6.4, round=2.6, bar=5.0)
    d, w, n, h = g["digit"], g["letter"], g["round"], HEIGHT
    six = [Path(d, 1.6).arc(d / 2, 2.4, d / 2, 2.4, 20, 180, n).to(0, 7.4)
           .arc(d / 2, 7.3, d / 2, 2.7, 180, -170, n)]
    glyphs = shared(g)
    glyphs.update({
        "0": [loop(d / 2, 5, d / 2, 5, 3.0)],
        "1": [Path(0.4, 2.6).to(d * 0.72, 0).to(d * 0.72, h)],
        "3": [Path(0.1, 1.6).arc(d / 2, 2.4, d * 0.46, 2.4, 155, -90, n).to(1.3, 4.8),
              Path(d / 2, 4.8).arc(d / 2, 7.4, d / 2, 2.6, 90, -155, n)],
        "4": [Path(1.2, 0).to(0, 6.9).to(d, 6.9), Path(d * 0.74, 2.8).to(d * 0.74, h)],
        "5": [Path(d * 0.95, 0).to(0.3, 0).to(0.1, 4.5).arc(d / 2, 7.0, d / 2, 3.0, 130, -150, n)],
        "6": six,
        "8": [loop(d / 2, 2.55, d * 0.45, 2.55, n), loop(d / 2, 7.4, d / 2, 2.6, n)],
        "9": rotated(six, d),
        "B": [Path(0, h).to(0, 0).to(w * 0.55, 0).arc(w * 0.55, 2.4, w * 0.42, 2.4, 90, -90, n).to(0, 4.8),
              Path(0, 4.8).to(w * 0.58, 4.8).arc(w * 0.58, 7.4, w * 0.42, 2.6, 90, -90, n).to(0, h)],
        "F": [Path(w, 0).to(0, 0).to(0, h), Path(0, 5).to(w * 0.8, 5)],
        "P": [Path(0, h).to(0, 0).to(w * 0.55, 0).arc(w * 0.55, 2.7, w * 0.45, 2.7, 90, -90, n).to(0, 5.4)],
        "R": [Path(0, h).to(0, 0).to(w * 0.55, 0).arc(w * 0.55, 2.7, w * 0.45, 2.7, 90, -90, n).to(0, 5.4),
              Path(w * 0.45, 5.4, INNER_START).to(w, h)],
        "Y": [Path(0, 0, INNER_END).to(w * 0.52, 6.4), Path(w, 0).to(w * 0.5, 8.0).curve(w * 0.34, h, 0.2, h)],
    })
    return dict(name="gost", stroke=0.142, glyphs=glyphs)


def feFace():
    g = dict(digit=4.3, letter=5.6, round=2.3, bar=4.7)
    d, w, n, h = g["digit"], g["letter"], g["round"], HEIGHT
    six = [Path(d * 0.85, 0).to(0.15, 5.6).arc(d / 2, 7.3, d / 2, 2.7, 165, -195, n)]
    glyphs = shared(g)
    glyphs.update({
        "0": [loop(d / 2, 5, d / 2, 5, 3.4)],
        "O": [loop(w * 0.6, 5, w * 0.6, 5, 2.0)],
        "1": [Path(0.2, 2.9).to(d * 0.75, 0).to(d * 0.75, h)],
        "3": [Path(0.2, 0).to(d, 0).to(d * 0.35, 4.2).arc(d / 2, 7.1, d / 2, 2.9, 100, -150, n)],
        "4": [Path(d * 0.75, h).to(d * 0.75, 0).to(0, 7.0).to(d, 7.0)],
        "5": [Path(d * 0.95, 0).to(0.2, 0).to(0.2, 4.3).to(d * 0.45, 4.3).arc(d * 0.45, 7.15, d * 0.55, 2.85, 90, -150, n)],
        "6": six,
        "8": [loop(d / 2, 2.6, d * 0.4, 2.6, n), Path(d / 2, 5.2).arc(d / 2, 7.6, d / 2, 2.4, 90, 450, n)],
        "9": rotated(six, d),
        "B": [Path(0, h).to(0, 0).to(w * 0.5, 0).arc(w * 0.5, 2.3, w * 0.4, 2.3, 90, -90, n).to(0, 4.6),
              Path(0, 4.6).to(w * 0.55, 4.6).arc(w * 0.55, 7.3, w * 0.45, 2.7, 90, -90, n).to(0, h)],
        "F": [Path(w, 0).to(0, 0).to(0, h), Path(0, 5.4).to(w * 0.75, 5.4)],
        "P": [Path(0, h).to(0, 0).to(w * 0.5, 0).arc(w * 0.5, 2.9, w * 0.5, 2.9, 90, -90, n).to(0, 5.8)],
        "R": [Path(0, h).to(0, 0).to(w * 0.5, 0).arc(w * 0.5, 2.5, w * 0.5, 2.5, 90, -90, n).to(w * 0.3, 5.0),
              Path(w * 0.3, 5.0, INNER_START).to(w, h)],
        "Y": [Path(0, 0).to(w / 2, 5.4).to(w, 0), Path(w / 2, 5.4, INNER_START).to(w / 2, h)],
    })
    return dict(name="fe", stroke=0.142, glyphs=glyphs)


FACES = {f["name"]: f for f in (gostFace(), feFace())}


def outline(path, r):
    """Polygons whose union is one stroke of half width r along the path: one
    quadrilateral per piece (its free ends pushed out by r, square ends) and one
    wedge per join on its outer side (mitred, bevelled past MITRE_LIMIT)."""
    pts = [np.asarray(p, float) for p in path.points]
    pts = [p for i, p in enumerate(pts) if i == 0 or np.hypot(*(p - pts[i - 1])) > 1e-6]
    polys = []
    closed = len(pts) > 2 and np.hypot(*(pts[0] - pts[-1])) < 1e-6
    pieces = list(zip(pts, pts[1:]))
    for k, (a, b) in enumerate(pieces):
        t = (b - a) / np.hypot(*(b - a))
        nrm = np.array([-t[1], t[0]]) * r
        a0 = a - t * r if (k == 0 and path.ends[0] and not closed) else a
        b1 = b + t * r if (k == len(pieces) - 1 and path.ends[1] and not closed) else b
        polys.append([a0 + nrm, b1 + nrm, b1 - nrm, a0 - nrm])
    joins = [(pieces[k], pieces[k + 1]) for k in range(len(pieces) - 1)]
    if closed:
        joins.append((pieces[-1], pieces[0]))
    for (a, b), (_, c) in joins:
        t1, t2 = (b - a) / np.hypot(*(b - a)), (c - b) / np.hypot(*(c - b))
        cross = t1[0] * t2[1] - t1[1] * t2[0]
        if abs(cross) < 1e-9 and np.dot(t1, t2) > 0:
            continue
        side = -1.0 if cross > 0 else 1.0          # the outer side of the turn
        n1 = np.array([-t1[1], t1[0]]) * side
        n2 = np.array([-t2[1], t2[0]]) * side
        m = n1 + n2
        cosHalf = np.hypot(*m) / 2
        wedge = [b, b + n1 * r]
        if cosHalf > 1.0 / MITRE_LIMIT:
            wedge.append(b + m / np.hypot(*m) * r / cosHalf)
        wedge.append(b + n2 * r)
        polys.append(wedge)
    return polys


def strokeHalfWidth(stroke):
    """Half the stroke width in design units for a stroke given as a share of the
    ink height (top line to base line plus one stroke)."""
    return stroke * HEIGHT / (1.0 - stroke) / 2


def drawMask(face, char, stroke, height):
    """Ink mask (PIL L image) of one glyph, its top and base lines height pixels
    apart, cropped to its ink box (inkCrop)."""
    r = strokeHalfWidth(stroke)
    strokes = FACES[face]["glyphs"][char]
    xs = [x for p in strokes for x, _ in p.points]
    scale = height * SUPERSAMPLE / HEIGHT
    pad = 2 * r + 1
    left = min(xs) - pad
    cols = int(math.ceil((max(xs) + pad - left) * scale))
    rows = int(math.ceil((HEIGHT + 2 * r) * scale))
    img = Image.new("1", (cols, rows), 0)
    draw = ImageDraw.Draw(img)
    for p in strokes:
        for poly in outline(p, r):
            draw.polygon([((x - left) * scale, (y + r) * scale) for x, y in poly], fill=1)
    small = img.convert("L").resize((cols // SUPERSAMPLE, rows // SUPERSAMPLE), Image.BOX,
                                    box=(0, 0, cols - cols % SUPERSAMPLE, rows - rows % SUPERSAMPLE))
    return inkCrop(small)


def inkCrop(mask):
    """The mask cropped to the box of its pixels inked at least INK_LEVEL: the faint
    anti-aliased fringe outside it is left out, so that a box edge always holds ink."""
    return mask.crop(mask.point(lambda v: 255 if v >= INK_LEVEL else 0).getbbox())


@functools.lru_cache(maxsize=None)
def glyphMask(face, char, stroke=None):
    """The cached ink mask of one glyph at MASK_HEIGHT, stroke a share of the ink
    height (the face's own when None)."""
    return drawMask(face, char, FACES[face]["stroke"] if stroke is None else stroke, MASK_HEIGHT)
