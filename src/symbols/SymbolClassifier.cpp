/*
 * Cuts each symbol box out of its plate, brings it to a fixed 28 x 28 light-on-dark picture and
 * has the network score it. Pictures and their ClassInfo records are built as two parallel lists,
 * and the scores are appended in the same order, so one index addresses all three. The network
 * runs batch by batch, with preprocessing, inference and postprocessing in that order, and results
 * are read before the next batch starts. A model that failed to load leaves a nonzero status,
 * which makes classify return empty lists.
 */
#include "symbols/SymbolClassifier.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "Orvex2Errors.h"

namespace ORVEX2 {

namespace {

constexpr int kSymbolImageSize = 28;
constexpr int kSymbolTop = 3;
constexpr int kSymbolHeight = 22;
constexpr int kMinSymbolWidth = 2;
constexpr int kMaxSymbolWidth = 16;
constexpr double kNarrowRatio = 0.2;
constexpr double kMinScore = 0.05;

// The symbol box grown by one pixel on every side where the crop has room.
cv::Rect grownBox(const SymbolCand& symbol, const cv::Size& crop) {
    cv::Rect box(symbol.x, symbol.y, symbol.w, symbol.h);
    if (symbol.x > 0) {
        // Moving the left edge out needs the extra width as well, or the right edge would move in
        // by one pixel.
        box.x -= 1;
        box.width += 1;
    }
    if (symbol.y > 0) {
        box.y -= 1;
        box.height += 1;
    }
    if (symbol.x2 < crop.width - 1) {
        box.width += 1;
    }
    if (symbol.y2 < crop.height - 1) {
        box.height += 1;
    }
    return box;
}

// The horizontally centred region of the symbol image that a box of this aspect
// ratio fills; it is 22 rows high from row 3.
cv::Rect symbolRegion(float ratio) {
    const int width = std::clamp(static_cast<int>(ratio * static_cast<float>(kSymbolHeight)), kMinSymbolWidth,
                                 kMaxSymbolWidth);
    // The offset rounds down, so an odd width grows by one to stay centred: ratio 0.5 gives width
    // 11, offset 8 and a region 12 wide. Ratio 1.0 gives 22, which is clamped to 16 at offset 6.
    const int offset = (kSymbolImageSize - width) / 2;
    return cv::Rect(offset, kSymbolTop, kSymbolImageSize - 2 * offset, kSymbolHeight);
}

cv::Mat symbolImage(const cv::Mat& gray, const SymbolCand& symbol, bool lightOnDark) {
    cv::Mat image = cv::Mat::zeros(kSymbolImageSize, kSymbolImageSize, CV_8UC1);
    // This is a view into image. The resize target already has the right size and type, so the
    // pixels land in image itself and the margin around the region stays 0.
    cv::Mat region = image(symbolRegion(symbol.ratio));
    cv::resize(gray(grownBox(symbol, gray.size())), region, region.size(), 0.0, 0.0, cv::INTER_LINEAR);
    if (!lightOnDark) {
        // Only the region is inverted; inverting the whole image would turn the black margin
        // white.
        cv::bitwise_not(region, region);
    }
    // Stretches the darkest pixel to 0 and the brightest to 255, so faint and strong plates reach
    // the network with the same range.
    cv::normalize(region, region, 0.0, 255.0, cv::NORM_MINMAX);
    return image;
}

bool readsAsOne(char symbol) { return symbol == 'I' || symbol == '1'; }

}  // namespace

SymbolClassifier::SymbolClassifier(DataConfig config)
    : model(std::make_unique<OpenVINOClassification>(config.classificationmodelpath, 1, config.modelKey, config.mode,
                                                     config.inferenceThreads)) {
    if (model->getError() != 0) {
        status = OX_OPENVINOLOADERROR;
    }
}

std::pair<std::vector<cv::Mat>, std::vector<ClassInfo>> SymbolClassifier::prepareCrops(
    const std::vector<std::vector<cv::Mat>>& plates, const std::vector<DetectedSymbols>& symbols) const {
    std::pair<std::vector<cv::Mat>, std::vector<ClassInfo>> crops;
    for (const DetectedSymbols& record : symbols) {
        if (record.symbolsCand.empty()) {
            continue;
        }
        cv::Mat gray;
        cv::cvtColor(plates[record.imageIndex][record.plateIndex], gray, cv::COLOR_BGR2GRAY);
        for (std::size_t k = 0; k < record.symbolsCand.size(); ++k) {
            const SymbolCand& symbol = record.symbolsCand[k];
            crops.first.push_back(symbolImage(gray, symbol, record.lightOnDark != 0));
            crops.second.push_back(ClassInfo{record.imageIndex, record.plateIndex, static_cast<int>(k), symbol.ratio,
                                             symbol.score});
        }
    }
    return crops;
}

std::pair<std::vector<ClassInfo>, std::vector<std::vector<float>>> SymbolClassifier::classify(
    const std::vector<std::vector<cv::Mat>>& plates, const std::vector<DetectedSymbols>& symbols) {
    const std::size_t batch = static_cast<std::size_t>(model->getBatch());
    if (status != 0) {
        return {};
    }
    const auto [images, infos] = prepareCrops(plates, symbols);
    std::vector<std::vector<float>> scores;
    scores.reserve(images.size());
    for (std::size_t first = 0; first < images.size(); first += batch) {
        // The last batch may be short: 10 images with a batch of 4 run as 4, 4 and 2.
        const std::size_t count = std::min(batch, images.size() - first);
        const bool ran = runBatch(std::vector<cv::Mat>(images.begin() + first, images.begin() + first + count));
        for (std::size_t k = 0; k < count; ++k) {
            // A failed batch leaves its symbols rejected, so every ClassInfo keeps
            // the score list at its own position.
            scores.push_back(ran ? scoreSymbol(model->getResult(k), infos[first + k]) : std::vector<float>());
        }
    }
    return {infos, scores};
}

bool SymbolClassifier::runBatch(const std::vector<cv::Mat>& images) {
    // The steps short-circuit, so a failed one skips the rest and the batch counts as failed.
    return model->preprocess(images) && model->infer() && model->postprocess(static_cast<int>(images.size()));
}

// Weights the top class by the detection score. A narrow box reads only as 'I' or
// '1'; anything else on it, and any symbol whose weighted top score stays below
// 0.05, is rejected (empty list).
std::vector<float> SymbolClassifier::scoreSymbol(std::vector<float> scores, const ClassInfo& info) const {
    const std::size_t top = static_cast<std::size_t>(std::max_element(scores.begin(), scores.end()) - scores.begin());
    // The ratio is compared as a double, so a float 0.2, slightly above the constant, is not
    // narrow. Zeroing the top score makes the check below reject the symbol.
    if (!readsAsOne(symbolAlphabet[top]) && static_cast<double>(info.ratio) < kNarrowRatio) {
        scores[top] = 0.0f;
    } else {
        // Only the top score is scaled; the others keep the network's values. A top score of 0.08
        // with detection score 0.5 becomes 0.04 and is rejected.
        scores[top] *= info.score;
    }
    if (static_cast<double>(scores[top]) < kMinScore) {
        scores.clear();
    }
    return scores;
}

}  // namespace ORVEX2
