#!/usr/bin/python3
"""Writes the constant classification networks of the symbol classifier tests.

Each network takes the 28 x 28 grey symbol image and answers 37 fixed scores (one
per symbol of "0ab123456789ABCDEFGHIJKLMNPQRSTUVWXYZ"): 0.01 everywhere except the
peaks listed below. "classifier_short" answers 5 values, which the model-file check
refuses; "classifier_failing" has a second input that the runner never sets, so
every batch fails.

Run from this directory: /usr/bin/python3 make_classifier_networks.py
"""

import os
import sys

import numpy as np
import onnx

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "networks"))
from make_test_networks import constant_network, two_input_network  # noqa: E402

ALPHABET = "0ab123456789ABCDEFGHIJKLMNPQRSTUVWXYZ"

NETWORKS = {
    "classifier_one": {"1": 0.8},
    "classifier_i": {"I": 0.8},
    "classifier_seven": {"7": 0.8},
    "classifier_tie": {"8": 0.6, "B": 0.6},
    "classifier_low": {"A": 0.09},
}


def main():
    for name, peaks in NETWORKS.items():
        scores = np.full((1, len(ALPHABET)), 0.01, np.float32)
        for symbol, value in peaks.items():
            scores[0, ALPHABET.index(symbol)] = value
        onnx.save(constant_network([1, 28, 28, 1], scores), name + ".onnx")
    onnx.save(constant_network([1, 28, 28, 1], np.ones((1, 5), np.float32)), "classifier_short.onnx")
    onnx.save(two_input_network([1, 28, 28, 1], [1, 37]), "classifier_failing.onnx")


if __name__ == "__main__":
    main()
