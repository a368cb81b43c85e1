"""Real plate cut-outs as symbol material, with symbol boxes from the networks.

    /usr/bin/python3 training/realplates.py [--real DIR] [--draws 4] [--threads 4]

The real cut-outs (crops.jsonl of the real photograph folder, train split) carry
texts and plate corners or boxes but no symbol boxes.  Each is cut out as the
library cuts a detection (platecrop: jittered rectangle, margin, 320 pixels wide,
straightened by the library's corner search, canvas) several times; the trained
symbol network (checkpoints/symbols.pt) finds the boxes and the trained
classifier (checkpoints/classifier.pt) reads them, in reading order.  A cut-out is
kept when the found symbols are as many as the text's and every symbol the
classifier reads differently from the text is one it is unsure of; the text's
symbols then label the found boxes.  The network's block and feature boxes come
along as labels, since the cut-outs have none of their own.  Labels with a wrong
symbol the classifier is sure of fall out this way.

Writes cache/realsymbols/shard00000.pkl (the items of platecrop.plateSample) and
prints how many cut-outs and draws were kept; run it again after the networks
improved to keep more.

With --frames, the plates are the text-labelled plates of the train frames
(labels.jsonl) instead of the cut-outs: the same plates at the frames' own size and
JPEG compression, which is what the library reads, where the cut-outs come from the
full-resolution originals.  Writes cache/realframesymbols/shard00000.pkl.

With --carry, a draw that is not kept while another draw of the same plate is
takes over that draw's labels: its symbol boxes with the text, and its block and
feature boxes, mapped through the frame from one cut-out onto the other.  These
are the cut-outs that the networks read wrongly a few pixels away from one they
read right, the material a network robust to the detector's box needs.

With --layout, a plate of the standard Russian form (a letter, three digits, two
letters, a region of two or three digits) with four corners of which no draw is
kept gets its symbol boxes from where the symbols stand on the plates that are
kept: each kept plate's boxes are taken into the plate's own frame (0 to 1 from its
left to its right corner and from its top to its bottom), the median of each
position is laid onto the plate's corners and carried into each draw, where a
symbol box that the network finds over a laid-out one takes its place.  These are
the plates that the networks cannot read yet, whose labels the networks'
agreement can never give; the network's block and feature boxes come along.
"""
import argparse
import collections
import functools
import os
import pickle
import re
import sys

import cv2
import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import export_onnx           # noqa: E402
import nets                  # noqa: E402
import platecrop             # noqa: E402
import realdata              # noqa: E402
import train_classifier      # noqa: E402
import train_common as tc    # noqa: E402
import train_symbols         # noqa: E402

KIND = "realsymbols"
FRAME_KIND = "realframesymbols"
SEED = 600000
SYMBOL_THRESHOLD = 0.3   # the library's symbol score threshold
OTHER_THRESHOLD = 0.5    # blocks and features taken over as labels
UNSURE = 0.9             # a classifier score below this may differ from the text
MIN_KEPT = 0.8           # a carried symbol box keeps this share of its width and height inside the cut-out
# The standard Russian plate text in the library's letters, whose symbols stand at
# the same places on every plate of one length.
STANDARD_FORM = re.compile(r"^[ABEKMHOPCTYX][0-9]{3}[ABEKMHOPCTYX]{2}[0-9]{2,3}$")
SNAP_OVERLAP = 0.5       # a found symbol box overlapping a laid-out one this much replaces it
UNIT_CORNERS = np.float32([[0, 0], [1, 0], [0, 1], [1, 1]])   # in the order of platecrop.sortCorners

# One cut-out: the canvas, its pad, the straightened crop's rows, whether it was
# straightened, and the 3 x 3 map from the source image to the straightened crop.
Cut = collections.namedtuple("Cut", "canvas pad rows straightened matrix")


def libraryText(text):
    """The text in the classifier's alphabet (the letter O is read as the digit 0)."""
    return [platecrop.ALPHABET[platecrop.classOfChar(ch)] for ch in text]


def classifierNetwork():
    net = nets.Classifier()
    net.load_state_dict(torch.load(os.path.join(tc.CHECKPOINTS, "classifier.pt"))["model"])
    return net.eval()


