#!/usr/bin/python3
"""Writes the fixture networks and the scene image of the whole-pipeline tests.

The scenes (640 x 320) hold one white plate with dark symbols drawn here: the
Russian plate PLATE_TEXT, and the same with a leading U+0411. The detection network answers fixed boxes for that scene: the plate,
a truck and a car that both contain it (the plate is centred in the car only).
The symbol network answers fixed boxes on its 320 x 320 canvas, one per drawn
symbol: the plate crop is exactly 320 x 64 and lies at canvas row 128, so canvas
pixels are scene pixels shifted left by 160. The classification network reads
real glyphs: its weights are the 28 x 28 symbol images of every class of the
alphabet, prepared as the classifier prepares them; it answers the softmax of
the correlations of its input with them.

Run from this directory: /usr/bin/python3 make_pipeline_networks.py
"""

import math
import os
import sys

import cv2
import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "networks"))
from make_test_networks import STRIDES, checked_model, constant_network  # noqa: E402

ALPHABET = "0ab123456789ABCDEFGHIJKLMNPQRSTUVWXYZ"
PLATE_TEXT = "A123BC77"  # Russian format A000AA|001 with a two-digit region
SCENE_W, SCENE_H = 640, 320
PLATE = (166, 130, 308, 60)          # detection box; cut out as (160, 128, 320, 64)
CAR = (100, 60, 440, 200)            # plate centred in it
TRUCK = (160, 110, 470, 100)         # contains the plate off centre, listed first
GLYPH_W, GLYPH_H = 28, 40


def symbol_box(i):
    """Scene box of symbol i of the plate."""
    return (180 + 36 * i, 140, GLYPH_W, GLYPH_H)


