"""Trains the symbol classifier (28 x 28 gray in, 37 probabilities out).

    nice -n 10 /usr/bin/python3 training/train_classifier.py [--epochs N] [--threads 4] [--kinds K,K...]
        [--realistic-min-read SHARE]

Its inputs are made as inference makes them: the symbol boxes that the trained
symbol network (checkpoints/symbols.pt) finds on the canvases of the symbol
material, and the true boxes jittered by a pixel or two, laid out by the port of
the library's symbol-image code, with the polarity from the port of its
brightness test.  Rare classes are drawn more often.  With --realistic-min-read, the
plates of the realistic look that the classifier gone on from reads less of are
left out; the plates kept travel in the checkpoint, so a resumed stage keeps them.
Seeded; resumes from checkpoints/classifier.pt; log in checkpoints/classifier.log.
"""
import argparse
import os
import sys

import cv2
import numpy as np
import torch
import torch.nn.functional as F

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import export_onnx           # noqa: E402
import nets                  # noqa: E402
import platecrop             # noqa: E402
import train_common as tc    # noqa: E402
import train_symbols         # noqa: E402

# Kind whose plates --realistic-min-read checks: the realistic look blurs, stains and
# glares some plates past reading, and learning to name those symbols makes the
# classifier unsure of every blurred one.
REALISTIC_KIND = "realisticsymbols"


def plateCrop(sample):
    """The gray plate crop kept on the canvas and the crop row it starts at (a crop
    taller than the canvas keeps only the rows from -pad on)."""
    canvas = tc.decodeImage(sample["canvas"])
    pad = sample["pad"]
    rows = sample.get("rows", platecrop.CANVAS[0] - 2 * pad)
    if pad >= 0:
        crop, first = canvas[pad:pad + rows], 0
    else:
        crop, first = canvas, -pad
    return cv2.cvtColor(np.ascontiguousarray(crop[..., ::-1]), cv2.COLOR_BGR2GRAY), first


def matchedBox(truth, found, minIoU=0.5):
    """The found box that overlaps the true box most, or the true box if none
    overlaps it by minIoU."""
    best = max(found, key=lambda f: tc.iou(truth, f), default=None)
    return best if best is not None and tc.iou(truth, best) >= minIoU else truth


def symbolNetwork():
    """The trained symbol network in its shipped grid-row form."""
    path = os.path.join(tc.CHECKPOINTS, "symbols.pt")
    if not os.path.exists(path):
        sys.exit("%s is missing: the classifier learns on the boxes of the trained symbol network, "
                 "so train_symbols.py runs first" % path)
    return export_onnx.loadTrained("symbols")


def foundBoxes(exported, pool, batch=64, threshold=0.3):
    """Per sample, its true symbol boxes (crop coordinates) with each one that the
    symbol network (symbolNetwork) finds (IoU 0.5 or more) replaced by its box."""
    canvasRows, canvasCols = platecrop.CANVAS
    out = []
    for first in range(0, len(pool.items), batch):
        part = pool.items[first:first + batch]
        canvases = torch.stack([torch.from_numpy(np.ascontiguousarray(tc.decodeImage(s["canvas"])))
                                .permute(2, 0, 1) for s in part]).float()
        with torch.no_grad():
            rows = exported(canvases).numpy()
        for s, r in zip(part, rows):
            # canvas rows to crop rows: the crop starts at canvas row pad
            found = [(x, y - s["pad"], x + w, y - s["pad"] + h) for _, c, x, y, w, h in
                     tc.decodeRows(r, canvasRows, canvasCols, canvasCols, canvasRows, threshold,
                                   train_symbols.NUM_CLASSES) if c == 0]
            out.append([matchedBox(t, found) for t in s["symbolBoxes"]])
    return out