def cutOut(img, box, rng):
    """One library-like cut-out of a plate (a Cut); None where it fits no canvas."""
    rect = platecrop.jitteredBox(box, img.shape[1], img.shape[0], rng)
    if rect[2] < 20 or rect[3] < 6:
        return None
    crop, matrix = platecrop.cutPlate(img, rect)
    crop, T = platecrop.straighten(crop)
    if crop.shape[0] > platecrop.CANVAS[0] + 1:
        return None
    canvas, pad = platecrop.prepareInput(crop)
    return Cut(canvas, pad, crop.shape[0], T is not None, matrix if T is None else T @ matrix)


def found(symbols, canvas):
    """Decoded boxes (prob, network class, x, y, w, h) of the symbol network on a canvas."""
    rows, cols = platecrop.CANVAS
    x = torch.from_numpy(np.ascontiguousarray(canvas[..., ::-1])).permute(2, 0, 1)[None].float()
    with torch.no_grad():
        out = symbols(x).numpy()[0]
    return [(p, c, x, y, w, h) for p, c, x, y, w, h in tc.decodeRows(
        out, rows, cols, cols, rows, min(SYMBOL_THRESHOLD, OTHER_THRESHOLD), train_symbols.NUM_CLASSES)
        if p >= (SYMBOL_THRESHOLD if c == 0 else OTHER_THRESHOLD)]


def agrees(probs, want):
    """Whether the classifier's readings agree with the text where it is sure."""
    best = probs.argmax(axis=1)
    return all(b == w or probs[i, b] < UNSURE for i, (b, w) in enumerate(zip(best, want)))


def labelled(sample, boxes, classifier, text):
    """The sample with the text on the found symbol boxes, or None when they disagree."""
    chars = libraryText(text)
    if len(boxes) != len(chars):
        return None
    sample = dict(sample, chars=chars, symbolBoxes=boxes)
    imgs, _ = train_classifier.symbolImages(sample, None, boxes)
    if len(imgs) != len(chars):
        return None
    with torch.no_grad():
        probs = torch.softmax(classifier(torch.from_numpy(np.stack(imgs)).float()[:, None]), 1).numpy()
    return sample if agrees(probs, [platecrop.classOfChar(ch) for ch in chars]) else None


def encoded(canvas):
    ok, enc = cv2.imencode(".png", canvas[..., ::-1])
    return enc.tobytes()


def splitBoxes(boxes, pad):
    """The network's (prob, class, x, y, w, h) on a canvas as its symbol boxes in crop
    rows (x0, y0, x1, y1), left to right, and its block and feature labels."""
    symbolBoxes = sorted(((x, y - pad, x + w, y - pad + h) for _, c, x, y, w, h in boxes if c == 0),
                         key=lambda b: b[0])
    return symbolBoxes, [(x, y, x + w, y + h, c) for _, c, x, y, w, h in boxes if c != 0]


def cutSample(cut, text, others, symbolBoxes):
    """A sample of a cut-out: the block and feature labels, then the symbol boxes."""
    labels = others + [(x0, y0 + cut.pad, x1, y1 + cut.pad, 0) for x0, y0, x1, y1 in symbolBoxes]
    return dict(canvas=encoded(cut.canvas), labels=labels, pad=cut.pad, rows=cut.rows, text=text, zone="ru",
                lines=1, straightened=cut.straightened, lightOnDark=0)


def realSample(cut, text, symbols, classifier):
    """The cut-out labelled by the networks, or None where they disagree with the text."""
    symbolBoxes, others = splitBoxes(found(symbols, cut.canvas), cut.pad)
    return labelled(cutSample(cut, text, others, symbolBoxes), symbolBoxes, classifier, text)


def carriedBox(matrix, box, cols, rows):
    """A box (x0, y0, x1, y1) mapped by matrix into a cols x rows crop and clipped to
    it, or None where less than MIN_KEPT of its width or height stays inside."""
    return insideBox(platecrop.boundingBox(matrix, box), cols, rows)


