// Corner finding of PlatePreprocess: the four corners of a plate inside its
// resized cut-out and the plate's height to width ratio.

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "plate/Orvex2PlatePreprocess.h"

namespace ORVEX2 {

namespace {

constexpr int kMinBoxWidth = 100;                  // narrower outlines give no reliable sides
constexpr double kPolygonTolerance = 2.0;          // pixels the polygon may deviate from the outline
constexpr float kMinEdgeFactor = 0.1f;             // share of the box width a long edge exceeds
constexpr int kSlopeBins = 100;                    // slope histogram bins over slopes -1 to 1
constexpr float kSlopeBinWidth = 0.02f;            // slope range of one histogram bin
constexpr float kSlopeOffset = 1.0f;               // shifts slopes from -1 up to bin 0
constexpr int kNearPeakBins = 5;                   // bins from the peak a rival counts as distinct
constexpr double kNearPeakShare = 0.9;             // share of the peak a distinct rival may not exceed
constexpr int kFarPeakBins = 8;                    // bins from the peak a rival counts as far
constexpr double kFarPeakShare = 0.7;              // share of the peak a far rival may not exceed
constexpr double kPeakSlopeTolerance = 0.07;       // slope difference of an edge to the peak slope
constexpr double kMinPlateHeightShare = 0.4;       // share of the rows between top and bottom line
constexpr float kBorderZone = 0.07f;               // share of the width a border edge lies within
constexpr double kMinBorderSlope = 0.001;          // flatter borders never meet the cut-out's side
constexpr float kPerpendicularTolerance = 0.625f;  // largest |k1 + k2| of a line meeting a border
constexpr float kCornerReach = 1.03f;              // share of the size a corner may lie outside
constexpr float kStickOutPixels = 1.0f;            // pixels a rotated corner may lie outside the box
constexpr float kRotatedMinSpan = 0.85f;           // share of the width rotated corners must span
constexpr double kElongation = 1.5;                // long to short side ratio of an elongated rectangle

struct PlateLines {
    LineEquation top;
    LineEquation bottom;
    LineEquation left;
    LineEquation right;
};

// Height ratio as a finite number: a zero or vanishing width gives 0, which is
// below every scale that leads to a warp.
float finiteRatio(double height, double width) {
    const float ratio = static_cast<float>(height / width);
    return std::isfinite(ratio) ? ratio : 0.0f;
}

float lineY(const LineEquation& line, float x) { return line.k * x + line.b; }

cv::Point2f toFloat(const cv::Point& p) { return cv::Point2f(static_cast<float>(p.x), static_cast<float>(p.y)); }

// Splits the polygon's long edges into near-horizontal and near-vertical ones,
// leaving out edges that lie on the cut-out's left or right border.
void collectEdges(const std::vector<cv::Point>& polygon, float minLength, int cols, std::vector<PlateEdge>& horizontal,
                  std::vector<PlateEdge>& vertical) {
    const std::size_t count = polygon.size();
    for (std::size_t i = 0; i < count; ++i) {
        const cv::Point a = polygon[i];
        const cv::Point b = polygon[(i + 1) % count];
        const bool longEdge = static_cast<float>(std::abs(a.x - b.x)) > minLength ||
                              static_cast<float>(std::abs(a.y - b.y)) > minLength;
        const bool onBorder = (a.x == 0 && b.x == 0) || (a.x == cols - 1 && b.x == cols - 1);
        if (!longEdge || onBorder) {
            continue;
        }
        const PlateEdge edge{a, b, lineFromPoints(toFloat(a), toFloat(b)), cv::norm(a - b)};
        (edge.line.type == kLineHorizontal ? horizontal : vertical).push_back(edge);
    }
}

// The dominant slope bin of the horizontal edges, weighted by length; false when
// a second, distant bin comes close to it.
bool findSlopePeak(const std::vector<PlateEdge>& horizontal, int& peak) {
    cv::Mat histogram = cv::Mat::zeros(1, kSlopeBins, CV_32F);
    for (const PlateEdge& edge : horizontal) {
        const int bin = std::min(kSlopeBins - 1, static_cast<int>((edge.line.k + kSlopeOffset) / kSlopeBinWidth));
        histogram.at<float>(0, bin) += static_cast<float>(edge.length);
    }
    // A 1-2-1 smoothing lets a peak split over neighbouring bins still stand out.
    const cv::Mat kernel = (cv::Mat_<float>(1, 3) << 1.0f, 2.0f, 1.0f);
    cv::Mat smoothed;
    cv::filter2D(histogram, smoothed, -1, kernel, cv::Point(-1, -1), 0.0, cv::BORDER_REFLECT_101);
    const float* values = smoothed.ptr<float>(0);
    peak = 0;
    for (int i = 1; i < kSlopeBins; ++i) {
        if (values[i] > values[peak]) {
            peak = i;
        }
    }
    const double maximum = values[peak];
    for (int i = 0; i < kSlopeBins; ++i) {
        const int distance = std::abs(i - peak);
        if ((distance > kNearPeakBins && values[i] > kNearPeakShare * maximum) ||
            (distance > kFarPeakBins && values[i] > kFarPeakShare * maximum)) {
            return false;
        }
    }
    return true;
}

// Top and bottom lines of the peak slope through the outermost edges of that slope.
bool findTopBottom(const std::vector<PlateEdge>& horizontal, float peakSlope, int rows, PlateLines& lines) {
    std::vector<float> intercepts;
    for (const PlateEdge& edge : horizontal) {
        if (std::fabs(edge.line.k - peakSlope) < kPeakSlopeTolerance) {
            intercepts.push_back(edge.line.b);
        }
    }
    std::sort(intercepts.begin(), intercepts.end());
    if (intercepts.size() < 2 ||
        intercepts.back() - intercepts.front() < kMinPlateHeightShare * static_cast<double>(rows)) {
        return false;
    }
    lines.top = LineEquation{kLineHorizontal, peakSlope, intercepts.front()};
    lines.bottom = LineEquation{kLineHorizontal, peakSlope, intercepts.back()};
    return true;
}

// True when both ends of the edge lie strictly on the same side of both lines.
bool outsideTopBottom(const PlateEdge& edge, const PlateLines& lines) {
    const cv::Point2f a = toFloat(edge.a);
    const cv::Point2f b = toFloat(edge.b);
    const auto above = [&lines](const cv::Point2f& p) {
        return p.y < lineY(lines.top, p.x) && p.y < lineY(lines.bottom, p.x);
    };
    const auto below = [&lines](const cv::Point2f& p) {
        return p.y > lineY(lines.top, p.x) && p.y > lineY(lines.bottom, p.x);
    };
    return (above(a) && above(b)) || (below(a) && below(b));
}

// The vertical edges reaching furthest left and right near the cut-out's sides.
bool findBorders(const std::vector<PlateEdge>& vertical, int cols, PlateLines& lines) {
    const PlateEdge* left = nullptr;
    const PlateEdge* right = nullptr;
    int leftX = 0;
    int rightX = 0;
    const float colsF = static_cast<float>(cols);
    for (const PlateEdge& edge : vertical) {
        if (outsideTopBottom(edge, lines)) {
            continue;
        }
        const int minX = std::min(edge.a.x, edge.b.x);
        const int maxX = std::max(edge.a.x, edge.b.x);
        if (static_cast<float>(minX) < kBorderZone * colsF && (left == nullptr || minX < leftX)) {
            left = &edge;
            leftX = minX;
        }
        if (static_cast<float>(maxX) > (1.0f - kBorderZone) * colsF && (right == nullptr || maxX > rightX)) {
            right = &edge;
            rightX = maxX;
        }
    }
    if (left == nullptr || right == nullptr) {
        return false;
    }
    lines.left = left->line;
    lines.right = right->line;
    return true;
}

// Moves the top line (isTop) up to row 0 or the bottom line down to row rows - 1,
// keeping its slope: through the point where the border line (the right one when
// useRight) meets that row inside the cut-out, or else through the point where the
// border meets the cut-out's side, when that lies further out.
LineEquation moveToBorder(const LineEquation& line, const LineEquation& border, bool useRight, bool isTop, int cols,
                          int rows) {
    const float lastX = static_cast<float>(cols - 1);
    const float edgeY = isTop ? 0.0f : static_cast<float>(rows - 1);
    const float borderX = border.k * edgeY + border.b;
    if (useRight ? borderX <= lastX : borderX >= 0.0f) {
        return lineThroughPoint(line, cv::Point2f(borderX, edgeY));
    }
    if (std::fabs(border.k) <= kMinBorderSlope) {
        return line;
    }
    const float sideX = useRight ? lastX : 0.0f;
    const float sideY = (sideX - border.b) / border.k;
    const float lineAtSide = lineY(line, sideX);
    if (isTop ? lineAtSide > sideY : sideY > lineAtSide) {
        return lineThroughPoint(line, cv::Point2f(sideX, sideY));
    }
    return line;
}

// Intersects the top and bottom lines with the borders; a corner is kept only
// for nearly perpendicular lines and within reach of the cut-out.
void collectCorners(const PlateLines& lines, int cols, int rows, std::vector<cv::Point2f>& corners) {
    const float colsF = static_cast<float>(cols);
    const float rowsF = static_cast<float>(rows);
    for (const bool isTop : {true, false}) {
        const LineEquation& line = isTop ? lines.top : lines.bottom;
        for (const bool isLeft : {true, false}) {
            const LineEquation& border = isLeft ? lines.left : lines.right;
            float x = 0.0f;
            float y = 0.0f;
            if (!(std::fabs(line.k + border.k) < kPerpendicularTolerance) || intersectLines(line, border, x, y) == 1) {
                continue;
            }
            const bool outside = (isTop ? y < -kCornerReach * rowsF : y >= rowsF + kCornerReach * rowsF) ||
                                 (isLeft ? x < -kCornerReach * colsF : x >= colsF + kCornerReach * colsF);
            if (!outside) {
                corners.emplace_back(x, y);
            }
        }
    }
}

}  // namespace

bool PlatePreprocess::findPlateCorners(const cv::Mat& gray, const cv::Rect& box, std::vector<cv::Point> contour,
                                       std::vector<cv::Point2f>& corners, float& scale) {
    if (box.width < kMinBoxWidth) {
        return false;
    }
    const int cols = gray.cols;
    const int rows = gray.rows;
    std::vector<cv::Point> polygon;
    cv::approxPolyDP(contour, polygon, kPolygonTolerance, true);
    std::vector<PlateEdge> horizontal;
    std::vector<PlateEdge> vertical;
    collectEdges(polygon, kMinEdgeFactor * static_cast<float>(box.width), cols, horizontal, vertical);
    int peak = 0;
    if (horizontal.size() < 2 || !findSlopePeak(horizontal, peak)) {
        return false;
    }
    const float peakSlope = kSlopeBinWidth * static_cast<float>(peak) - kSlopeOffset;
    PlateLines lines;
    if (!findTopBottom(horizontal, peakSlope, rows, lines) || !findBorders(vertical, cols, lines)) {
        return false;
    }
    lines.top = moveToBorder(lines.top, lines.top.k < 0.0f ? lines.right : lines.left, lines.top.k < 0.0f, true, cols,
                             rows);
    lines.bottom = moveToBorder(lines.bottom, lines.bottom.k > 0.0f ? lines.right : lines.left, lines.bottom.k > 0.0f,
                                false, cols, rows);
    collectCorners(lines, cols, rows, corners);
    if (corners.size() < 4) {
        return false;
    }
    scale = finiteRatio(corners[2].y - corners[0].y, corners[1].x - corners[0].x);
    return true;
}

bool PlatePreprocess::checkRotatedCorners(int width, const cv::Rect& box, const std::vector<cv::Point2f>& rotated,
                                          std::vector<cv::Point2f>& corners, float& scale) {
    double lengths[4];
    for (int i = 0; i < 4; ++i) {
        lengths[i] = cv::norm(rotated[i] - rotated[(i + 1) % 4]);
    }
    const double shortSide = std::min(lengths[0], lengths[1]);
    const double longSide = std::max(lengths[0], lengths[1]);
    scale = finiteRatio(shortSide, longSide);
    std::vector<cv::Point2f> moved = rotated;
    if (longSide > kElongation * shortSide) {
        const float widthF = static_cast<float>(width);
        const float boxLeft = static_cast<float>(box.x);
        const float boxRight = static_cast<float>(box.x + box.width);
        for (int i = 0; i < 4; ++i) {
            const bool leftPoint = widthF - moved[i].x > moved[i].x;
            const bool sticksOut = leftPoint ? boxLeft - moved[i].x > kStickOutPixels
                                             : moved[i].x - boxRight > kStickOutPixels;
            if (!sticksOut) {
                continue;
            }
            const int longSideNeighbour = lengths[(i + 3) % 4] > lengths[i] ? (i + 3) % 4 : (i + 1) % 4;
            const LineEquation side = lineFromPoints(rotated[i], rotated[longSideNeighbour]);
            if (side.type == kLineHorizontal) {
                const float x = leftPoint ? boxLeft : boxRight;
                moved[i] = cv::Point2f(x, side.k * x + side.b);
            }
        }
    }
    corners = moved;
    float minX = corners[0].x;
    float maxX = corners[0].x;
    for (const cv::Point2f& p : corners) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
    }
    return maxX - minX >= kRotatedMinSpan * static_cast<float>(width);
}

}  // namespace ORVEX2
