#!/usr/bin/python3
"""Writes the tiny ONNX networks the network tests run (Debian's python3-onnx).

Each network's output is a fixed table plus zero times a slice of its input, so the
forward pass depends on the input yet the output is known exactly. The detection
tables follow the grid layout of the detection decoder: one row per cell of the
stride 8, 16 and 32 grids, each row x and y offset, log width, log height,
objectness and one score per class. Boxes sit in stride-32 cells (16 for the symbol
network) with zero offsets and zero log sizes, so every box is one cell large and
centred on its cell's corner, and all values are exact in float.

Run from this directory: /usr/bin/python3 make_test_networks.py
"""

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

STRIDES = (8, 16, 32)


def checked_model(graph):
    """An opset 11 model of the graph (an opset OpenCV 4.6 dnn reads), checked."""
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 11)])
    model.ir_version = 6
    onnx.checker.check_model(model)
    return model


def grid_table(height, width, classes, boxes):
    """Output table of a grid detector; boxes: (stride, column, row, objectness, class, score)."""
    cells = [(s, r, c) for s in STRIDES for r in range(height // s) for c in range(width // s)]
    table = np.zeros((1, len(cells), classes + 5), np.float32)
    index = {cell: i for i, cell in enumerate(cells)}
    for stride, col, row, objectness, label, score in boxes:
        i = index[(stride, row, col)]
        table[0, i, 4] = objectness
        table[0, i, 5 + label] = score
    return table


def constant_network(input_shape, table):
    """A network whose output is table + 0 * (the first table.size input values)."""
    count = table.size
    initializers = [
        numpy_helper.from_array(table, "table"),
        numpy_helper.from_array(np.array([0], np.int64), "starts"),
        numpy_helper.from_array(np.array([count], np.int64), "ends"),
        numpy_helper.from_array(np.array([1], np.int64), "axes"),
        numpy_helper.from_array(np.array(0, np.float32), "zero"),
        numpy_helper.from_array(np.array(table.shape, np.int64), "shape"),
    ]
    nodes = [
        helper.make_node("Flatten", ["images"], ["pixels"], axis=1),
        helper.make_node("Slice", ["pixels", "starts", "ends", "axes"], ["part"]),
        helper.make_node("Mul", ["part", "zero"], ["nothing"]),
        helper.make_node("Reshape", ["nothing", "shape"], ["flat"]),
        helper.make_node("Add", ["flat", "table"], ["output"]),
    ]
    graph = helper.make_graph(
        nodes, "fixture",
        [helper.make_tensor_value_info("images", TensorProto.FLOAT, input_shape)],
        [helper.make_tensor_value_info("output", TensorProto.FLOAT, list(table.shape))],
        initializers)
    return checked_model(graph)


def two_input_network(input_shape, output_shape):
    """A network of the given output shape with a second input that the runners
    never set: it passes the library's model-file check and reads, but its forward
    pass fails."""
    count = int(np.prod(output_shape))
    initializers = [
        numpy_helper.from_array(np.array([0], np.int64), "starts"),
        numpy_helper.from_array(np.array([count], np.int64), "ends"),
        numpy_helper.from_array(np.array([1], np.int64), "axes"),
        numpy_helper.from_array(np.array(output_shape, np.int64), "shape"),
    ]
    nodes = [
        helper.make_node("Flatten", ["images"], ["pixels"], axis=1),
        helper.make_node("Slice", ["pixels", "starts", "ends", "axes"], ["part"]),
        helper.make_node("Reshape", ["part", "shape"], ["shaped"]),
        helper.make_node("Add", ["shaped", "extra"], ["output"]),
    ]
    graph = helper.make_graph(
        nodes, "two_inputs",
        [helper.make_tensor_value_info("images", TensorProto.FLOAT, input_shape),
         helper.make_tensor_value_info("extra", TensorProto.FLOAT, output_shape)],
        [helper.make_tensor_value_info("output", TensorProto.FLOAT, output_shape)],
        initializers)
    return checked_model(graph)


def flatten_network(input_shape, output_shape):
    """A network whose output is its input, flattened: shows the pixel conversions."""
    graph = helper.make_graph(
        [helper.make_node("Flatten", ["images"], ["output"], axis=1)],
        "flatten",
        [helper.make_tensor_value_info("images", TensorProto.FLOAT, input_shape)],
        [helper.make_tensor_value_info("output", TensorProto.FLOAT, output_shape)])
    return checked_model(graph)


def main():
    # Detection, 640 x 640, 6 classes: a car at (304, 304) scoring 0.9, plates
    # scoring 0.51 and 0.5, a person scoring 0.15 and a truck scoring exactly 0.1.
    detection = grid_table(640, 640, 6, [
        (32, 10, 10, 1.0, 2, 0.9),
        (32, 3, 3, 1.0, 0, 0.51),
        (32, 15, 3, 1.0, 0, 0.5),
        (32, 3, 15, 1.0, 1, 0.15),
        (32, 15, 15, 1.0, 5, 0.1),
    ])
    onnx.save(constant_network([1, 3, 640, 640], detection), "detection_640x640.onnx")

    # Detection, 640 wide and 384 high: one car at (304, 176).
    wide = grid_table(384, 640, 6, [(32, 10, 6, 1.0, 2, 0.9)])
    onnx.save(constant_network([1, 3, 384, 640], wide), "detection_640x384.onnx")

    # Symbol detection, 320 x 320, 14 classes: class 13 at (152, 152) scoring 0.8,
    # class 4 scoring exactly the runner's 0.3.
    symbols = grid_table(320, 320, 14, [(16, 10, 10, 1.0, 13, 0.8), (16, 2, 2, 1.0, 4, 0.3)])
    onnx.save(constant_network([1, 3, 320, 320], symbols), "symbols_320x320.onnx")

    # Classification, 28 x 28 grey NHWC input: 40 outputs, value i / 100 for the
    # first 37 and 9 for the three beyond them.
    scores = np.array([[i / 100 for i in range(37)] + [9, 9, 9]], np.float32)
    onnx.save(constant_network([1, 28, 28, 1], scores), "classification_28x28.onnx")

    # Broken networks of a 32 x 32 input (21 grid cells): a detection and a symbol
    # network whose forward pass fails, and one whose output holds 5 values instead
    # of a row per cell, which the model-file check refuses.
    onnx.save(two_input_network([1, 3, 32, 32], [1, 21, 11]), "failing_32x32.onnx")
    onnx.save(two_input_network([1, 3, 32, 32], [1, 21, 19]), "failing_symbols_32x32.onnx")
    onnx.save(constant_network([1, 3, 32, 32], np.ones((1, 5), np.float32)), "short_output_32x32.onnx")

    # Networks that hand their input back, for the runtime layer's own tests: a 2 x 2
    # colour NCHW input, a 2 x 2 grey NHWC input, one with an open batch dimension
    # and one that declares an input of 100000 x 100000 pixels.
    onnx.save(flatten_network([1, 3, 2, 2], [1, 12]), "flatten_nchw_2x2.onnx")
    onnx.save(flatten_network([1, 2, 2, 1], [1, 4]), "flatten_nhwc_2x2.onnx")
    onnx.save(flatten_network(["batch", 3, 2, 2], ["batch", 12]), "flatten_open_batch.onnx")
    onnx.save(flatten_network([1, 3, 100000, 100000], [1, 30000000000]), "flatten_huge.onnx")


if __name__ == "__main__":
    main()
