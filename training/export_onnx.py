"""Exports a trained network to ONNX that OpenCV's dnn module reads, and checks it.

    /usr/bin/python3 training/export_onnx.py detection|symbols|classifier [--out FILE]
        [--edge-snap F] [--widen F] [--heighten F]

The graph is exported with fixed shapes, constant-folded, and Identity nodes are
removed (OpenCV 4.6 rejects Identity nodes on initializers).  The exported file is
then run through cv2.dnn and compared with the torch outputs on real inputs.
The detection network's classes 1 to 5 are switched off here: their weights are
zeroed and their bias set far negative, so their scores are 0 and never pass.
Its boxes may be made wider or taller by a factor (--widen, --heighten) and cut
back to the input edge where they reach a little past it (--edge-snap,
nets.ExportedDetector).
"""
import argparse
import math
import os
import sys

import cv2
import numpy as np
import onnx
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import nets                  # noqa: E402
import train_common as tc    # noqa: E402

SPECS = {
    # name: (input shape as exported, classes)
    "detection": ((1, 3, 384, 640), 6),
    "symbols": ((1, 3, 320, 320), 14),
    "classifier": ((1, 28, 28, 1), 37),
}


def loadTrained(name, edgeSnap=0.0, widen=1.0, heighten=1.0):
    """The trained network in its exported form; edgeSnap: the detector's edge snap
    (nets.ExportedDetector); widen, heighten: the factors on the detector's box widths
    and heights."""
    shape, classes = SPECS[name]
    state = tc.Run(name).saved()
    net = nets.Classifier() if name == "classifier" else nets.gridNetwork(name, classes, nets.depthOf(state))
    if state:
        net.load_state_dict(state["model"])
    net.eval()
    if name == "classifier":
        return nets.ExportedClassifier(net).eval()
    if name == "symbols":
        return nets.ExportedDetector(net).eval()
    with torch.no_grad():
        for h in net.heads:
            h[1].weight[6:] = 0
            h[1].bias[6:] = -60.0
            h[1].bias[2] += math.log(widen)
            h[1].bias[3] += math.log(heighten)
    return nets.ExportedDetector(net, edgeSnap, (shape[3], shape[2])).eval()


def stripIdentities(model):
    g = model.graph
    rename = {}
    for n in list(g.node):
        if n.op_type == "Identity":
            rename[n.output[0]] = rename.get(n.input[0], n.input[0])
            g.node.remove(n)
    for n in g.node:
        for i, name in enumerate(n.input):
            if name in rename:
                n.input[i] = rename[name]
    for o in g.output:
        if o.name in rename:
            # keep the graph output name: make the producing node write it
            src = rename[o.name]
            for n in g.node:
                for i, name in enumerate(n.output):
                    if name == src:
                        n.output[i] = o.name
                for i, name in enumerate(n.input):
                    if name == src:
                        n.input[i] = o.name
    return model


def sampleInputs(name, count=4):
    rng = np.random.default_rng(5)
    shape = SPECS[name][0]
    kind = {"detection": "detection", "symbols": "symbols", "classifier": None}[name]
    out = []
    if kind:
        pool = tc.ShardPool(kind)
        pool.refresh()
        for i in range(min(count, len(pool.items))):
            item = pool.items[i]
            img = tc.decodeImage(item[0] if kind == "detection" else item["canvas"])
            out.append(np.ascontiguousarray(img.transpose(2, 0, 1)[None], dtype=np.float32))
    while len(out) < count:
        out.append(rng.uniform(0, 255, shape).astype(np.float32))
    return out


def writeOnnx(model, shape, path):
    """The model exported to path with a fixed input shape, in the form OpenCV reads."""
    torch.onnx.export(model, torch.zeros(shape), path, opset_version=11, do_constant_folding=True,
                      input_names=["input"], output_names=["output"])
    model.eval()   # the exporter restores the training flag it found
    m = stripIdentities(onnx.load(path))
    onnx.checker.check_model(m)
    onnx.save(m, path)


def export(name, path, edgeSnap=0.0, widen=1.0, heighten=1.0):
    model = loadTrained(name, edgeSnap, widen, heighten)
    shape = SPECS[name][0]
    writeOnnx(model, shape, path)
    net = cv2.dnn.readNetFromONNX(path)
    worst = 0.0
    for x in sampleInputs(name):
        with torch.no_grad():
            ref = model(torch.from_numpy(x)).numpy()
        net.setInput(x)
        got = net.forward()
        worst = max(worst, float(np.abs(got.reshape(ref.shape) - ref).max()))
    print("%s: %s, output %s, largest difference torch/OpenCV %.2e, %d bytes" % (
        name, path, tuple(ref.shape), worst, os.path.getsize(path)))
    if worst > 1e-3:
        raise SystemExit("OpenCV output differs from torch")
    return path


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("name", choices=sorted(SPECS))
    ap.add_argument("--out")
    ap.add_argument("--edge-snap", type=float, default=0.0,
                    help="detection: boxes past an input edge by at most this share of their size end at it")
    ap.add_argument("--widen", type=float, default=1.0, help="detection: factor on the box widths")
    ap.add_argument("--heighten", type=float, default=1.0, help="detection: factor on the box heights")
    a = ap.parse_args()
    export(a.name, a.out or os.path.join(tc.CHECKPOINTS, a.name + ".onnx"), a.edge_snap, a.widen, a.heighten)


if __name__ == "__main__":
    main()
