/*
 * Checks how a loaded template store turns two readings of a plate, the first and second choice
 * per character, into a corrected number. A fixture loads templates from a JSON document, and the
 * tests then pass candidates, which name a template by position and carry a score, to the store's
 * correction and compare text, counts, template name and block slots. The marking of a position
 * and the index sort are tested directly, without a store.
 */
#include "SortIndexes.h"
#include "TemplateFixtures.h"

namespace ORVEX2 {
namespace {

using namespace testing_fixtures;

// A store with the given one-zone templates, and candidates for them.
struct CorrectionFixture {
    LoadedStore loaded;

    // The letters replace the alphabet L of the document. The load has to be silent because a
    // refused template is dropped from its zone's list, which would shift the positions the tests
    // use to pick templates.
    explicit CorrectionFixture(std::vector<json> items, const std::string& letters = "ABEKMHOPCTYX") {
        json document = documentJson({{"xx", items}});
        document["alphabetsinfo"]["L"] = letters;
        loaded = loadDocument(document);
        EXPECT_EQ(loaded.messages, "");
    }

    CorrectedNumber correct(const std::string& number, const std::string& numberB,
                            const std::vector<std::pair<int, float>>& candidates = {{0, 980.0f}}) const {
        std::vector<TemplateCandidate> list;
        for (const auto& [position, score] : candidates) {
            // Zone 0 is the fixture's single zone xx. The inner pair tells how many optional slots
            // are in use, which makes a difference just for templates that have some.
            list.push_back({0, position, {score, {1, 0}}});
        }
        return loaded.store->correctTemplatesWithSymbols(list, number, numberB);
    }
};

TEST(PlateTemplatesCorrection, KeepsCorrectsOrRejectsEachReading) {
    // In mandatory, # leaves a slot free, so "##2###" fixes the third character to 2 and the other
    // five stay open.
    const CorrectionFixture fixture(std::vector<json>{templateJson("t", "A000AA"),
                                                      withKey(templateJson("fixed", "A000AA"), "mandatory", "##2###")});
    struct Case {
        std::string number, numberB;
        int templatePosition;
        std::string text;
        int questionMarks, changes;
    };
    // A "?" counts as a change too, so its rows have 1 in both columns, while turning 0 into O is
    // free.
    const std::vector<Case> cases = {
        {"0123AB", "8123AB", 0, "O123AB", 0, 0},  // "0" on a letter slot is O when the alphabet has it
        {"8123AB", "B1234B", 0, "B123AB", 0, 1},  // digit on a letter slot: the letter second choice
        {"8123AB", "71234B", 0, "?123AB", 1, 1},  // ... but a digit second choice gives "?"
        {"B1Z3AB", "8123AB", 0, "B123AB", 0, 1},  // letter on a digit slot: the digit second choice
        {"B1Z3AB", "81B3AB", 0, "B1?3AB", 1, 1},
        {"BZ23AB", "B023AB", 0, "B023AB", 0, 1},  // second choice 0 is a digit
        {"B123AZ", "B123AE", 0, "B123AE", 0, 1},  // letter outside the alphabet: second choice
        {"B123AZ", "B123A7", 0, "B123A?", 1, 1},
        {"A173BC", "A173BC", 1, "A123BC", 0, 1},  // fixed character: one mismatch
        {"A123BC", "A173BC", 1, "A123BC", 0, 0},
        {"81Z3AB", "B123AB", 0, "", 0, 0},  // two corrections rule the template out
        {"8173BC", "B123BC", 1, "", 0, 0},  // a correction and a mismatch too
    };
    for (const Case& c : cases) {
        const CorrectedNumber result = fixture.correct(c.number, c.numberB, {{c.templatePosition, 980.0f}});
        EXPECT_EQ(result.text, c.text) << c.number;
        EXPECT_EQ(result.questionMarks, c.questionMarks) << c.number;
        EXPECT_EQ(result.changes, c.changes) << c.number;
        // A template that is ruled out leaves the name empty together with the text.
        EXPECT_EQ(result.templateName, c.text.empty() ? "" : (c.templatePosition == 0 ? "t" : "fixed")) << c.number;
    }
}

TEST(PlateTemplatesCorrection, ChangesCostPointsAndTheBestScoreWins) {
    const CorrectionFixture fixture(std::vector<json>{templateJson("t", "A000AA"),
                                                      withKey(templateJson("fixed", "A000AA"), "mandatory", "##2###"),
                                                      templateJson("u", "A000AA")});
    // A correction costs 25 points, a mismatch 50; a score not above 0 fits nothing.
    EXPECT_EQ(fixture.correct("8123AB", "B1234B", {{0, 25.0f}}).text, "");
    // 25.5 - 25 leaves 0.5, just above 0, while 25.0 in the line before leaves exactly 0 and is
    // rejected.
    EXPECT_EQ(fixture.correct("8123AB", "B1234B", {{0, 25.5f}}).text, "B123AB");
    EXPECT_EQ(fixture.correct("A173BC", "A173BC", {{1, 50.0f}}).text, "");
    EXPECT_EQ(fixture.correct("A173BC", "A173BC", {{1, 50.5f}}).text, "A123BC");
    // The limit holds without any change as well: a reading that fits perfectly but scores 0 is
    // rejected.
    EXPECT_EQ(fixture.correct("B123AB", "B123AB", {{0, 0.0f}}).text, "");

    EXPECT_EQ(fixture.correct("B123AB", "B123AB", {{0, 980.0f}, {2, 980.0f}}).templateName, "t") << "tie: first wins";
    EXPECT_EQ(fixture.correct("B123AB", "B123AB", {{0, 980.0f}, {2, 981.0f}}).templateName, "u");
    // Scores are compared after the deductions, so the candidate that comes first with the higher
    // raw score still loses, 950 against 960.
    EXPECT_EQ(fixture.correct("B173AB", "B173AB", {{1, 1000.0f}, {0, 960.0f}}).templateName, "t")
        << "1000 - 50 for the mismatch is below 960";
}

TEST(PlateTemplatesCorrection, AlphabetWithoutO) {
    const CorrectionFixture fixture(std::vector<json>{templateJson("t", "A000AA")}, "ABEKMHPCTYX");
    // Without O in the alphabet a 0 on a letter slot is handled like other digits: the second
    // choice B is taken and costs a change.
    EXPECT_EQ(fixture.correct("0123AB", "B123AB").text, "B123AB");
    EXPECT_EQ(fixture.correct("0123AB", "B123AB").changes, 1);
    EXPECT_EQ(fixture.correct("0123AB", "5123AB").text, "?123AB");
    // The second choice has to pass the alphabet too. Z is a letter but not in it, so the slot
    // becomes "?" just as it does for the digit 5.
    EXPECT_EQ(fixture.correct("0123AB", "Z123AB").text, "?123AB");
}

TEST(PlateTemplatesCorrection, OptionalSlotsAndLeftSign) {
    const CorrectionFixture fixture(std::vector<json>{withKey(templateJson("left", "A000AA"), "type_left_sign", 1),
                                                      templateJson("optional", "A000AA|001")});
    // Seven readings meet six slots, and the left sign takes up the extra one. The 7 is dropped
    // without counting as a change, and A123BC is matched from the second reading on.
    const CorrectedNumber left = fixture.correct("7A123BC", "1A123BC");
    EXPECT_EQ(left.text, "A123BC") << "the first reading is the sign";
    EXPECT_EQ(left.changes, 0);
    // With six readings there is no sign to drop, and the same template matches from the first
    // one.
    EXPECT_EQ(fixture.correct("A123BC", "A123BC").text, "A123BC");

    // "A000AA|001" has eight plain slots and one optional, written 1. The pair {0, 0} therefore
    // goes with eight readings and {1, 0} with nine.
    std::vector<TemplateCandidate> unused = {{0, 1, {980.0f, {0, 0}}}};
    std::vector<TemplateCandidate> used = {{0, 1, {980.0f, {1, 0}}}};
    EXPECT_EQ(fixture.loaded.store->correctTemplatesWithSymbols(unused, "A123BC77", "A123BC77").text, "A123BC77");
    EXPECT_EQ(fixture.loaded.store->correctTemplatesWithSymbols(used, "A123BC777", "A123BC777").text, "A123BC777");
}

TEST(PlateTemplatesCorrection, BlockSlotsAndOutputOrder) {
    json ordered = templateJson("ordered", "A00|A");
    // Slots marked 0 come first in struct order, then the others by their digit. For B12C that
    // puts B and 1 first, then C (digit 1), then 2 (digit 2), giving B1C2. The fourth digit
    // belongs to the "|" and places nothing.
    ordered["order"] = "00201";
    const CorrectionFixture fixture(std::vector<json>{templateJson("after", "A000AA|00"),
                                                      templateJson("before", "00]A000"),
                                                      templateJson("twoLine", "A00|0*00", 2), ordered});
    EXPECT_EQ(fixture.correct("A123BC45", "A123BC45", {{0, 980.0f}}).blockSlots, (std::vector<int>{6, 7}));
    EXPECT_EQ(fixture.correct("12A345", "12A345", {{1, 980.0f}}).blockSlots, (std::vector<int>{0, 1}));
    // The block's digits 3, 4 and 5 stand at text positions 3 to 5, yet the list runs to 6, one
    // past the end of the six-character text. Block slots are therefore not all usable as text
    // indexes.
    const CorrectedNumber twoLine = fixture.correct("A12345", "A12345", {{2, 980.0f}});
    EXPECT_EQ(twoLine.text, "A12345");
    EXPECT_EQ(twoLine.blockSlots, (std::vector<int>{3, 4, 5, 6})) << "the split adds one entry";

    const CorrectedNumber reordered = fixture.correct("B12C", "B12C", {{3, 980.0f}});
    EXPECT_EQ(reordered.text, "B1C2");
    EXPECT_EQ(reordered.blockSlots, (std::vector<int>{2}));
    EXPECT_TRUE(fixture.correct("B12C", "B12C", {{3, 980.0f}}).questionMarks == 0);
}

TEST(PlateTemplatesCorrection, OrderWithRepeatedOrMissingPositions) {
    // Equal positions keep their struct order; a gap just moves the slot to the end.
    const CorrectionFixture fixture(std::vector<json>{withKey(templateJson("repeated", "A000AA"), "order", "001100"),
                                                      withKey(templateJson("gap", "A000AA"), "order", "000009"),
                                                      withKey(templateJson("block", "A0A|0"), "order", "00009")});
    // The slots holding 2 and 3 share position 1, so both go behind the four slots marked 0 and
    // keep their order: A, 1, B, C, then 2, 3.
    EXPECT_EQ(fixture.correct("A123BC", "A123BC", {{0, 980.0f}}).text, "A1BC23");
    EXPECT_EQ(fixture.correct("A123BC", "A123BC", {{1, 980.0f}}).text, "A123BC");
    const CorrectedNumber block = fixture.correct("B1C2", "B1C2", {{2, 980.0f}});
    EXPECT_EQ(block.text, "B1C2");
    // Three slots are marked 0, so digit 9 gives the entry 3 + 9 - 1 = 11, although the text has
    // four characters.
    EXPECT_EQ(block.blockSlots, (std::vector<int>{11})) << "the slot's entry in the order, as it stands";
}

TEST(PlateTemplatesCorrection, MarkPosition) {
    const std::vector<std::tuple<bool, int, std::string>> cases = {{true, 3, "ABC*123"}, {false, 3, "ABC123"},
                                                                   {true, -1, "ABC123"}, {true, 6, "ABC123*"},
                                                                   {true, 0, "*ABC123"}, {true, 7, "ABC123"}};
    // The star goes in before the character at pos. Position 6, the text's length, appends it; -1
    // and 7 lie outside and leave the text as it was.
    for (const auto& [flag, pos, marked] : cases) {
        EXPECT_EQ(markPosition("ABC123", flag, pos), marked) << flag << " " << pos;
    }
}

TEST(SortIndexes, StableForFloatsAndInts) {
    // Equal values keep ascending indexes in both directions, so the descending result is not the
    // ascending one reversed: the two 0.7 stay 1, 3 here, where a reversal would give 3, 1.
    EXPECT_EQ(sortIndexes(std::vector<float>{0.1f, 0.7f, 0.2f, 0.7f}, true), (std::vector<size_t>{1, 3, 2, 0}));
    EXPECT_EQ(sortIndexes(std::vector<float>{0.1f, 0.7f, 0.2f, 0.7f}, false), (std::vector<size_t>{0, 2, 1, 3}));
    EXPECT_EQ(sortIndexes(std::vector<int>{0, 1, 3, 2}, false), (std::vector<size_t>{0, 1, 3, 2}));
    EXPECT_EQ(sortIndexes(std::vector<int>{2, 5, 2, 5}, true), (std::vector<size_t>{1, 3, 0, 2}));
    EXPECT_TRUE(sortIndexes(std::vector<int>{}, true).empty());
}

}  // namespace
}  // namespace ORVEX2
