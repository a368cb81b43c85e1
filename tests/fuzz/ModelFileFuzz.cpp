// libFuzzer target: the model-file path of the three network runners over random
// networks. The fuzzer's bytes are an ONNX model; they are scrambled into a model
// file, which the runner of the network's kind reads, unscrambles, checks and
// loads on the OpenCV dnn backend (the fuzzing build links that one); a runner
// that loaded the network runs it once. Any crash or sanitizer report is a fault.
// Networks that declare a large input are skipped: their sessions only take time
// to make.

#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

#include <onnx/onnx_pb.h>
#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>

#include "modelfile/ModelFileReader.h"
#include "modelfile/ModelKey.h"
#include "openvino/OpenVINOClassification.h"
#include "openvino/OpenVINODetection.h"
#include "openvino/OpenVINOSymbolsDetection.h"

using namespace ORVEX2;

namespace {

// The largest input dimension of a network that is loaded.
constexpr int64_t kLargestInputDim = 64;

// Swallows the runners' refusal lines; sanitizer reports go to the standard
// error file directly and are kept.
class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
};

const std::string& modelPath() {
    static const std::string path = "/tmp/orvex2_model_file_fuzz_" + std::to_string(getpid()) + ".model";
    return path;
}

void writeModelFile(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    scrambleModelBytes(bytes, modelKeyWorkingValue);
    std::ofstream(modelPath(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The runner whose check the network can pass: the classifier for a grey NHWC
// input, the symbol detector for rows of 19 values, else the object detector.
enum class Kind { skipped, detection, symbols, classification };

Kind runnerFor(const uint8_t* data, size_t size) {
    onnx::ModelProto proto;
    if (size > static_cast<size_t>(INT_MAX) || !proto.ParseFromArray(data, static_cast<int>(size))) {
        return Kind::detection;
    }
    for (const onnx::ValueInfoProto& input : proto.graph().input()) {
        for (const auto& dim : input.type().tensor_type().shape().dim()) {
            if (dim.dim_value() > kLargestInputDim) {
                return Kind::skipped;
            }
        }
    }
    const onnx::GraphProto& graph = proto.graph();
    if (graph.input_size() > 0) {
        const auto& dims = graph.input(0).type().tensor_type().shape().dim();
        if (dims.size() == 4 && dims[3].dim_value() == 1) {
            return Kind::classification;
        }
    }
    if (graph.output_size() > 0) {
        const auto& dims = graph.output(0).type().tensor_type().shape().dim();
        if (!dims.empty() && dims.rbegin()->dim_value() == 19) {
            return Kind::symbols;
        }
    }
    return Kind::detection;
}

template <typename Runner, typename... Count>
void runOnce(Runner& runner, int type, Count... imageCount) {
    if (runner.getError() == 0 && runner.preprocess({cv::Mat(20, 30, type, cv::Scalar::all(100))}) && runner.infer()) {
        runner.postprocess(imageCount...);
        runner.getResult(0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static NullBuffer null;
    std::cerr.rdbuf(&null);
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    // The fuzzer runs one process per core: OpenCV's own threads would only wait.
    cv::setNumThreads(1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Kind kind = runnerFor(data, size);
    if (kind == Kind::skipped) {
        return 0;
    }
    writeModelFile(data, size);
    if (kind == Kind::detection) {
        OpenVINODetection detection(modelPath(), 1, modelKeyWorkingValue, 0, 1);
        runOnce(detection, CV_8UC3);
    } else if (kind == Kind::symbols) {
        OpenVINOSymbolsDetection symbols(modelPath(), 1, modelKeyWorkingValue, 0, 1);
        runOnce(symbols, CV_8UC3, 1);
    } else {
        OpenVINOClassification classification(modelPath(), 1, modelKeyWorkingValue, 0, 1);
        runOnce(classification, CV_8UC1, 1);
    }
    return 0;
}
