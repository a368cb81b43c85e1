// Drawing of plate and object results, labels and video overlays on synthetic images.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "DrawResults.h"
#include "PreviewWindow.h"

namespace {

// Paints on plain grey frames and checks the result in two ways. Where the whole picture is known,
// the same OpenCV calls draw a reference here and the two must match in every pixel; elsewhere
// single pixels are sampled or one colour is counted in an area. Inputs come from the small
// builders below, whose scores and texts are chosen so that the expected label can be worked out
// by hand. Text positions are computed from the measured font width, so they follow the installed
// OpenCV. Colours are in BGR order, and at() takes the row before the column.
const cv::Vec3b redPixel(0, 0, 255);

// Each call allocates new pixels, so a test may draw on one image and compare with another. The
// grey value 128 is none of the colours the tests look for, so a match was drawn.
cv::Mat grey(int rows = 480, int cols = 640) { return cv::Mat(rows, cols, CV_8UC3, cv::Scalar(128, 128, 128)); }

// Two readings are filled in so that a label built from the wrong one shows up. The confidence
// 0.98765 would round to 0.99 but must appear as 0.98.
NumberResult plate(cv::Rect rect, const std::string& text = "A123BC77") {
    NumberResult number;
    number.rect = rect;
    number.strings = {text, "A123BC78"};
    number.templates = {"ru_1", "ru_2"};
    number.zones = {"ru", "ru"};
    number.confidence = {0.98765f, 0.5f};
    number.score = 0.934f;
    return number;
}

// indexNum is the position of the object's plate in the list passed along with it, and -1 stands
// for no plate.
ObjectResult object(cv::Rect rect, int classId, int indexNum) {
    ObjectResult o;
    o.rect = rect;
    o.score = 0.871f;
    o.classId = classId;
    o.indexNum = indexNum;
    return o;
}

// Both bounds are the same colour, so only exact matches count; this works because the lines are
// drawn without smoothing. The area is clipped first, as OpenCV throws on a region that leaves the
// image.
int countColour(const cv::Mat& img, const cv::Rect& area, const cv::Scalar& colour) {
    cv::Mat mask;
    cv::inRange(img(area & cv::Rect(0, 0, img.cols, img.rows)), colour, colour, mask);
    return cv::countNonZero(mask);
}

// Measured with thickness 1 although the labels are drawn with thickness 2; the expected label
// positions rest on this width.
int textWidth(const std::string& text) {
    int baseline = 0;
    return cv::getTextSize(text, cv::FONT_HERSHEY_SIMPLEX, 1.0, 1, &baseline).width;
}

}  // namespace

TEST(TwoDecimals, CutsInsteadOfRounding) {
    struct Case {
        float value;
        const char* text;
    };
    // 0.98765, 925.4371 and 0.999999 would each come out higher if rounded (0.99, 925.44, 1.00).
    // 1, 0 and 0.25 are exact in binary, so cutting must leave them whole.
    for (const Case& c : {Case{0.98765f, "0.98"}, Case{925.4371f, "925.43"}, Case{0.999999f, "0.99"},
                          Case{1.0f, "1.00"}, Case{0.0f, "0.00"}, Case{0.25f, "0.25"}})
        EXPECT_EQ(twoDecimals(c.value), c.text) << c.value;
}

TEST(LabelOrigin, AboveBelowAndAtTheRightEdge) {
    cv::Mat img = grey();
    const std::string label = "0.93|A123BC77:0.98ru_1";
    int width = textWidth(label);
    struct Case {
        cv::Rect rect;
        cv::Point origin;
    };
    // A label below starts at y + height + 20: 69 + 30 + 20 = 119, and 0 + 30 + 20 = 50 at the top
    // edge. The shift at the right edge changes x only.
    for (const Case& c : {
             Case{{10, 200, 100, 30}, {10, 180}},                   // room above: 20 pixels over the top
             Case{{10, 70, 100, 30}, {10, 50}},                     // y - 20 = 50 still above
             Case{{10, 69, 100, 30}, {10, 119}},                    // y - 20 = 49: below, 20 under the bottom
             Case{{10, 0, 100, 30}, {10, 50}},                      // at the top edge
             Case{{600, 200, 40, 30}, {640 - width, 180}},          // would pass the right edge: ends at it
             Case{{640 - width, 200, 40, 30}, {640 - width, 180}},  // ends exactly at the edge: stays
         })
        EXPECT_EQ(labelOrigin(img, c.rect, label), c.origin) << c.rect;
}

namespace {

// A grey image with the plate's red rectangle and the label text drawn at origin
// as the drawing must: score, "|", first text, ":", its confidence and template.
cv::Mat drawnPlateReference(const cv::Rect& rect, const std::string& label, cv::Point origin) {
    // Font, scale, thickness and line type must equal those of the drawing, because the callers
    // accept no difference at all.
    cv::Mat expected = grey();
    cv::rectangle(expected, rect, cv::Scalar(0, 0, 255), 2, cv::LINE_8);
    cv::putText(expected, label, origin, cv::FONT_HERSHEY_SIMPLEX, 1.0, cv::Scalar(0, 0, 255), 2, cv::LINE_8);
    return expected;
}

// Follows from plate(): 0.934 is cut to 0.93 and 0.98765 to 0.98, and the template follows the
// confidence without a separator.
const char kPlateLabel[] = "0.93|A123BC77:0.98ru_1";

}  // namespace

