#pragma once

#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "service/DataConfig.h"
#include "symbols/DetectedSymbols.h"

namespace ORVEX2 {

class OpenVINOSymbolsDetection;

// Boxes, line count, mean height and measured count of one polarity of the
// classic segmentation.
using PolarityResult = std::tuple<std::vector<SymbolCand>, int, float, int>;

// Narrow boxes, wide boxes, mean height and mean width of the narrow ones.
using ContourBoxes = std::tuple<std::vector<SymbolCand>, std::vector<SymbolCand>, float, float>;

// Finds the symbols, blocks and plate features of plate crops: the network
// path (detect) and a network-free classic segmentation (detectClassic).
class DetectSymbols {
public:
    explicit DetectSymbols(DataConfig config);
    ~DetectSymbols();
    DetectSymbols(const DetectSymbols&) = delete;
    DetectSymbols& operator=(const DetectSymbols&) = delete;

    // 0 when usable; OX_OPENVINOLOADERROR, or the code of a failed network step.
    int getStatus() const;
    void setParams(bool useThreads, int segmentParam);
    // One record per crop, image-major.
    std::vector<DetectedSymbols> detect(const std::vector<std::vector<cv::Mat>>& plates);
    int getInputHeight() const;
    int getInputWidth() const;
    // The records of the last call, as detect and detectClassic left them.
    const std::vector<DetectedSymbols>& getResults() const;

    // Network path steps.
    void prepareInput(size_t index);
    // Lays a crop onto a black canvas of the network's input size, centred in
    // height, and returns the pad: canvas rows above the crop, negative when the
    // crop is taller and its rows from -pad on are taken.
    static int placeOnCanvas(const cv::Mat& crop, cv::Mat& canvas);
    std::vector<std::vector<SymbolCand>> runModel(const std::vector<cv::Mat>& images,
                                                  std::vector<std::vector<BlockCand>>& blockLists,
                                                  std::vector<std::vector<FeatureInPlate>>& featureLists);
    void processPlate(size_t index, std::vector<SymbolCand> symbols, std::vector<BlockCand> blocks,
                      std::vector<FeatureInPlate> features);
    static int remapClass(int networkIndex);
    static bool isFeatureClass(int classId);
    static void correctFeatures(std::vector<FeatureInPlate>& features, int pad, cv::Size size);
    static void correctBlocks(std::vector<BlockCand>& blocks, int pad, cv::Size size);
    static int assignLines(std::vector<SymbolCand>& boxes);
    static int overlapX(const SymbolCand& a, const SymbolCand& b);
    static int isLightOnDark(const std::vector<SymbolCand>& boxes, const cv::Mat& gray);
    // Thins one text line in x order where neighbours overlap by more than
    // overlapFraction of the left box's width; withOverlap adds the overlaps
    // with the outer neighbours to the height differences compared.
    static void removeLineOverlaps(std::vector<SymbolCand>& boxes, double overlapFraction, bool withOverlap);

    // Classic segmentation.
    void detectClassic(size_t index);
    void segmentPolarity(cv::Mat gray, size_t index, int polarity);
    PolarityResult segmentSymbols(const cv::Mat& gray, cv::Mat& strictMask, const cv::Mat& looseMask, int block);
    static cv::Mat columnProfile(const cv::Mat& gray, const cv::Mat& looseMask);
    static std::vector<int> fullColumnRanges(const cv::Mat& profile, const cv::Mat& looseMask);
    static ContourBoxes contourCandidates(float minHeightShare, const cv::Mat& mask);
    static bool isInnerContour(const cv::Mat& mask, const std::vector<cv::Point>& contour, int x);
    static bool containsBox(const SymbolCand& a, const SymbolCand& b);
    static double widthDeviation(const std::vector<SymbolCand>& boxes);
    static double gapDeviation(const std::vector<SymbolCand>& boxes);
    static void checkConsistency(std::vector<SymbolCand>& boxes, float meanHeight, float meanWidth);
    static void addMissedSymbols(const cv::Mat& gray, const cv::Mat& strictMask, std::vector<SymbolCand>& symbolsCands,
                                 float minHeightShare, float meanWidth, int block);

    // Classic segmentation: repairs.
    static void splitWideBox(float meanHeight, const cv::Mat& strictMask, std::vector<SymbolCand> wide,
                             std::vector<SymbolCand>& boxes);
    static std::pair<int, int> rowExtent(float threshold, const cv::Mat& sums);
    static void insertWideBoxes(float meanWidth, const cv::Mat& strictMask, std::vector<SymbolCand>& boxes,
                                const std::vector<SymbolCand>& wide);
    static void fillMiddleGaps(const cv::Mat& strictMask, std::vector<SymbolCand>& boxes);
    static void mergeNarrowPairs(float meanWidth, std::vector<SymbolCand>& boxes);
    static void mergeFirstNarrowPair(float meanWidth, const cv::Mat& gray, std::vector<SymbolCand>& boxes, int block);
    static void fillGapsFromList(const cv::Mat& image, const std::vector<SymbolCand>& others, float referenceWidth,
                                 std::vector<SymbolCand>& boxes);

    // Classic segmentation: outlier filters.
    static void filterByProjection(float meanHeight, std::vector<SymbolCand>& boxes, const cv::Mat& profile, int rows,
                                   const cv::Mat& strictMask);
    static void checkFirstHeight(float meanHeight, std::vector<SymbolCand>& boxes);
    static void checkFirstBrightness(float meanWidth, float meanHeight, const cv::Mat& gray,
                                     std::vector<SymbolCand>& boxes);
    static int checkLineEnds(float meanHeight, std::vector<SymbolCand>& boxes);
    static void checkEndSymbols(float meanWidth, const cv::Mat& gray, std::vector<SymbolCand>& boxes);
    static std::pair<int, int> fullHalfColumns(const cv::Mat& image);
    static void alignShortBottoms(std::vector<SymbolCand>& boxes);
    static void removeTallOutliers(std::vector<SymbolCand>& boxes);

private:
    // Most text lines a plate's symbols may form.
    static constexpr int kMaxLines = 2;
    // Longest single text line left as it is; longer ones lose overlapping boxes.
    static constexpr int kMaxUnthinnedLine = 4;

    std::vector<PolarityResult> polarityResults;
    std::vector<cv::Mat> crops;
    std::vector<DetectedSymbols> results;
    std::vector<cv::Mat> canvases;
    std::vector<int> pads;
    bool useThreads = false;
    int segmentParam = 23;
    std::unique_ptr<OpenVINOSymbolsDetection> model;
    int status = 0;
    int batch = 1;
};

// Columns of a one-row int image that are local minima (or maxima), strict on
// both sides; a flat bottom reports its last column.
std::vector<int> findLocalExtrema(const cv::Mat& row, bool minima);

}  // namespace ORVEX2
