// One 640 x 640 detection inference through the runner and the runtime layer
// (resize, pixel conversion, forward pass, decoding), next to OpenCV's own forward
// pass of the same network, so the cost of the layer shows as the difference.

#include <benchmark/benchmark.h>

#include <opencv2/dnn.hpp>

#include "ModelFileReader.h"
#include "ModelKey.h"
#include "TestNetworks.h"
#include "openvino/OpenVINODetection.h"

namespace {

const cv::Mat frame(1080, 1920, CV_8UC3, cv::Scalar(60, 120, 180));

void detectionRunnerBatch(benchmark::State& state) {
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
BENCHMARK(detectionRunnerBatch)->Unit(benchmark::kMillisecond);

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
