// orvex2platecorners: the library's plate-straightening corners for resized
// cut-outs, so that training material is straightened exactly as at inference.
//
//   orvex2platecorners
//
// Reads requests from standard input until it ends. A request is a line
// "<rows> <cols>" followed by rows * cols * 3 bytes of a BGR image. For each
// request one line is written: "0" when the plate stays as it is, or
// "1 x0 y0 x1 y1 x2 y2 x3 y3 scale" (top-left, top-right, bottom-left,
// bottom-right, height to width ratio), with every float in full precision.

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "plate/Orvex2PlatePreprocess.h"

namespace {

constexpr int kMaxSide = 10000;

// Reads one request; false at the end of the input or on a malformed request.
bool readRequest(cv::Mat& image) {
    int rows = 0;
    int cols = 0;
    std::string line;
    if (!std::getline(std::cin, line)) {
        return false;
    }
    if (std::sscanf(line.c_str(), "%d %d", &rows, &cols) != 2 || rows <= 0 || cols <= 0 || rows > kMaxSide ||
        cols > kMaxSide) {
        std::cerr << "orvex2platecorners: bad request line \"" << line << "\"" << std::endl;
        return false;
    }
    image.create(rows, cols, CV_8UC3);
    std::cin.read(reinterpret_cast<char*>(image.data), static_cast<std::streamsize>(image.total() * 3));
    if (!std::cin) {
        std::cerr << "orvex2platecorners: image data ends early" << std::endl;
        return false;
    }
    return true;
}

void writeAnswer(const cv::Mat& image) {
    std::vector<cv::Point2f> corners;
    float scale = 0.0f;
    if (!ORVEX2::PlatePreprocess::straighteningCorners(image, corners, scale)) {
        std::printf("0\n");
    } else {
        std::printf("1");
        for (const cv::Point2f& p : corners) {
            std::printf(" %.9g %.9g", static_cast<double>(p.x), static_cast<double>(p.y));
        }
        std::printf(" %.9g\n", static_cast<double>(scale));
    }
    std::fflush(stdout);
}

}  // namespace

int main() {
    cv::Mat image;
    while (readRequest(image)) {
        writeAnswer(image);
    }
    return std::cin.eof() ? 0 : 1;
}
