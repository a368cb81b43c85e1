// orvex2accuracy: reads a benchmark set through the shared library and prints
// plate detection recall and precision, text, symbol and zone accuracy, and the
// time per frame.
//
//   orvex2accuracy CONFIG SETDIR [FRAMES]
//       a rendered set: frames plus truth.json, made by training/make_benchmark_set.py
//   orvex2accuracy CONFIG --real DATASETDIR [CORRECTIONS]
//       the "test" frames of a real photograph set (DATASETDIR/labels.jsonl, one
//       frame a line with its boxed plates, some with text); CORRECTIONS names a
//       file of corrected test texts (image, plate index, labelled text, corrected
//       text, reason; tab-separated, "#" starts a comment), and the text figures
//       are then printed twice, as labelled and as corrected.
//   --texts FILE (before CONFIG) also writes the texts read in each frame to FILE:
//       one line a frame, its image path and the first text of each read plate,
//       tab-separated, so that two builds can be compared frame by frame.
//
// Predictions and truths of a frame are paired one to one, highest overlap first,
// where the overlap (intersection over union) is at least 0.5. Detection counts
// every boxed plate; text accuracy counts every plate with a text (an unfound
// plate is a wrong text); symbol accuracy compares position by position over
// found plates whose first text has as many symbols as the truth; zone accuracy
// is over exactly read plates.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>

#include "Orvex2.h"

