#pragma once

#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "symbols/DetectedSymbols.h"
#include "symbols/Orvex2DetectSymbols.h"

namespace ORVEX2::test {

// A box at (x, y) of size w x h with its right and bottom edges and ratio set.
SymbolCand box(int x, int y, int w, int h, int lineKey = 0);

// A symbol detector whose network does not load (no such model file): its
// classic segmentation and its steps run all the same.
DataConfig unloadedConfig();

// A plate crop with the texts drawn one character per pitch columns from
// their origins (baseline left point), dark on light or light on dark.
cv::Mat drawPlate(cv::Size size, const std::vector<std::pair<std::string, cv::Point>>& texts, int pitch,
                  bool lightOnDark);

// x of every box, in list order.
std::vector<int> lefts(const std::vector<SymbolCand>& boxes);

}  // namespace ORVEX2::test
