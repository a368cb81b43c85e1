#pragma once
// Runs the orvex2test program in a working directory of its own and builds the
// inputs it reads: configuration, scenes with the plate of a bundled sample, a
// video of that plate moving.
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "TestTempPath.h"

namespace programrun {

namespace fs = std::filesystem;

struct ProgramOutput {
    std::string out;
    int status = -1;
};

// A fresh, empty working directory named after the running test.
inline fs::path workDir() {
    fs::path dir = fs::path(ORVEX2_BINARY_DIR) / "orvex2test_work" / orvex2test::currentTestName();
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

inline std::string shellQuoted(const std::string& arg) {
    std::string q = "'";
    for (char c : arg) q += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Leaks of system libraries that the sanitizer build is told to leave out.
inline std::string leakSuppressions() {
    return "LSAN_OPTIONS=suppressions=" + std::string(ORVEX2_SOURCE_DIR) + "/tests/system_leaks.supp";
}

// Runs the program with args in dir; prefix goes before the program (an
// environment change, for example). Standard error is dropped.
inline ProgramOutput run(const fs::path& dir, const std::vector<std::string>& args, const std::string& prefix = "") {
    std::string command = "cd " + shellQuoted(dir.string()) + " && " + leakSuppressions() + " " + prefix + " " +
                          shellQuoted(ORVEX2TEST_PROGRAM);
    for (const std::string& arg : args) command += " " + shellQuoted(arg);
    command += " 2>/dev/null";
    ProgramOutput result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.out.append(buffer.data(), n);
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> list;
    size_t start = 0, end;
    while ((end = text.find('\n', start)) != std::string::npos) {
        list.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (start < text.size()) list.push_back(text.substr(start));
    return list;
}

// A frame number line "0:", "1:", ... of a video run.
inline const std::regex frameLine(R"((\d+):)");

// The frame numbers of a video run, in order, with at most one reading line
// after each.
inline std::vector<int> frameNumbers(const std::string& out) {
    std::vector<int> numbers;
    for (const std::string& line : lines(out)) {
        std::smatch m;
        if (std::regex_match(line, m, frameLine)) numbers.push_back(std::stoi(m[1]));
    }
    return numbers;
}

inline std::vector<int> upTo(int n) {
    std::vector<int> list;
    for (int i = 0; i < n; ++i) list.push_back(i);
    return list;
}

// Where the shipped networks and templates are found once they are in place.
inline fs::path dataDir() { return fs::path(ORVEX2_SOURCE_DIR) / "data"; }

// A library configuration over the shipped networks and templates.
inline fs::path writeConfig(const fs::path& dir) {
    fs::path models = dataDir() / "models";
    fs::path path = dir / "orvex2config.json";
    std::ofstream(path) << "{\"versionconfig\":2,\"batchSize\":1,"
                        << "\"detectionmodelpath\":\"" << (models / "detectionsmall.model").string() << "\","
                        << "\"symbolsdetectmodelpath\":\"" << (models / "symbolsmodel.model").string() << "\","
                        << "\"classificationmodelpath\":\"" << (models / "classification.model").string() << "\","
                        << "\"templatesfile\":\"" << (dataDir() / "platetemplates.json").string() << "\"}";
    return path;
}

// The plate of the bundled sample image2.jpg, cut out at its rect ([x1,y1,x2,y2]
// in samples/texts.json): a plate the shipped networks find and read wherever
// it is pasted in the scenes below. Cut once per test binary.
inline const cv::Mat& plateImage() {
    static const cv::Mat plate = [] {
        fs::path samples = fs::path(ORVEX2_SOURCE_DIR) / "samples";
        std::ifstream texts(samples / "texts.json");
        nlohmann::json rect = nlohmann::json::parse(texts)["image2.jpg"]["rect"];
        cv::Mat frame = cv::imread((samples / "image2.jpg").string(), cv::IMREAD_COLOR);
        cv::Rect area(cv::Point(rect[0].get<int>(), rect[1].get<int>()),
                      cv::Point(rect[2].get<int>(), rect[3].get<int>()));
        return frame(area).clone();
    }();
    return plate;
}

// A grey street with a dark car body holding the plate at plateAt (top-left);
// without a plate when plateAt is negative.
inline cv::Mat scene(cv::Point plateAt, cv::Size size = cv::Size(640, 480)) {
    cv::Mat img(size, CV_8UC3, cv::Scalar(120, 125, 130));
    if (plateAt.x < 0) return img;
    const cv::Mat& plate = plateImage();
    cv::Rect body(plateAt.x - 60, plateAt.y - 90, plate.cols + 120, plate.rows + 130);
    cv::rectangle(img, body & cv::Rect(0, 0, size.width, size.height), cv::Scalar(60, 40, 40), cv::FILLED);
    plate.copyTo(img(cv::Rect(plateAt, plate.size())));
    return img;
}

// A video of frames with the plate moving from row fromRow to row toRow (by
// default down from 40 to 340), across the counting lines at rows 192 and 216
// of a 480-row frame.
inline fs::path writeVideo(const fs::path& dir, int frames, int fromRow = 40, int toRow = 340) {
    fs::path path = dir / "moving.avi";
    cv::VideoWriter writer(path.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25.0, cv::Size(640, 480));
    for (int i = 0; i < frames; ++i)
        writer.write(scene(cv::Point(200, fromRow + (toRow - fromRow) * i / (frames - 1))));
    return path;
}

struct VideoFacts {
    int frames = 0;
    double fps = 0;
    int fourcc = 0;
    cv::Mat last;
};

inline VideoFacts readVideo(const fs::path& path) {
    VideoFacts facts;
    cv::VideoCapture reader(path.string());
    if (!reader.isOpened()) return facts;
    facts.fps = reader.get(cv::CAP_PROP_FPS);
    facts.fourcc = static_cast<int>(reader.get(cv::CAP_PROP_FOURCC));
    cv::Mat frame;
    while (reader.read(frame)) {
        facts.last = frame.clone();
        ++facts.frames;
    }
    return facts;
}

// The tests that need a library object with working networks run once the
// build enables them (ORVEX2TEST_WITH_NETWORKS).
inline bool networksEnabled() {
#ifdef ORVEX2TEST_WITH_NETWORKS
    return true;
#else
    return false;
#endif
}

// The tests of the program's modes over the shipped networks: a fresh working
// directory with a configuration that names them.
class WithNetworks : public ::testing::Test {
protected:
    void SetUp() override {
        if (!networksEnabled()) GTEST_SKIP() << "needs the integrated library and the shipped networks";
        dir = workDir();
        config = writeConfig(dir).string();
    }

    fs::path dir;
    std::string config;
};

}  // namespace programrun
