/*
 * Paints recognition results onto OpenCV images in place: plates and objects with labels, the
 * frame number, remembered readings, and trajectories with counting lines. Rectangle labels pass
 * through labelOrigin, which measures the text and keeps it inside the right edge, and then
 * through drawText. drawMemory and drawTrajectories share the same rows at the top left, so using
 * both on one image paints one over the other. Nothing is remembered between calls; what is drawn
 * later covers what was drawn before.
 */
#include "DrawResults.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <iostream>

// Both tables need exactly as many entries as the modulus in classIndex, since its result indexes
// them unchecked.
const std::array<const char*, 6> objectNames = {"number", "person", "car", "moto", "bus", "truck"};
// Channels are in OpenCV's blue, green, red order, so (0, 0, 255) is red.
const std::array<cv::Scalar, 6> colorsD = {cv::Scalar(0, 0, 255), cv::Scalar(0, 255, 255), cv::Scalar(0, 255, 0),
                                           cv::Scalar(255, 0, 0), cv::Scalar(255, 255, 0), cv::Scalar(255, 0, 255)};

namespace {

const int font = cv::FONT_HERSHEY_SIMPLEX;
const cv::Scalar red(0, 0, 255);
const cv::Scalar green(0, 255, 0);
const cv::Scalar blue(255, 0, 0);
const cv::Scalar white(255, 255, 255);
const cv::Scalar black(0, 0, 0);

// The part below the baseline is reported separately and dropped here; callers use only the width.
cv::Size textSize(const std::string& text) {
    int baseline = 0;
    return cv::getTextSize(text, font, 1.0, 1, &baseline);
}

void drawText(cv::Mat& img, const std::string& text, cv::Point origin, const cv::Scalar& color) {
    cv::putText(img, text, origin, font, 1.0, color, 2, cv::LINE_8);
}

void drawLabel(cv::Mat& img, const cv::Rect& rect, const std::string& label, const cv::Scalar& color) {
    drawText(img, label, labelOrigin(img, rect, label), color);
}

template <typename T>
T firstOf(const std::vector<T>& list) {
    return list.empty() ? T() : list.front();
}

// Needs at least one string; drawPlate skips plates without any. Confidence and template may be
// missing and are then left blank. Score 0.98765, text "A1", confidence 0.5 and template "ru" give
// "0.98|A1:0.50ru".
std::string plateLabel(const NumberResult& number) {
    std::string confidence = number.confidence.empty() ? std::string() : twoDecimals(number.confidence.front());
    return twoDecimals(number.score) + "|" + number.strings.front() + ":" + confidence + firstOf(number.templates);
}

// Class index into the class tables; keeps a negative class inside them.
size_t classIndex(int classId) { return static_cast<size_t>(((classId % 6) + 6) % 6); }

void drawObject(cv::Mat& img, const ObjectResult& object, const std::vector<NumberResult>& numbers) {
    // Class 7 maps to 1 ("person") and class -1 to 5 ("truck").
    size_t index = classIndex(object.classId);
    const cv::Scalar& color = colorsD[index];
    cv::rectangle(img, object.rect, color, 2, cv::LINE_8);
    // indexNum is a position in the full plate list, including plates without text, so the list
    // must arrive unfiltered. An index outside it draws no connecting line.
    if (object.indexNum >= 0 && static_cast<size_t>(object.indexNum) < numbers.size())
        cv::line(img, object.rect.tl(), numbers[object.indexNum].rect.tl(), color, 1, cv::LINE_8);
    drawLabel(img, object.rect, std::string(objectNames[index]) + ":" + twoDecimals(object.score), color);
}

void writeImage(const cv::Mat& img, const std::string& name) {
    bool written = false;
    // imwrite throws for some failures, such as an unknown file extension, and returns false for
    // others; both end in the same message and the run goes on.
    try {
        written = cv::imwrite(name, img);
    } catch (const cv::Exception&) {
    }
    if (!written) std::cout << "Cann't write image " << name << " \n";
}

// Text line i of the top-left overlay: black on a white box 30 pixels high.
void drawTextLine(cv::Mat& img, size_t i, const std::string& label) {
    int top = 30 * static_cast<int>(i);
    cv::rectangle(img, cv::Rect(0, top, textSize(label).width, 30), white, cv::FILLED, cv::LINE_8);
    drawText(img, label, cv::Point(0, top + 30), black);
}

void drawTrajectory(cv::Mat& img, size_t i, const TrajectoryResult& t) {
    drawTextLine(img, i,
                 t.strNumber + ":" + t.templateNumber + ":" + t.zone + ":" + std::to_string(t.weights) +
                     "|ID:" + std::to_string(t.ID));
    for (size_t j = 0; j < t.points.size(); ++j) {
        // The first point has no predecessor, so a trajectory of one point is just a circle.
        if (j > 0) cv::line(img, t.points[j - 1].point, t.points[j].point, red, 3, cv::LINE_8);
        cv::circle(img, t.points[j].point, 5, red, 3, cv::LINE_8);
    }
}

}  // namespace

