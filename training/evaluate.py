"""Quick held-out checks of exported networks, run through OpenCV dnn as the library's
runtime layer runs them (bilinear resize, BGR to RGB, float 0..255) and decoded by
the port of the library's decoder.

    /usr/bin/python3 training/evaluate.py detection [--frames 200] [--model FILE.onnx]
    /usr/bin/python3 training/evaluate.py symbols [--model FILE.onnx]

Held-out frames come from seeds that no training shard uses.
"""
import argparse
import os
import sys

import cv2
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import datasets              # noqa: E402
import frame as frame_mod    # noqa: E402
import train_common as tc    # noqa: E402


def evalDetection(model, frames, threshold):
    net = cv2.dnn.readNetFromONNX(model)
    maker = frame_mod.FrameMaker(datasets.HELDOUT_SEED + 50000)
    hit = truths = founds = 0
    for _ in range(frames):
        img, placed = maker.make()
        rows = tc.runNet(net, img, datasets.DET_W, datasets.DET_H)
        found = tc.decodeRows(rows, datasets.DET_H, datasets.DET_W, img.shape[1], img.shape[0], threshold, 6)
        boxes = [(x, y, x + w, y + h) for p, c, x, y, w, h in found if c == 0]
        h, t, f = tc.matchCounts([p.bbox() for p in placed], boxes)
        hit, truths, founds = hit + h, truths + t, founds + f
    print("detection: %d frames, %d plates, recall %.4f, precision %.4f (threshold %.2f, IoU 0.5)" % (
        frames, truths, hit / max(1, truths), hit / max(1, founds), threshold))


def evalSymbols(model, threshold):
    net = cv2.dnn.readNetFromONNX(model)
    pool = tc.ShardPool("symbols_heldout")
    pool.refresh()
    stats = {}
    for s in pool.items:
        canvas = tc.decodeImage(s["canvas"])[..., ::-1]
        rows = tc.runNet(net, np.ascontiguousarray(canvas), 320, 320)
        found = tc.decodeRows(rows, 320, 320, 320, 320, threshold, 14)
        for cls in sorted(set(c for *_, c in s["labels"])):
            truth = [l[:4] for l in s["labels"] if l[4] == cls]
            boxes = [(x, y, x + w, y + h) for p, c, x, y, w, h in found if c == cls]
            h, t, f = tc.matchCounts(truth, boxes)
            a = stats.setdefault(cls, [0, 0, 0])
            a[0], a[1], a[2] = a[0] + h, a[1] + t, a[2] + f
    for cls, (h, t, f) in sorted(stats.items()):
        print("symbols: network class %2d: %5d boxes, recall %.4f, precision %.4f" % (
            cls, t, h / max(1, t), h / max(1, f)))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("kind", choices=["detection", "symbols"])
    ap.add_argument("--frames", type=int, default=200)
    ap.add_argument("--model")
    ap.add_argument("--threshold", type=float, default=None)
    a = ap.parse_args()
    cv2.setNumThreads(2)
    model = a.model or os.path.join(tc.CHECKPOINTS, a.kind + ".onnx")
    if a.kind == "detection":
        evalDetection(model, a.frames, 0.25 if a.threshold is None else a.threshold)
    else:
        evalSymbols(model, 0.3 if a.threshold is None else a.threshold)


if __name__ == "__main__":
    main()