TEST(DrawPlate, RedRectangleAndLabelAbove) {
    cv::Mat img = grey();
    cv::Rect rect(200, 200, 160, 40);
    drawPlate(img, {plate(rect)}, "", {});
    // NORM_INF is the largest difference in any channel of any pixel, so 0 means the images are
    // identical.
    EXPECT_EQ(cv::norm(img, drawnPlateReference(rect, kPlateLabel, {200, 180}), cv::NORM_INF), 0);
}

TEST(DrawPlate, LabelBelowNearTheTopAndEndingAtTheRightEdge) {
    cv::Mat img = grey();
    cv::Rect rect(560, 30, 70, 20);
    drawPlate(img, {plate(rect)}, "", {});
    // 30 - 20 = 10 leaves no room above, so the baseline goes to 70, and x moves left from 560
    // until the text ends at 640.
    const cv::Point origin(640 - textWidth(kPlateLabel), 30 + 20 + 20);
    EXPECT_EQ(cv::norm(img, drawnPlateReference(rect, kPlateLabel, origin), cv::NORM_INF), 0);
}

TEST(DrawPlate, PlatesWithoutTextAreNotDrawn) {
    cv::Mat img = grey();
    NumberResult empty = plate({100, 200, 100, 30});
    // Only the texts go; rectangle, score and confidences stay, so the missing text alone must
    // stop the drawing.
    empty.strings.clear();
    drawPlate(img, {empty}, "", {});
    EXPECT_EQ(countColour(img, cv::Rect(0, 0, 640, 480), cv::Scalar(0, 0, 255)), 0);
}

TEST(DrawPlate, ObjectsInTheirClassColourLinkedOnlyToTheirPlate) {
    struct Case {
        int classId;
        cv::Scalar colour;
    };
    // Class 8 shares the green of class 2.
    for (const Case& c : {Case{1, {0, 255, 255}}, Case{2, {0, 255, 0}}, Case{3, {255, 0, 0}}, Case{4, {255, 255, 0}},
                          Case{5, {255, 0, 255}}, Case{8, {0, 255, 0}}}) {
        cv::Mat img = grey();
        cv::Rect car(100, 100, 400, 300);
        // Plate at 300,300; the link line runs from (100,100) to (300,300), through (200,200).
        drawPlate(img, {plate({300, 300, 120, 30})}, "", {object(car, c.classId, 0)});
        EXPECT_EQ(img.at<cv::Vec3b>(car.tl()), cv::Vec3b(c.colour[0], c.colour[1], c.colour[2])) << c.classId;
        // The window lies inside the car's rectangle and away from its edges, so only the link
        // line can bring the class colour there.
        EXPECT_GT(countColour(img, cv::Rect(198, 198, 5, 5), c.colour), 0) << "link line " << c.classId;
    }
    cv::Mat img = grey();
    drawPlate(img, {plate({300, 300, 120, 30})}, "", {object({100, 100, 400, 300}, 2, -1)});
    EXPECT_EQ(countColour(img, cv::Rect(190, 190, 20, 20), cv::Scalar(0, 255, 0)), 0) << "no link for -1";
}

TEST(DrawPlate, ObjectLabelIsClassAndScore) {
    cv::Mat drawn = grey(), expected = grey();
    cv::Rect car(100, 200, 300, 200);
    // An empty plate list must not keep objects from being drawn.
    drawPlate(drawn, {}, "", {object(car, 4, -1)});
    cv::rectangle(expected, car, cv::Scalar(255, 255, 0), 2, cv::LINE_8);
    cv::putText(expected, "bus:0.87", cv::Point(100, 180), cv::FONT_HERSHEY_SIMPLEX, 1.0, cv::Scalar(255, 255, 0), 2,
                cv::LINE_8);
    EXPECT_EQ(cv::norm(drawn, expected, cv::NORM_INF), 0);
}

TEST(DrawPlate, WritesTheFileOnlyWhenNamedAndSharesPixels) {
    std::string name = std::string(ORVEX2_BINARY_DIR) + "/drawplate_out.png";
    // A file left by an earlier run would make the check for no file fail.
    std::remove(name.c_str());
    cv::Mat img = grey();
    drawPlate(img, {plate({200, 200, 160, 40})}, "", {});
    EXPECT_EQ(img.at<cv::Vec3b>(200, 200), redPixel) << "drawn onto the caller's pixels";
    EXPECT_FALSE(std::filesystem::exists(name));
    drawPlate(img, {plate({200, 200, 160, 40})}, name, {});
    cv::Mat written = cv::imread(name);
    ASSERT_FALSE(written.empty());
    // PNG is lossless, so the file must equal the image exactly.
    EXPECT_EQ(cv::norm(written, img, cv::NORM_INF), 0);
    std::remove(name.c_str());
}

