// orvex2accuracy: reads a benchmark set through the shared library and prints
// plate detection recall and precision, text, symbol and zone accuracy, and the
// time per frame.
//
//   orvex2accuracy CONFIG SETDIR [FRAMES]
//       a rendered set: frames plus truth.json, made by training/make_benchmark_set.py
//   orvex2accuracy CONFIG --real DATASETDIR [CORRECTIONS]
//       the "test" frames of a real photograph set (DATASETDIR/labels.jsonl, one
//       frame a line with its boxed plates, some with text); CORRECTIONS names a
//       file of corrected test labels (image, plate, labelled, corrected, reason;
//       tab-separated, "#" starts a comment; see applyCorrections), and the
//       figures are then printed twice, as labelled and as corrected.
//   --texts FILE (before CONFIG) also writes the texts read in each frame to FILE:
//       one line a frame, its image path and the first text of each read plate,
//       tab-separated, so that two builds can be compared frame by frame.
//   --dump-errors DIR (before CONFIG) also writes every read box that pairs with
//       no truth and every truth plate that pairs with no read (against the
//       corrected labels when they are given) as an image of the frame around the
//       box, and lists them in DIR/errors.tsv, so that each can be looked at.
//
// Predictions and truths of a frame are paired one to one, highest overlap first,
// where the overlap (intersection over union) is at least 0.5. Detection counts
// every boxed plate; text accuracy counts every plate with a text (an unfound
// plate is a wrong text); symbol accuracy compares position by position over
// found plates whose first text has as many symbols as the truth; zone accuracy
// is over exactly read plates.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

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

// The least overlap (intersection over union) at which a read box finds its truth.
const double kMatchOverlap = 0.5;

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
            f.plates.push_back({rectOf(p.at("rect")), p.at("text").get<std::string>(),
                                p.at("zone").get<std::string>()});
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

// The plate field of a line that adds a plate, and the labelled or corrected
// field that stands for no plate.
const char* const kAddedPlate = "+";
const char* const kNoPlate = "-";

// A box written as "x0 y0 x1 y1" in the frame's pixels; false unless the field
// is exactly four integers.
bool parseBox(const std::string& field, cv::Rect& box) {
    std::istringstream in(field);
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::string rest;
    if (!(in >> x0 >> y0 >> x1 >> y1) || (in >> rest)) return false;
    box = cv::Rect(cv::Point(x0, y0), cv::Point(x1, y1));
    return true;
}

bool parseIndex(const std::string& field, size_t& index) {
    if (field.empty() || field.find_first_not_of("0123456789") != std::string::npos) return false;
    index = std::strtoul(field.c_str(), nullptr, 10);
    return true;
}

struct CorrectionLine {
    std::string image, plate, labelled, corrected, reason;
};

// Plates added and boxes dropped by the corrections; both wait until every line
// is read, so that plate indices always count the plates as labelled.
struct BoxEdits {
    std::vector<std::pair<TruthFrame*, TruthPlate>> added;
    std::vector<std::pair<TruthFrame*, size_t>> dropped;
    size_t texts = 0, moved = 0;
};

// Applies one line to its frame; false when the line does not match the labels.
bool applyCorrection(const CorrectionLine& c, TruthFrame& frame, BoxEdits& edits) {
    cv::Rect labelledBox, correctedBox;
    if (c.plate == kAddedPlate) {
        if (c.labelled != kNoPlate || !parseBox(c.corrected, correctedBox)) return false;
        edits.added.push_back({&frame, {correctedBox, std::string(), kRealZone}});
        return true;
    }
    size_t index = 0;
    if (!parseIndex(c.plate, index) || index >= frame.plates.size()) return false;
    TruthPlate& plate = frame.plates[index];
    if (!parseBox(c.labelled, labelledBox)) {
        if (plate.text != c.labelled || parseBox(c.corrected, correctedBox) || c.corrected == kNoPlate) return false;
        plate.text = c.corrected;
        ++edits.texts;
        return true;
    }
    if (plate.rect != labelledBox) return false;
    if (c.corrected == kNoPlate) {
        const std::pair<TruthFrame*, size_t> drop{&frame, index};
        if (std::find(edits.dropped.begin(), edits.dropped.end(), drop) != edits.dropped.end()) return false;
        edits.dropped.push_back(drop);
        return true;
    }
    if (!parseBox(c.corrected, correctedBox)) return false;
    plate.rect = correctedBox;
    ++edits.moved;
    return true;
}

void applyBoxEdits(BoxEdits& edits) {
    // Highest index first, so that each drop leaves the indices of the others.
    std::sort(edits.dropped.begin(), edits.dropped.end(),
              [](const auto& a, const auto& b) { return a.second > b.second; });
    for (const auto& [frame, index] : edits.dropped)
        frame->plates.erase(frame->plates.begin() + static_cast<long>(index));
    for (const auto& [frame, plate] : edits.added) frame->plates.push_back(plate);
}

