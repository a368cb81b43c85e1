#pragma once

namespace ORVEX2 {

// One classified symbol: where its box came from and what the box measured.
struct ClassInfo {
    int imageIndex = 0;
    int plateIndex = 0;
    int symbolIndex = 0;
    float ratio = 0.0f;
    float score = 0.0f;
};

}  // namespace ORVEX2
