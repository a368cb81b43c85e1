"""Averages the weights of runs of one network that went on from one checkpoint
with different seeds, into one checkpoint.

    /usr/bin/python3 training/average_checkpoints.py [--start START] OUT RUN...

OUT and RUN are checkpoint names in checkpoints/ (e.g. detection detection_seed1
detection_seed2).  The runs' reads of real plates turn on boxes a few pixels apart,
so any single run lands a few plates above or below another; the mean of their
weights (they share a start, so they stay in one basin) keeps what they agree on.
The optimiser state, random state and iteration are the first run's, so that a
later stage resumes from OUT as from any checkpoint.

With --start, START is the checkpoint the runs went on from; it takes half the
weight and the runs' mean the other half: a point halfway back along the stage,
which keeps most of what the stage learned on new material and less of how far it
moved the network away from what it did well before (EXPERIMENTS.md, "The
thirteenth real round").
"""
import argparse
import os
import sys

import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import train_common as tc    # noqa: E402


def averaged(states, start=None):
    """The first state with its model's floating-point tensors replaced by the
    mean over all states, or, with start (the state they went on from), by the
    mean of start and that mean; counters (integer buffers) are the first state's."""
    iterations = {s["iteration"] for s in states}
    if len(iterations) != 1:
        raise ValueError("the runs stand at different iterations: %s" % sorted(iterations))
    if start is not None and start["iteration"] >= states[0]["iteration"]:
        raise ValueError("the start does not stand before the runs")
    models = [s["model"] for s in states]
    mean = {}
    for key, first in models[0].items():
        if first.is_floating_point():
            value = sum(m[key].double() for m in models) / len(models)
            if start is not None:
                value = (value + start["model"][key].double()) / 2
            mean[key] = value.to(first.dtype)
        else:
            mean[key] = first
    return dict(states[0], model=mean)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--start", default=None, help="the checkpoint the runs went on from")
    ap.add_argument("out")
    ap.add_argument("runs", nargs="+")
    a = ap.parse_args()
    out = tc.Run(a.out)
    states = [torch.load(tc.Run(r).path) for r in a.runs]
    start = torch.load(tc.Run(a.start).path) if a.start else None
    state = averaged(states, start)
    out.write(state)
    out.log("averaged %s%s at iteration %d" % (" ".join(a.runs), " with start " + a.start if a.start else "",
                                               state["iteration"]))


if __name__ == "__main__":
    main()
