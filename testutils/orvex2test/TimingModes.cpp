// The timing modes: one or four library objects recognising "image2.jpg", alone
// or as a batch of four copies, with the mean time per repeat printed per test.
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>

#include <opencv2/imgcodecs.hpp>

#include "Modes.h"
#include "TestCommon.h"

namespace {

const int objects = 4;
const char* const imageName = "image2.jpg";
const char* const outName = "image2_out.jpg";

// count images, each read separately from the timing image.
std::vector<cv::Mat> readImages(int count) {
    std::vector<cv::Mat> images;
    for (int i = 0; i < count; ++i) images.push_back(cv::imread(imageName, cv::IMREAD_COLOR));
    return images;
}

// Runs countTests tests of countRepeat repeats and hands each test's mean time
// per repeat, in seconds, to printLine.
void timeTests(int countTests, int countRepeat, const std::function<void()>& repeat,
               const std::function<void(int, double)>& printLine) {
    for (int test = 0; test < countTests; ++test) {
        auto t1 = std::chrono::system_clock::now();
        for (int i = 0; i < countRepeat; ++i) repeat();
        auto t2 = std::chrono::system_clock::now();
        long long dt = std::chrono::duration_cast<std::chrono::nanoseconds>(t2 - t1).count() / countRepeat;
        double r = dt / 1000000000.0;
        printLine(test, r);
    }
}

void printTestLine(int test, double r) { std::printf("[Test%d=%.5f]\n", test, r); }

void printBatchLine(int test, double r, int images) { std::printf("[Test%d=%.5f;%.6f]\n", test, r, r / images); }

// Prints the readings of the object's last run and draws them.
void showLastRun(Orvex2Object object, const std::vector<cv::Mat>& images) {
    PlateResults plates = orvx2GetResult(object);
    printReadings(plates);
    drawResults(images, plates, outName);
}

void timeOneObject(const std::string& cfgname, int imageCount, int countTests, int countRepeat,
                   const std::function<void(int, double)>& printLine) {
    Orvex2Object object = setUp(cfgname, testSettings(ruCountries(), false, false));
    if (object == nullptr) return;
    std::vector<cv::Mat> images = readImages(imageCount);
    timeTests(
        countTests, countRepeat, [&] { recognize(object, images); }, printLine);
    showLastRun(object, images);
    Orvex2Release(&object);
}

// One repeat of the parallel modes: every object recognises its own copy of
// the images on a thread of its own.
void recognizeInParallel(const std::vector<Orvex2Object>& handles, const std::vector<cv::Mat>& images) {
    std::vector<std::future<int>> tasks;
    for (Orvex2Object handle : handles) tasks.push_back(std::async(std::launch::async, orvx2PLate, handle, images));
    for (std::future<int>& task : tasks) task.wait();
    for (std::future<int>& task : tasks) reportInference(task.get());
}

void releaseAll(std::vector<Orvex2Object>& handles) {
    for (Orvex2Object& handle : handles) Orvex2Release(&handle);
}

// Creates the objects one after the other; an empty list after the init
// message of the first that fails.
std::vector<Orvex2Object> createObjects(const std::string& cfgname) {
    std::vector<Orvex2Object> handles;
    for (int k = 0; k < objects; ++k) {
        int code = -1;
        Orvex2Object handle = Orvex2Init(cfgname.c_str(), &code);
        if (!initSucceeded(handle, code)) {
            Orvex2Release(&handle);
            releaseAll(handles);
            return {};
        }
        handles.push_back(handle);
    }
    Orvex2Setting settings = testSettings(ruCountries(), false, false);
    for (Orvex2Object handle : handles) Orvex2Settings(handle, settings);
    return handles;
}

void timeParallelObjects(const std::string& cfgname, int imageCount, int countTests, int countRepeat,
                         const std::function<void(int, double)>& printLine) {
    std::vector<Orvex2Object> handles = createObjects(cfgname);
    if (handles.empty()) return;
    std::vector<cv::Mat> images = readImages(imageCount);
    timeTests(
        countTests, countRepeat, [&] { recognizeInParallel(handles, images); }, printLine);
    showLastRun(handles.front(), images);
    releaseAll(handles);
}

}  // namespace

void performanceTest1Image(const std::string& cfgname, int countTests, int countRepeat) {
    timeOneObject(cfgname, 1, countTests, countRepeat, printTestLine);
}

void performanceTest1ImageP(const std::string& cfgname, int countTests, int countRepeat) {
    timeParallelObjects(cfgname, 1, countTests, countRepeat,
                        [](int, double r) { std::printf("[run=%.5f]\n", r / (1 * objects)); });
}

void performanceTest4Images(const std::string& cfgname, int batchs, int countTests, int countRepeat) {
    timeOneObject(cfgname, batchs, countTests, countRepeat,
                  [batchs](int test, double r) { printBatchLine(test, r, batchs); });
}

void performanceTest4ImagesP(const std::string& cfgname, int batch, int countTests, int countRepeat) {
    timeParallelObjects(cfgname, batch, countTests, countRepeat,
                        [batch](int test, double r) { printBatchLine(test, r, batch * objects); });
}
