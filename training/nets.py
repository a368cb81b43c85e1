"""The three networks.

Both detectors are small anchor-free grid detectors with outputs at strides 8, 16
and 32.  Their exported output holds one row per grid cell (all cells of stride 8
row after row, then 16, then 32) of: centre offset x and y in cells, log width and
log height in cells, objectness and one score per class, the scores already passed
through a sigmoid.  The input is RGB float 0..255; the network scales it itself.
"""
import torch
import torch.nn as nn
import torch.nn.functional as F

STRIDES = (8, 16, 32)


def conv(cin, cout, stride=1, k=3):
    return nn.Sequential(nn.Conv2d(cin, cout, k, stride, k // 2, bias=False),
                         nn.BatchNorm2d(cout), nn.ReLU(inplace=True))


class Res(nn.Module):
    def __init__(self, c):
        super().__init__()
        self.a = conv(c, c // 2, k=1)
        self.b = conv(c // 2, c)

    def forward(self, x):
        return x + self.b(self.a(x))


# Layer widths of the two grid networks by training kind.  The symbol network is wider
# at the finer levels, where close narrow symbols (II, TI, JJ) must stay apart.  A
# checkpoint may hold more residual blocks per stage than DEPTH (its "depth", see
# grown), so every network is built with the depth of its checkpoint (depthOf).
GRID_SHAPES = {
    "detection": dict(width=(16, 32, 48, 64, 96), neck=48),
    "symbols": dict(width=(16, 32, 64, 80, 112), neck=64),
}


# Residual blocks of the stem and of the stride-8, 16 and 32 stages.
DEPTH = (1, 2, 2, 1)


class GridDetector(nn.Module):
    """Outputs per level: [N, 5 + classes, H, W] raw values (training form)."""

    def __init__(self, numClasses, width, neck, depth=DEPTH):
        super().__init__()
        c1, c2, c3, c4, c5 = width
        self.numClasses = numClasses
        self.depth = tuple(depth)
        d1, d3, d4, d5 = self.depth
        # blocks follow their stage's first layers, so that a deeper network keeps the
        # parameter names of a shallower one and only adds its own
        self.stem = nn.Sequential(conv(3, c1, 2), conv(c1, c2, 2), *(Res(c2) for _ in range(d1)))
        self.s3 = nn.Sequential(conv(c2, c3, 2), *(Res(c3) for _ in range(d3)))
        self.s4 = nn.Sequential(conv(c3, c4, 2), *(Res(c4) for _ in range(d4)))
        self.s5 = nn.Sequential(conv(c4, c5, 2), *(Res(c5) for _ in range(d5)))
        self.l5 = conv(c5, neck, k=1)
        self.l4 = conv(c4, neck, k=1)
        self.l3 = conv(c3, neck, k=1)
        self.m4 = conv(neck, neck)
        self.m3 = conv(neck, neck)
        self.heads = nn.ModuleList(
            nn.Sequential(conv(neck, neck), nn.Conv2d(neck, 5 + numClasses, 1)) for _ in STRIDES)
        for h in self.heads:
            nn.init.constant_(h[1].bias[4:], -4.0)

    def levels(self, x):
        x = x * (1.0 / 255.0)
        x = self.stem(x)
        p3 = self.s3(x)
        p4 = self.s4(p3)
        p5 = self.s5(p4)
        t5 = self.l5(p5)
        t4 = self.m4(self.l4(p4) + F.interpolate(t5, scale_factor=2.0, mode="nearest"))
        t3 = self.m3(self.l3(p3) + F.interpolate(t4, scale_factor=2.0, mode="nearest"))
        return [h(t) for h, t in zip(self.heads, (t3, t4, t5))]

    def forward(self, x):
        return self.levels(x)


# The scale of the last normalisation of a block added to a trained network: small, so
# that the block starts as nearly the identity, not zero, so that it still learns (a
# zero scale would leave every output of its ReLU at 0, where no gradient passes).
GROWN_SCALE = 1e-3


def gridNetwork(name, numClasses, depth=DEPTH):
    """The grid network of a training kind (GRID_SHAPES) with the given depth."""
    return GridDetector(numClasses, **GRID_SHAPES[name], depth=depth)


def depthOf(state):
    """The residual blocks per stage of a checkpoint state (DEPTH when it names none)."""
    return tuple(state.get("extra", {}).get("depth", DEPTH))


def grown(net, model):
    """Loads the weights of a shallower network (a state dict) into net.  Every block
    that net has beyond them starts as nearly the identity (GROWN_SCALE), so the grown
    network gives nearly the outputs of the shallower one.  Any other difference of
    the two shapes is an error."""
    missing, unexpected = net.load_state_dict(model, strict=False)
    added = {name.rsplit(".", 3)[0] for name in missing}
    if unexpected or any(not isinstance(net.get_submodule(n), Res) for n in added):
        raise ValueError("not a shallower network of the same shape: %s" % sorted(unexpected or added))
    with torch.no_grad():
        for name in added:
            norm = net.get_submodule(name).b[1]
            norm.weight.fill_(GROWN_SCALE)
            norm.bias.zero_()
    return net


def snapped(overrun, allowed):
    """The overrun where it is within allowed, 0 where it exceeds allowed by a pixel or
    more (in between it falls off linearly): the shift that takes a box edge back."""
    gate = F.relu(allowed - overrun)
    return overrun * (gate - F.relu(gate - 1.0))


class ExportedDetector(nn.Module):
    """The grid-row form of a trained detector, as shipped.

    With edgeSnap > 0 (inputSize (width, height) given), a box that reaches past an
    input edge by at most edgeSnap of its size on that axis is cut back to the edge
    (to one pixel inside it on the right and at the bottom, so that the library's
    rounding keeps it inside the frame); a box reaching further out is left as it is.
    The rows keep the decoder's form: centre offset and log size in cells."""

    def __init__(self, net, edgeSnap=0.0, inputSize=None):
        super().__init__()
        self.net = net
        self.edgeSnap = edgeSnap
        if edgeSnap > 0:
            width, height = inputSize
            cells = [(c, r, s) for s in STRIDES for r in range(height // s) for c in range(width // s)]
            grid = torch.tensor(cells, dtype=torch.float32)
            self.register_buffer("gridX", grid[:, 0].reshape(1, -1, 1))
            self.register_buffer("gridY", grid[:, 1].reshape(1, -1, 1))
            self.register_buffer("stride", grid[:, 2].reshape(1, -1, 1))
            # Multiplied, not divided: OpenCV 4.6 divides by a constant tensor wrongly.
            self.register_buffer("perPixel", 1.0 / self.stride)
            self.limits = (float(width - 1), float(height - 1))

    def snapAxis(self, offset, logSize, grid, limit):
        """offset and log size (in cells) of boxes on one axis after the edge snap."""
        centre = (offset + grid) * self.stride
        size = torch.exp(logSize) * self.stride
        lo, hi = centre - 0.5 * size, centre + 0.5 * size
        allowed = self.edgeSnap * size
        lo = lo + snapped(F.relu(-lo), allowed)
        hi = hi - snapped(F.relu(hi - limit), allowed)
        return 0.5 * (lo + hi) * self.perPixel - grid, torch.log((hi - lo) * self.perPixel)

    def forward(self, x):
        rows = []
        for out in self.net.levels(x):
            n, c, h, w = out.shape
            rows.append(out.permute(0, 2, 3, 1).reshape(n, h * w, c))
        r = torch.cat(rows, dim=1)
        box = r[:, :, :4]
        if self.edgeSnap > 0:
            ox, lw = self.snapAxis(r[:, :, 0:1], r[:, :, 2:3], self.gridX, self.limits[0])
            oy, lh = self.snapAxis(r[:, :, 1:2], r[:, :, 3:4], self.gridY, self.limits[1])
            box = torch.cat([ox, oy, lw, lh], dim=2)
        return torch.cat([box, torch.sigmoid(r[:, :, 4:])], dim=2)


class Classifier(nn.Module):
    """28 x 28 gray symbol in (float 0..255), 37 probabilities out (softmax)."""

    def __init__(self, numClasses=37):
        super().__init__()
        self.body = nn.Sequential(conv(1, 32), conv(32, 32), nn.MaxPool2d(2),
                                  conv(32, 64), conv(64, 64), nn.MaxPool2d(2),
                                  conv(64, 128), nn.MaxPool2d(2))
        self.fc = nn.Sequential(nn.Flatten(), nn.Linear(128 * 3 * 3, 128), nn.ReLU(inplace=True),
                                nn.Dropout(0.2), nn.Linear(128, numClasses))

    def forward(self, x):
        return self.fc(self.body(x * (1.0 / 255.0)))


class ExportedClassifier(nn.Module):
    """Takes the runtime's 1 x 28 x 28 x 1 tensor and returns probabilities."""

    def __init__(self, net):
        super().__init__()
        self.net = net

    def forward(self, x):
        return torch.softmax(self.net(x.reshape(1, 1, 28, 28)), dim=1)
