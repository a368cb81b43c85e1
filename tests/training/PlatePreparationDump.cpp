// Runs the library's own plate preparation on the inputs of a job file and writes
// what it produces, so that the training-side Python port can be compared with it:
//
//   platepreparationdump <job.json>
//
// The job holds a list "steps"; each step names an "op" and its inputs (PNG files
// and numbers) and, for image results, an "out" PNG path. One JSON result per
// step is written to standard output as a list, in step order:
//
//   cut      image, rect [x, y, w, h], width: the plate cut-out of PlatePreprocess
//            (margin, resize, no straightening) -> out; {"rect": the grown rect}
//   straighten image, rect [x, y, w, h], width: the same cut-out straightened as
//            the library straightens it -> out
//   turn     image, points [[x, y] x 4], width, height: turnImage -> out
//   canvas   image, rows, cols: the symbol network's canvas -> out; {"pad": pad}
//   polarity image (gray), boxes [[x, y, w, h, x2, y2, lineKey]...]:
//            {"lightOnDark": isLightOnDark}
//   symbols  image (BGR crop), lightOnDark, boxes [[x, y, w, h, ratio]...]: the
//            classifier's 28 x 28 symbol images -> out_<k>.png; {"images": paths}
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>

#include "imageprocess/ImageOperations.h"
#include "modelfile/ModelKey.h"
#include "plate/Orvex2PlatePreprocess.h"
#include "symbols/Orvex2DetectSymbols.h"
#include "symbols/SymbolClassifier.h"

namespace {

using nlohmann::json;

cv::Mat readImage(const json& step) {
    const std::string path = step.at("image").get<std::string>();
    cv::Mat image = cv::imread(path, cv::IMREAD_UNCHANGED);
    if (image.empty()) {
        throw std::runtime_error("cannot read " + path);
    }
    return image;
}

void writeImage(const std::string& path, const cv::Mat& image) {
    if (!cv::imwrite(path, image)) {
        throw std::runtime_error("cannot write " + path);
    }
}

cv::Rect rectOf(const json& values) {
    return cv::Rect(values.at(0).get<int>(), values.at(1).get<int>(), values.at(2).get<int>(), values.at(3).get<int>());
}

// Runs PlatePreprocess on one detection and writes its plate image.
void writePlate(const json& step, const cv::Mat& image, bool straighten) {
    ORVEX2::DetectedObject detection;
    detection.rect = rectOf(step.at("rect"));
    ORVEX2::PlatePreprocess preprocess({image}, {{detection}}, 0, 0, step.at("width").get<int>(), 0, false, straighten);
    const std::vector<std::vector<cv::Mat>> plates = preprocess.getPlates();
    if (plates.empty() || plates[0].size() != 1) {
        throw std::runtime_error("the detection was not accepted");
    }
    writeImage(step.at("out").get<std::string>(), plates[0][0]);
}

json cut(const json& step) {
    const cv::Mat image = readImage(step);
    const cv::Rect rect = rectOf(step.at("rect"));
    writePlate(step, image, false);
    const cv::Rect grown = ORVEX2::expandRect(image, rect, ORVEX2::PlatePreprocess::kCropMinPad,
                                              ORVEX2::PlatePreprocess::kCropPadFactor);
    return {{"rect", {grown.x, grown.y, grown.width, grown.height}}};
}

json turn(const json& step) {
    std::vector<cv::Point2f> points;
    for (const json& point : step.at("points")) {
        points.emplace_back(point.at(0).get<float>(), point.at(1).get<float>());
    }
    writeImage(step.at("out").get<std::string>(),
               ORVEX2::turnImage(readImage(step), points, step.at("width").get<int>(), step.at("height").get<int>()));
    return json::object();
}

json canvas(const json& step) {
    cv::Mat canvas = cv::Mat::zeros(step.at("rows").get<int>(), step.at("cols").get<int>(), CV_8UC3);
    const int pad = ORVEX2::DetectSymbols::placeOnCanvas(readImage(step), canvas);
    writeImage(step.at("out").get<std::string>(), canvas);
    return {{"pad", pad}};
}

ORVEX2::SymbolCand symbolOf(const json& values) {
    ORVEX2::SymbolCand box;
    box.x = values.at(0).get<int>();
    box.y = values.at(1).get<int>();
    box.w = values.at(2).get<int>();
    box.h = values.at(3).get<int>();
    box.x2 = box.x + box.w;
    box.y2 = box.y + box.h;
    return box;
}

json polarity(const json& step) {
    std::vector<ORVEX2::SymbolCand> boxes;
    for (const json& values : step.at("boxes")) {
        ORVEX2::SymbolCand box = symbolOf(values);
        box.x2 = values.at(4).get<int>();
        box.y2 = values.at(5).get<int>();
        box.lineKey = values.at(6).get<int>();
        boxes.push_back(box);
    }
    return {{"lightOnDark", ORVEX2::DetectSymbols::isLightOnDark(boxes, readImage(step))}};
}

json symbols(const json& step, const ORVEX2::SymbolClassifier& classifier) {
    ORVEX2::DetectedSymbols record;
    record.lightOnDark = step.at("lightOnDark").get<int>();
    for (const json& values : step.at("boxes")) {
        ORVEX2::SymbolCand box = symbolOf(values);
        box.ratio = values.at(4).get<float>();
        record.symbolsCand.push_back(box);
    }
    const std::vector<cv::Mat> images = classifier.prepareCrops({{readImage(step)}}, {record}).first;
    const std::string out = step.at("out").get<std::string>();
    json paths = json::array();
    for (std::size_t k = 0; k < images.size(); ++k) {
        const std::string path = out + "_" + std::to_string(k) + ".png";
        writeImage(path, images[k]);
        paths.push_back(path);
    }
    return {{"images", paths}};
}

// The classifier's constructor loads its network; prepareCrops itself does not use it.
ORVEX2::SymbolClassifier makeClassifier() {
    ORVEX2::DataConfig config;
    config.classificationmodelpath = std::string(ORVEX2_SOURCE_DIR) + "/data/models/classification.model";
    config.modelKey = ORVEX2::modelKeyWorkingValue;
    return ORVEX2::SymbolClassifier(config);
}

json runStep(const json& step, const ORVEX2::SymbolClassifier& classifier) {
    const std::string op = step.at("op").get<std::string>();
    if (op == "cut") {
        return cut(step);
    }
    if (op == "straighten") {
        writePlate(step, readImage(step), true);
        return json::object();
    }
    if (op == "turn") {
        return turn(step);
    }
    if (op == "canvas") {
        return canvas(step);
    }
    if (op == "polarity") {
        return polarity(step);
    }
    if (op == "symbols") {
        return symbols(step, classifier);
    }
    throw std::runtime_error("unknown op " + op);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " <job.json>" << std::endl;
        return 2;
    }
    try {
        std::ifstream in(argv[1]);
        if (!in) {
            throw std::runtime_error(std::string("cannot read ") + argv[1]);
        }
        const json job = json::parse(in);
        const ORVEX2::SymbolClassifier classifier = makeClassifier();
        json results = json::array();
        for (const json& step : job.at("steps")) {
            results.push_back(runStep(step, classifier));
        }
        std::cout << results.dump() << std::endl;
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return 1;
    }
    return 0;
}
