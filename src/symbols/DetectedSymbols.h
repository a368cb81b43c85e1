#pragma once

#include <vector>

namespace ORVEX2 {

// Records of the symbol detector for one plate crop; coordinates are integer
// pixels of the crop.

// One symbol box.
struct SymbolCand {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    int x2 = 0;  // x + w, exclusive
    int y2 = 0;  // y + h, exclusive
    float ratio = 0.0f;
    int lineKey = 0;
    float addedMark = 0.0f;
    float score = 0.0f;
    int flag = 0;
};

// One block box (a group of symbols framed separately on the plate).
struct BlockCand {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    float score = 0.0f;
};

// One plate-feature box.
struct FeatureInPlate {
    int classId = 0;
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    float score = 0.0f;
    bool flag = false;
};

// Everything the symbol detector found on one plate crop.
struct DetectedSymbols {
    std::vector<SymbolCand> symbolsCand;
    std::vector<BlockCand> blocks;
    int lightOnDark = 0;
    int lineCount = 0;
    int imageIndex = 0;
    int plateIndex = 0;
    std::vector<SymbolCand> asideCands;
    std::vector<FeatureInPlate> features;
    std::vector<FeatureInPlate> otherFeatures;
};

}  // namespace ORVEX2