TEST(VideoOverlays, MemoryLinesBlackOnWhite30PixelsApart) {
    cv::Mat img = grey();
    drawMemory(img, {{{"A123BC77", "ru_1", "ru"}, {"B456CE99", "ru_2", "ru"}}});
    int width = textWidth("A123BC77:ru_1");
    // Row 1 lies in the first line's box and row 31 in the second's; row 61 would belong to a
    // third.
    EXPECT_EQ(img.at<cv::Vec3b>(1, 1), cv::Vec3b(255, 255, 255));
    EXPECT_EQ(img.at<cv::Vec3b>(31, 1), cv::Vec3b(255, 255, 255));
    EXPECT_EQ(img.at<cv::Vec3b>(61, 1), cv::Vec3b(128, 128, 128)) << "two lines only";
    EXPECT_EQ(img.at<cv::Vec3b>(10, width + 2), cv::Vec3b(128, 128, 128)) << "box as wide as the text";
    EXPECT_GT(countColour(img, cv::Rect(0, 0, width, 60), cv::Scalar(0, 0, 0)), 100);
    cv::Mat untouched = grey();
    drawMemory(untouched, {});
    EXPECT_EQ(cv::norm(untouched, grey(), cv::NORM_INF), 0);
}

TEST(VideoOverlays, CountingLinesOfTheFrame) {
    struct Case {
        int rows, y1, y2;
    };
    // The lines stand at 40% and 45% of the height: 1080 gives 432 and 486, while 101 gives 40.4
    // and 45.45, which become 40 and 45.
    for (const Case& c : {Case{1080, 432, 486}, Case{480, 192, 216}, Case{101, 40, 45}}) {
        CountingLines lines = countingLines(cv::Size(1920, c.rows));
        EXPECT_EQ(lines.y1, c.y1) << c.rows;
        EXPECT_EQ(lines.y2, c.y2) << c.rows;
        EXPECT_EQ(lines.width, 1920);
    }
}

TEST(VideoOverlays, TrajectoriesAndCountingLines) {
    cv::Mat img = grey();
    TrajectoryResult t;
    t.points = {{{300, 100}, 1, 0}, {{300, 300}, 2, 40}};
    t.strNumber = "A123BC77";
    t.templateNumber = "ru_1";
    t.zone = "ru";
    t.weights = 3;
    t.ID = 7;
    drawTrajectories(img, {t}, countingLines(img.size()));
    // Row 200, column 300 is halfway between the points (300,100) and (300,300).
    EXPECT_EQ(img.at<cv::Vec3b>(200, 300), redPixel) << "segment between the points";
    EXPECT_EQ(img.at<cv::Vec3b>(100, 305), redPixel) << "circle at the first point";
    EXPECT_EQ(img.at<cv::Vec3b>(192, 10), cv::Vec3b(255, 0, 0)) << "first line blue";
    EXPECT_EQ(img.at<cv::Vec3b>(216, 10), cv::Vec3b(0, 255, 0)) << "second line green";
    // The white box must reach the last column of the full text, which fixes the order of its
    // parts.
    EXPECT_EQ(img.at<cv::Vec3b>(1, textWidth("A123BC77:ru_1:ru:3|ID:7") - 1), cv::Vec3b(255, 255, 255));
}

TEST(VideoOverlays, CrossingTextJoinsAnswersInTrajectoryOrder) {
    std::vector<TrajectoryResult> trajectories(4);
    const char* texts[] = {"A111AA11", "B222BB22", "C333CC33", "E444EE44"};
    for (int i = 0; i < 4; ++i) trajectories[i].strNumber = texts[i];
    // 1 gives "up->down", 2 gives "down->up"; 0 and -1 add nothing, so the second and fourth
    // trajectories are left out.
    const int answers[] = {1, 0, 2, -1};
    EXPECT_EQ(crossingText(trajectories, [&](int n) { return answers[n]; }), "A111AA11:up->down;C333CC33:down->up;");
    EXPECT_EQ(crossingText(trajectories, [](int) { return 0; }), "");

    cv::Mat img = grey();
    drawCrossingText(img, "");
    EXPECT_EQ(cv::norm(img, grey(), cv::NORM_INF), 0);
    drawCrossingText(img, "A111AA11:up->down;");
    EXPECT_GT(countColour(img, cv::Rect(0, 432 - 25, 300, 27), cv::Scalar(0, 0, 255)), 100) << "at 0.9 of 480";
}

TEST(PreviewWindowHeadless, NoDisplayMeansNoWindowAndNoKeys) {
    const char* display = std::getenv("DISPLAY");
    // Copied because the pointer from getenv may no longer hold after unsetenv.
    std::string saved = display ? display : "";
    unsetenv("DISPLAY");
    PreviewWindow window;
    EXPECT_FALSE(window.available());
    EXPECT_TRUE(window.show(grey())) << "goes on without touching the window toolkit";
    // Put back only if it was set, so that later tests in this process see the environment they
    // started with.
    if (display) setenv("DISPLAY", saved.c_str(), 1);
}
