// The shipped networks run through the library's own model-file reader, runtime
// layer and runners on the bundled samples.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>

#include "Orvex2.h"
#include "TestTempPath.h"
#include "modelfile/ModelKey.h"
#include "openvino/OpenVINODetection.h"

namespace {

// Sample, model and configuration paths in the tests are built on this root, so the tests do not
// depend on the directory they are started from.
const std::string sourceDir = ORVEX2_SOURCE_DIR;

// The result is an object keyed by image file name, whose entries hold "rect", "text" and "zone".
// A missing or malformed file makes parse throw, which fails the calling test.
nlohmann::json sampleTruth() {
    std::ifstream in(sourceDir + "/samples/texts.json");
    return nlohmann::json::parse(in);
}

// The second corner is exclusive, as cv::Rect takes it: [10, 20, 110, 50] gives a rectangle 100
// wide and 30 high at (10, 20).
cv::Rect truthRect(const nlohmann::json& truth) {
    const auto& r = truth["rect"];  // [x1, y1, x2, y2]
    return cv::Rect(cv::Point(r[0].get<int>(), r[1].get<int>()), cv::Point(r[2].get<int>(), r[3].get<int>()));
}

// Intersection over union, from 0 (disjoint) to 1 (equal). Two 100x30 rectangles shifted by 50
// pixels share 1500 of 4500 pixels, which gives 0.33. At least one rectangle must have an area, or
// the division is 0/0.
double overlap(const cv::Rect& a, const cv::Rect& b) {
    const double inter = (a & b).area();
    return inter / (a.area() + b.area() - inter);
}

TEST(ShippedNetworksTest, DetectorFindsEverySamplePlateAndReportsOnlyPlates) {
    ORVEX2::OpenVINODetection detector(sourceDir + "/data/models/detectionsmall.model", 1, ORVEX2::modelKeyWorkingValue,
                                       0, 1);
    ASSERT_EQ(detector.getError(), 0);
    detector.setConfThreshold(0.25f);
    const nlohmann::json samples = sampleTruth();
    for (const auto& [name, truth] : samples.items()) {
        const cv::Mat image = cv::imread(sourceDir + "/samples/" + name);
        ASSERT_FALSE(image.empty()) << name;
        // The && chain keeps the stages in order and stops at the first that fails, so getResult
        // below is read only after a complete run.
        ASSERT_TRUE(detector.preprocess({image.clone()}) && detector.infer() && detector.postprocess()) << name;
        const cv::Rect plate = truthRect(truth);
        double best = 0;
        for (const ORVEX2::DetectedObject& box : detector.getResult(0)) {
            EXPECT_EQ(box.label, 0) << name;
            best = std::max(best, overlap(box.rect, plate));
        }
        // EXPECT rather than ASSERT: a missed plate is reported under its sample name and the
        // remaining samples are still checked.
        EXPECT_GE(best, 0.5) << name << ": no detection covers the plate";
    }
}

// data/config.json with its relative paths made absolute, so the test runs from
// any directory and still reads the shipped configuration; threads > 0 sets the
// inference thread count.
std::string shippedConfigFile(int threads = 0) {
    std::ifstream in(sourceDir + "/data/config.json");
    nlohmann::json config = nlohmann::json::parse(in);
    // A key missing from the configuration reads as null, and get<std::string>() then throws
    // instead of producing a wrong path.
    for (const char* key : {"detectionmodelpath", "symbolsdetectmodelpath", "classificationmodelpath", "templatesfile"})
        config[key] = sourceDir + "/" + config[key].get<std::string>();
    if (threads > 0) config["inferenceThreads"] = threads;
    // The thread count is part of the name, so the shipped variant (0) and the one for 2 threads
    // do not overwrite each other.
    const std::string path = orvex2test::testTempPath("shipped_config_absolute" + std::to_string(threads) + ".json");
    // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
    // closed before its path is returned.
    std::ofstream(path) << config.dump(1);
    return path;
}

// A failed ASSERT leaves only this function: the test is marked as failed, but the caller goes on.
void applySampleSettings(Orvex2Object object) {
    Orvex2Setting settings;
    settings.templateCountries = {"ru", "kz", "by", "az", "am", "tj", "uz", "kg"};
    settings.typeResultNumberStr = Orvex2_RESULT_NUMBER_FULL;  // the form texts.json holds
    settings.minSymbolsPlate = 5;                              // the moped sample has five symbols
    // Success is 1 here, unlike orvx2PLate and the init code, where it is 0.
    ASSERT_EQ(Orvex2Settings(object, settings), 1);
}

TEST(ShippedNetworksTest, LibraryReadsTheExactTextAndZoneOfEverySample) {
    // Starting from -1 means that an init which never writes the code cannot pass for a success.
    int code = -1;
    Orvex2Object object = Orvex2Init(shippedConfigFile().c_str(), &code);
    ASSERT_EQ(code, 0);
    applySampleSettings(object);
    const nlohmann::json samples = sampleTruth();
    for (const auto& [name, truth] : samples.items()) {
        const cv::Mat image = cv::imread(sourceDir + "/samples/" + name);
        ASSERT_EQ(orvx2PLate(object, {image}), 0) << name;
        const auto results = orvx2GetResult(object);
        ASSERT_EQ(results.size(), 1u) << name;
        const cv::Rect plate = truthRect(truth);
        // Points into results, so it is valid only within this iteration. When several candidates
        // overlap the true rectangle by at least 0.5, the last one is compared.
        const NumberResult* read = nullptr;
        for (const NumberResult& candidate : results[0])
            if (overlap(candidate.rect, plate) >= 0.5) read = &candidate;
        ASSERT_NE(read, nullptr) << name << ": plate not read";
        ASSERT_FALSE(read->strings.empty()) << name;
        EXPECT_EQ(read->strings[0], truth["text"].get<std::string>()) << name;
        EXPECT_EQ(read->zones[0], truth["zone"].get<std::string>()) << name;
    }
    Orvex2Release(&object);
}

// Every plate text the object reads on the samples, in the samples' order.
std::vector<std::string> sampleReadings(Orvex2Object object, const std::vector<cv::Mat>& images) {
    std::vector<std::string> texts;
    for (const cv::Mat& image : images) {
        // A failed run leaves the marker "error" and a plate without text leaves "-", so both show
        // up when two lists of readings are compared.
        if (orvx2PLate(object, {image}) != 0) {
            texts.push_back("error");
            continue;
        }
        for (const auto& plates : orvx2GetResult(object))
            for (const NumberResult& plate : plates) texts.push_back(plate.strings.empty() ? "-" : plate.strings[0]);
    }
    return texts;
}

// Objects of one thread count share the process's pool; several reading at once on
// their own threads read what one object reads alone.
TEST(ShippedNetworksTest, ObjectsOfOneThreadCountReadAtTheSameTime) {
    constexpr int threads = 2;
    constexpr size_t objectCount = 3;
    const nlohmann::json samples = sampleTruth();
    std::vector<cv::Mat> images;
    for (const auto& [name, truth] : samples.items()) images.push_back(cv::imread(sourceDir + "/samples/" + name));
    const std::string config = shippedConfigFile(threads);
    std::vector<Orvex2Object> objects;
    for (size_t i = 0; i < objectCount; ++i) {
        int code = -1;
        objects.push_back(Orvex2Init(config.c_str(), &code));
        ASSERT_EQ(code, 0);
        applySampleSettings(objects.back());
    }
    // The reference list is taken before any reader thread starts, with objects[0] working alone.
    const std::vector<std::string> alone = sampleReadings(objects[0], images);
    // Sized in advance so that each thread assigns its own element; the outer vector never
    // reallocates while they run, and no lock is needed.
    std::vector<std::vector<std::string>> together(objectCount);
    std::vector<std::thread> readers;
    for (size_t i = 0; i < objectCount; ++i)
        readers.emplace_back([&, i] { together[i] = sampleReadings(objects[i], images); });
    // The readings may be compared and the objects released only after every thread has finished.
    for (std::thread& reader : readers) reader.join();
    for (size_t i = 0; i < objectCount; ++i) EXPECT_EQ(together[i], alone) << "object " << i;
    for (Orvex2Object& object : objects) Orvex2Release(&object);
}

}  // namespace
