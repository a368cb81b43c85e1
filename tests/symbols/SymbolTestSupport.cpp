/*
 * Makes the inputs that symbol tests share: candidate boxes, a configuration naming a model file
 * that does not exist, and synthetic plate images, plus a reduction of boxes to their left edges
 * for comparing. The functions share no state and return their results by value.
 */
#include "SymbolTestSupport.h"

#include <opencv2/imgproc.hpp>

#include "symbols/SegmentationHelpers.h"

namespace ORVEX2::test {

SymbolCand box(int x, int y, int w, int h, int lineKey) {
    SymbolCand b = makeBox({x, y, w, h});
    b.lineKey = lineKey;
    return b;
}

DataConfig unloadedConfig() {
    DataConfig config;
    config.symbolsdetectmodelpath = std::string(ORVEX2_BINARY_DIR) + "/no-such-symbol-network.bin";
    return config;
}

cv::Mat drawPlate(cv::Size size, const std::vector<std::pair<std::string, cv::Point>>& texts, int pitch,
                  bool lightOnDark) {
    const cv::Scalar plate = lightOnDark ? cv::Scalar(40, 40, 40) : cv::Scalar(215, 215, 215);
    const cv::Scalar ink = lightOnDark ? cv::Scalar(235, 235, 235) : cv::Scalar(25, 25, 25);
    cv::Mat crop(size, CV_8UC3, plate);
    for (const auto& [text, origin] : texts) {
        for (size_t i = 0; i < text.size(); ++i) {
            // Characters are drawn singly because putText on a whole string advances by glyph
            // width. With origin x 10 and pitch 24 the third character starts at 58.
            cv::putText(crop, std::string(1, text[i]), {origin.x + static_cast<int>(i) * pitch, origin.y},
                        cv::FONT_HERSHEY_SIMPLEX, 1.0, ink, 3);
        }
    }
    return crop;
}

std::vector<int> lefts(const std::vector<SymbolCand>& boxes) {
    std::vector<int> xs;
    for (const SymbolCand& b : boxes) {
        xs.push_back(b.x);
    }
    return xs;
}

}  // namespace ORVEX2::test
