/*
 * Builds small template stores from JSON and checks which templates matchTemplates returns for a
 * set of symbol boxes, and which score getSimilarity gives them. The match helper bundles the
 * candidate names, the split index and the warnings of one call, while the scoring tests call
 * getSimilarity directly to look at one cost at a time. Scores start from 1000, so an expected
 * value shows the exact cost or bonus. Warnings are read through gtest's stderr capture, which
 * can't be nested: a store has to be loaded before a test opens its own capture.
 */
#include "TemplateFixtures.h"

namespace ORVEX2 {
namespace {

using namespace testing_fixtures;

// A candidate holds indexes, not names: zoneIndex picks the zone, and templateIndex counts within
// that zone's own template list. The result reads like "xx:plain" and keeps the candidates' order.
std::vector<std::string> candidateNames(const PlateTemplates& store, const std::vector<TemplateCandidate>& candidates) {
    std::vector<std::string> names;
    for (const TemplateCandidate& c : candidates) {
        names.push_back(store.getZones()[c.zoneIndex] + ":" + store.getTemplates()[c.zoneIndex][c.templateIndex].name);
    }
    return names;
}

struct MatchRun {
    std::vector<std::string> names;
    std::vector<TemplateCandidate> candidates;
    int split = -1;
    std::string messages;
};

// Blocks and features come last here so that tests can leave them out, but matchTemplates takes
// them before the countries. The 0 selects the base trees, not the inverted ones.
MatchRun match(const PlateTemplates& store, const std::vector<SymbolCand>& symbols,
               const std::vector<std::string>& countries, int lines = 1,
               const std::vector<FeatureInPlate>& features = {}, const std::vector<BlockCand>& blocks = {}) {
    MatchRun run;
    ::testing::internal::CaptureStderr();
    run.candidates = store.matchTemplates(symbols, blocks, features, countries, lines, 0, run.split);
    run.messages = ::testing::internal::GetCapturedStderr();
    run.names = candidateNames(store, run.candidates);
    return run;
}

std::vector<SymbolCand> twoLines(int first, int second) {
    std::vector<SymbolCand> boxes = symbolRow(first, 0);
    for (const SymbolCand& box : symbolRow(second, 1)) {
        boxes.push_back(box);
    }
    return boxes;
}

// A000AA|001 has eight fixed slots and one optional "1", so it takes 8 or 9 boxes. The left sign
// allows one box more, which makes 10 fit that template alone; 7 and 11 fit neither.
TEST(PlateTemplatesMatch, AdmitsBySlotCounts) {
    json leftSign = templateJson("left", "A000AA|001");
    leftSign["type_left_sign"] = 1;
    const LoadedStore one = loadDocument(documentJson({{"xx", {templateJson("plain", "A000AA|001"), leftSign}}}));
    const std::vector<std::pair<int, std::vector<std::string>>> cases = {
        {7, {}}, {8, {"xx:plain", "xx:left"}}, {9, {"xx:plain", "xx:left"}}, {10, {"xx:left"}}, {11, {}}};
    for (const auto& [count, expected] : cases) {
        EXPECT_EQ(match(*one.store, symbolRow(count), {"xx"}).names, expected) << count << " boxes";
    }
    EXPECT_TRUE(match(*one.store, {}, {"xx"}).candidates.empty());
}

// Each line has to fit on its own. With 3 and 5 boxes, d35 fits exactly and d25 fits by using its
// optional slot (2 + 1), while d34 has one slot too few on its second line.
TEST(PlateTemplatesMatch, TwoLinePlatesSplitAtTheLineChange) {
    const LoadedStore loaded =
        loadDocument(documentJson({{"xx",
                                    {templateJson("d35", "000*00000", 2), templateJson("d25", "001*00000", 2),
                                     templateJson("d34", "000*0000", 2), templateJson("empty", "*", 2)}}}));
    const MatchRun split = match(*loaded.store, twoLines(3, 5), {"xx"}, 2);
    EXPECT_EQ(split.names, (std::vector<std::string>{"xx:d35", "xx:d25"}));
    EXPECT_EQ(split.split, 3);
    EXPECT_EQ(split.candidates[1].similarity.second, (std::vector<int>{1, 0})) << "optional slot used on line 0";

    // Eight boxes equal d35's total, but without a line change there is no split, and the template
    // with no symbol slots is what remains.
    const MatchRun oneKey = match(*loaded.store, symbolRow(8), {"xx"}, 2);
    EXPECT_EQ(oneKey.split, -1);
    EXPECT_EQ(oneKey.names, (std::vector<std::string>{"xx:empty"}));
}

TEST(PlateTemplatesMatch, FeaturesNarrowTheZones) {
    json document = documentJson({{"ru", {templateJson("r", "000000")}}, {"kz", {templateJson("k", "000000")}}});
    document["usefeatures"] = 1;
    document["zonesfeatures"] = {{"ru", {"feat_ru"}}, {"kz", {"feat_kz", "feat_blue"}}};
    const LoadedStore loaded = loadDocument(document);
    FeatureInPlate kzFlag;
    kzFlag.classId = 10;
    FeatureInPlate unknown;
    unknown.classId = 99;

    // Asking for kz twice yields its template once, and the unknown feature beside the flag
    // doesn't disturb the filter.
    const MatchRun filtered = match(*loaded.store, symbolRow(6), {"xx", "ru", "kz", "kz"}, 1, {unknown, kzFlag});
    EXPECT_EQ(filtered.names, (std::vector<std::string>{"kz:k"}));
    EXPECT_EQ(filtered.messages, "") << "unknown zones are dropped silently by the filter";
    // Without features the zone filter doesn't apply, even with usefeatures set.
    EXPECT_EQ(match(*loaded.store, symbolRow(6), {"ru", "kz"}).names, (std::vector<std::string>{"ru:r", "kz:k"}));
    // A feature that fits no zone leaves nothing; the search doesn't fall back to the requested
    // countries.
    EXPECT_TRUE(match(*loaded.store, symbolRow(6), {"ru"}, 1, {unknown}).names.empty());
}

// Order comes from two places: zones follow the caller's country list, so bb precedes aa although
// the document has them the other way round, and templates follow the zone's priority list, not
// their order of definition.
TEST(PlateTemplatesMatch, CandidatesFollowZonesAndPriorityLists) {
    json document = documentJson({{"aa", {templateJson("a1", "000"), templateJson("a2", "000")}},
                                  {"bb", {templateJson("b1", "000")}}});
    // A repeated name gives a repeated candidate, and a name without a template is skipped.
    document["aatree"]["base"]["lines1"] = {"a2", "missing", "a1", "a2"};
    const LoadedStore loaded = loadDocument(document);
    const MatchRun run = match(*loaded.store, symbolRow(3), {"bb", "nowhere", "aa"});
    EXPECT_EQ(run.names, (std::vector<std::string>{"bb:b1", "aa:a2", "aa:a1", "aa:a2"}));
    // One warning for the whole run: the unknown country causes it, the unknown template name
    // doesn't.
    EXPECT_EQ(run.messages, "[ORVEX2] Warning. getNameTemplates get wrong name for countries\n");
    EXPECT_EQ(run.candidates[1].templateIndex, run.candidates[3].templateIndex);

    ::testing::internal::CaptureStderr();
    // The lookup passes over the unknown country and goes on to aa. The two calls after it find
    // nothing in the tree or line count asked for and return an empty string without a warning.
    EXPECT_EQ(loaded.store->getCountryForTemplate({"nowhere", "aa", "bb"}, "a1", 1, 0), "aa");
    EXPECT_EQ(loaded.store->getCountryForTemplate({"aa", "bb"}, "a1", 1, 1), "") << "not in the inverted tree";
    EXPECT_EQ(loaded.store->getCountryForTemplate({"aa", "bb"}, "a1", 2, 0), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[ORVEX2] Warning. getCountryForTemplate get wrong name for countries\n");
}

TEST(PlateTemplatesMatch, ZonesLeftWithoutListsByAStoppedReadHaveNoTemplates) {
    json document = documentJson({{"aa", {templateJson("a1", "000")}}, {"bb", {templateJson("b1", "000")}}});
    document.erase("bbtree");
    const LoadedStore loaded = loadDocument(document);
    EXPECT_EQ(match(*loaded.store, symbolRow(3), {"bb", "aa"}).names, (std::vector<std::string>{"aa:a1"}));
    EXPECT_EQ(loaded.store->getCountryForTemplate({"bb"}, "b1", 1, 0), "");
}

// A deviation above the tolerance costs 100 times its full size, not just the excess: 48 of 100
// against class 0.5 is off by 0.02 and costs 2. Costs add up over the symbols, so 48 and 90 cost 2
// + 10.
TEST(PlateTemplatesMatch, HeightDeviationsAboveToleranceCost) {
    json heights = templateJson("h", "A00");
    heights["height"] = "122";
    heights["heights"] = {0.5, 1.0};
    const LoadedStore loaded = loadDocument(documentJson({{"xx", {heights}}}));
    const PLATETEMPLATE& t = loaded.store->getTemplates()[0][0];
    const auto score = [&](int firstHeight, int secondHeight) {
        std::vector<SymbolCand> boxes = {symbolBox(0, 10, firstHeight), symbolBox(15, 10, secondHeight),
                                         symbolBox(30, 10, 100)};
        return loaded.store->getSimilarity(t, boxes, {}, 100, 0).first;
    };
    EXPECT_FLOAT_EQ(score(50, 100), 1000.0f);
    EXPECT_FLOAT_EQ(score(49, 100), 1000.0f) << "0.01 is within the tolerance";
    EXPECT_NEAR(score(48, 100), 998.0f, 1e-3);
    EXPECT_NEAR(score(48, 90), 988.0f, 1e-3);
    EXPECT_NEAR(score(100, 100), 950.0f, 1e-3);
}

TEST(PlateTemplatesMatch, WrongHeightClassWarnsAndEndsTheLine) {
    json bad = templateJson("bad", "0000");
    // Class digits count from 1, so the "9" becomes index 8, the value in the warning, while
    // heights has a single entry.
    bad["height"] = "1191";
    const LoadedStore loaded = loadDocument(documentJson({{"xx", {bad}}}));
    std::vector<SymbolCand> boxes = symbolRow(4);
    // At 20 of 40 px this box would be off by 0.5 and cost 50, so a score of 1000 proves the walk
    // stopped before it.
    boxes[3].h = 20;  // never reached: the walk ends at the third slot
    ::testing::internal::CaptureStderr();
    const float score = loaded.store->getSimilarity(loaded.store->getTemplates()[0][0], boxes, {}, 40, 0).first;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[ORVEX2] Warning. getSimilarity wrong height value:8\n");
    EXPECT_FLOAT_EQ(score, 1000.0f);
}

TEST(PlateTemplatesMatch, GapRatioVarianceCosts) {
    EXPECT_FLOAT_EQ(PlateTemplates::variance({}), 0.0f);
    EXPECT_FLOAT_EQ(PlateTemplates::variance({1.0f, 1.0f, 1.0f}), 0.0f);
    // The mean is 1.5 and both squares are 0.25; their sum is divided by the count, not by the
    // count less one.
    EXPECT_FLOAT_EQ(PlateTemplates::variance({1.0f, 2.0f}), 0.25f);

    json gaps = templateJson("g", "000");
    // The first slot has class 0 because no gap precedes it.
    gaps["widthsize"] = "012";
    gaps["widthsizes"] = {1.0, 2.0};
    const LoadedStore loaded = loadDocument(documentJson({{"xx", {gaps}}}));
    const auto score = [&](std::vector<int> xs) {
        std::vector<SymbolCand> boxes;
        for (int x : xs) {
            boxes.push_back(symbolBox(x, 10, 40));
        }
        return loaded.store->getSimilarity(loaded.store->getTemplates()[0][0], boxes, {}, 40, 0).first;
    };
    EXPECT_FLOAT_EQ(score({0, 11, 23}), 1000.0f) << "gaps 1 and 2 over classes 1.0 and 2.0";
    // Boxes are 10 px wide, so the gaps are 1 and 4; over classes 1.0 and 2.0 the ratios are 1 and
    // 2. Their variance of 0.25 costs ten times itself, 2.5.
    EXPECT_FLOAT_EQ(score({0, 11, 25}), 997.5f) << "ratios 1 and 2";
}

TEST(PlateTemplatesMatch, SingleBlockBoxCoveringTheBlockEarnsABonus) {
    const LoadedStore loaded =
        loadDocument(documentJson({{"xx", {templateJson("after", "A000AA|00"), templateJson("before", "00]A000")}}}));
    const PLATETEMPLATE& after = loaded.store->getTemplates()[0][0];
    const PLATETEMPLATE& before = loaded.store->getTemplates()[0][1];
    std::vector<SymbolCand> boxes;
    for (int i = 0; i < 8; ++i) {
        // At 100 px wide, one pixel of a symbol is one percent of its coverage.
        boxes.push_back(symbolBox(200 * i, 100, 40));
    }
    const auto block = [](int x, int w) { return BlockCand{x, 0, w, 40, 1.0f}; };
    const auto score = [&](const PLATETEMPLATE& t, const std::vector<SymbolCand>& symbols,
                           std::vector<BlockCand> blocks) {
        return loaded.store->getSimilarity(t, symbols, blocks, 40, 0).first;
    };
    // Symbols 6 and 7 span x 1200..1300 and 1400..1500.
    EXPECT_FLOAT_EQ(score(after, boxes, {block(1230, 270)}), 1020.0f) << "70 % of symbol 6";
    EXPECT_FLOAT_EQ(score(after, boxes, {block(1231, 269)}), 1000.0f) << "69 % of symbol 6";
    // Two block boxes earn nothing, although either one alone covers both symbols.
    EXPECT_FLOAT_EQ(score(after, boxes, {block(1200, 300), block(1200, 300)}), 1000.0f);
    // This block covers symbols 0 and 1, which lie on the wrong side of the mark.
    EXPECT_FLOAT_EQ(score(after, boxes, {block(0, 300)}), 1000.0f);

    const std::vector<SymbolCand> six(boxes.begin(), boxes.begin() + 6);
    EXPECT_FLOAT_EQ(score(before, six, {block(0, 300)}), 1020.0f) << "symbols 0 and 1 before the mark";
    // Covers symbols 1 and 2 but misses symbol 0, and the block needs both of its symbols.
    EXPECT_FLOAT_EQ(score(before, six, {block(200, 300)}), 1000.0f);
}

TEST(PlateTemplatesMatch, ExtraLeftSignShiftsTheSlots) {
    json leftSign = templateJson("left", "A00|00");
    leftSign["type_left_sign"] = 1;
    // The "|" takes a position in the height and gap strings too, filled with 0, so that their
    // indexes stay in step with the struct.
    leftSign["height"] = "122022";
    leftSign["heights"] = {0.5, 1.0};
    leftSign["widthsize"] = "011011";
    leftSign["widthsizes"] = {1.0};
    const LoadedStore loaded = loadDocument(documentJson({{"xx", {leftSign}}}));
    // A tall sign far left, then a letter of half height and four digits 5 px apart.
    std::vector<SymbolCand> boxes = {symbolBox(0, 10, 100),   symbolBox(100, 10, 50),  symbolBox(115, 10, 100),
                                     symbolBox(130, 10, 100), symbolBox(145, 10, 100), symbolBox(160, 10, 100)};
    const MatchRun run = match(*loaded.store, boxes, {"xx"}, 1, {}, {BlockCand{140, 0, 40, 100, 1.0f}});
    ASSERT_EQ(run.candidates.size(), 1u);
    // The template has no optional slot, so the 1 records the sixth box being taken as the sign.
    EXPECT_EQ(run.candidates[0].similarity.second, (std::vector<int>{1, 0}));
    // Without the shift, the 100 px sign would be held against the letter's 0.5 class and the 90
    // px gap after it would enter the variance.
    EXPECT_FLOAT_EQ(run.candidates[0].similarity.first, 1000.0f - 100.0f + 20.0f)
        << "the sign costs 100 once; heights, gaps and block are taken from the symbols after it";
}

}  // namespace
}  // namespace ORVEX2
