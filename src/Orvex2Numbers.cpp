// Plate-text building: turns the classifier's scores of each plate into its
// candidate texts, checked against the templates of the requested zones.
#include <algorithm>

#include "Orvex2.hpp"
#include "SortIndexes.h"

namespace ORVEX2 {

namespace {

const float kConfidenceStep = 0.1f;  // taken off per change, and off a reading without template
const double kSureBestProb = 0.9;    // an "I" above it is read as "1" in the second reading...
const double kWeakRunnerUp = 0.05;   // ...when the runner-up stays below this

// The readings of one plate, one entry per accepted symbol.
struct PlateReading {
    // The four members grow together, so index m means the same symbol in each of them.
    std::string number;   // best characters, "?" for a weak one
    std::string numberB;  // second characters
    std::vector<std::vector<size_t>> indexesPlate;
    // Positions in the run-wide symbols and scores lists, needed because symbols without scores
    // are skipped and m alone would not lead back to them.
    std::vector<size_t> symbolPositions;

    bool empty() const { return number.empty(); }
};

// The second reading of a symbol: "1" for a sure "I", else the runner-up.
char secondCharacter(const std::vector<float>& scores, const std::vector<size_t>& order) {
    // With "I" at 0.95 and the runner-up at 0.03 the result is "1"; with the runner-up at 0.10 it
    // is the runner-up's own character. order must hold at least two indexes, best score first.
    const char best = symbolAlphabet[order[0]];
    if (best == 'I' && static_cast<double>(scores[order[0]]) > kSureBestProb &&
        static_cast<double>(scores[order[1]]) < kWeakRunnerUp)
        return '1';
    return symbolAlphabet[order[1]];
}

// The record of the plate that the classified symbol belongs to.
const DetectedSymbols* recordOf(const ClassInfo& symbol, const std::vector<DetectedSymbols>& records) {
    for (const DetectedSymbols& record : records)
        if (record.imageIndex == symbol.imageIndex && record.plateIndex == symbol.plateIndex) return &record;
    return nullptr;
}

// A set-aside box on the line of the first symbol, left of its middle, marks
// the plate text with a leading "#".
bool hasHashMark(const DetectedSymbols& record) {
    // Only the first box of each list counts. With the first symbol at x 40 and 10 wide, a
    // set-aside box on the same line must start left of 45.
    if (record.asideCands.empty() || record.symbolsCand.empty()) return false;
    const SymbolCand& aside = record.asideCands[0];
    const SymbolCand& first = record.symbolsCand[0];
    return aside.lineKey == first.lineKey && aside.x < first.x + first.w / 2;
}

// The text with "[" before the character counted first and "]" after the one
// counted last, counting every character but "*".
std::string bracketBlock(const std::string& text, std::vector<int> blockSlots, int length) {
    // blockSlots must not be empty. A last slot equal to length lies one past the final character
    // and is pulled back: "AB123" with slots 2 and 5 and length 5 ends at 4 and gives "AB[123]". A
    // "*" takes no slot, so "AB*123" with slots 2 and 4 gives "AB*[123]".
    if (blockSlots.back() == length) blockSlots.back() = length - 1;
    const int first = blockSlots.front();
    const int last = blockSlots.back();
    std::string out;
    int count = 0;
    for (char c : text) {
        const bool counted = c != '*';
        if (counted && count == first) out += '[';
        out += c;
        if (counted && count == last) out += ']';
        if (counted) ++count;
    }
    return out;
}

// Appends to all four lists at once; together with removeEntry this keeps them equally long, which
// readers of NumberResult rely on.
void addEntry(NumberResult& result, const std::string& text, float confidence, const std::string& templateName,
              const std::string& zone) {
    result.strings.push_back(text);
    result.confidence.push_back(confidence);
    result.templates.push_back(templateName);
    result.zones.push_back(zone);
}

void removeEntry(NumberResult& result, size_t index) {
    result.strings.erase(result.strings.begin() + static_cast<long>(index));
    result.confidence.erase(result.confidence.begin() + static_cast<long>(index));
    result.templates.erase(result.templates.begin() + static_cast<long>(index));
    result.zones.erase(result.zones.begin() + static_cast<long>(index));
}

}  // namespace

// Walks the symbols once, collecting a reading until the image or plate index changes, and then
// has createNumberResult turn it into candidates. The symbols of a plate must therefore stand next
// to each other: a plate that came back later would overwrite its earlier entry.
std::vector<std::vector<NumberResult>> Orvex2::createNumbers(const std::vector<std::vector<DetectedObject>>& plates,
                                                             const std::vector<ClassInfo>& symbols,
                                                             const std::vector<std::vector<float>>& scores,
                                                             const std::vector<DetectedSymbols>& records,
                                                             const std::vector<std::vector<int>>& sources) const {
    std::vector<std::vector<NumberResult>> numbers;
    // Every plate gets a default entry up front, so the positions stay aligned with the detections
    // even where no text is read.
    for (const std::vector<DetectedObject>& image : plates) numbers.emplace_back(image.size());

    PlateReading reading;
    int first = -1;
    auto finish = [&]() {
        // Nothing is stored before the first symbol or for a plate whose symbols all lacked
        // scores; its entry stays empty.
        if (first < 0 || reading.empty()) return;
        const ClassInfo& head = symbols[static_cast<size_t>(first)];
        NumberResult result = createNumberResult(first, reading.number, reading.numberB, symbols, scores,
                                                 reading.symbolPositions, reading.indexesPlate, records);
        const auto image = static_cast<size_t>(head.imageIndex);
        const auto plate = static_cast<size_t>(head.plateIndex);
        // plateIndex counts the plates as they were cut out; sources maps it back to the detection
        // that supplies the rectangle and score.
        const DetectedObject& detection = plates[image][static_cast<size_t>(sources[image][plate])];
        result.rect = detection.rect;
        result.score = detection.prob;
        numbers[image][plate] = std::move(result);
        // Without the reset the next plate's text would continue this one.
        reading = PlateReading();
    };

    for (size_t k = 0; k < symbols.size(); ++k) {
        const ClassInfo& symbol = symbols[k];
        if (first < 0 || symbol.imageIndex != symbols[static_cast<size_t>(first)].imageIndex ||
            symbol.plateIndex != symbols[static_cast<size_t>(first)].plateIndex) {
            // Has to run before first moves on, because finish takes the image and plate of the
            // completed reading from it.
            finish();
            first = static_cast<int>(k);
        }
        // Checked after the plate change, so a symbol without scores still closes the plate before
        // it.
        if (k >= scores.size() || scores[k].empty()) continue;
        const std::vector<size_t> order = sortIndexes(scores[k], true);
        // The comparison is strict: a best score exactly at the threshold, 0.5, also becomes "?".
        reading.number += scores[k][order[0]] > symbolProbThreshold ? symbolAlphabet[order[0]] : '?';
        reading.numberB += secondCharacter(scores[k], order);
        reading.indexesPlate.push_back(order);
        reading.symbolPositions.push_back(k);
    }
    // No change of plate follows the last symbol, so the last reading is closed here.
    finish();
    return numbers;
}

// Drops the weak symbols, matches the remaining boxes against the templates and lets the chosen
// template correct the text. The result holds one or two candidates: the template text, the plain
// reading, or both, in an order that depends on how completely the template was filled.
NumberResult Orvex2::createNumberResult(int firstSymbol, const std::string& number, const std::string& numberB,
                                        const std::vector<ClassInfo>& symbols,
                                        const std::vector<std::vector<float>>& scores,
                                        const std::vector<size_t>& symbolPositions,
                                        const std::vector<std::vector<size_t>>& indexesPlate,
                                        const std::vector<DetectedSymbols>& records) const {
    NumberResult result;
    const DetectedSymbols* record = recordOf(symbols[static_cast<size_t>(firstSymbol)], records);
    // Stands in when no record matches, so the steps below see no boxes and no hash mark.
    const DetectedSymbols empty;
    if (record == nullptr) record = &empty;
    const bool hash = hasHashMark(*record);

    // Each reading is paired with its own box through the symbol's position in
    // the record, so the boxes matched are exactly the boxes read.
    float sum = 0.0f;
    std::vector<SymbolCand> kept;
    std::string accepted;
    std::string alternative;
    for (size_t m = 0; m < indexesPlate.size(); ++m) {
        // A weak symbol gives neither box nor character, so accepted and alternative stay equally
        // long.
        if (number[m] == '?') continue;
        const size_t position = symbolPositions[m];
        sum += scores[position][indexesPlate[m][0]];
        const auto box = static_cast<size_t>(symbols[position].symbolIndex);
        if (box < record->symbolsCand.size()) kept.push_back(record->symbolsCand[box]);
        accepted += number[m];
        alternative += numberB[m];
    }
    // Divides by all symbols read, not just the accepted ones, so weak symbols pull the mean down:
    // 0.9, 0.8 and a weak 0.4 give 1.7 / 3, about 0.57. createNumbers passes only non-empty
    // readings, so the divisor is not zero.
    const float mean = sum / static_cast<float>(indexesPlate.size());

    int split = -1;
    CorrectedNumber corrected;
    std::string zone;
    const std::vector<TemplateCandidate> candidates =
        plateTemplates->matchTemplates(kept, record->blocks, record->features, settings.templateCountries,
                                       record->lineCount, record->lightOnDark, split);
    if (!candidates.empty()) {
        corrected = plateTemplates->correctTemplatesWithSymbols(candidates, accepted, alternative);
        zone = plateTemplates->getCountryForTemplate(settings.templateCountries, corrected.templateName,
                                                     record->lineCount, record->lightOnDark);
    }

    const bool expanded = settings.expandedResult;
    const std::string markedAccepted = markPosition(accepted, expanded, split);
    const float withoutTemplate = std::max(mean - kConfidenceStep, 0.0f);
    const float changeCost = kConfidenceStep * static_cast<float>(corrected.changes);
    size_t templateEntry = 0;
    if (corrected.text.empty()) {
        addEntry(result, markedAccepted, withoutTemplate, "none", "");
    } else if (corrected.text.find('?') == std::string::npos) {
        std::string text = markPosition(corrected.text, expanded, split);
        if (expanded && !corrected.blockSlots.empty())
            text = bracketBlock(text, corrected.blockSlots, static_cast<int>(number.size()));
        // A fully filled template text comes first. With a mean of 0.85 and two changes its
        // confidence is 0.65.
        addEntry(result, text, mean - changeCost, corrected.templateName, zone);
        // Compared without marks or brackets, so a template text equal to the plain reading is not
        // listed twice.
        if (accepted != corrected.text) addEntry(result, markedAccepted, withoutTemplate, "none", "");
    } else {
        const auto length = static_cast<float>(number.size());
        // Scales the mean by the share of places without "?": 8 symbols, one "?" and a mean of 0.8
        // give 7 * 0.8 / 8 = 0.7, before the cost of changes is taken off.
        const float share = ((length - static_cast<float>(corrected.questionMarks)) * mean) / length;
        // With places still open in the template text, the plain reading is preferred and the
        // template text moves to index 1.
        addEntry(result, markedAccepted, mean, "none", "");
        addEntry(result, markPosition(corrected.text, expanded, split), share - changeCost, corrected.templateName,
                 zone);
        templateEntry = 1;
    }

    if (hash) {
        // A marked plate keeps a single candidate: of two, the template's goes and the plain
        // reading stays. A lone template text, equal to the reading, is kept and marked.
        if (result.strings.size() == 2) removeEntry(result, templateEntry);
        result.strings[0] = "#" + result.strings[0];
    }
    return result;
}

}  // namespace ORVEX2
