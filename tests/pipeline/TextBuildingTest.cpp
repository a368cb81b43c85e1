// Plate-text building over hand-made classifier scores and the shipped template
// document: confidences, second readings, marks and the hash rule.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Orvex2.hpp"
#include "TestFileText.h"
#include "symbols/SymbolClassifier.h"

namespace {

using namespace ORVEX2;

// Reads the JSON from the source tree, so editing that document can change the entries these tests
// expect.
std::string shippedTemplates() {
    return orvex2test::fileText(std::string(ORVEX2_SOURCE_DIR) + "/data/platetemplates.json");
}

// One symbol as the classifier scored it: best and second class with their scores.
struct Reading {
    char best;
    float bestScore;
    char second;
    float secondScore;
};

// Both characters must occur in symbolAlphabet, because the position strchr finds becomes the
// index into the 37 scores. The second class is written first, so the best score would win if both
// named the same class.
std::vector<float> scoresOf(const Reading& r) {
    std::vector<float> scores(37, 0.0f);
    scores[std::strchr(symbolAlphabet, r.second) - symbolAlphabet] = r.secondScore;
    scores[std::strchr(symbolAlphabet, r.best) - symbolAlphabet] = r.bestScore;
    return scores;
}

std::vector<Reading> plainReading(const std::string& text) {
    std::vector<Reading> readings;
    // The runner-up has to differ from the best class, hence Y for a Z. Its 0.01 is far too low to
    // compete unless a test raises it.
    for (char c : text) readings.push_back({c, 0.9f, c == 'Z' ? 'Y' : 'Z', 0.01f});
    return readings;
}

class TextBuilding : public ::testing::Test {
protected:
    // Capturing starts before the object is built, so that what its constructor prints is caught
    // too. The settings are only filled here; build() hands them over.
    void SetUp() override {
        settings.templateCountries = {"ru"};
        ::testing::internal::CaptureStderr();  // the stages without networks report it
        object = std::make_unique<Orvex2>(DataConfig{}, shippedTemplates());
    }
    // Ends the capture begun in SetUp. GoogleTest allows one stderr capture at a time, so without
    // this the next test's SetUp would abort.
    void TearDown() override { ::testing::internal::GetCapturedStderr(); }

    // One plate of one image, one equal box per reading on one line; an empty
    // entry of rejected drops that symbol's scores.
    NumberResult build(const std::vector<Reading>& readings, std::vector<bool> rejected = {}) {
        // Applied on every call, so a test may change settings between two builds.
        object->setSettings(settings);
        DetectedSymbols record;
        record.lineCount = 1;
        std::vector<ClassInfo> symbols;
        std::vector<std::vector<float>> scores;
        for (size_t i = 0; i < readings.size(); ++i) {
            SymbolCand box;
            // Boxes are 28 wide at a pitch of 36, which leaves 8 pixels between neighbours. With
            // gapAfterFirst at 200 the first box stays at 20 and the second moves from 56 to 256,
            // while the later ones keep their pitch.
            box.x = 20 + 36 * static_cast<int>(i) + (i > 0 ? gapAfterFirst : 0);
            box.y = 12;
            box.w = 28;
            box.h = 40;
            box.x2 = box.x + box.w;
            box.y2 = box.y + box.h;
            box.lineKey = 32;
            record.symbolsCand.push_back(box);
            symbols.push_back({0, 0, static_cast<int>(i), 0.7f, 0.9f});
            // The list may be shorter than the readings: {true} rejects the first symbol and keeps
            // the rest.
            const bool drop = i < rejected.size() && rejected[i];
            // A rejected symbol still gets an empty entry, which keeps scores, symbols and boxes
            // parallel by position.
            scores.push_back(drop ? std::vector<float>{} : scoresOf(readings[i]));
        }
        // The aside box copies the first symbol's box and moves its left edge from 20 to 2, so at
        // least one reading is needed.
        if (withAsideBox) {
            SymbolCand aside = record.symbolsCand[0];
            aside.x = 2;
            record.asideCands.push_back(aside);
        }
        DetectedObject detection;
        detection.rect = cv::Rect(166, 130, 308, 60);
        detection.prob = 0.95f;
        auto numbers = object->createNumbers({{detection}}, symbols, scores, {record}, {{0}});
        EXPECT_EQ(numbers.size(), 1u);
        EXPECT_EQ(numbers[0].size(), 1u);
        // The rectangle is compared only when there is text, since a plate with every symbol
        // rejected comes back without any strings.
        if (!numbers[0][0].strings.empty()) {
            EXPECT_EQ(numbers[0][0].rect, detection.rect);
        }
        return numbers[0][0];
    }

