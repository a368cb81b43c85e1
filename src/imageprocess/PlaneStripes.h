#pragma once

#include <memory>
#include <vector>

#include <opencv2/core.hpp>

namespace ORVEX2 {

// Writes an 8-bit BGR image as the float R, G and B planes of a network input (one
// plane after the other), resized to the planes' size by OpenCV's bilinear resize
// (INTER_LINEAR) where the sizes differ, in stripes that can be written one by one
// on different threads and give together exactly the planes of one piece:
// - an image of the planes' size is cut into stripes of rows;
// - an image k times as wide as the planes (k >= 2) into stripes of target columns:
//   target columns [c0, c1) are the resize of source columns [k c0, k c1) at the
//   full height, which has the whole image's column positions and weights (the
//   positions k x + (k - 1) / 2 are exact in floating point, and no column reaches
//   past its stripe) and the same row mapping;
// - any other image is one stripe.
// Each stripe has a buffer of its own for its resized pixels, so stripes may be
// written at the same time; one image at a time.
class PlaneStripes {
public:
    // At most maxStripes stripes, of at least minRows rows or minColumns columns.
    PlaneStripes(cv::Size source, cv::Size planes, int maxStripes);
    // The stripes kept in kept, made anew (with new buffers) when they were made for
    // another source size.
    static PlaneStripes& forSource(std::unique_ptr<PlaneStripes>& kept, cv::Size source, cv::Size planes,
                                   int maxStripes);

    cv::Size sourceSize() const { return source; }
    int count() const { return static_cast<int>(ranges.size()); }
    // Writes stripe index of bgr, an image of the source size, into planes.
    void write(const cv::Mat& bgr, float* planes, int index);

    static constexpr int minRows = 16;
    static constexpr int minColumns = 64;

private:
    enum class Split { rows, columns, whole };
    // A stripe's resized pixels and their split channels.
    struct StripeBuffers {
        cv::Mat resized;
        std::vector<cv::Mat> channels;
    };

    cv::Size source;
    cv::Size planeSize;
    Split split = Split::whole;
    int factor = 1;
    std::vector<cv::Range> ranges;
    std::vector<StripeBuffers> buffers;
};

}  // namespace ORVEX2
