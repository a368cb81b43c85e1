// One 640 x 640 detection inference through the runner and the runtime layer
// (resize, pixel conversion, forward pass, decoding), for a frame of the network's
// size and for a 1920 x 1080 frame, next to OpenCV's own forward pass of the same
// network, so the cost of the layer shows as the difference.

#include <benchmark/benchmark.h>

#include <opencv2/dnn.hpp>

#include "ModelFileReader.h"
#include "ModelKey.h"
#include "TestNetworks.h"
#include "openvino/OpenVINODetection.h"

namespace {

// Arguments: width and height of the source frame.
void detectionRunnerBatch(benchmark::State& state) {
    const cv::Mat frame(static_cast<int>(state.range(1)), static_cast<int>(state.range(0)), CV_8UC3,
                        cv::Scalar(60, 120, 180));
    ORVEX2::OpenVINODetection runner(testNetwork("detection_640x640"), 1, ORVEX2::modelKeyWorkingValue, 0);
    if (runner.getError() != 0) {
        state.SkipWithError("the detection test network did not load");
        return;
    }
    for (auto _ : state) {
        const bool ok = runner.preprocess({frame}) && runner.infer() && runner.postprocess();
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(detectionRunnerBatch)->Args({640, 640})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

void openCvForwardOnly(benchmark::State& state) {
    const auto [text, bytes] = ORVEX2::readModelFile(testNetwork("detection_640x640"), ORVEX2::modelKeyWorkingValue);
    cv::dnn::Net net = cv::dnn::readNetFromONNX(text.data(), text.size());
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    const cv::Mat blob(std::vector<int>{1, 3, 640, 640}, CV_32F, cv::Scalar(0));
    for (auto _ : state) {
        net.setInput(blob);
        benchmark::DoNotOptimize(net.forward());
    }
}
BENCHMARK(openCvForwardOnly)->Unit(benchmark::kMillisecond);

}  // namespace
