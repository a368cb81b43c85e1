"""Trains the plate detector (640 x 384 input; plates only, classes 1 to 5 untrained).

    nice -n 10 /usr/bin/python3 training/train_detection.py [--iters N] [--threads 4]

Seeded; restarting goes on from checkpoints/detection.pt; progress in
checkpoints/detection.log.  Training shards come from datasets.py detection.
"""
import argparse
import os
import sys
import time

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gridloss       # noqa: E402
import nets           # noqa: E402
import train_common as tc  # noqa: E402
from datasets import DET_H, DET_W  # noqa: E402

NUM_CLASSES = 6
TRAINED_CLASSES = 1


def batchOf(pool, rng, size):
    idx = rng.integers(0, len(pool.items), size)
    imgs, boxes = [], []
    for i in idx:
        data, b = pool.items[i]
        img = tc.decodeImage(data)
        if rng.random() < 0.5:   # mirrored frames: plates stay plates
            img = img[:, ::-1]
            b = [(DET_W - x1, y0, DET_W - x0, y1, c) for x0, y0, x1, y1, c in b]
        imgs.append(torch.from_numpy(np.ascontiguousarray(img)).permute(2, 0, 1).float())
        boxes.append(b)
    return torch.stack(imgs), boxes


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--iters", type=int, default=3000)
    ap.add_argument("--batch", type=int, default=16)
    ap.add_argument("--lr", type=float, default=2e-3)
    ap.add_argument("--threads", type=int, default=4)
    ap.add_argument("--seed", type=int, default=1)
    a = ap.parse_args()
    tc.seedAll(a.seed, a.threads)
    run = tc.Run("detection")
    model = nets.GridDetector(NUM_CLASSES)
    opt = torch.optim.AdamW(model.parameters(), lr=a.lr, weight_decay=1e-4)
    start = run.resume(model, opt)
    rng = np.random.default_rng(a.seed + start)
    pool = tc.ShardPool("detection")
    while pool.refresh() < 200:
        time.sleep(20)
    model.train()
    t0, acc = time.time(), {}
    for it in range(start, a.iters):
        if it % 100 == 0:
            pool.refresh()
        for g in opt.param_groups:
            g["lr"] = tc.cosineLr(a.lr, it, a.iters)
        x, boxes = batchOf(pool, rng, a.batch)
        targets = gridloss.batchTargets(boxes, DET_H, DET_W, NUM_CLASSES)
        loss, parts = gridloss.detectionLoss(model(x), targets, TRAINED_CLASSES)
        opt.zero_grad()
        loss.backward()
        torch.nn.utils.clip_grad_norm_(model.parameters(), 10.0)
        opt.step()
        for k, v in dict(parts, loss=float(loss)).items():
            acc[k] = acc.get(k, 0.0) + v
        if (it + 1) % 50 == 0:
            run.log("it %d/%d samples %d lr %.5f %s %.2fs/it" % (
                it + 1, a.iters, len(pool.items), opt.param_groups[0]["lr"],
                " ".join("%s %.4f" % (k, v / 50) for k, v in sorted(acc.items())), (time.time() - t0) / 50))
            acc, t0 = {}, time.time()
        if (it + 1) % 250 == 0 or it + 1 == a.iters:
            run.save(model, opt, it + 1)
    run.log("finished")


if __name__ == "__main__":
    main()
