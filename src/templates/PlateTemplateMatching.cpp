// Matching of a plate's symbols against the templates of the requested zones,
// their scoring, and the correction of the plate's readings by the templates.

#include <algorithm>
#include <cassert>
#include <cmath>
#include <iostream>

#include <opencv2/core.hpp>

#include "SortIndexes.h"
#include "templates/PlateTemplates.h"

namespace ORVEX2 {

namespace {

// Similarity of a template to a plate's symbols (see getSimilarity).
const float kBaseSimilarity = 1000.0f;
const float kBlockBonus = 20.0f;          // for a line whose block marks the block box confirms
const double kBlockCoverShare = 0.7;      // share of a symbol's width the block box must cover
const float kMinHeightDeviation = 0.01f;  // smaller height deviations cost nothing
const float kDeviationWeight = 100.0f;    // cost per unit of height deviation
const float kGapVarianceWeight = 10.0f;   // cost per unit of gap-ratio variance

// Scoring of a template's reading of a plate.
const int kCorrectionCost = 25;     // similarity lost per corrected symbol
const int kMismatchCost = 50;       // similarity lost per reading against a fixed symbol
const int kMaxChanges = 1;          // more corrections and mismatches refuse the reading
const float kRefusedScore = -1.0f;  // score of a refused reading

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isNonZeroDigit(char c) { return c >= '1' && c <= '9'; }

// Width of the overlap of a block box and a symbol box, 0 when they are apart.
int overlapWidth(const BlockCand& block, const SymbolCand& symbol) {
    // Boxes that share columns but no rows also give 0, because the intersection is then an empty
    // rectangle.
    return (cv::Rect(block.x, block.y, block.w, block.h) & cv::Rect(symbol.x, symbol.y, symbol.w, symbol.h)).width;
}

// Reading at position k; a missing reading counts as unreadable.
char readingAt(const std::string& text, size_t k) { return k < text.size() ? text[k] : '?'; }

}  // namespace

// The returned index addresses templates, trees and zoneFeatures alike; -1 marks an unknown name,
// which callers have to test before indexing. Those lists can be shorter than zones, so their
// users check the upper bound too.
int PlateTemplates::zoneIndex(const std::string& zone) const {
    const auto found = std::find(zones.begin(), zones.end(), zone);
    return found == zones.end() ? -1 : static_cast<int>(found - zones.begin());
}

// The first template of the zone with that name; nullptr when there is none,
// also for a zone whose template list a stopped read left out.
const PLATETEMPLATE* PlateTemplates::findTemplate(int zone, const std::string& name) const {
    if (zone < 0 || zone >= static_cast<int>(templates.size())) {
        return nullptr;
    }
    for (const PLATETEMPLATE& plateTemplate : templates[zone]) {
        if (plateTemplate.name == name) {
            return &plateTemplate;
        }
    }
    return nullptr;
}

// The zone's priority list for the line count and ground; nullptr for a zone
// without a tree or a line count other than 1 or 2.
const std::vector<std::string>* PlateTemplates::treeList(int zone, int lines, int inverted) const {
    if (zone < 0 || zone >= static_cast<int>(trees.size()) || lines < 1 || lines > 2) {
        return nullptr;
    }
    // Any value of inverted other than 1 selects the base lists. Entry 0 holds the one-line names
    // and entry 1 the two-line names.
    const auto& lists = inverted == 1 ? trees[zone].inverted : trees[zone].base;
    return static_cast<size_t>(lines) <= lists.size() ? &lists[lines - 1] : nullptr;
}

// zoneFeatures holds positions in features, not class ids, so each one is looked up before it is
// compared with the box's classId. The zone must not be negative; one past the end of zoneFeatures
// has no features.
bool PlateTemplates::zoneHasFeature(int zone, const std::vector<FeatureInPlate>& found) const {
    if (zone >= static_cast<int>(zoneFeatures.size())) {
        return false;
    }
    for (const FeatureInPlate& box : found) {
        for (int position : zoneFeatures[zone]) {
            if (features[position].id == box.classId) {
                return true;
            }
        }
    }
    return false;
}

std::vector<std::string> PlateTemplates::zonesWithFeatures(const std::vector<FeatureInPlate>& found,
                                                           const std::vector<std::string>& countries) const {
    std::vector<std::string> kept;
    for (const std::string& country : countries) {
        const int zone = zoneIndex(country);
        // Keeps the caller's order, which later decides between equal scores, and drops repeated
        // names. Unknown names are dropped here without the warning that visitZoneLists prints.
        if (zone >= 0 && zoneHasFeature(zone, found) && std::find(kept.begin(), kept.end(), country) == kept.end()) {
            kept.push_back(country);
        }
    }
    return kept;
}

// Narrows the templates in stages: the zones give names, the symbol counts admit some of them, and
// only those are scored. Candidates come out in the order of the requested zones and, within a
// zone, of its priority list. The caller's split is written only when a two-line plate shows a
// change of line key; otherwise it keeps its value.
std::vector<TemplateCandidate> PlateTemplates::matchTemplates(const std::vector<SymbolCand>& symbols,
                                                              const std::vector<BlockCand>& blocks,
                                                              const std::vector<FeatureInPlate>& found,
                                                              const std::vector<std::string>& countries, int lines,
                                                              int inverted, int& split) const {
    // maxSymbolHeight reads the first symbol, so an empty list has to leave before it.
    if (symbols.empty()) {
        return {};
    }
    // Found features restrict the search to zones that can carry one of them. If no requested zone
    // does, the name list is empty and nothing matches; there is no fallback to all countries.
    const auto names = getNameTemplates(useFeatures == 1 && !found.empty() ? zonesWithFeatures(found, countries)
                                                                           : countries,
                                        lines, inverted);

    const int count = static_cast<int>(symbols.size());
    int firstLine = 0;
    int secondLine = 0;
    if (lines == 2) {
        // The symbols have to arrive grouped by line, as only the first change of key counts. Keys
        // 0 0 0 1 1 1 1 give a first line of 3, a second of 4 and split 3. With a single key both
        // counts stay 0.
        for (int i = 1; i < count; ++i) {
            if (symbols[i].lineKey != symbols[i - 1].lineKey) {
                firstLine = i;
                secondLine = count - i;
                split = i;
                break;
            }
        }
    }

    std::vector<std::pair<int, const PLATETEMPLATE*>> admitted;
    for (const auto& [zone, name] : names) {
        const PLATETEMPLATE* plateTemplate = findTemplate(zone, name);
        // The pointer needs no null check: getNameTemplates returns only names for which
        // findTemplate found a template with this line count.
        const std::vector<int>& slots = plateTemplate->symbolSlots;
        const std::vector<int>& optional = plateTemplate->optionalSlots;
        const int leftSign = plateTemplate->type_left_sign == 1 ? 1 : 0;
        // A one-line template takes any count in its range: 6 slots, 1 optional and a left sign
        // admit 6 to 8 symbols. On a two-line template each line must have either none or all of
        // its optional slots filled, so 3 slots with 2 optional admit 3 or 5, not 4.
        const bool fits = lines == 1 ? slots[0] <= count && count <= slots[0] + optional[0] + leftSign
                                     : (firstLine == slots[0] || firstLine == slots[0] + optional[0]) &&
                                           (secondLine == slots[1] || secondLine == slots[1] + optional[1]);
        if (fits) {
            admitted.emplace_back(zone, plateTemplate);
        }
    }
    if (admitted.empty()) {
        return {};
    }

    // The tallest symbol of the whole plate is the scale for both lines, so a line of smaller
    // symbols still measures as smaller.
    const int referenceHeight = maxSymbolHeight(symbols);
    std::vector<TemplateCandidate> candidates;
    for (const auto& [zone, plateTemplate] : admitted) {
        // findTemplate points into this zone's vector, so the pointer difference is the template's
        // index. correctTemplatesWithSymbols uses the zone and this index to find the template
        // again.
        const int position = static_cast<int>(plateTemplate - templates[zone].data());
        candidates.push_back({zone, position,
                              getSimilarity(*plateTemplate, symbols, blocks, referenceHeight,
                                            lines == 1 ? 0 : secondLine)});
    }
    return candidates;
}

// Walks the requested zones in order; a name the document does not know gets
// the caller's warning, every known zone goes to visit with its priority list
// (nullptr when it has none). The walk stops when visit returns true.
void PlateTemplates::visitZoneLists(const std::vector<std::string>& countries, int lines, int inverted,
                                    const char* caller, const ZoneVisitor& visit) const {
    assert(lines > 0 && lines < 3);
    for (const std::string& country : countries) {
        const int zone = zoneIndex(country);
        if (zone < 0) {
            std::cerr << "[ORVEX2] Warning. " << caller << " get wrong name for countries" << std::endl;
        } else if (visit(zone, treeList(zone, lines, inverted))) {
            return;
        }
    }
}

std::vector<std::pair<int, std::string>> PlateTemplates::getNameTemplates(const std::vector<std::string>& countries,
                                                                          int lines, int inverted) const {
    std::vector<std::pair<int, std::string>> names;
    visitZoneLists(countries, lines, inverted, "getNameTemplates", [&](int zone, const std::vector<std::string>* list) {
        // A zone without a list falls back to an empty vector. The conditional therefore yields a
        // temporary copy, which the range-for keeps alive for the loop.
        for (const std::string& name : list ? *list : std::vector<std::string>()) {
            const PLATETEMPLATE* plateTemplate = findTemplate(zone, name);
            // A listed name may have no template or one with another line count. Dropping both
            // here lets matchTemplates index the slot counts by line.
            if (plateTemplate && plateTemplate->lines == lines) {
                names.emplace_back(zone, name);
            }
        }
        // False keeps the walk going, so the names of all requested zones are collected.
        return false;
    });
    return names;
}

std::string PlateTemplates::getCountryForTemplate(const std::vector<std::string>& countries,
                                                  const std::string& templateName, int lines, int inverted) const {
    std::string country;
    visitZoneLists(countries, lines, inverted, "getCountryForTemplate",
                   [&](int zone, const std::vector<std::string>* list) {
                       // Only the priority list is searched, not the templates themselves. The
                       // first requested zone that lists the name wins, and the result stays empty
                       // when none does.
                       if (list && std::find(list->begin(), list->end(), templateName) != list->end()) {
                           country = zones[zone];
                           return true;
                       }
                       return false;
                   });
    return country;
}

// Scores how well the symbols fit the template: 1000, plus 20 for each line
// whose block marks the single block box confirms, minus 100 times the height
// deviations above 0.01 and 10 times the variance of each line's gap ratios.
// A plate with the extra left sign pairs slot i with symbol i + 1; the sign
// costs 1.0 of deviation once and lies outside every block.
Similarity PlateTemplates::getSimilarity(const PLATETEMPLATE& plateTemplate, const std::vector<SymbolCand>& symbols,
                                         const std::vector<BlockCand>& blocks, int referenceHeight,
                                         int secondLineCount) const {
    const int count = static_cast<int>(symbols.size());
    float score = kBaseSimilarity;
    // One flag per line, 1 when the symbol count shows the optional slots filled. The flags are
    // returned with the score because correctTemplatesWithSymbols must skip or use the same '1'
    // slots.
    std::vector<int> flags = {0, 0};
    const int lineCount = std::min(plateTemplate.lines, 2);
    for (int l = 0; l < lineCount; ++l) {
        const std::string& line = plateTemplate.structLines[l];
        const int slots = plateTemplate.symbolSlots[l] + plateTemplate.optionalSlots[l];
        int shift = 0;
        if (plateTemplate.lines == 1) {
            if (plateTemplate.symbolSlots[0] <= count && slots == count) {
                flags[0] = 1;
            }
            // With 6 slots and 1 optional, 7 symbols fill the optional slot without a sign, while
            // 8 mean the optional slot is filled and a sign stands in front, so pairing starts at
            // symbol 1. With 6 symbols the flag stays 0.
            if (plateTemplate.type_left_sign == 1 && plateTemplate.symbolSlots[0] <= count && slots + 1 == count) {
                flags[0] = 1;
                shift = 1;
            }
        } else if (l == 0) {
            flags[0] = plateTemplate.symbolSlots[0] < count - secondLineCount && slots == count - secondLineCount ? 1
                                                                                                                  : 0;
        } else {
            flags[1] = plateTemplate.symbolSlots[1] < secondLineCount && slots == secondLineCount ? 1 : 0;
        }

        // The second line starts behind the first line's symbols: 7 symbols with 4 on the second
        // line make it start at 3.
        const int lineStart = (l == 1 && plateTemplate.lines == 2 ? count - secondLineCount : 0) + shift;
        // Starting from the shift is what charges the left sign: 1.0 of deviation costs 100
        // points.
        float deviation = static_cast<float>(shift);
        std::vector<float> gaps;
        int j = lineStart;
        for (size_t p = 0; p < line.size() && j < count; ++p) {
            const char slot = line[p];
            // j advances only for slots that hold a symbol, while p runs over every character.
            // Block marks and unfilled optional slots are passed over without using up a symbol.
            if (!(slot == 'A' || slot == '0' || (slot == '1' && flags[l] == 1))) {
                continue;
            }
            // heightLines runs parallel to the struct line, character by character, and its digits
            // count from 1, so '1' is entry 0. A digit outside the list ends this line's walk, but
            // what was summed so far still counts.
            const int heightClass = plateTemplate.heightLines[l][p] - '1';
            if (heightClass < 0 || heightClass >= static_cast<int>(plateTemplate.heights.size())) {
                std::cerr << "[ORVEX2] Warning. getSimilarity wrong height value:" << heightClass << std::endl;
                break;
            }
            // Scales the symbol to the template's units before comparing. With maxHeight 2, a
            // symbol 30 high against a reference of 40 becomes 1.5; a class height of 1.4 leaves
            // 0.1, which costs 10 points.
            const float heightDeviation = std::fabs((plateTemplate.maxHeight * static_cast<float>(symbols[j].h)) /
                                                        static_cast<float>(referenceHeight) -
                                                    plateTemplate.heights[heightClass]);
            if (!plateTemplate.widthsizes.empty()) {
                const int gapClass = plateTemplate.widthsizeLines[l][p] - '0';
                // A slot's gap class describes the gap on its left, so the line's first symbol has
                // none. A class outside the list, such as '0', leaves the gap out of the variance.
                if (j > lineStart && gapClass >= 1 && gapClass <= static_cast<int>(plateTemplate.widthsizes.size())) {
                    // Dividing by the template's width makes the ratios comparable without knowing
                    // the pixel scale: gaps of 4 and 8 pixels against widths 1 and 2 both give 4,
                    // so their variance is 0.
                    gaps.push_back(static_cast<float>(symbols[j].x - symbols[j - 1].x2) /
                                   plateTemplate.widthsizes[gapClass - 1]);
                }
            }
            ++j;
            if (heightDeviation > kMinHeightDeviation) {
                deviation += heightDeviation;
            }
        }

        // With several block boxes it would be unclear which one the marks refer to, so the bonus
        // needs exactly one box.
        if (blocks.size() == 1 && line.find_first_of("|]") != std::string::npos) {
            std::vector<int> blockSymbols;
            int star = 0;
            for (size_t q = 0; q < line.size(); ++q) {
                if (line[q] == '*') {
                    star = 1;
                } else if (line[q] == '|') {
                    for (size_t r = q + 1; r < line.size(); ++r) {
                        // Converts a character position to a symbol index by taking off the '|'
                        // and an earlier '*', if there was one. In "A000AA|00" the characters at 7
                        // and 8 become symbols 6 and 7.
                        const int index = lineStart + static_cast<int>(r) - 1 - star;
                        if (index >= count) {
                            break;
                        }
                        blockSymbols.push_back(index);
                    }
                    break;
                } else if (line[q] == ']') {
                    // Walks back from ']' to the '*' or to the start of the line. In "*000]AA"
                    // positions 3 to 1 become symbols 2 to 0. Indexes fall here, so one beyond the
                    // count is skipped rather than ending the loop.
                    for (int r = static_cast<int>(q) - 1; r >= 0 && line[r] != '*'; --r) {
                        const int index = lineStart + r - star;
                        if (index < count) {
                            blockSymbols.push_back(index);
                        }
                    }
                    break;
                }
            }
            const bool covered = std::all_of(blockSymbols.begin(), blockSymbols.end(), [&](int i) {
                // Each symbol is measured against its own width: one 20 pixels wide needs an
                // overlap of 14.
                return overlapWidth(blocks[0], symbols[i]) >= kBlockCoverShare * symbols[i].w;
            });
            // all_of is true for an empty list, so without the first test a mark with no symbols
            // would earn the bonus.
            if (!blockSymbols.empty() && covered) {
                score += kBlockBonus;
            }
        }
        score -= kGapVarianceWeight * variance(gaps) + kDeviationWeight * deviation;
    }
    return {score, flags};
}

int PlateTemplates::maxSymbolHeight(const std::vector<SymbolCand>& symbols) {
    int height = symbols[0].h;
    for (const SymbolCand& symbol : symbols) {
        height = std::max(height, symbol.h);
    }
    return height;
}

// Divides by the number of values, not by one less, so a single gap gives 0 instead of a division
// by zero. An empty list, as for a template without width classes, gives 0 too.
float PlateTemplates::variance(const std::vector<float>& values) {
    if (values.empty()) {
        return 0.0f;
    }
    float sum = 0.0f;
    for (float value : values) {
        sum += value;
    }
    const float mean = sum / static_cast<float>(values.size());
    double squares = 0.0;
    for (float value : values) {
        squares += static_cast<double>(value - mean) * static_cast<double>(value - mean);
    }
    return static_cast<float>(squares / static_cast<double>(values.size()));
}

namespace {

// A template laid over one plate's readings.
struct Reading {
    float score = kRefusedScore;
    std::string text;
    int changes = 0;
};

// What the slot (a struct character) gets from the best reading and the second
// choice, and whether that counts as a correction.
std::pair<char, bool> correctSlot(char slot, char best, char second, const std::string& letters, bool hasO) {
    const auto inLetters = [&letters](char x) { return letters.find(x) != std::string::npos; };
    if (best == '0') {
        if (slot != 'A') {
            return {'0', false};
        }
        // A zero on a letter slot becomes the letter O at no cost when the alphabet has one, since
        // the two look alike. Otherwise the second choice has to supply a letter, and that counts
        // as a correction even if it ends in '?'.
        if (hasO) {
            return {'O', false};
        }
        return {inLetters(second) ? second : '?', true};
    }
    if (isNonZeroDigit(best)) {
        if (slot != 'A') {
            return {best, false};
        }
        return {!isNonZeroDigit(second) && inLetters(second) ? second : '?', true};
    }
    // The best reading is no digit from here on, so a slot that takes digits can only be filled
    // from the second choice.
    if (slot == '0' || slot == '1') {
        return {isDigit(second) ? second : '?', true};
    }
    if (inLetters(best)) {
        return {best, false};
    }
    return {inLetters(second) ? second : '?', true};
}

// Positions of the template's block slots in its corrected text, before any
// output reordering.
std::vector<int> blockSlotsOf(const std::string& structure) {
    std::vector<int> slots;
    int count = 0;
    int start = 0;
    for (size_t q = 0; q < structure.size(); ++q) {
        const char c = structure[q];
        if (c == '*') {
            // Remembers how many slots precede the block. "*000]AA" gives slots 0, 1 and 2;
            // without a '*' the block starts at slot 0.
            start = count;
        } else if (c == ']') {
            for (int s = start; s < count; ++s) {
                slots.push_back(s);
            }
            break;
        } else if (c == '|') {
            for (size_t r = q + 1; r < structure.size(); ++r) {
                // The '|' itself takes no slot, hence the -1: in "A000AA|00" count is 6 and the
                // block slots are 6 and 7.
                slots.push_back(count + static_cast<int>(r - q) - 1);
            }
            break;
        } else {
            ++count;
        }
    }
    return slots;
}

}  // namespace

// Lays each candidate over the best readings, number, and the second choices, numberB, which share
// positions. Each slot yields a symbol and perhaps a change, and changes lower the candidate's
// similarity. The best surviving reading supplies the result; a default CorrectedNumber comes back
// when there are no candidates or none scores above 0.
CorrectedNumber PlateTemplates::correctTemplatesWithSymbols(const std::vector<TemplateCandidate>& candidates,
                                                            const std::string& number,
                                                            const std::string& numberB) const {
    assert(number.length() > 0 && numberB.length() > 0);
    std::vector<Reading> readings;
    for (const TemplateCandidate& candidate : candidates) {
        const PLATETEMPLATE& plateTemplate = templates.at(candidate.zoneIndex).at(candidate.templateIndex);
        const std::vector<int>& flags = candidate.similarity.second;
        const std::string& letters = alphabetLetters[plateTemplate.alphabetIndex];
        const bool hasO = alphabetHasO[plateTemplate.alphabetIndex];

        // Repeats getSimilarity's test for the extra sign, so the sign's reading is skipped and
        // slot 0 takes reading 1.
        const bool leftSign = plateTemplate.lines == 1 && plateTemplate.type_left_sign == 1 &&
                              static_cast<size_t>(plateTemplate.symbolSlots[0] + plateTemplate.optionalSlots[0] + 1) ==
                                  number.size();
        size_t k = leftSign ? 1 : 0;
        int corrections = 0;
        int mismatches = 0;
        Reading reading;
        for (int l = 0; l < plateTemplate.lines; ++l) {
            const bool optionalUsed = static_cast<size_t>(l) < flags.size() && flags[l] == 1;
            const std::string& line = plateTemplate.structLines[l];
            for (size_t p = 0; p < line.size(); ++p) {
                const char slot = line[p];
                // Skipping without advancing k keeps the next slot on the current reading, as an
                // unfilled optional slot has no symbol on the plate.
                if (slot == '|' || slot == ']' || (slot == '1' && !optionalUsed)) {
                    continue;
                }
                const char mandatory = plateTemplate.mandatoryLines[l][p];
                const char firstChoice = readingAt(number, k);
                // '#' leaves the slot open. Any other character is fixed by the template and goes
                // into the text whatever was read; a different reading only costs a mismatch.
                if (mandatory != '#') {
                    mismatches += firstChoice != mandatory ? 1 : 0;
                    reading.text += mandatory;
                } else {
                    const auto [letter, corrected] = correctSlot(slot, firstChoice, readingAt(numberB, k), letters,
                                                                 hasO);
                    reading.text += letter;
                    corrections += corrected ? 1 : 0;
                }
                ++k;
            }
        }
        reading.changes = corrections + mismatches;
        // From a similarity of 980, one correction leaves 955 and one mismatch 930. Two changes of
        // either kind give -1, however high the similarity was.
        reading.score = reading.changes > kMaxChanges
                            ? kRefusedScore
                            : candidate.similarity.first -
                                  static_cast<float>(kCorrectionCost * corrections + kMismatchCost * mismatches);
        // Refused readings are stored too, so that readings and candidates keep the same indexes
        // for the lookup of the best one.
        readings.push_back(reading);
    }

    size_t best = 0;
    for (size_t i = 1; i < readings.size(); ++i) {
        // The strict comparison lets the earlier candidate win a tie, so zone order and priority
        // list decide between equal scores.
        if (readings[i].score > readings[best].score) {
            best = i;
        }
    }
    if (readings.empty() || !(readings[best].score > 0.0f)) {
        return {};
    }

    const PLATETEMPLATE& plateTemplate = templates[candidates[best].zoneIndex][candidates[best].templateIndex];
    const std::string& text = readings[best].text;
    CorrectedNumber result;
    result.templateName = plateTemplate.name;
    result.questionMarks = static_cast<int>(std::count(text.begin(), text.end(), '?'));
    result.blockSlots = blockSlotsOf(plateTemplate.struct_);
    result.changes = readings[best].changes;
    if (plateTemplate.order.empty()) {
        result.text = text;
        return result;
    }
    for (size_t position : sortIndexes(plateTemplate.order, false)) {
        // A position past the end of the text comes out as '?'.
        result.text += readingAt(text, position);
    }
    // A block slot without an entry in the order (the one a line split after a
    // block mark adds) keeps its position.
    for (int& slot : result.blockSlots) {
        if (slot < static_cast<int>(plateTemplate.order.size())) {
            // The order's entry for a slot is its place in the output, so the block slots must
            // follow the moved symbols: with order 2, 0, 1 block slot 0 becomes 2.
            slot = plateTemplate.order[slot];
        }
    }
    return result;
}

std::string markPosition(const std::string& text, bool flag, int pos) {
    // pos may equal the length, which puts the mark at the end. The negative test has to come
    // before the cast, which would turn -1 into a huge value. "AB12" with pos 2 becomes "AB*12".
    if (!flag || pos < 0 || static_cast<size_t>(pos) > text.size()) {
        return text;
    }
    std::string marked = text;
    marked.insert(static_cast<size_t>(pos), 1, '*');
    return marked;
}

}  // namespace ORVEX2