def insideBox(whole, cols, rows):
    """A box clipped to a cols x rows crop, or None where less than MIN_KEPT of its
    width or height stays inside."""
    x0, y0, x1, y1 = platecrop.clippedBox(whole, cols, rows)
    inside = x1 - x0 >= MIN_KEPT * (whole[2] - whole[0]) and y1 - y0 >= MIN_KEPT * (whole[3] - whole[1])
    return (float(x0), float(y0), float(x1), float(y1)) if inside else None


def carried(sample, source, cut):
    """The labels of a kept sample cut as source, carried onto another cut-out of the
    same plate; None where a symbol box falls outside it.  Block and feature boxes
    that fall outside are left out."""
    matrix = cut.matrix @ np.linalg.inv(source.matrix)
    cols = platecrop.CROP_WIDTH
    symbolBoxes = [carriedBox(matrix, b, cols, cut.rows) for b in sample["symbolBoxes"]]
    if any(b is None for b in symbolBoxes):
        return None
    labels = []
    for x0, y0, x1, y1, c in (l for l in sample["labels"] if l[4] != 0):
        b = carriedBox(matrix, (x0, y0 - source.pad, x1, y1 - source.pad), cols, cut.rows)
        if b is not None:
            labels.append((b[0], b[1] + cut.pad, b[2], b[3] + cut.pad, c))
    labels += [(x0, y0 + cut.pad, x1, y1 + cut.pad, 0) for x0, y0, x1, y1 in symbolBoxes]
    return dict(sample, canvas=encoded(cut.canvas), labels=labels, pad=cut.pad, rows=cut.rows,
                straightened=cut.straightened, symbolBoxes=symbolBoxes)


def plateSamples(crop, img, symbols, classifier, rng, draws, carry):
    """The kept draws of one real cut-out as (sample, cut) pairs, the cuts of all
    draws, and how many of the kept were carried."""
    cuts = [c for c in (cutOut(img, realdata.boxOf(crop), rng) for _ in range(draws)) if c is not None]
    samples = [realSample(c, crop["text"], symbols, classifier) for c in cuts]
    kept = [(s, c) for s, c in zip(samples, cuts) if s is not None]
    if not carry or not kept:
        return kept, cuts, 0
    reference, source = kept[0]
    moved = [(carried(reference, source, c), c) for s, c in zip(samples, cuts) if s is None]
    moved = [(s, c) for s, c in moved if s is not None]
    return kept + moved, cuts, len(moved)


def hasLayout(crop):
    """Whether the plate's symbols can be placed from the common layout."""
    return len(crop.get("corners") or []) == 4 and STANDARD_FORM.match(crop["text"]) is not None


def plateFrame(crop):
    """The 3 x 3 map from the plate's own frame (0 to 1 across and down) onto the
    cut-out image, from the plate's four corners."""
    return cv2.getPerspectiveTransform(UNIT_CORNERS, platecrop.sortCorners(crop["corners"]))


def mappedBox(matrix, box):
    """A box (x0, y0, x1, y1) mapped by a 3 x 3 matrix through the middles of its
    edges, so that a turn of the plate does not widen it."""
    x0, y0, x1, y1 = box
    xm, ym = (x0 + x1) / 2, (y0 + y1) / 2
    pts = np.float64([[x0, ym], [x1, ym], [xm, y0], [xm, y1]]).reshape(-1, 1, 2)
    (l, _), (r, _), (_, t), (_, b) = cv2.perspectiveTransform(pts, matrix).reshape(-1, 2)
    return min(l, r), min(t, b), max(l, r), max(t, b)


def symbolLayout(kept):
    """The median box of each symbol position in the plate's own frame, by text
    length, over the (crop, sample, cut) of plates read right."""
    boxes = collections.defaultdict(list)
    for crop, sample, cut in kept:
        toFrame = np.linalg.inv(cut.matrix @ plateFrame(crop))
        for i, box in enumerate(sample["symbolBoxes"]):
            boxes[len(crop["text"]), i].append(mappedBox(toFrame, box))
    return {key: tuple(float(v) for v in np.median(np.float64(b), axis=0)) for key, b in boxes.items()}