def symbolImages(sample, rng, boxes=None, jitter=1.5):
    """(28 x 28 images, class indices) of one plate sample: its true symbol boxes
    jittered, or the given boxes (crop coordinates) as they are."""
    gray, first = plateCrop(sample)
    rows, cols = gray.shape
    given, boxes = boxes, []
    for x0, y0, x1, y1 in (sample["symbolBoxes"] if given is None else given):
        y0, y1 = y0 - first, y1 - first   # crop rows to the rows kept
        j = rng.normal(0, jitter, 4) if given is None else np.zeros(4)
        x, y = int(round(max(0, x0 + j[0]))), int(round(max(0, y0 + j[1])))
        x2, y2 = int(round(min(cols, x1 + j[2]))), int(round(min(rows, y1 + j[3])))
        boxes.append((x, y, x2 - x, y2 - y, x2, y2))
    if not boxes:
        return [], []
    centres = [(b[1] + b[5]) // 2 for b in boxes]
    split = (min(centres) + max(centres)) / 2
    keyed = [b + (0 if sample["lines"] == 1 or c < split else 1,) for b, c in zip(boxes, centres)]
    order = sorted(range(len(keyed)), key=lambda i: (keyed[i][6], keyed[i][0]))
    light = platecrop.isLightOnDark([keyed[i] for i in order], gray)
    imgs, labels = [], []
    for (x, y, w, h, _, _, _), ch in zip(keyed, sample["chars"]):
        if w < 5 or h < 5:
            continue
        imgs.append(platecrop.symbolImage(gray, (x, y, w, h), np.float32(w) / np.float32(h), light))
        labels.append(platecrop.classOfChar(ch))
    return imgs, labels


def buildSet(pool, seed, found=None):
    """The symbol images of every sample of the pool with its true boxes jittered
    or, given found (foundBoxes of the pool), with the network's boxes."""
    rng = np.random.default_rng(seed)
    X, Y = [], []
    for k, s in enumerate(pool.items):
        a, b = symbolImages(s, rng, None if found is None else found[k])
        X += a
        Y += b
    return np.stack(X), np.array(Y)


def readShare(model, sample, rng):
    """The share of a plate's symbols (true boxes jittered) that the model reads right."""
    X, Y = symbolImages(sample, rng)
    return accuracy(model, np.stack(X), np.array(Y)) if X else 0.0


def readableIndices(model, items, minShare, seed):
    """Indices of the plates of which the model reads at least minShare of the symbols."""
    rng = np.random.default_rng(seed)
    return [i for i, s in enumerate(items) if readShare(model, s, rng) >= minShare]


def material(kinds, model, minShare, seed, chosen=None):
    """The samples of the kinds in order, and the indices of the plates of the
    realistic look taken: those of which the model reads minShare of the symbols
    (every plate at 0), or the given ones (a stage resumed goes on with the plates
    it started with, not with those its own later weights read)."""
    pool = tc.ShardPool(*kinds)
    for k in kinds:
        part = tc.ShardPool(k)
        part.refresh()
        if k == REALISTIC_KIND and minShare > 0:
            chosen = readableIndices(model, part.items, minShare, seed) if chosen is None else chosen
            part.items = [part.items[i] for i in chosen]
        pool.items += part.items
    return pool, chosen


def accuracy(model, X, Y):
    model.eval()
    with torch.no_grad():
        pred = torch.cat([model(torch.from_numpy(X[i:i + 1024]).float()[:, None]).argmax(1)
                          for i in range(0, len(X), 1024)])
    model.train()
    return float((pred.numpy() == Y).mean())


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--epochs", type=int, default=3)
    ap.add_argument("--lr", type=float, default=2e-3)
    ap.add_argument("--threads", type=int, default=4)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--schedule-from", type=int, default=0,
                    help="iteration from which --epochs count and the learning-rate schedule starts anew")
    ap.add_argument("--realistic-min-read", type=float, default=0.0,
                    help="keep a plate of the realistic look only where the classifier resumed from "
                         "reads this share of its symbols (0: every plate)")
    tc.addKinds(ap, train_symbols.SYMBOL_KINDS)
    a = ap.parse_args()
    tc.seedAll(a.seed, a.threads)
    run = tc.Run("classifier")
    model = nets.Classifier()
    opt = torch.optim.AdamW(model.parameters(), lr=a.lr, weight_decay=1e-4)
    state = run.saved()
    start = run.resume(model, opt, state)
    if a.realistic_min_read > 0 and start == 0:
        sys.exit("--realistic-min-read needs a trained classifier to go on from (checkpoints/classifier.pt)")
    extra = state.get("extra", {})
    stage = dict(schedule_from=a.schedule_from, min_read=a.realistic_min_read)
    carried = extra.get("realistic") if extra.get("stage") == stage else None
    pool, chosen = material(a.kinds, model, a.realistic_min_read, a.seed + 11, carried)
    extra = dict(stage=stage, realistic=chosen) if chosen is not None else {}
    held = tc.ShardPool("symbols_heldout")
    held.refresh()
    symbols = symbolNetwork()
    jittered, found = buildSet(pool, a.seed), buildSet(pool, a.seed, foundBoxes(symbols, pool))
    X, Y = np.concatenate([jittered[0], found[0]]), np.concatenate([jittered[1], found[1]])
    HX, HY = buildSet(held, a.seed + 7, foundBoxes(symbols, held)) if held.items else (X[:0], Y[:0])
    run.log("training symbols %d of %d plates, held-out %d (boxes found by the symbol network)"
            % (len(X), len(pool.items), len(HX)))
    # Classes are drawn in proportion to the square root of their counts: rare letters
    # are seen often enough, while the digits, most symbols of real plates, keep a
    # stronger prior than under full balancing (which turns unclear digits into letters).
    counts = np.bincount(Y, minlength=37).astype(np.float64)
    weights = 1.0 / np.sqrt(counts[Y])
    weights /= weights.sum()
    rng = np.random.default_rng(a.seed + start)
    batch, perEpoch = 256, len(X) // 256
    total = a.schedule_from + a.epochs * perEpoch
    for it in range(start, total):
        for g in opt.param_groups:
            g["lr"] = tc.cosineLr(a.lr, it - a.schedule_from, total - a.schedule_from)
        idx = rng.choice(len(X), batch, p=weights)
        xb = torch.from_numpy(X[idx]).float()[:, None]
        if rng.random() < 0.5:   # brightness and contrast inside the already stretched range
            xb = (xb * float(rng.uniform(0.8, 1.0))).clamp(0, 255)
        loss = F.cross_entropy(model(xb), torch.from_numpy(Y[idx]))
        opt.zero_grad()
        loss.backward()
        opt.step()
        if (it + 1 - a.schedule_from) % perEpoch == 0 or it + 1 == total:
            msg = "epoch %d it %d loss %.4f" % ((it + 1 - a.schedule_from) // perEpoch, it + 1, float(loss))
            if len(HX):
                msg += " held-out accuracy %.4f" % accuracy(model, HX, HY)
            run.log(msg)
            run.save(model, opt, it + 1, extra)
    run.log("finished")


if __name__ == "__main__":
    main()
