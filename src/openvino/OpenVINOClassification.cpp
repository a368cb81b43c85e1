/*
 * Runs the grey symbol network on one 28 x 28 image and copies the leading output floats into the
 * single result list. The constructor loads the model. Because postprocess reads what the last
 * inference left, it must follow preprocess and infer.
 */
#include "openvino/OpenVINOClassification.h"

#include <iostream>
#include <stdexcept>

namespace ORVEX2 {
namespace {

constexpr size_t symbolClasses = 37;

}  // namespace

OpenVINOClassification::OpenVINOClassification(const std::string& path, size_t maxBatch, const std::string& modelKey,
                                               int /*accuracyMode*/, int threads)
    : NetworkRunner<float>(maxBatch, 1, 1, 28, 28) {
    load(path, modelKey, threads, ModelFileCheck::scoreList(cv::Size(inputWidth, inputHeight), symbolClasses));
}

bool OpenVINOClassification::postprocess(int) {
    try {
        const SessionOutput output = slotOutput(0);
        // This tests the output really produced, so the copy below cannot read past its end.
        if (output.count < symbolClasses) {
            throw std::runtime_error("the classification output holds " + std::to_string(output.count) +
                                     " values, 37 are needed");
        }
        results[0].assign(output.data, output.data + symbolClasses);
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return false;
    }
    return true;
}

}  // namespace ORVEX2