def snapped(box, candidates):
    """The candidate box that overlaps a laid-out box the most, where that is at
    least SNAP_OVERLAP; else the laid-out box."""
    best = max(candidates, key=lambda c: tc.iou(box, c), default=None)
    return best if best is not None and tc.iou(box, best) >= SNAP_OVERLAP else box


def laidOut(crop, cut, layout, boxes):
    """One cut-out of a plate labelled from the layout, or None where a symbol
    falls outside it.  boxes: the network's (prob, class, x, y, w, h) on the
    canvas; a laid-out symbol box that one of its symbol boxes overlaps well
    takes that box (the network's boxes sit tighter than the layout's), and its
    block and feature boxes come along."""
    fromFrame = cut.matrix @ plateFrame(crop)
    keys = [(len(crop["text"]), i) for i in range(len(crop["text"]))]
    if any(k not in layout for k in keys):
        return None
    symbolBoxes = [insideBox(mappedBox(fromFrame, layout[k]), platecrop.CROP_WIDTH, cut.rows) for k in keys]
    if any(b is None for b in symbolBoxes):
        return None
    foundBoxes, others = splitBoxes(boxes, cut.pad)
    symbolBoxes = [tuple(float(v) for v in snapped(b, foundBoxes)) for b in symbolBoxes]
    return dict(cutSample(cut, crop["text"], others, symbolBoxes), chars=libraryText(crop["text"]),
                symbolBoxes=symbolBoxes)


def layoutSamples(missed, kept, symbols):
    """The draws of the plates that no draw kept, labelled from the layout of the
    kept plates, and the number of plates they come from; missed and kept as
    (crop, cuts) and (crop, sample, cut)."""
    layout = symbolLayout([k for k in kept if hasLayout(k[0])])
    samples, plates = [], 0
    for crop, cuts in (m for m in missed if hasLayout(m[0])):
        laid = [s for s in (laidOut(crop, c, layout, found(symbols, c.canvas)) for c in cuts) if s is not None]
        samples += laid
        plates += bool(laid)
    return samples, plates


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--real", default=None, help="the real photograph folder")
    ap.add_argument("--draws", type=int, default=4, help="cut-outs of each plate")
    ap.add_argument("--threads", type=int, default=4)
    ap.add_argument("--carry", action="store_true", help="carry a kept draw's labels onto the plate's other draws")
    ap.add_argument("--layout", action="store_true",
                    help="label the plates that no draw keeps from the symbol layout of the kept plates")
    ap.add_argument("--frames", action="store_true",
                    help="the text plates of the train frames instead of the full-resolution cut-outs")
    a = ap.parse_args()
    tc.seedAll(SEED, a.threads)
    rng = np.random.default_rng(SEED)
    symbols, classifier = export_onnx.loadTrained("symbols"), classifierNetwork()
    items, plates, carriedDraws, keptPlates, missed = [], 0, 0, [], []
    allCrops = realdata.framePlates("train", a.real) if a.frames else realdata.crops("train", a.real)
    # the plates of one frame come one after another: its image is read once
    readImage = functools.lru_cache(maxsize=1)(lambda name: realdata.readImage(a.real, name))
    for crop in allCrops:
        img = readImage(crop["image"])
        kept, cuts, moved = plateSamples(crop, img, symbols, classifier, rng, a.draws, a.carry)
        items += [s for s, _ in kept]
        plates += bool(kept)
        carriedDraws += moved
        if a.layout and kept:   # a kept plate's first draw measures the layout...
            keptPlates.append((crop, *kept[0]))
        elif a.layout:          # ...which a plate with none gets
            missed.append((crop, cuts))
    laid, laidPlates = layoutSamples(missed, keptPlates, symbols) if a.layout else ([], 0)
    items += laid
    path = os.path.join(tc.CACHE, FRAME_KIND if a.frames else KIND, "shard00000.pkl")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path + ".tmp", "wb") as f:
        pickle.dump(items, f)
    os.replace(path + ".tmp", path)
    print("real cut-outs kept: %d of %d plates, %d of %d draws (%d of them carried from another draw, "
          "%d laid out on %d plates that none kept)" % (
              plates, len(allCrops), len(items), a.draws * len(allCrops), carriedDraws, len(laid), laidPlates))


if __name__ == "__main__":
    main()
