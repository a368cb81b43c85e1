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
"""
import argparse
import os
import pickle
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
SEED = 600000
SYMBOL_THRESHOLD = 0.3   # the library's symbol score threshold
OTHER_THRESHOLD = 0.5    # blocks and features taken over as labels
UNSURE = 0.9             # a classifier score below this may differ from the text


def libraryText(text):
    """The text in the classifier's alphabet (the letter O is read as the digit 0)."""
    return [platecrop.ALPHABET[platecrop.classOfChar(ch)] for ch in text]


def classifierNetwork():
    net = nets.Classifier()
    net.load_state_dict(torch.load(os.path.join(tc.CHECKPOINTS, "classifier.pt"))["model"])
    return net.eval()


def cutOut(img, box, rng):
    """One library-like cut-out of a plate: the canvas, its pad, the straightened
    crop's rows and whether it was straightened; None where it fits no canvas."""
    rect = platecrop.jitteredBox(box, img.shape[1], img.shape[0], rng)
    if rect[2] < 20 or rect[3] < 6:
        return None
    crop, _ = platecrop.cutPlate(img, rect)
    crop, T = platecrop.straighten(crop)
    if crop.shape[0] > platecrop.CANVAS[0] + 1:
        return None
    canvas, pad = platecrop.prepareInput(crop)
    return canvas, pad, crop.shape[0], T is not None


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


def realSample(crop, img, symbols, classifier, rng):
    cut = cutOut(img, realdata.boxOf(crop), rng)
    if cut is None:
        return None
    canvas, pad, rows, straightened = cut
    boxes = found(symbols, canvas)
    symbolBoxes = sorted(((x, y - pad, x + w, y - pad + h) for _, c, x, y, w, h in boxes if c == 0),
                         key=lambda b: b[0])
    labels = [(x, y, x + w, y + h, c) for _, c, x, y, w, h in boxes if c != 0]
    labels += [(x0, y0 + pad, x1, y1 + pad, 0) for x0, y0, x1, y1 in symbolBoxes]
    ok, enc = cv2.imencode(".png", canvas[..., ::-1])
    sample = dict(canvas=enc.tobytes(), labels=labels, pad=pad, rows=rows, text=crop["text"], zone="ru",
                  lines=1, straightened=straightened, lightOnDark=0)
    return labelled(sample, symbolBoxes, classifier, crop["text"])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--real", default=None, help="the real photograph folder")
    ap.add_argument("--draws", type=int, default=4, help="cut-outs of each plate")
    ap.add_argument("--threads", type=int, default=4)
    a = ap.parse_args()
    tc.seedAll(SEED, a.threads)
    rng = np.random.default_rng(SEED)
    symbols, classifier = export_onnx.loadTrained("symbols"), classifierNetwork()
    items, plates = [], 0
    allCrops = realdata.crops("train", a.real)
    for crop in allCrops:
        img = realdata.readImage(a.real, crop["image"])
        kept = [s for s in (realSample(crop, img, symbols, classifier, rng) for _ in range(a.draws)) if s]
        items += kept
        plates += bool(kept)
    path = os.path.join(tc.CACHE, KIND, "shard00000.pkl")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path + ".tmp", "wb") as f:
        pickle.dump(items, f)
    os.replace(path + ".tmp", path)
    print("real cut-outs kept: %d of %d plates, %d of %d draws" % (
        plates, len(allCrops), len(items), a.draws * len(allCrops)))


if __name__ == "__main__":
    main()
