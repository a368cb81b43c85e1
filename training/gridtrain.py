"""Training loop shared by the two grid detectors."""
import argparse
import concurrent.futures
import time

import numpy as np
import torch

import gridloss
import nets
import train_common as tc

# The output channel of the objectness (after the centre offset and the log size).
OBJECTNESS = 4


def arguments(iters, batch, kinds, more=None):
    """The common options, --kinds with the given default; more(parser) adds a
    script's own."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--iters", type=int, default=iters)
    ap.add_argument("--batch", type=int, default=batch)
    ap.add_argument("--lr", type=float, default=2e-3)
    ap.add_argument("--threads", type=int, default=4)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--shards", type=int, default=None, help="train on shards 0 to N - 1 only")
    ap.add_argument("--objectness-only", action="store_true",
                    help="only the objectness outputs learn; the boxes stay the checkpoint's")
    ap.add_argument("--schedule-from", type=int, default=0,
                    help="iteration at which the learning-rate schedule (warm-up, cosine) starts anew")
    ap.add_argument("--depth", type=lambda text: tuple(int(d) for d in text.split(",")), default=None,
                    help="residual blocks of the stem and the three stages, e.g. 1,2,3,3: a checkpoint "
                         "with fewer grows to them (nets.grown) and learns on with a fresh optimiser")
    tc.addKinds(ap, kinds)
    if more:
        more(ap)
    return ap.parse_args()


def keepingBoxes(model):
    """Freezes the network but for its heads' last convolutions, whose outputs other
    than the objectness it puts back after every step (call the returned function
    after the optimiser's step).  Every box the network gives stays the one it gave:
    only which of them score high enough changes.  Batch normalisation keeps its
    statistics (eval mode), or the frozen layers would move with every batch."""
    for p in model.parameters():
        p.requires_grad_(False)
    last = [head[-1] for head in model.heads]
    kept = [(layer.weight.detach().clone(), layer.bias.detach().clone()) for layer in last]
    for layer in last:
        layer.weight.requires_grad_(True)
        layer.bias.requires_grad_(True)
    model.apply(lambda m: m.eval() if isinstance(m, torch.nn.BatchNorm2d) else None)

    def restore():
        with torch.no_grad():
            for layer, (weight, bias) in zip(last, kept):
                for row in (slice(0, OBJECTNESS), slice(OBJECTNESS + 1, None)):
                    layer.weight[row] = weight[row]
                    layer.bias[row] = bias[row]
    return restore


def optimiser(model, lr):
    return torch.optim.AdamW(model.parameters(), lr=lr, weight_decay=1e-4)


def train(name, kinds, numClasses, trainedClasses, inputH, inputW, batchOf, a,
          levelSides=None, centre=1.0):
    """name: the network (its shape and checkpoint); kinds: the shard kinds trained on;
    batchOf(pool, rng, size) -> (float tensor N x 3 x H x W, box lists); levelSides:
    {class: (side, side)}, the longer box sides from which a box of that class moves
    to the next coarser level, for classes that do not use the default sides; centre:
    the central fraction of a box whose cells learn it (gridloss.buildTargets)."""
    tc.seedAll(a.seed, a.threads)
    run = tc.Run(name)
    state = run.saved()
    model = nets.gridNetwork(name, numClasses, nets.depthOf(state))
    opt = optimiser(model, a.lr)
    start = run.resume(model, opt, state)
    if a.depth is not None and a.depth != model.depth:
        model = nets.grown(nets.gridNetwork(name, numClasses, a.depth), model.state_dict())
        opt = optimiser(model, a.lr)
        run.log("grown to depth %s" % ",".join(map(str, a.depth)))
    rng = np.random.default_rng(a.seed + start)
    pool = tc.ShardPool(*kinds, limit=a.shards)
    while pool.refresh() < 200:
        time.sleep(20)
    model.train()
    afterStep = keepingBoxes(model) if a.objectness_only else (lambda: None)
    t0, acc = time.time(), {}
    # The next batch is made on a second thread while the network learns on this
    # one; one thread makes them all in turn, so the sequence stays seeded.
    maker = concurrent.futures.ThreadPoolExecutor(1)
    following = None
    for it in range(start, a.iters):
        if it % 100 == 0:
            pool.refresh()
        for g in opt.param_groups:
            g["lr"] = tc.cosineLr(a.lr, it - a.schedule_from, a.iters - a.schedule_from)
        x, boxes = following.result() if following else batchOf(pool, rng, a.batch)
        following = maker.submit(batchOf, pool, rng, a.batch) if it + 1 < a.iters and (it + 1) % 100 else None
        targets = gridloss.batchTargets(boxes, inputH, inputW, levelSides or {}, centre)
        loss, parts = gridloss.detectionLoss(model(x), targets, trainedClasses)
        opt.zero_grad()
        loss.backward()
        torch.nn.utils.clip_grad_norm_(model.parameters(), 10.0)
        opt.step()
        afterStep()
        for k, v in dict(parts, loss=float(loss)).items():
            acc[k] = acc.get(k, 0.0) + v
        if (it + 1) % 50 == 0:
            run.log("it %d/%d samples %d lr %.5f %s %.2fs/it" % (
                it + 1, a.iters, len(pool.items), opt.param_groups[0]["lr"],
                " ".join("%s %.4f" % (k, v / 50) for k, v in sorted(acc.items())), (time.time() - t0) / 50))
            acc, t0 = {}, time.time()
        if (it + 1) % 100 == 0 or it + 1 == a.iters:
            run.save(model, opt, it + 1, dict(depth=model.depth))
    run.log("finished")