// Corrects the labels by the lines of a corrections file: image, plate,
// labelled, corrected, reason. image is the frame as in labels.jsonl; plate is
// the 0-based index in its "plates" list, or "+" for a plate the labels do not
// box. labelled and corrected are both texts (a corrected text) or both boxes
// "x0 y0 x1 y1" (a corrected box); labelled is "-" for an added plate, which
// has no text, and corrected is "-" for a box that is no plate. A line whose
// labelled text or box does not match the set is refused, so that a file
// written for other labels is never applied.
bool applyCorrections(std::istream& in, const std::string& dir, std::vector<TruthFrame>& frames) {
    std::string line;
    BoxEdits edits;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        CorrectionLine c;
        if (!std::getline(fields, c.image, '\t') || !std::getline(fields, c.plate, '\t') ||
            !std::getline(fields, c.labelled, '\t') || !std::getline(fields, c.corrected, '\t') ||
            !std::getline(fields, c.reason) || c.reason.empty()) {
            std::cerr << "Bad correction line: " << line << "\n";
            return false;
        }
        const auto frame = std::find_if(frames.begin(), frames.end(),
                                        [&](const TruthFrame& f) { return f.path == dir + "/" + c.image; });
        if (frame == frames.end() || !applyCorrection(c, *frame, edits)) {
            std::cerr << "Correction does not match the test labels: " << line << "\n";
            return false;
        }
    }
    applyBoxEdits(edits);
    std::printf("%zu corrected test texts; boxes: %zu added, %zu moved, %zu dropped\n", edits.texts, edits.added.size(),
                edits.moved, edits.dropped.size());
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

// Pairs truths and reads one to one, highest overlap first: (truth, read) indices.
std::vector<std::pair<size_t, size_t>> matchPlates(const std::vector<TruthPlate>& truths,
                                                   const std::vector<NumberResult>& reads) {
    std::vector<std::pair<double, std::pair<size_t, size_t>>> pairs;
    for (size_t t = 0; t < truths.size(); ++t)
        for (size_t r = 0; r < reads.size(); ++r) {
            const double iou = overlap(truths[t].rect, reads[r].rect);
            if (iou >= kMatchOverlap) pairs.push_back({iou, {t, r}});
        }
    std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<bool> truthUsed(truths.size()), readUsed(reads.size());
    std::vector<std::pair<size_t, size_t>> matches;
    for (const auto& [iou, tr] : pairs) {
        if (truthUsed[tr.first] || readUsed[tr.second]) continue;
        truthUsed[tr.first] = readUsed[tr.second] = true;
        matches.push_back(tr);
    }
    return matches;
}

void scoreFrame(const std::vector<TruthPlate>& truths, const std::vector<NumberResult>& reads, Tally& tally) {
    tally.truths += static_cast<long>(truths.size());
    tally.texts += std::count_if(truths.begin(), truths.end(), [](const TruthPlate& t) { return !t.text.empty(); });
    tally.predictions += static_cast<long>(reads.size());
    for (const auto& [t, r] : matchPlates(truths, reads)) scorePair(truths[t], reads[r], tally);
}

double percentile(std::vector<double> values, double q) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const size_t rank = static_cast<size_t>(q * static_cast<double>(values.size() - 1) + 0.5);
    return values[rank];
}

double percent(long part, long whole) {
    return whole > 0 ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0;
}