    std::unique_ptr<Orvex2> object;
    Orvex2Setting settings;
    // Tests set this and gapAfterFirst before calling build(), which reads them while it lays out
    // the boxes.
    bool withAsideBox = false;
    int gapAfterFirst = 0;
};

struct Entry {
    std::string text;
    float confidence;
    std::string templateName;
    std::string zone;
};

// The result holds four parallel vectors, so their sizes are asserted before anything is indexed.
// A failed ASSERT leaves only this helper; the calling test goes on.
void expectEntries(const NumberResult& result, const std::vector<Entry>& entries) {
    ASSERT_EQ(result.strings.size(), entries.size());
    ASSERT_EQ(result.confidence.size(), entries.size());
    ASSERT_EQ(result.templates.size(), entries.size());
    ASSERT_EQ(result.zones.size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(result.strings[i], entries[i].text) << i;
        EXPECT_NEAR(result.confidence[i], entries[i].confidence, 1e-5) << i;
        EXPECT_EQ(result.templates[i], entries[i].templateName) << i;
        EXPECT_EQ(result.zones[i], entries[i].zone) << i;
    }
}

TEST_F(TextBuilding, ReadingThatFitsATemplateGivesOneEntry) {
    expectEntries(build(plainReading("A123BC77")), {{"A123BC77", 0.9f, "ru_type1", "ru"}});
}

// The 8 does not fit the letter slot but its runner-up B does, even with a score of 0.01. Both
// entries carry the mean of the best scores less 0.1, that is 0.9 - 0.1 = 0.8; B's own score does
// not enter.
TEST_F(TextBuilding, CorrectedReadingComesFirstAndTheReadingSecond) {
    std::vector<Reading> readings = plainReading("8123BC77");
    readings[0].second = 'B';
    expectEntries(build(readings), {{"B123BC77", 0.8f, "ru_type1", "ru"}, {"8123BC77", 0.8f, "none", ""}});
}

TEST_F(TextBuilding, SureIHasTheDigitOneAsSecondReading) {
    struct Case {
        float best, second;
        std::vector<Entry> entries;
    } cases[] = {
        {0.95f, 0.01f, {{"A123BC77", 0.9f - 0.1f, "ru_type1", "ru"}, {"AI23BC77", 0.9f - 0.1f, "none", ""}}},
        // not sure enough: the runner-up Z fits no digit slot
        {0.9f, 0.01f, {{"AI23BC77", 0.9f, "none", ""}, {"A?23BC77", 7 * 0.9f / 8 - 0.1f, "ru_type1", "ru"}}},
        {0.95f, 0.05f, {{"AI23BC77", 0.90625f, "none", ""}, {"A?23BC77", 0.90625f * 7 / 8 - 0.1f, "ru_type1", "ru"}}},
    };
    for (const Case& c : cases) {
        std::vector<Reading> readings = plainReading("A123BC77");
        readings[1] = {'I', c.best, 'Z', c.second};
        // the mean of the best scores: seven of 0.9 and the I's own
        std::vector<Entry> entries = c.entries;
        const float mean = (7 * 0.9f + c.best) / 8;
        // These two lines replace the confidences written in the table. For 0.95 the mean is 7.25
        // / 8 = 0.90625: a leading template entry expects 0.80625, a leading plain reading the
        // full mean.
        entries[0].confidence = c.entries[0].templateName == "none" ? mean : mean - 0.1f;
        // A "?" contributes nothing, which the factor 7/8 approximates closely enough only because
        // the test tolerance applies to the exact product: for a mean of 0.9 the result is 0.7875
        // - 0.1 = 0.6875.
        entries[1].confidence = c.entries[1].templateName == "none" ? mean - 0.1f : 7 * mean / 8 - 0.1f;
        SCOPED_TRACE(c.best);
        expectEntries(build(readings), entries);
    }
}

// Unlike a rejected symbol, a weak one still counts in the divisor: seven scores of 0.9 over eight
// symbols give 0.7875, and less 0.1 that is 0.6875.
TEST_F(TextBuilding, WeakSymbolIsReadAsQuestionMarkAndLeftOut) {
    std::vector<Reading> readings = plainReading("A123BC77");
    readings[2].bestScore = 0.5f;  // not above the threshold
    // seven boxes fit no Russian template; the "?" counts 0 in the mean
    expectEntries(build(readings), {{"A13BC77", 7 * 0.9f / 8 - 0.1f, "none", ""}});
}

TEST_F(TextBuilding, RejectedSymbolLeavesItsBoxOut) {
    // nine boxes, the first far left of the others and rejected: the eight
    // readings are matched with their own evenly spaced boxes
    gapAfterFirst = 200;
    // The confidence stays at 0.9, so the rejected ninth symbol is not counted in the mean either.
    auto result = build(plainReading("XA123BC77"), {true});
    expectEntries(result, {{"A123BC77", 0.9f, "ru_type1", "ru"}});
}

// The bracketed block is the run of digits at the end, and it may have two or three digits under
// the same template.
TEST_F(TextBuilding, ExpandedResultBracketsTheBlock) {
    settings.expandedResult = true;
    expectEntries(build(plainReading("A123BC77")), {{"A123BC[77]", 0.9f, "ru_type1", "ru"}});
    expectEntries(build(plainReading("A123BC777")), {{"A123BC[777]", 0.9f, "ru_type1", "ru"}});
}

// Both builds run with the aside box. In the second one the corrected B123BC77 disappears, yet the
// remaining reading keeps the lowered 0.8 it has when the correction is listed.
TEST_F(TextBuilding, AsideBoxLeftOfTheFirstSymbolMarksTheText) {
    withAsideBox = true;
    expectEntries(build(plainReading("A123BC77")), {{"#A123BC77", 0.9f, "ru_type1", "ru"}});
    std::vector<Reading> readings = plainReading("8123BC77");
    readings[0].second = 'B';
    // the template entry goes, the reading alone stays
    expectEntries(build(readings), {{"#8123BC77", 0.8f, "none", ""}});
}

TEST_F(TextBuilding, AllSymbolsRejectedLeaveTheDefaultEntry) {
    NumberResult result = build(plainReading("A123BC77"), std::vector<bool>(8, true));
    EXPECT_TRUE(result.strings.empty());
}

// Each box carries its index as x, so the expected lists show both which boxes moved and that each
// list keeps the original order. The empty second record checks that a plate without candidates
// passes through.
TEST(SymbolCandidates, FlaggedBoxesAreSetAsideInOrder) {
    DetectedSymbols record;
    for (int i = 0; i < 6; ++i) {
        SymbolCand box;
        box.x = i;
        box.flag = (i == 0 || i == 2 || i == 3) ? 1 : 0;
        record.symbolsCand.push_back(box);
    }
    std::vector<DetectedSymbols> records{record, DetectedSymbols{}};
    Orvex2::filterSymbolCandidates(records);
    auto xs = [](const std::vector<SymbolCand>& boxes) {
        std::vector<int> out;
        for (const SymbolCand& box : boxes) out.push_back(box.x);
        return out;
    };
    EXPECT_EQ(xs(records[0].symbolsCand), (std::vector<int>{1, 4, 5}));
    EXPECT_EQ(xs(records[0].asideCands), (std::vector<int>{0, 2, 3}));
    EXPECT_TRUE(records[1].symbolsCand.empty());
    EXPECT_TRUE(records[1].asideCands.empty());
}

}  // namespace
