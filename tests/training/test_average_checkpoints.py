"""Averaging runs of one network: the weights' mean, the first run's counters."""
import os
import sys
import unittest

import torch

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "training"))
import average_checkpoints    # noqa: E402


def state(seed, iteration=100):
    torch.manual_seed(seed)
    net = torch.nn.Sequential(torch.nn.Conv2d(3, 4, 3), torch.nn.BatchNorm2d(4))
    net(torch.randn(2, 3, 8, 8))  # moves the running statistics and the batch counter
    return dict(model=net.state_dict(), opt={"seed": seed}, iteration=iteration)


class AverageCheckpointsTest(unittest.TestCase):
    def test_weights_and_statistics_are_the_mean_counters_and_the_rest_the_first_runs(self):
        runs = [state(1), state(2), state(3)]
        runs[0]["model"]["1.num_batches_tracked"] += 4
        mean = average_checkpoints.averaged(runs)
        for key in ("0.weight", "0.bias", "1.running_mean", "1.running_var"):
            torch.testing.assert_close(mean["model"][key], sum(r["model"][key] for r in runs) / 3)
        self.assertEqual(int(mean["model"]["1.num_batches_tracked"]), 5)
        self.assertEqual((mean["opt"], mean["iteration"]), ({"seed": 1}, 100))

    def test_with_the_start_its_weights_count_as_much_as_the_runs_mean(self):
        start, runs = state(4, 50), [state(1), state(2)]
        mean = average_checkpoints.averaged(runs, start)
        for key in ("0.weight", "1.running_var"):
            runsMean = (runs[0]["model"][key] + runs[1]["model"][key]) / 2
            torch.testing.assert_close(mean["model"][key], (start["model"][key] + runsMean) / 2)
        self.assertEqual((mean["opt"], mean["iteration"]), ({"seed": 1}, 100))

    def test_runs_at_different_iterations_or_a_start_not_before_them_are_refused(self):
        with self.assertRaisesRegex(ValueError, "different iterations"):
            average_checkpoints.averaged([state(1, 100), state(2, 200)])
        with self.assertRaisesRegex(ValueError, "start does not stand before"):
            average_checkpoints.averaged([state(1, 100)], state(2, 100))


if __name__ == "__main__":
    unittest.main()
