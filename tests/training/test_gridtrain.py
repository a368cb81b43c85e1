"""Training the objectness alone leaves every box of the network as it was."""
import os
import sys
import unittest

import torch

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "training"))
import gridtrain    # noqa: E402
import nets         # noqa: E402


class KeepingBoxesTest(unittest.TestCase):
    def test_only_the_objectness_moves(self):
        torch.manual_seed(0)
        model = nets.GridDetector(2, width=(4, 4, 8, 8, 8), neck=8)
        x = torch.rand(2, 3, 64, 96) * 255
        model.eval()
        before = [out.detach().clone() for out in model(x)]
        model.train()
        afterStep = gridtrain.keepingBoxes(model)
        opt = torch.optim.AdamW(model.parameters(), lr=0.1, weight_decay=0.1)
        for _ in range(3):
            loss = sum(out.square().mean() for out in model(x))  # pulls every output
            opt.zero_grad()
            loss.backward()
            opt.step()
            afterStep()
        model.eval()
        for old, new in zip(before, model(x)):
            kept = [c for c in range(old.shape[1]) if c != gridtrain.OBJECTNESS]
            torch.testing.assert_close(new[:, kept], old[:, kept], rtol=0, atol=0)
            self.assertGreater(float((new[:, gridtrain.OBJECTNESS] - old[:, gridtrain.OBJECTNESS]).abs().max()), 0.01)


if __name__ == "__main__":
    unittest.main()
