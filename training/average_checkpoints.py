"""Averages the weights of runs of one network that went on from one checkpoint
with different seeds, into one checkpoint.

    /usr/bin/python3 training/average_checkpoints.py OUT RUN...

OUT and RUN are checkpoint names in checkpoints/ (e.g. detection detection_seed1
detection_seed2).  The runs' reads of real plates turn on boxes a few pixels apart,
so any single run lands a few plates above or below another; the mean of their
weights (they share a start, so they stay in one basin) keeps what they agree on.
The optimiser state, random state and iteration are the first run's, so that a
later stage resumes from OUT as from any checkpoint.
"""
import os
import sys

import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import train_common as tc    # noqa: E402


def averaged(states):
    """The first state with its model's floating-point tensors replaced by the
    mean over all states; counters (integer buffers) are the first state's."""
    iterations = {s["iteration"] for s in states}
    if len(iterations) != 1:
        raise ValueError("the runs stand at different iterations: %s" % sorted(iterations))
    models = [s["model"] for s in states]
    mean = {}
    for key, first in models[0].items():
        if first.is_floating_point():
            mean[key] = (sum(m[key].double() for m in models) / len(models)).to(first.dtype)
        else:
            mean[key] = first
    return dict(states[0], model=mean)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    out, runs = tc.Run(sys.argv[1]), sys.argv[2:]
    state = averaged([torch.load(tc.Run(r).path) for r in runs])
    out.write(state)
    out.log("averaged %s at iteration %d" % (" ".join(runs), state["iteration"]))


if __name__ == "__main__":
    main()