std::string twoDecimals(float value) {
    // std::to_string writes six decimals for a finite value, so dropping four characters leaves
    // two: -0.126 becomes "-0.12".
    std::string text = std::to_string(value);
    return text.substr(0, text.size() - 4);
}

cv::Point labelOrigin(const cv::Mat& img, const cv::Rect& rect, const std::string& label) {
    cv::Point origin(rect.x, rect.y - 20);
    // A rectangle at y = 70 keeps its label above, at 50. One at y = 69 with height 30 would get
    // 49, so its label moves below, to 119.
    if (origin.y <= 49) origin.y = rect.y + rect.height + 20;
    int width = textSize(label).width;
    // A label wider than the image gets a negative x, which cuts off its beginning.
    if (origin.x + width > img.cols) origin.x = img.cols - width;
    return origin;
}

// img is passed by value, but a cv::Mat copy shares its pixels, so the drawing appears in the
// caller's image. The video loop relies on this.
void drawPlate(cv::Mat img, const std::vector<NumberResult>& numbers, const std::string& outName,
               const std::vector<ObjectResult>& objects) {
    for (const NumberResult& number : numbers) {
        if (number.strings.empty()) continue;
        cv::rectangle(img, number.rect, red, 2, cv::LINE_8);
        drawLabel(img, number.rect, plateLabel(number), red);
    }
    for (const ObjectResult& object : objects) drawObject(img, object, numbers);
    if (!outName.empty()) writeImage(img, outName);
}

void drawFrameNumber(cv::Mat& img, int count) {
    cv::putText(img, std::to_string(count), cv::Point(0, img.rows), font, 1.0, green, 2, cv::LINE_8);
}

void drawMemory(cv::Mat& img, const std::vector<std::vector<NumberResultMem>>& memory) {
    if (memory.empty()) return;
    const std::vector<NumberResultMem>& entries = memory.front();
    for (size_t i = 0; i < entries.size(); ++i)
        drawTextLine(img, i, entries[i].numberString + ":" + entries[i].numberTemplate);
}

CountingLines countingLines(const cv::Size& frame) {
    // A frame 486 pixels high gives 194.4 and 218.7, cut to rows 194 and 218.
    return {frame.width, static_cast<int>(0.4 * frame.height), static_cast<int>(0.45 * frame.height)};
}

void drawTrajectories(cv::Mat& img, const std::vector<TrajectoryResult>& trajectories, const CountingLines& lines) {
    for (size_t i = 0; i < trajectories.size(); ++i) drawTrajectory(img, i, trajectories[i]);
    cv::line(img, cv::Point(0, lines.y1), cv::Point(lines.width, lines.y1), blue, 3, cv::LINE_8);
    cv::line(img, cv::Point(0, lines.y2), cv::Point(lines.width, lines.y2), green, 3, cv::LINE_8);
}

std::string crossingText(const std::vector<TrajectoryResult>& trajectories, const std::function<int(int)>& side) {
    std::string out;
    // Answers 1, 0 and 2 for texts A, B and C give "A:up->down;C:down->up;"; any other answer adds
    // nothing.
    for (size_t n = 0; n < trajectories.size(); ++n) {
        int answer = side(static_cast<int>(n));
        if (answer == 1) out += trajectories[n].strNumber + ":up->down;";
        if (answer == 2) out += trajectories[n].strNumber + ":down->up;";
    }
    return out;
}

void drawCrossingText(cv::Mat& img, const std::string& text) {
    if (text.empty()) return;
    drawText(img, text, cv::Point(0, static_cast<int>(0.9 * img.rows)), red);
}
