"""Shared parts of the training scripts: seeding, checkpoints, log, shards, decoding."""
import glob
import math
import os
import pickle
import random
import time

import cv2
import numpy as np
import torch

HERE = os.path.dirname(os.path.abspath(__file__))
CACHE = os.path.join(HERE, "cache")
CHECKPOINTS = os.path.join(HERE, "checkpoints")


def seedAll(seed, threads):
    random.seed(seed)
    np.random.seed(seed)
    torch.manual_seed(seed)
    torch.set_num_threads(threads)
    cv2.setNumThreads(1)


class Run:
    """Log file and checkpoint of one training run.  A run restarted with the same
    name goes on from its checkpoint (model, optimiser, iteration, random state)."""

    def __init__(self, name):
        self.name = name
        os.makedirs(CHECKPOINTS, exist_ok=True)
        self.path = os.path.join(CHECKPOINTS, name + ".pt")
        self.logPath = os.path.join(CHECKPOINTS, name + ".log")
        self.started = time.time()

    def log(self, text):
        line = time.strftime("%Y-%m-%d %H:%M:%S ") + text
        print(line, flush=True)
        with open(self.logPath, "a") as f:
            f.write(line + "\n")

    def save(self, model, opt, iteration, extra=None):
        state = dict(model=model.state_dict(), opt=opt.state_dict(), iteration=iteration,
                     torch_rng=torch.get_rng_state(), np_rng=np.random.get_state(),
                     py_rng=random.getstate(), extra=extra or {})
        self.write(state)

    def write(self, state):
        """Writes a checkpoint state whole or not at all (a run stopped while writing
        keeps its last checkpoint)."""
        torch.save(state, self.path + ".tmp")
        os.replace(self.path + ".tmp", self.path)

    def saved(self):
        """The checkpoint state, or an empty one before the first checkpoint."""
        return torch.load(self.path) if os.path.exists(self.path) else {}

    def resume(self, model, opt, state=None):
        """Goes on from the checkpoint (or from state, the checkpoint already read):
        the iteration to start at, 0 before the first checkpoint."""
        state = self.saved() if state is None else state
        if not state:
            return 0
        model.load_state_dict(state["model"])
        if opt is not None:
            opt.load_state_dict(state["opt"])
        torch.set_rng_state(state["torch_rng"])
        np.random.set_state(state["np_rng"])
        random.setstate(state["py_rng"])
        self.log("resumed at iteration %d" % state["iteration"])
        return state["iteration"]


def cosineLr(base, it, total, warmup=100):
    if it < warmup:
        return base * (it + 1) / warmup
    return base * 0.5 * (1 + math.cos(math.pi * min(1.0, (it - warmup) / max(1, total - warmup)))) + base * 0.01


def shardIndex(path):
    """k of a shard file shardNNNNN.pkl."""
    return int(os.path.basename(path)[len("shard"):-len(".pkl")])


def addKinds(ap, default):
    """--kinds: the shard kinds to learn on, comma-separated (default: the given list)."""
    ap.add_argument("--kinds", type=lambda text: tuple(k for k in text.split(",") if k), default=tuple(default),
                    help="shard kinds to learn on, comma-separated (default %s)" % ",".join(default))


class ShardPool:
    """All samples of the shards of the given kinds that exist so far, kind by kind;
    refreshed on demand, so training can start while the generator is still writing
    shards."""

    def __init__(self, *kinds, limit=None):
        self.kinds = kinds
        self.limit = limit   # shards 0 to limit - 1 of each kind only (None: all)
        self.files = set()
        self.items = []

    def refresh(self):
        for f in (f for k in self.kinds for f in sorted(glob.glob(os.path.join(CACHE, k, "shard*.pkl")))):
            if f not in self.files and (self.limit is None or shardIndex(f) < self.limit):
                with open(f, "rb") as fh:
                    self.items.extend(pickle.load(fh))
                self.files.add(f)
        return len(self.items)


def decodeImage(data):
    return cv2.imdecode(np.frombuffer(data, np.uint8), cv2.IMREAD_COLOR)


# ----- the library's decoder, for held-out checks of exported outputs -----

def runNet(net, bgr, inputW, inputH):
    """Output rows of an OpenCV dnn network on a BGR image, prepared as the library's
    runtime layer prepares it (bilinear resize, BGR to RGB, float 0..255)."""
    img = cv2.resize(bgr, (inputW, inputH), interpolation=cv2.INTER_LINEAR)
    net.setInput(cv2.dnn.blobFromImage(img, 1.0, swapRB=True))
    return net.forward()[0]


def gridCells(inputH, inputW):
    cells = []
    for s in (8, 16, 32):
        for r in range(inputH // s):
            for c in range(inputW // s):
                cells.append((c, r, s))
    return np.array(cells, np.float32)


def decodeRows(rows, inputH, inputW, srcW, srcH, threshold, numClasses, iou=0.45):
    """rows: [cells, 5 + classes]; returns (prob, label, x, y, w, h) like the library."""
    g = gridCells(inputH, inputW)
    cx = (rows[:, 0] + g[:, 0]) * g[:, 2]
    cy = (rows[:, 1] + g[:, 1]) * g[:, 2]
    w = np.exp(rows[:, 2]) * g[:, 2]
    h = np.exp(rows[:, 3]) * g[:, 2]
    props = []
    for c in range(numClasses):
        p = rows[:, 4] * rows[:, 5 + c]
        for i in np.nonzero(p > threshold)[0]:
            props.append((float(p[i]), c, cx[i] - w[i] / 2, cy[i] - h[i] / 2, w[i], h[i]))
    props.sort(key=lambda t: -t[0])
    picked = []
    for pr in props:
        ok = True
        for q in picked:
            ix = max(0.0, min(pr[2] + pr[4], q[2] + q[4]) - max(pr[2], q[2]))
            iy = max(0.0, min(pr[3] + pr[5], q[3] + q[5]) - max(pr[3], q[3]))
            inter = ix * iy
            if inter / (pr[4] * pr[5] + q[4] * q[5] - inter) > iou:
                ok = False
        if ok:
            picked.append(pr)
    out = []
    for p, c, x, y, w, h in picked:
        x, y, w, h = (int(round(v)) for v in (x, y, w, h))
        out.append((p, c, int(x * srcW / inputW), int(y * srcH / inputH),
                    int(w * srcW / inputW), int(h * srcH / inputH)))
    return out


def iou(a, b):
    """a, b: (x0, y0, x1, y1)."""
    ix = max(0.0, min(a[2], b[2]) - max(a[0], b[0]))
    iy = max(0.0, min(a[3], b[3]) - max(a[1], b[1]))
    inter = ix * iy
    union = (a[2] - a[0]) * (a[3] - a[1]) + (b[2] - b[0]) * (b[3] - b[1]) - inter
    return inter / union if union > 0 else 0.0


def matchCounts(truth, found, thr=0.5):
    """Greedy one-to-one matching at IoU thr: (matched, truths, founds)."""
    used, hit = set(), 0
    for t in truth:
        best, bi = thr, None
        for i, f in enumerate(found):
            if i not in used and iou(t, f) >= best:
                best, bi = iou(t, f), i
        if bi is not None:
            used.add(bi)
            hit += 1
    return hit, len(truth), len(found)
