#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "DrawnPlate.h"
#include "imageprocess/ImageOperations.h"
#include "plate/Orvex2PlatePreprocess.h"

namespace ORVEX2 {
namespace {

constexpr int kTargetWidth = 256;

DetectedObject plateAt(const cv::Rect& rect, int label = 0) { return DetectedObject{0.9f, rect, label}; }

PlatePreprocess runOne(const cv::Mat& image, const std::vector<DetectedObject>& detections, bool straighten,
                       bool useThreads = false) {
    return PlatePreprocess({image}, {detections}, 12, 0, kTargetWidth, 50, useThreads, straighten);
}

// The cut-out that plate preprocessing builds for a detection, before straightening.
cv::Mat cutOut(const cv::Mat& image, const cv::Rect& rect, cv::Rect& region) {
    region = expandRect(image, rect, 2, 0.02f);
    const float aspect = static_cast<float>(region.width) / static_cast<float>(region.height);
    cv::Mat plate;
    cv::resize(image(region), plate, cv::Size(kTargetWidth, static_cast<int>(kTargetWidth / aspect)));
    return plate;
}

struct SceneCase {
    double angle;
    double perspective;
};

// The top and bottom lines take the lower bound of a 0.02-wide slope bin and are
// moved out to the cut-out's top and bottom rows, so a corner may lie up to about
// 5 pixels (slope error across the plate) plus the 2-pixel crop margin off.
constexpr double kCornerTolerance = 7.0;
// One slope bin plus one row of measuring error across the plate.
constexpr double kSkewTolerance = 0.025;

const SceneCase kScenes[] = {{4.0, 0.06}, {-3.0, 0.05}, {6.0, 0.03}};

TEST(DrawnPlate, CornersAreFoundWithinAFewPixels) {
    for (const SceneCase& scene : kScenes) {
        const DrawnPlate drawn = drawPlate(scene.angle, scene.perspective);
        cv::Rect region;
        const cv::Mat plate = cutOut(drawn.image, drawn.box, region);
        cv::Mat gray;
        cv::cvtColor(plate, gray, cv::COLOR_BGR2GRAY);
        cv::Mat bin;
        cv::adaptiveThreshold(gray, bin, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY, 15, 0);
        std::vector<std::vector<cv::Point>> contours;
        cv::findContours(bin, contours, cv::RETR_TREE, cv::CHAIN_APPROX_SIMPLE);
        const std::vector<cv::Point>* outline = nullptr;
        for (const auto& contour : contours) {
            const cv::Rect box = cv::boundingRect(contour);
            if (box.width >= 0.85 * plate.cols && box.height >= 0.6 * plate.rows) {
                outline = &contour;
                break;
            }
        }
        ASSERT_NE(outline, nullptr) << scene.angle;
        std::vector<cv::Point2f> corners;
        float scale = 0.0f;
        ASSERT_TRUE(PlatePreprocess::findPlateCorners(gray, cv::boundingRect(*outline), *outline, corners, scale))
            << scene.angle;
        const double sx = static_cast<double>(plate.cols) / region.width;
        const double sy = static_cast<double>(plate.rows) / region.height;
        for (int i = 0; i < 4; ++i) {
            const cv::Point2f expected((drawn.corners[i].x - region.x) * sx, (drawn.corners[i].y - region.y) * sy);
            EXPECT_LT(cv::norm(corners[i] - expected), kCornerTolerance) << scene.angle << " corner " << i;
        }
    }
}

TEST(DrawnPlate, StraighteningWarpsThePlateUpright) {
    for (const SceneCase& scene : kScenes) {
        const DrawnPlate drawn = drawPlate(scene.angle, scene.perspective);
        const std::vector<DetectedObject> detections = {plateAt(drawn.box)};
        const cv::Mat straight = runOne(drawn.image, detections, true).getPlates().at(0).at(0);
        const cv::Mat unturned = runOne(drawn.image, detections, false).getPlates().at(0).at(0);
        EXPECT_EQ(straight.cols, kTargetWidth);
        EXPECT_GT(std::abs(topEdgeSkew(unturned)), 0.04) << scene.angle;
        EXPECT_LT(std::abs(topEdgeSkew(straight)), kSkewTolerance) << scene.angle;
    }
}

// Thin light lines on black binarise to themselves. The cut-out below is the
// image itself (100 wide, the detection 2 pixels inside it).
cv::Mat lineDrawing(bool withInnerOutline) {
    cv::Mat image(50, 100, CV_8UC3, cv::Scalar::all(0));
    // A tilted plate outline, 100 wide, broken by one-pixel gaps that only the
    // dilated second binarisation closes.
    const std::vector<cv::Point> plate = {{0, 4}, {99, 0}, {97, 46}, {2, 48}};
    cv::polylines(image, plate, true, cv::Scalar::all(255), 1, cv::LINE_8);
    for (int i = 0; i < 4; ++i) {
        cv::LineIterator side(image, plate[i], plate[(i + 1) % 4], 8);
        for (int step = 0; step < side.count / 2; ++step) {
            ++side;
        }
        image.at<cv::Vec3b>(side.pos()) = cv::Vec3b(0, 0, 0);
    }
    if (withInnerOutline) {
        // An upright L, 88 wide, that fills two thirds of its box: qualifies as the
        // plate contour of the first binarisation but is no plate.
        const std::vector<cv::Point> ell = {{6, 11}, {46, 11}, {46, 29}, {93, 29}, {93, 41}, {6, 41}};
        cv::polylines(image, ell, true, cv::Scalar::all(255), 1, cv::LINE_8);
    }
    return image;
}

TEST(PlatePreprocess, AContourOfTheFirstBinarisationEndsTheSearch) {
    const DetectedObject detection = plateAt({2, 2, 96, 46});
    const auto straightened = [&detection](const cv::Mat& image) {
        return PlatePreprocess({image}, {{detection}}, 12, 0, 100, 50, false, true).getPlates().at(0).at(0);
    };
    // Alone, the broken outline is found only after dilation, and warped onto
    // its corners: 100 wide and, its sides being about 0.45 of its top edge, 45 high.
    EXPECT_EQ(straightened(lineDrawing(false)).size(), cv::Size(100, 45));
    // With the L found first, its failed corner search leaves the plate unwarped.
    const cv::Mat image = lineDrawing(true);
    const cv::Mat plate = straightened(image);
    ASSERT_EQ(plate.size(), image.size());
    EXPECT_EQ(cv::norm(plate, image, cv::NORM_INF), 0.0);
}

cv::Mat noiseImage(int rows, int cols) {
    cv::Mat image(rows, cols, CV_8UC3);
    cv::randu(image, cv::Scalar::all(0), cv::Scalar::all(256));
    return image;
}

TEST(PlatePreprocess, AcceptsDetectionsThatFitTheImageAndTheMinimumSizes) {
    struct Case {
        cv::Rect rect;
        int label;
        bool accepted;
    };
    const Case cases[] = {
        {{100, 50, 100, 30}, 0, true},   {{300, 50, 100, 30}, 0, true},  // right edge on the image border
        {{301, 50, 100, 30}, 0, false},                                  // one pixel beyond it
        {{100, 170, 100, 30}, 0, true},                                  // bottom edge on the image border
        {{100, 171, 100, 30}, 0, false}, {{-1, 50, 100, 30}, 0, false},
        {{100, -1, 100, 30}, 0, false},  {{100, 50, 100, 12}, 0, true},   // minimum height
        {{100, 50, 100, 11}, 0, false},  {{100, 50, 50, 30}, 0, true},    // minimum width
        {{100, 50, 49, 30}, 0, false},   {{100, 50, 100, 30}, 2, false},  // not a plate
    };
    const cv::Mat image = noiseImage(200, 400);
    for (const Case& c : cases) {
        const PlatePreprocess preprocess = runOne(image, {plateAt(c.rect, c.label)}, false);
        EXPECT_EQ(preprocess.getPlates().size(), c.accepted ? 1u : 0u) << c.rect;
        EXPECT_EQ(preprocess.getPlateIndexes().size(), c.accepted ? 1u : 0u) << c.rect;
    }
}

TEST(PlatePreprocess, GroupsPlatesPerImageAndKeepsDetectionPositions) {
    const cv::Mat image = noiseImage(200, 400);
    const DetectedObject plate = plateAt({20, 20, 120, 30});
    const DetectedObject car = plateAt({200, 50, 150, 100}, 2);
    const DetectedObject tooSmall = plateAt({20, 100, 40, 10});
    struct Case {
        const char* name;
        std::vector<std::vector<DetectedObject>> detected;
        std::vector<std::vector<int>> indexes;
    };
    const Case cases[] = {
        {"skipped detections keep their positions", {{plate, car, plate}}, {{0, 2}}},
        {"only the second of three images", {{car}, {tooSmall, plate}, {}}, {{}, {1}}},
        {"first and third", {{plate}, {}, {car, plate, plate}}, {{0}, {}, {1, 2}}},
        {"nothing accepted", {{car}, {tooSmall}}, {}},
    };
    for (const bool useThreads : {false, true}) {
        for (const Case& c : cases) {
            const std::vector<cv::Mat> images(c.detected.size(), image);
            const PlatePreprocess preprocess(images, c.detected, 12, 0, kTargetWidth, 50, useThreads, true);
            EXPECT_EQ(preprocess.getPlateIndexes(), c.indexes) << c.name;
            const std::vector<std::vector<cv::Mat>> plates = preprocess.getPlates();
            ASSERT_EQ(plates.size(), c.indexes.size()) << c.name;
            for (std::size_t i = 0; i < plates.size(); ++i) {
                EXPECT_EQ(plates[i].size(), c.indexes[i].size()) << c.name;
            }
        }
    }
}

TEST(PlatePreprocessDeathTest, ImagesWithoutDetectionListsEndTheProcess) {
    EXPECT_DEATH(PlatePreprocess({noiseImage(10, 10)}, {}, 12, 0, kTargetWidth, 50, false, false),
                 "images.size\\(\\) == detected.size\\(\\)");
}

TEST(PlatePreprocess, CutsOutWithTheMarginAndResizesToTheTargetWidth) {
    const cv::Mat image = noiseImage(300, 500);
    struct Case {
        cv::Rect detection;
        cv::Rect cutOut;
    };
    const Case cases[] = {
        {{100, 100, 200, 50}, {96, 98, 208, 54}},
        {{100, 100, 100, 25}, {98, 98, 104, 29}},
    };
    for (const Case& c : cases) {
        const int height = static_cast<int>(static_cast<float>(kTargetWidth) /
                                            (static_cast<float>(c.cutOut.width) / static_cast<float>(c.cutOut.height)));
        cv::Mat expected;
        cv::resize(image(c.cutOut), expected, cv::Size(kTargetWidth, height), 0.0, 0.0, cv::INTER_LINEAR);
        for (const bool useThreads : {false, true}) {
            const cv::Mat plate = runOne(image, {plateAt(c.detection)}, false, useThreads).getPlates().at(0).at(0);
            ASSERT_EQ(plate.size(), expected.size()) << c.detection;
            EXPECT_EQ(cv::norm(plate, expected, cv::NORM_INF), 0.0) << c.detection;
        }
    }
}

TEST(PlatePreprocess, ACutOutFarWiderThanTheTargetKeepsOneRow) {
    // 1976 x 5 pixels resized to 256 wide would have no rows at all.
    const PlatePreprocess preprocess({noiseImage(40, 2000)}, {{plateAt({40, 10, 1900, 1})}}, 0, 0, kTargetWidth, 0,
                                     false, true);
    EXPECT_EQ(preprocess.getPlates().at(0).at(0).size(), cv::Size(kTargetWidth, 1));
}

}  // namespace
}  // namespace ORVEX2
