"""The exported detector: boxes a little past the input edge end at it, and the
exporter's factors on box widths and heights; a network grown from a shallower one."""
import math
import os
import sys
import tempfile
import unittest

import cv2
import numpy as np
import torch
import torch.nn as nn

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "training"))
import export_onnx    # noqa: E402
import nets           # noqa: E402

W, H = 640, 384
STRIDE = 32
LEVEL = 2          # the stride-32 level, whose rows come after those of strides 8 and 16
FIRST_ROW = (W // 8) * (H // 8) + (W // 16) * (H // 16)


class OneBoxNet(nn.Module):
    """Level outputs with one box (x0, y0, x1, y1 in input pixels) in the stride-32
    cell under its centre, every other row zero."""

    def __init__(self, box):
        super().__init__()
        x0, y0, x1, y1 = box
        self.cell = (int((y0 + y1) / 2 // STRIDE), int((x0 + x1) / 2 // STRIDE))
        values = [(x0 + x1) / 2 / STRIDE - self.cell[1], (y0 + y1) / 2 / STRIDE - self.cell[0],
                  math.log((x1 - x0) / STRIDE), math.log((y1 - y0) / STRIDE)]
        outs = [torch.zeros(1, 11, H // s, W // s) for s in nets.STRIDES]
        outs[LEVEL][0, :4, self.cell[0], self.cell[1]] = torch.tensor(values)
        for i, out in enumerate(outs):
            self.register_buffer("level%d" % i, out)
        # zero convolutions give the outputs their place in the graph, as a network's have
        self.convs = nn.ModuleList(nn.Conv2d(3, 11, 1, s) for s in nets.STRIDES)
        for c in self.convs:
            nn.init.zeros_(c.weight)
            nn.init.zeros_(c.bias)

    def levels(self, x):
        return [getattr(self, "level%d" % i) + c(x) for i, c in enumerate(self.convs)]


def decodedBox(rows, cell):
    """The box of the row of a stride-32 cell, decoded as the library decodes it."""
    r, c = cell
    ox, oy, lw, lh = (float(v) for v in rows[0, FIRST_ROW + r * (W // STRIDE) + c, :4])
    cx, cy, w, h = (ox + c) * STRIDE, (oy + r) * STRIDE, math.exp(lw) * STRIDE, math.exp(lh) * STRIDE
    return cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2


class EdgeSnapTest(unittest.TestCase):
    CASES = [
        # box, box after a snap of 0.1 of its size
        ((-10, 100, 190, 160), (0, 100, 190, 160)),          # 5 % past the left edge
        ((455, 100, 655, 160), (455, 100, 639, 160)),        # 8 % past the right edge
        ((200, -4, 400, 96), (200, 0, 400, 96)),             # 4 % past the top
        ((200, 290, 400, 390), (200, 290, 400, 383)),        # 7 % past the bottom
        ((-60, 100, 140, 160), (-60, 100, 140, 160)),        # 30 % out: left as it is
        ((100, 100, 300, 160), (100, 100, 300, 160)),        # inside: left as it is
    ]

    def test_boxes_a_little_past_an_edge_end_at_it_and_the_others_stay(self):
        for box, expected in self.CASES:
            net = OneBoxNet(box)
            with torch.no_grad():
                rows = nets.ExportedDetector(net, 0.1, (W, H))(torch.zeros(1, 3, H, W)).numpy()
            for got, want in zip(decodedBox(rows, net.cell), expected):
                self.assertAlmostEqual(got, want, places=3, msg=str(box))

    def test_opencv_runs_the_exported_snap_as_torch_does(self):
        net = OneBoxNet((-10, 100, 190, 160))
        model = nets.ExportedDetector(net, 0.1, (W, H)).eval()
        x = torch.zeros(1, 3, H, W)
        with torch.no_grad():
            expected = model(x).numpy()
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "snap.onnx")
            export_onnx.writeOnnx(model, tuple(x.shape), path)
            cv = cv2.dnn.readNetFromONNX(path)
            cv.setInput(x.numpy())
            got = cv.forward().reshape(expected.shape)
        np.testing.assert_allclose(got, expected, atol=1e-4)


class BoxFactorTest(unittest.TestCase):
    def test_the_factors_scale_widths_and_heights_and_leave_the_rest(self):
        x = torch.from_numpy(np.random.default_rng(3).uniform(0, 255, (1, 3, H, W)).astype(np.float32))
        with torch.no_grad():
            plain = export_onnx.loadTrained("detection")(x).numpy()
            scaled = export_onnx.loadTrained("detection", widen=1.1, heighten=0.9)(x).numpy()
        np.testing.assert_allclose(scaled[0, :, 2] - plain[0, :, 2], math.log(1.1), atol=1e-4)
        np.testing.assert_allclose(scaled[0, :, 3] - plain[0, :, 3], math.log(0.9), atol=1e-4)
        np.testing.assert_allclose(scaled[0, :, [0, 1, 4, 5]], plain[0, :, [0, 1, 4, 5]], atol=1e-5)


class GrownTest(unittest.TestCase):
    SHAPE = dict(width=(4, 8, 8, 8, 16), neck=8)

    def setUp(self):
        torch.manual_seed(0)
        self.shallow = nets.GridDetector(2, **self.SHAPE)
        self.x = torch.rand(2, 3, 64, 96) * 255
        # normalisation statistics of this input, as a trained network has its own
        for m in self.shallow.modules():
            if isinstance(m, nn.BatchNorm2d):
                m.momentum = 1.0
        self.shallow(self.x)
        self.shallow.eval()

    def test_starts_as_the_shallower_network_and_learns(self):
        deep = nets.grown(nets.GridDetector(2, **self.SHAPE, depth=(2, 2, 3, 3)), self.shallow.state_dict())
        deep.eval()
        for old, new in zip(self.shallow(self.x), deep(self.x)):
            torch.testing.assert_close(new, old, rtol=0, atol=0.01 * float((old - old.mean()).abs().max()))
        sum(out.square().mean() for out in deep(self.x)).backward()
        for block in (deep.stem[3], deep.s4[3], deep.s5[2], deep.s5[3]):
            self.assertGreater(float(block.a[0].weight.grad.abs().max()), 0)

    def test_other_shapes_are_refused(self):
        cases = [
            ("shallower", nets.GridDetector(2, **self.SHAPE, depth=(1, 2, 1, 1))),
            ("wider", nets.GridDetector(2, width=(4, 8, 8, 16, 16), neck=8, depth=(1, 2, 3, 1))),
        ]
        for name, net in cases:
            with self.subTest(name), self.assertRaises((ValueError, RuntimeError)):
                nets.grown(net, self.shallow.state_dict())


if __name__ == "__main__":
    unittest.main()