void printTally(const Tally& t) {
    std::printf("frames %zu, truth plates %ld, read plates %ld, failed calls %ld\n", t.millis.size(), t.truths,
                t.predictions, t.failedCalls);
    std::printf("detection recall    %6.2f %% (%ld / %ld at IoU 0.5)\n", percent(t.found, t.truths), t.found, t.truths);
    std::printf("detection precision %6.2f %% (%ld / %ld)\n", percent(t.found, t.predictions), t.found, t.predictions);
    std::printf("exact plate text    %6.2f %% (%ld / %ld plates with text)\n", percent(t.exact, t.texts), t.exact,
                t.texts);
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

// An error image shows the frame around its box with a margin of the box's
// larger side, at least kDumpMargin pixels, enlarged to at least kDumpWidth
// pixels wide: the box in red, the frame's other truth boxes in green and
// other read boxes in blue.
const int kDumpMargin = 40;
const int kDumpWidth = 480;
const cv::Scalar kErrorColour(0, 0, 255), kTruthColour(0, 200, 0), kReadColour(255, 128, 0);

// The error images and their list, errors.tsv: image file, frame, "wrong"
// (a read box) or "missed" (a truth plate), its index in the frame's reads or
// truths, the box "x0 y0 x1 y1", and its highest overlap with a box of the other
// side.
struct ErrorDump {
    std::string dir;
    std::ofstream list;
};

struct ErrorBox {
    const char* kind;
    size_t index;
    cv::Rect box;
};

double highestOverlap(const cv::Rect& box, const std::vector<cv::Rect>& others) {
    double best = 0.0;
    for (const cv::Rect& other : others) best = std::max(best, overlap(box, other));
    return best;
}

void writeError(ErrorDump& dump, const TruthFrame& frame, const cv::Mat& drawn, const ErrorBox& error,
                const std::vector<cv::Rect>& others) {
    cv::Mat marked = drawn.clone();
    cv::rectangle(marked, error.box, kErrorColour);
    const int margin = std::max({error.box.width, error.box.height, kDumpMargin});
    const cv::Point corner(margin, margin);
    const cv::Rect region = cv::Rect(error.box.tl() - corner, error.box.br() + corner) &
                            cv::Rect(0, 0, marked.cols, marked.rows);
    cv::Mat crop = marked(region);
    if (crop.cols < kDumpWidth) {
        const double scale = static_cast<double>(kDumpWidth) / crop.cols;
        cv::resize(crop, crop, cv::Size(), scale, scale, cv::INTER_CUBIC);
    }
    const std::string name = std::filesystem::path(frame.path).stem().string() + "_" + error.kind +
                             std::to_string(error.index) + ".png";
    cv::imwrite(dump.dir + "/" + name, crop);
    const cv::Rect& b = error.box;
    dump.list << name << '\t' << frame.path << '\t' << error.kind << '\t' << error.index << '\t' << b.x << ' ' << b.y
              << ' ' << b.br().x << ' ' << b.br().y << '\t' << highestOverlap(b, others) << '\n';
}

// Writes every read box that pairs with no truth and every truth that pairs
// with no read box.
void dumpErrors(ErrorDump& dump, const TruthFrame& frame, const cv::Mat& image,
                const std::vector<NumberResult>& reads) {
    std::vector<cv::Rect> truthBoxes, readBoxes;
    for (const TruthPlate& plate : frame.plates) truthBoxes.push_back(plate.rect);
    for (const NumberResult& read : reads) readBoxes.push_back(read.rect);
    std::vector<bool> truthFound(truthBoxes.size()), readFound(readBoxes.size());
    for (const auto& [t, r] : matchPlates(frame.plates, reads)) truthFound[t] = readFound[r] = true;
    cv::Mat drawn = image.clone();
    for (const cv::Rect& box : truthBoxes) cv::rectangle(drawn, box, kTruthColour);
    for (const cv::Rect& box : readBoxes) cv::rectangle(drawn, box, kReadColour);
    for (size_t t = 0; t < truthBoxes.size(); ++t)
        if (!truthFound[t]) writeError(dump, frame, drawn, {"missed", t, truthBoxes[t]}, readBoxes);
    for (size_t r = 0; r < readBoxes.size(); ++r)
        if (!readFound[r]) writeError(dump, frame, drawn, {"wrong", r, readBoxes[r]}, truthBoxes);
}

// Where a run writes beside its figures; each is left out when null.
struct RunOutputs {
    std::ostream* texts = nullptr;
    ErrorDump* errors = nullptr;
};

// Reads every frame once and scores it against each truth version (as labelled
// and, when given, as corrected), printing one tally per version; the texts of
// each frame and its errors against the last version go to the outputs.
int run(Orvex2Object object, const std::vector<std::vector<TruthFrame>>& versions, size_t limit,
        const RunOutputs& outputs) {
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
        if (outputs.texts != nullptr) writeTexts(*outputs.texts, frames[i].path, reads);
        if (outputs.errors != nullptr) dumpErrors(*outputs.errors, versions.back()[i], image, reads);
        for (size_t v = 0; v < versions.size(); ++v) {
            tallies[v].millis.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
            tallies[v].failedCalls += code != 0;
            scoreFrame(versions[v][i].plates, reads, tallies[v]);
        }
    }
    for (size_t v = 0; v < versions.size(); ++v) {
        if (versions.size() > 1) std::printf(v == 0 ? "-- as labelled\n" : "-- as corrected\n");
        printTally(tallies[v]);
    }
    return 0;
}

int usage() {
    std::cerr << "usage: orvex2accuracy [--texts FILE] [--dump-errors DIR] CONFIG SETDIR [FRAMES]\n"
                 "       orvex2accuracy [--texts FILE] [--dump-errors DIR] CONFIG --real DATASETDIR [CORRECTIONS]\n";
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

// Opens the outputs named by the options before CONFIG (--texts FILE,
// --dump-errors DIR) and moves argv past them; false when one cannot be opened.
bool openOutputs(int& argc, char**& argv, std::ofstream& texts, ErrorDump& errors) {
    while (argc > 2 && (std::string(argv[1]) == "--texts" || std::string(argv[1]) == "--dump-errors")) {
        const std::string option = argv[1], target = argv[2];
        argc -= 2;
        argv += 2;
        if (option == "--texts") {
            texts.open(target);
        } else {
            std::error_code ignored;
            std::filesystem::create_directories(target, ignored);
            errors.dir = target;
            errors.list.open(target + "/errors.tsv");
        }
        if (option == "--texts" ? !texts : !errors.list) {
            std::cerr << "Cannot write " << target << "\n";
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::ofstream texts;
    ErrorDump errors;
    if (!openOutputs(argc, argv, texts, errors)) return 1;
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
    const int rc = run(object, versions, limit,
                       {texts.is_open() ? &texts : nullptr, errors.list.is_open() ? &errors : nullptr});
    Orvex2Release(&object);
    return rc;
}
