#pragma once

#include <memory>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "openvino/OpenVINOClassification.h"
#include "service/DataConfig.h"
#include "symbols/ClassInfo.h"
#include "symbols/DetectedSymbols.h"

namespace ORVEX2 {

// The 37 symbol classes of the classification network, in its output order; 'a'
// and 'b' carry the Cyrillic capitals U+0411 and U+0413 inside the library.
inline constexpr char symbolAlphabet[] = "0ab123456789ABCDEFGHIJKLMNPQRSTUVWXYZ";

// The classification stage: reads every symbol box of the symbol detector's
// records and scores it over the symbol alphabet.
class SymbolClassifier {
public:
    explicit SymbolClassifier(DataConfig config);

    // 0 when usable, OX_OPENVINOLOADERROR when the network did not load.
    int getStatus() const { return status; }

    // One ClassInfo per symbol box of every record (record order, then box order)
    // and, at the same positions, the box's 37 scores weighted by its detection
    // score, or an empty list for a rejected symbol or one whose batch failed.
    std::pair<std::vector<ClassInfo>, std::vector<std::vector<float>>> classify(
        const std::vector<std::vector<cv::Mat>>& plates, const std::vector<DetectedSymbols>& symbols);

    // The 28 x 28 grey symbol images, light on dark, and their ClassInfo records,
    // one per symbol box in the order of classify.
    std::pair<std::vector<cv::Mat>, std::vector<ClassInfo>> prepareCrops(
        const std::vector<std::vector<cv::Mat>>& plates, const std::vector<DetectedSymbols>& symbols) const;

private:
    bool runBatch(const std::vector<cv::Mat>& images);
    std::vector<float> scoreSymbol(std::vector<float> scores, const ClassInfo& info) const;

    int status = 0;
    std::unique_ptr<OpenVINOClassification> model;
};

}  // namespace ORVEX2