def glyph(ch):
    """A dark symbol on white, GLYPH_W x GLYPH_H; the two placeholder letters are
    drawn as the Cyrillic capitals they stand for."""
    cell = np.full((GLYPH_H, GLYPH_W), 255, np.uint8)
    if ch == "b":  # U+0413
        cv2.line(cell, (7, 5), (7, 34), 0, 4)
        cv2.line(cell, (7, 6), (22, 6), 0, 4)
    elif ch == "a":  # U+0411
        cv2.line(cell, (7, 5), (7, 34), 0, 4)
        cv2.line(cell, (7, 6), (22, 6), 0, 4)
        cv2.line(cell, (7, 19), (18, 19), 0, 4)
        cv2.line(cell, (7, 33), (18, 33), 0, 4)
        cv2.ellipse(cell, (17, 26), (5, 7), 0, -90, 90, 0, 4)
    else:
        font = cv2.FONT_HERSHEY_SIMPLEX
        (w, h), _ = cv2.getTextSize(ch, font, 1.1, 3)
        cv2.putText(cell, ch, ((GLYPH_W - w) // 2, (GLYPH_H + h) // 2), font, 1.1, 0, 3)
    return cell


def symbol_image(cell):
    """The classifier's 28 x 28 image of a dark-on-light symbol box: the box grown
    by one pixel of white, resized into its region, inverted and stretched."""
    grown = cv2.copyMakeBorder(cell, 1, 1, 1, 1, cv2.BORDER_CONSTANT, value=255)
    cw = min(max(int(np.float32(GLYPH_W / GLYPH_H) * 22), 2), 16)
    off = (28 - cw) // 2
    region = cv2.resize(grown, (28 - 2 * off, 22), interpolation=cv2.INTER_LINEAR)
    region = cv2.normalize(255 - region, None, 0, 255, cv2.NORM_MINMAX)
    image = np.zeros((28, 28), np.uint8)
    image[3:25, off:28 - off] = region
    return image


def grid_rows(height, width, classes, boxes):
    """Output table of a grid detector placing boxes (x, y, w, h, class, score) of
    any size, each in a stride-32 cell of its own."""
    cells = [(s, r, c) for s in STRIDES for r in range(height // s) for c in range(width // s)]
    table = np.zeros((1, len(cells), classes + 5), np.float32)
    first32 = cells.index((32, 0, 0))
    for k, (x, y, w, h, label, score) in enumerate(boxes):
        i = first32 + k
        _, gy, gx = cells[i]
        table[0, i, 0] = (x + w / 2) / 32 - gx
        table[0, i, 1] = (y + h / 2) / 32 - gy
        table[0, i, 2] = math.log(w / 32)
        table[0, i, 3] = math.log(h / 32)
        table[0, i, 4] = 1.0
        table[0, i, 5 + label] = score
    return table


def correlation_network(prototypes, temperature=40.0):
    """Softmax over the correlations of the input with zero-mean, unit-length
    prototypes (one column per class). The input is not normalised: the symbol
    images are all stretched to 0..255, so the mean length of the prototypes'
    own images scales them alike."""
    flat = prototypes.reshape(len(prototypes), -1).astype(np.float32)
    scale = temperature / float(np.linalg.norm(flat, axis=1).mean())
    weights = flat - flat.mean(axis=1, keepdims=True)
    weights /= np.linalg.norm(weights, axis=1, keepdims=True)
    initializers = [numpy_helper.from_array((weights.T * scale).astype(np.float32), "weights")]
    nodes = [
        helper.make_node("Flatten", ["images"], ["pixels"], axis=1),
        helper.make_node("MatMul", ["pixels", "weights"], ["logits"]),
        helper.make_node("Softmax", ["logits"], ["output"], axis=1),
    ]
    graph = helper.make_graph(
        nodes, "correlation",
        [helper.make_tensor_value_info("images", TensorProto.FLOAT, [1, 28, 28, 1])],
        [helper.make_tensor_value_info("output", TensorProto.FLOAT, [1, len(ALPHABET)])],
        initializers)
    return checked_model(graph)


def write_scene(text, path):
    """The scene with a plate showing text (internal letters) in the symbol boxes."""
    scene = np.full((SCENE_H, SCENE_W, 3), 90, np.uint8)
    x, y, w, h = PLATE
    scene[y:y + h, x:x + w] = 255
    for i, ch in enumerate(text):
        bx, by, bw, bh = symbol_box(i)
        scene[by:by + bh, bx:bx + bw] = cv2.cvtColor(glyph(ch), cv2.COLOR_GRAY2BGR)
    cv2.imwrite(path, scene)


def main():
    write_scene(PLATE_TEXT, "scene_a123bc77.png")
    # The same plate with the Cyrillic capital U+0411 (internal "a") in front.
    write_scene("a123BC77", "scene_be123bc77.png")

    detection = grid_rows(SCENE_H, SCENE_W, 6, [PLATE + (0, 0.95), TRUCK + (5, 0.9), CAR + (2, 0.8)])
    onnx.save(constant_network([1, 3, SCENE_H, SCENE_W], detection), "detection_scene.onnx")
    nothing = np.zeros_like(detection)
    onnx.save(constant_network([1, 3, SCENE_H, SCENE_W], nothing), "detection_nothing.onnx")
    car = grid_rows(SCENE_H, SCENE_W, 6, [CAR + (2, 0.8)])
    onnx.save(constant_network([1, 3, SCENE_H, SCENE_W], car), "detection_car.onnx")
    # The plate inside a person, and sticking out of a car by one pixel on the left.
    edges = grid_rows(SCENE_H, SCENE_W, 6, [PLATE + (0, 0.95), (120, 40, 400, 260, 1, 0.9),
                                             (167, 100, 400, 120, 2, 0.8)])
    onnx.save(constant_network([1, 3, SCENE_H, SCENE_W], edges), "detection_edges.onnx")

    boxes = [(bx - 160, by, bw, bh, 0, 0.9) for bx, by, bw, bh in map(symbol_box, range(len(PLATE_TEXT)))]
    onnx.save(constant_network([1, 3, 320, 320], grid_rows(320, 320, 14, boxes)), "symbols_plate.onnx")

    prototypes = np.stack([symbol_image(glyph(ch)) for ch in ALPHABET]).astype(np.float32)
    onnx.save(correlation_network(prototypes), "classifier_glyphs.onnx")


if __name__ == "__main__":
    main()