namespace {

// The zone of every plate of the real photograph set, and its texts' form.
const char* const kRealZone = "ru";

struct TruthPlate {
    cv::Rect rect;
    std::string text;  // empty: the plate is boxed but its text is not known
    std::string zone;
};

struct TruthFrame {
    std::string path;
    std::vector<TruthPlate> plates;
};

struct Tally {
    long truths = 0, predictions = 0, found = 0, texts = 0, exact = 0, zoneRight = 0;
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

cv::Rect rectOf(const nlohmann::json& corners) {
    return cv::Rect(cv::Point(corners.at(0).get<int>(), corners.at(1).get<int>()),
                    cv::Point(corners.at(2).get<int>(), corners.at(3).get<int>()));
}

// The frames of a rendered set, in the order of its truth.json.
std::vector<TruthFrame> renderedFrames(const std::string& dir, const nlohmann::json& truth) {
    std::vector<TruthFrame> frames;
    for (const auto& [name, frame] : truth.items()) {
        TruthFrame f{dir + "/" + name, {}};
        for (const auto& p : frame.at("plates"))
            f.plates.push_back({rectOf(p.at("rect")), p.at("text").get<std::string>(), p.at("zone").get<std::string>()});
        frames.push_back(std::move(f));
    }
    return frames;
}

// The "test" frames of a real photograph set; a plate's text is null or absent
// where it is not known.
std::vector<TruthFrame> realFrames(const std::string& dir, std::istream& labels) {
    std::vector<TruthFrame> frames;
    std::string line;
    while (std::getline(labels, line)) {
        if (line.empty()) continue;
        const nlohmann::json frame = nlohmann::json::parse(line);
        if (frame.at("split").get<std::string>() != "test") continue;
        TruthFrame f{dir + "/" + frame.at("image").get<std::string>(), {}};
        for (const auto& p : frame.at("plates")) {
            const auto text = p.find("text");
            f.plates.push_back({rectOf(p.at("box")),
                                text != p.end() && text->is_string() ? text->get<std::string>() : std::string(),
                                kRealZone});
        }
        frames.push_back(std::move(f));
    }
    return frames;
}

// Replaces labelled texts by the corrections (image, plate index, labelled text,
// corrected text, reason). A correction whose labelled text does not match the
// set is refused, so that a file written for other labels is never applied.
bool applyCorrections(std::istream& in, const std::string& dir, std::vector<TruthFrame>& frames) {
    std::string line;
    size_t applied = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string image, index, labelled, corrected;
        if (!std::getline(fields, image, '\t') || !std::getline(fields, index, '\t') ||
            !std::getline(fields, labelled, '\t') || !std::getline(fields, corrected, '\t')) {
            std::cerr << "Bad correction line: " << line << "\n";
            return false;
        }
        const auto frame = std::find_if(frames.begin(), frames.end(),
                                        [&](const TruthFrame& f) { return f.path == dir + "/" + image; });
        const size_t plate = std::strtoul(index.c_str(), nullptr, 10);
        if (frame == frames.end() || plate >= frame->plates.size() || frame->plates[plate].text != labelled) {
            std::cerr << "Correction does not match a test plate: " << line << "\n";
            return false;
        }
        frame->plates[plate].text = corrected;
        ++applied;
    }
    std::printf("%zu corrected test texts\n", applied);
    return true;
}

void scorePair(const TruthPlate& truth, const NumberResult& read, Tally& tally) {
    ++tally.found;
    if (truth.text.empty()) return;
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
    tally.texts += std::count_if(truths.begin(), truths.end(), [](const TruthPlate& t) { return !t.text.empty(); });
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
    std::printf("exact plate text    %6.2f %% (%ld / %ld plates with text)\n", percent(t.exact, t.texts), t.exact, t.texts);
    std::printf("per-symbol          %6.2f %% (%ld / %ld, position-wise; %ld found plates of other length left out)\n",
                percent(t.symbolsRight, t.symbols), t.symbolsRight, t.symbols, t.lengthDiffers);
    std::printf("zone of exact reads %6.2f %% (%ld / %ld)\n", percent(t.zoneRight, t.exact), t.zoneRight, t.exact);
    std::printf("time per frame      median %.1f ms, 90th percentile %.1f ms\n", percentile(t.millis, 0.5),
                percentile(t.millis, 0.9));
}

Orvex2Object openLibrary(const std::string& config, int textForm) {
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
    settings.typeResultNumberStr = textForm;
    if (Orvex2Settings(object, settings) != 1) {
        std::cerr << "The library object refused the settings\n";
        Orvex2Release(&object);
    }
    return object;
}

void writeTexts(std::ostream& out, const std::string& path, const std::vector<NumberResult>& reads) {
    out << path;
    for (const NumberResult& read : reads) out << '\t' << (read.strings.empty() ? std::string() : read.strings[0]);
    out << '\n';
}

// Reads every frame once and scores it against each truth version (the labelled
// texts and, when given, the corrected ones), printing one tally per version; the
// texts of each frame go to texts when it is given.
int run(Orvex2Object object, const std::vector<std::vector<TruthFrame>>& versions, size_t limit,
        std::ostream* texts) {
    std::vector<Tally> tallies(versions.size());
    const std::vector<TruthFrame>& frames = versions.front();
    for (size_t i = 0; i < frames.size() && i < limit; ++i) {
        const cv::Mat image = cv::imread(frames[i].path, cv::IMREAD_COLOR);
        if (image.empty()) {
            std::cerr << "Cannot read " << frames[i].path << "\n";
            return 1;
        }
        const auto start = std::chrono::steady_clock::now();
        const int code = orvx2PLate(object, {image});
        const auto stop = std::chrono::steady_clock::now();
        std::vector<NumberResult> reads;
        if (code == 0) {
            const auto results = orvx2GetResult(object);
            if (!results.empty()) reads = results[0];
        }
        if (texts != nullptr) writeTexts(*texts, frames[i].path, reads);
        for (size_t v = 0; v < versions.size(); ++v) {
            tallies[v].millis.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
            tallies[v].failedCalls += code != 0;
            scoreFrame(versions[v][i].plates, reads, tallies[v]);
        }
    }
    for (size_t v = 0; v < versions.size(); ++v) {
        if (versions.size() > 1) std::printf(v == 0 ? "-- texts as labelled\n" : "-- texts as corrected\n");
        printTally(tallies[v]);
    }
    return 0;
}

int usage() {
    std::cerr << "usage: orvex2accuracy [--texts FILE] CONFIG SETDIR [FRAMES]\n"
                 "       orvex2accuracy [--texts FILE] CONFIG --real DATASETDIR [CORRECTIONS]\n";
    return 2;
}

// The truth versions of a real photograph set: as labelled, then as corrected.
bool loadReal(const std::string& dir, const char* corrections, std::vector<std::vector<TruthFrame>>& versions) {
    std::ifstream labels(dir + "/labels.jsonl");
    if (!labels) {
        std::cerr << "Cannot open " << dir << "/labels.jsonl\n";
        return false;
    }
    versions.push_back(realFrames(dir, labels));
    if (corrections == nullptr) return true;
    std::ifstream in(corrections);
    if (!in) {
        std::cerr << "Cannot open " << corrections << "\n";
        return false;
    }
    versions.push_back(versions.front());
    return applyCorrections(in, dir, versions.back());
}

bool loadRendered(const std::string& dir, std::vector<std::vector<TruthFrame>>& versions) {
    std::ifstream in(dir + "/truth.json");
    if (!in) {
        std::cerr << "Cannot open " << dir << "/truth.json\n";
        return false;
    }
    versions.push_back(renderedFrames(dir, nlohmann::json::parse(in)));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::ofstream texts;
    if (argc > 2 && std::string(argv[1]) == "--texts") {
        texts.open(argv[2]);
        if (!texts) {
            std::cerr << "Cannot write " << argv[2] << "\n";
            return 1;
        }
        argc -= 2;
        argv += 2;
    }
    if (argc < 3 || argc > 5) return usage();
    const bool real = std::string(argv[2]) == "--real";
    if ((real && argc < 4) || (!real && argc > 4)) return usage();
    std::vector<std::vector<TruthFrame>> versions;
    try {
        if (!(real ? loadReal(argv[3], argc == 5 ? argv[4] : nullptr, versions) : loadRendered(argv[2], versions)))
            return 1;
    } catch (const std::exception& e) {
        std::cerr << "Bad truth record: " << e.what() << "\n";
        return 1;
    }
    size_t limit = versions.front().size();
    if (!real && argc == 4 && std::sscanf(argv[3], "%zu", &limit) != 1) {
        std::cerr << "FRAMES must be a count: " << argv[3] << "\n";
        return 2;
    }
    // Rendered truths carry the full text form; the real set's texts use the
    // Latin look-alikes.
    Orvex2Object object = openLibrary(argv[1], real ? Orvex2_RESULT_NUMBER_LATIN : Orvex2_RESULT_NUMBER_FULL);
    if (object == nullptr) return 1;
    const int rc = run(object, versions, limit, texts.is_open() ? &texts : nullptr);
    Orvex2Release(&object);
    return rc;
}
