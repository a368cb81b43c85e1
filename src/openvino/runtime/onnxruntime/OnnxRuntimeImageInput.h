#pragma once

#include <string>

#include <onnxruntime_cxx_api.h>
#include <opencv2/core.hpp>

namespace ORVEX2 {

// Writes 8-bit BGR images into a colour network's input planes (resized to them
// where the sizes differ) on the threads of an ONNX Runtime pool, with exactly the
// values of the runtime layer's own conversion (see PlaneStripes). The session holds
// a single operator of the library's own that writes the image's stripes in
// parallel on the pool that the networks run on: its threads are awake between the
// networks of a frame, where OpenCV's threads would have to take the cores from
// them.
class OnnxRuntimeImageInput {
public:
    // Images to planes of the planes size, in a session made with options (which
    // say the pool, of threads threads) on env; an image is cut into two stripes
    // per thread of the pool.
    OnnxRuntimeImageInput(Ort::Env& env, Ort::SessionOptions options, int threads, cv::Size planes);

    // Writes image (continuous, 8-bit BGR) into planes (R, G and B, one after the
    // other). One image at a time.
    void write(const cv::Mat& image, float* planes);

private:
    cv::Size planeSize;
    Ort::Session session;
};

}  // namespace ORVEX2
