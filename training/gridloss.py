"""Targets and loss of the grid detectors.

A box is handled by one level, chosen by its longer side against the two level
sides of its class (by default below 48 input pixels stride 8, below 128 stride 16,
else 32; a network may give a class other sides).  On that level the cell holding
the box centre and the neighbouring cells near the centre (up to 2 cells across and
1.5 cells up and down, limited to a central part of the box, by default all of it,
but never below half a cell) are positives; a cell claimed by two boxes keeps the
smaller.  Cells of the rest of the box within those limits learn no objectness, so
that the line between positive and negative cells runs where a box ends, not across
its middle.
A box of a negative class (an unlabelled plate) makes every cell whose centre it
holds learn no objectness, on every level, where no other box made it a positive.
Regression targets are the decoder's own quantities: centre offset in cells and
log size in cells.
"""
import math

import torch
import torch.nn.functional as F

from nets import STRIDES


DEFAULT_LEVEL_SIDES = (48, 128)


def levelOf(w, h, sides):
    side = max(w, h)
    return 0 if side < sides[0] else (1 if side < sides[1] else 2)


IGNORED = -1.0   # objectness target of a cell that learns nothing


def near(dx, dy, w, h, s, part):
    """Whether a cell centre (dx, dy) from a box centre lies in the central part of a
    box of w x h on a level of stride s: at most 2 cells across and 1.5 up and down,
    never less than half a cell."""
    return (abs(dx) <= max(0.5 * s, min(part * w / 2, 2.0 * s)) and
            abs(dy) <= max(0.5 * s, min(part * h / 2, 1.5 * s)))


def ignoreInside(levels, x0, y0, x1, y1):
    """Cells of every level whose centres lie in the box, and that are no positives,
    learn no objectness."""
    for s, (obj, _, _, _) in zip(STRIDES, levels):
        H, W = obj.shape
        c0, c1 = max(0, int(math.ceil(x0 / s - 0.5))), min(W, int(math.floor(x1 / s - 0.5)) + 1)
        r0, r1 = max(0, int(math.ceil(y0 / s - 0.5))), min(H, int(math.floor(y1 / s - 0.5)) + 1)
        if c0 < c1 and r0 < r1:
            part = obj[r0:r1, c0:c1]
            part[part == 0] = IGNORED


def buildTargets(boxes, inputH, inputW, levelSides, centre=1.0):
    """boxes: list of (x0, y0, x1, y1, cls) in input pixels for one image; levelSides:
    {class: (side, side)} for the classes whose level sides are not the default;
    centre: the fraction of the box width and height around its centre whose cells
    may be positives.  Returns per level (obj [H,W]: 1, 0 or IGNORED, cls [H,W] long
    or -1, reg [4,H,W])."""
    out = []
    for s in STRIDES:
        H, W = inputH // s, inputW // s
        out.append((torch.zeros(H, W), torch.full((H, W), -1, dtype=torch.long),
                    torch.zeros(4, H, W), torch.full((H, W), float("inf"))))
    for x0, y0, x1, y1, c in sorted(boxes, key=lambda b: b[4] < 0):
        w, h = x1 - x0, y1 - y0
        if c < 0:
            ignoreInside(out, x0, y0, x1, y1)
            continue
        if w < 2 or h < 2:
            continue
        li = levelOf(w, h, levelSides.get(int(c), DEFAULT_LEVEL_SIDES))
        s = STRIDES[li]
        obj, cls, reg, area = out[li]
        H, W = obj.shape
        cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
        gx, gy = int(cx // s), int(cy // s)
        for yy in range(gy - 1, gy + 2):
            for xx in range(gx - 2, gx + 3):
                if not (0 <= xx < W and 0 <= yy < H):
                    continue
                px, py = (xx + 0.5) * s, (yy + 0.5) * s
                if not (xx == gx and yy == gy or near(px - cx, py - cy, w, h, s, centre)):
                    if near(px - cx, py - cy, w, h, s, 1.0) and obj[yy, xx] == 0:
                        obj[yy, xx] = IGNORED
                    continue
                if area[yy, xx] <= w * h:
                    continue
                area[yy, xx] = w * h
                obj[yy, xx] = 1.0
                cls[yy, xx] = int(c)
                reg[:, yy, xx] = torch.tensor([cx / s - xx, cy / s - yy, math.log(w / s), math.log(h / s)])
    return [(o, c, r) for o, c, r, _ in out]


def batchTargets(boxLists, inputH, inputW, levelSides, centre=1.0):
    per = [buildTargets(b, inputH, inputW, levelSides, centre) for b in boxLists]
    return [tuple(torch.stack([p[l][k] for p in per]) for k in range(3)) for l in range(len(STRIDES))]


def decodeIoU(pred, reg):
    """IoU between predicted and target boxes given in cell units at one cell."""
    def corners(t):
        cx, cy, w, h = t[:, 0], t[:, 1], t[:, 2].clamp(-6, 6).exp(), t[:, 3].clamp(-6, 6).exp()
        return cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2
    a, b = corners(pred), corners(reg)
    iw = (torch.min(a[2], b[2]) - torch.max(a[0], b[0])).clamp(min=0)
    ih = (torch.min(a[3], b[3]) - torch.max(a[1], b[1])).clamp(min=0)
    inter = iw * ih
    union = (a[2] - a[0]) * (a[3] - a[1]) + (b[2] - b[0]) * (b[3] - b[1]) - inter
    return inter / union.clamp(min=1e-6)


def detectionLoss(outputs, targets, numTrained):
    """outputs: per level [N, 5 + C, H, W]; only the first numTrained classes learn."""
    total_pos = sum(float((t[0] > 0).sum()) for t in targets)
    npos = max(1.0, total_pos)
    lobj = lreg = lcls = liou = 0.0
    for out, (obj, cls, reg) in zip(outputs, targets):
        lobj = lobj + F.binary_cross_entropy_with_logits(out[:, 4], obj.clamp(min=0),
                                                         weight=(obj != IGNORED).float(), reduction="sum")
        pos = obj > 0
        if pos.any():
            p = out.permute(0, 2, 3, 1)[pos]
            t = reg.permute(0, 2, 3, 1)[pos]
            lreg = lreg + F.smooth_l1_loss(p[:, :4], t, reduction="sum", beta=0.1)
            liou = liou + (1 - decodeIoU(p[:, :4], t)).sum()
            onehot = F.one_hot(cls[pos], numTrained).float()
            lcls = lcls + F.binary_cross_entropy_with_logits(p[:, 5:5 + numTrained], onehot, reduction="sum")
    loss = (lobj + 2.0 * lreg + 2.0 * liou + lcls) / npos
    return loss, dict(obj=float(lobj) / npos, reg=float(lreg) / npos, iou=float(liou) / npos,
                      cls=float(lcls) / npos)
