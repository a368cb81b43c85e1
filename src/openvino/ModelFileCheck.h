#pragma once

#include <cstddef>
#include <string>

#include <opencv2/core.hpp>

#include "openvino/runtime/InferenceSession.h"

namespace ORVEX2 {

// Checks an unscrambled model file before it is handed to a network backend: the
// bytes must parse as an ONNX model, pass ONNX's own model checker and strict shape
// inference, keep to the operators, tensor types and attribute values of the
// networks the library runs, and have the input and output that the runner decodes.
// Neither backend validates a crafted file on its own (OpenCV's importer can crash
// on one), and a network of the wrong kind would load and never read a plate.
class ModelFileCheck {
public:
    // A grid detector of numClasses classes over colour images of any size: an
    // NCHW input {1, 3, H, W} and one output of a row of numClasses + 5 floats per
    // grid cell of the strides 8, 16 and 32 (shape {..., cells, numClasses + 5}).
    static ModelFileCheck gridDetector(int numClasses);
    // A classifier of grey images of the given size: an NHWC input {1, H, W, 1}
    // and one output of at least scoreCount floats.
    static ModelFileCheck scoreList(cv::Size imageSize, size_t scoreCount);

    // Throws std::runtime_error, whose text names the first fault found, when the
    // model fails any of the checks.
    void check(const std::string& model) const;

    // The kind of image input the network must take.
    NetworkInput networkInput() const { return input; }

private:
    ModelFileCheck(NetworkInput input, cv::Size imageSize, int rowValues, size_t scoreCount);

    NetworkInput input;
    // Grey input only: the one size the runner takes.
    cv::Size imageSize;
    // Grid detector only: the values of one output row; 0 for a score list.
    int rowValues;
    // Score list only: the least number of output values.
    size_t scoreCount;
};

}  // namespace ORVEX2
