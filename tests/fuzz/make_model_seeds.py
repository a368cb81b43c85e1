#!/usr/bin/python3
"""Writes the seed networks of model_file_fuzz into model_file_seeds/: small
networks that the runners' model-file check accepts, built from the operators of
the shipped networks (a grid detector of a 32 x 32 input and a 28 x 28 grey
classifier), beside copies of the small test networks.

Run from this directory: /usr/bin/python3 make_model_seeds.py
"""

import os
import shutil

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

HERE = os.path.dirname(os.path.abspath(__file__))
SEEDS = os.path.join(HERE, "model_file_seeds")
COPIED = [("networks", "failing_32x32"), ("networks", "failing_symbols_32x32"),
          ("networks", "classification_28x28"), ("classifier", "classifier_failing")]
RNG = np.random.default_rng(7)


def weights(name, *shape):
    return numpy_helper.from_array(RNG.normal(0, 0.3, shape).astype(np.float32), name)


def constant(name, values, dtype):
    return helper.make_node("Constant", [], [name],
                            value=numpy_helper.from_array(np.array(values, dtype), name + "_value"))


def conv(x, w, y, stride=1, pad=1, kernel=3):
    return helper.make_node("Conv", [x, w], [y], kernel_shape=[kernel, kernel], strides=[stride, stride],
                            pads=[pad] * 4, dilations=[1, 1], group=1)


def model(nodes, initializers, input_shape, output_shape, name):
    graph = helper.make_graph(
        nodes, name,
        [helper.make_tensor_value_info("input", TensorProto.FLOAT, input_shape)],
        [helper.make_tensor_value_info("output", TensorProto.FLOAT, output_shape)],
        initializers)
    result = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 11)])
    result.ir_version = 6
    onnx.checker.check_model(result, full_check=True)
    return result


def detector(classes=6):
    """A grid detector of a 32 x 32 input: 16 + 4 + 1 cells of classes + 5 values."""
    row = classes + 5
    inits = [weights("w1", 4, 3, 3, 3), weights("w2", 4, 4, 3, 3), weights("h8", row, 4, 1, 1),
             weights("h16", row, 8, 1, 1), weights("h32", row, 4, 1, 1)]
    nodes = [
        constant("scale", 1 / 255, np.float32),
        helper.make_node("Mul", ["input", "scale"], ["scaled"]),
        conv("scaled", "w1", "c1", stride=8),
        helper.make_node("Relu", ["c1"], ["r1"]),
        conv("r1", "w2", "c2", stride=2),
        helper.make_node("MaxPool", ["c2"], ["c3"], kernel_shape=[2, 2], strides=[2, 2], pads=[0, 0, 0, 0]),
        constant("roi", [], np.float32),
        constant("scales", [1, 1, 2, 2], np.float32),
        helper.make_node("Resize", ["c3", "roi", "scales"], ["up"], mode="nearest",
                         coordinate_transformation_mode="asymmetric", nearest_mode="floor"),
        helper.make_node("Concat", ["c2", "up"], ["cat"], axis=1),
    ]
    heads = []
    for head, source, cells in (("h8", "r1", 16), ("h16", "cat", 4), ("h32", "c3", 1)):
        nodes += [
            conv(source, head, head + "_out", pad=0, kernel=1),
            helper.make_node("Transpose", [head + "_out"], [head + "_t"], perm=[0, 2, 3, 1]),
            constant(head + "_shape", [1, cells, row], np.int64),
            helper.make_node("Reshape", [head + "_t", head + "_shape"], [head + "_rows"]),
        ]
        heads.append(head + "_rows")
    nodes += [
        helper.make_node("Concat", heads, ["rows"], axis=1),
        constant("box_start", [0], np.int64), constant("box_end", [4], np.int64),
        constant("score_end", [row], np.int64), constant("axis", [2], np.int64),
        helper.make_node("Slice", ["rows", "box_start", "box_end", "axis"], ["boxes"]),
        helper.make_node("Slice", ["rows", "box_end", "score_end", "axis"], ["logits"]),
        helper.make_node("Sigmoid", ["logits"], ["scores"]),
        # the element-wise steps of the shipped detector's edge cut-back
        helper.make_node("Neg", ["boxes"], ["negated"]),
        helper.make_node("Exp", ["negated"], ["grown"]),
        helper.make_node("Log", ["grown"], ["shrunk"]),
        helper.make_node("Sub", ["boxes", "shrunk"], ["moved"]),
        helper.make_node("Concat", ["moved", "scores"], ["output"], axis=2),
    ]
    return model(nodes, inits, [1, 3, 32, 32], [1, 21, row], "detector")


def classifier():
    """A classifier of a 28 x 28 grey NHWC input: 37 scores."""
    inits = [weights("w1", 2, 1, 3, 3), weights("fc", 37, 98), weights("bias", 37)]
    nodes = [
        constant("planes", [1, 1, 28, 28], np.int64),
        helper.make_node("Reshape", ["input", "planes"], ["image"]),
        conv("image", "w1", "c1"),
        helper.make_node("Relu", ["c1"], ["r1"]),
        helper.make_node("MaxPool", ["r1"], ["p1"], kernel_shape=[4, 4], strides=[4, 4]),
        helper.make_node("Flatten", ["p1"], ["flat"], axis=1),
        helper.make_node("Gemm", ["flat", "fc", "bias"], ["logits"], alpha=1.0, beta=1.0, transB=1),
        helper.make_node("Softmax", ["logits"], ["output"], axis=1),
    ]
    return model(nodes, inits, [1, 28, 28, 1], [1, 37], "classifier")


def main():
    os.makedirs(SEEDS, exist_ok=True)
    onnx.save(detector(), os.path.join(SEEDS, "detector_32x32.onnx"))
    onnx.save(detector(14), os.path.join(SEEDS, "symbols_32x32.onnx"))
    onnx.save(classifier(), os.path.join(SEEDS, "classifier_28x28.onnx"))
    for folder, name in COPIED:
        shutil.copy(os.path.join(HERE, "..", folder, name + ".onnx"), SEEDS)


if __name__ == "__main__":
    main()
