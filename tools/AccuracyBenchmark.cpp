// orvex2accuracy: reads a rendered benchmark set (frames plus truth.json, made by
// training/make_benchmark_set.py) through the shared library and prints plate
// detection recall and precision, text, symbol and zone accuracy, and the time
// per frame.
//
//   orvex2accuracy CONFIG SETDIR [FRAMES]
//
// Predictions and truths of a frame are paired one to one, highest overlap first,
// where the overlap (intersection over union) is at least 0.5. Text accuracy
// counts every truth plate (an unfound plate is a wrong text); symbol accuracy
// compares position by position over found plates whose first text has as many
// symbols as the truth; zone accuracy is over exactly read plates.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>

#include "Orvex2.h"

namespace {

struct TruthPlate {
    cv::Rect rect;
    std::string text;
    std::string zone;
};

struct Tally {
    long truths = 0, predictions = 0, found = 0, exact = 0, zoneRight = 0;
    long symbols = 0, symbolsRight = 0, lengthDiffers = 0, failedCalls = 0;
    std::vector<double> millis;
};

double overlap(const cv::Rect& a, const cv::Rect& b) {
    const double inter = (a & b).area();
    const double uni = a.area() + b.area() - inter;
    return uni > 0 ? inter / uni : 0.0;
}

// A symbol is one character, or "&" with its four-digit code (the full text form).
std::vector<std::string> symbolsOf(const std::string& text) {
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size();) {
        const size_t n = (text[i] == '&' && i + 5 <= text.size()) ? 5 : 1;
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

std::vector<TruthPlate> truthPlates(const nlohmann::json& frame) {
    std::vector<TruthPlate> out;
    for (const auto& p : frame.at("plates")) {
        const auto& r = p.at("rect");
        out.push_back({cv::Rect(cv::Point(r[0].get<int>(), r[1].get<int>()), cv::Point(r[2].get<int>(), r[3].get<int>())),
                       p.at("text").get<std::string>(), p.at("zone").get<std::string>()});
    }
    return out;
}

void scorePair(const TruthPlate& truth, const NumberResult& read, Tally& tally) {
    ++tally.found;
    const std::string text = read.strings.empty() ? std::string() : read.strings[0];
    if (text == truth.text) {
        ++tally.exact;
        if (!read.zones.empty() && read.zones[0] == truth.zone) ++tally.zoneRight;
    }
    const std::vector<std::string> want = symbolsOf(truth.text), got = symbolsOf(text);
    if (want.size() != got.size()) {
        ++tally.lengthDiffers;
        return;
    }
    tally.symbols += static_cast<long>(want.size());
    for (size_t i = 0; i < want.size(); ++i) tally.symbolsRight += want[i] == got[i];
}

// Pairs truths and reads one to one, highest overlap first.
void scoreFrame(const std::vector<TruthPlate>& truths, const std::vector<NumberResult>& reads, Tally& tally) {
    tally.truths += static_cast<long>(truths.size());
    tally.predictions += static_cast<long>(reads.size());
    std::vector<std::pair<double, std::pair<size_t, size_t>>> pairs;
    for (size_t t = 0; t < truths.size(); ++t)
        for (size_t r = 0; r < reads.size(); ++r) {
            const double iou = overlap(truths[t].rect, reads[r].rect);
            if (iou >= 0.5) pairs.push_back({iou, {t, r}});
        }
    std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<bool> truthUsed(truths.size()), readUsed(reads.size());
    for (const auto& [iou, tr] : pairs) {
        if (truthUsed[tr.first] || readUsed[tr.second]) continue;
        truthUsed[tr.first] = readUsed[tr.second] = true;
        scorePair(truths[tr.first], reads[tr.second], tally);
    }
}

double percentile(std::vector<double> values, double q) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const size_t rank = static_cast<size_t>(q * static_cast<double>(values.size() - 1) + 0.5);
    return values[rank];
}

double percent(long part, long whole) { return whole > 0 ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0; }

void printTally(const Tally& t) {
    std::printf("frames %zu, truth plates %ld, read plates %ld, failed calls %ld\n", t.millis.size(), t.truths,
                t.predictions, t.failedCalls);
    std::printf("detection recall    %6.2f %% (%ld / %ld at IoU 0.5)\n", percent(t.found, t.truths), t.found, t.truths);
    std::printf("detection precision %6.2f %% (%ld / %ld)\n", percent(t.found, t.predictions), t.found, t.predictions);
    std::printf("exact plate text    %6.2f %% (%ld / %ld truth plates)\n", percent(t.exact, t.truths), t.exact, t.truths);
    std::printf("per-symbol          %6.2f %% (%ld / %ld, position-wise; %ld found plates of other length left out)\n",
                percent(t.symbolsRight, t.symbols), t.symbolsRight, t.symbols, t.lengthDiffers);
    std::printf("zone of exact reads %6.2f %% (%ld / %ld)\n", percent(t.zoneRight, t.exact), t.zoneRight, t.exact);
    std::printf("time per frame      median %.1f ms, 90th percentile %.1f ms\n", percentile(t.millis, 0.5),
                percentile(t.millis, 0.9));
}

Orvex2Object openLibrary(const std::string& config) {
    int code = -1;
    Orvex2Object object = Orvex2Init(config.c_str(), &code);
    if (object == nullptr || code != 0) {
        std::cerr << "Cannot create the library object from " << config << " (error " << code << ")\n";
        Orvex2Release(&object);
        return nullptr;
    }
    Orvex2Setting settings;
    settings.minPlateWidth = 60;
    settings.minSymbolsPlate = 5;  // the shortest shipped format (Armenian mopeds) has five symbols
    settings.templateCountries = {"ru", "kz", "by", "az", "am", "tj", "uz", "kg"};
    settings.typeResultNumberStr = Orvex2_RESULT_NUMBER_FULL;  // the truth's text form
    if (Orvex2Settings(object, settings) != 1) {
        std::cerr << "The library object refused the settings\n";
        Orvex2Release(&object);
    }
    return object;
}

int run(Orvex2Object object, const std::string& dir, const nlohmann::json& truth, size_t limit) {
    Tally tally;
    for (const auto& [name, frame] : truth.items()) {
        if (tally.millis.size() >= limit) break;
        const cv::Mat image = cv::imread(dir + "/" + name, cv::IMREAD_COLOR);
        if (image.empty()) {
            std::cerr << "Cannot read " << dir << "/" << name << "\n";
            return 1;
        }
        const auto start = std::chrono::steady_clock::now();
        const int code = orvx2PLate(object, {image});
        const auto stop = std::chrono::steady_clock::now();
        tally.millis.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
        std::vector<NumberResult> reads;
        if (code == 0) {
            const auto results = orvx2GetResult(object);
            if (!results.empty()) reads = results[0];
        } else {
            ++tally.failedCalls;
        }
        scoreFrame(truthPlates(frame), reads, tally);
    }
    printTally(tally);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::cerr << "usage: orvex2accuracy CONFIG SETDIR [FRAMES]\n";
        return 2;
    }
    const std::string dir = argv[2];
    std::ifstream in(dir + "/truth.json");
    if (!in) {
        std::cerr << "Cannot open " << dir << "/truth.json\n";
        return 1;
    }
    nlohmann::json truth;
    try {
        truth = nlohmann::json::parse(in);
    } catch (const std::exception& e) {
        std::cerr << "Bad truth.json: " << e.what() << "\n";
        return 1;
    }
    size_t limit = truth.size();
    if (argc == 4 && std::sscanf(argv[3], "%zu", &limit) != 1) {
        std::cerr << "FRAMES must be a count: " << argv[3] << "\n";
        return 2;
    }
    Orvex2Object object = openLibrary(argv[1]);
    if (object == nullptr) return 1;
    int rc = 1;
    try {
        rc = run(object, dir, truth, limit);
    } catch (const std::exception& e) {
        std::cerr << "Bad truth record: " << e.what() << "\n";
    }
    Orvex2Release(&object);
    return rc;
}
