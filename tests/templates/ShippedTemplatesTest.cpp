/*
 * Checks the template file that ships with the program, from loading it to reading known plates
 * with it. The suite loads one store before its first test and shares it. After the load and the
 * priority lists are checked, the plate test runs the whole chain: it draws ideal boxes for a
 * template, matches them, lets correctTemplatesWithSymbols choose a template and correct the text,
 * and looks up the zone of the result. Since the boxes are drawn from the file's own measures,
 * changed heights or gaps there change the test input too.
 */
#include <algorithm>
#include <cmath>
#include <set>

#include "TemplateFixtures.h"

namespace ORVEX2 {
namespace {

using namespace testing_fixtures;

const std::string shippedPath = std::string(ORVEX2_SOURCE_DIR) + "/data/platetemplates.json";

// The members are static because gtest creates a new fixture object for each test, while the store
// is loaded once per suite.
class ShippedTemplates : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ::testing::internal::CaptureStderr();
        // The constructor does the loading, so the capture has to surround it; the text is kept
        // for the test that expects none.
        store = new PlateTemplates(shippedPath);
        messages = ::testing::internal::GetCapturedStderr();
    }
    static void TearDownTestSuite() { delete store; }

    // An unknown zone gives an index equal to the zone count, which makes at() throw; an unknown
    // name throws below. A misspelt case therefore fails instead of drawing some other template.
    // The reference is valid until the store is deleted.
    static const PLATETEMPLATE& find(const std::string& zone, const std::string& name) {
        const auto& zones = store->getZones();
        const size_t z = std::find(zones.begin(), zones.end(), zone) - zones.begin();
        for (const PLATETEMPLATE& t : store->getTemplates().at(z)) {
            if (t.name == name) {
                return t;
            }
        }
        throw std::runtime_error("no template " + name);
    }

    static PlateTemplates* store;
    static std::string messages;
};
PlateTemplates* ShippedTemplates::store = nullptr;
std::string ShippedTemplates::messages;

TEST_F(ShippedTemplates, LoadsWithoutMessages) {
    EXPECT_EQ(messages, "");
    EXPECT_FALSE(store->getNotLoaded());
    EXPECT_EQ(store->getZones(), (std::vector<std::string>{"ru", "kz", "by", "az", "am", "tj", "uz", "kg"}));
    EXPECT_EQ(store->getUseFeatures(), 1);
    for (size_t z = 0; z < store->getZones().size(); ++z) {
        EXPECT_FALSE(store->getTemplates().at(z).empty()) << store->getZones()[z];
        EXPECT_FALSE(store->getZoneFeatures().at(z).empty()) << store->getZones()[z];
    }
    const auto& letters = store->getAlphabetLetters();
    // Both placeholder letters have to occur in the same alphabet; one in each of two alphabets
    // wouldn't pass.
    EXPECT_TRUE(std::any_of(letters.begin(), letters.end(), [](const std::string& l) {
        return l.find('a') != std::string::npos && l.find('b') != std::string::npos;
    })) << "an alphabet with U+0411 and U+0413";
}

// Candidates are found through the four priority lists of a zone, base and inverted for one and
// two lines. A template missing from all four could never be matched, and nothing would report it.
TEST_F(ShippedTemplates, EveryTemplateIsReachableFromItsTree) {
    for (size_t z = 0; z < store->getZones().size(); ++z) {
        const std::string& zone = store->getZones()[z];
        std::set<std::string> reached;
        for (int inverted = 0; inverted <= 1; ++inverted) {
            for (int lines = 1; lines <= 2; ++lines) {
                const PLATETREE& tree = store->getTrees().at(z);
                const auto& list = (inverted ? tree.inverted : tree.base).at(lines - 1);
                const auto names = store->getNameTemplates({zone}, lines, inverted);
                // Names that match no template of this line count are left out of the result, so a
                // shorter result reveals a typing error or a name in the wrong list.
                EXPECT_EQ(names.size(), list.size()) << zone << ": every listed name has a template of that line count";
                for (const auto& entry : names) {
                    reached.insert(entry.second);
                }
            }
        }
        for (const PLATETEMPLATE& t : store->getTemplates()[z]) {
            EXPECT_EQ(reached.count(t.name), 1u) << zone << " " << t.name;
        }
    }
}

// Symbol boxes as the plate of the template draws them: heights of its
// height classes (the tallest 100 px), gaps of its gap classes, one lineKey
// per line. A "*" in the text marks where the second line starts.
std::vector<SymbolCand> drawPlate(const PLATETEMPLATE& t, const std::string& text) {
    std::vector<std::string> lineTexts;
    size_t start = 0;
    for (size_t star = text.find('*'); star != std::string::npos; star = text.find('*', start)) {
        lineTexts.push_back(text.substr(start, star - start));
        start = star + 1;
    }
    // The rest after the last star is the last line; a text without a star gives one line.
    lineTexts.push_back(text.substr(start));

    std::vector<SymbolCand> boxes;
    for (size_t l = 0; l < t.structLines.size(); ++l) {
        const std::string& line = t.structLines[l];
        // The text's length decides whether the optional slots are drawn: with 8 fixed slots and
        // one optional, a text of 9 draws the "1" and a text of 8 leaves it out. On a line without
        // optional slots the flag has no effect.
        const bool optionalUsed = static_cast<int>(lineTexts.at(l).size()) == t.symbolSlots[l] + t.optionalSlots[l];
        int x = 0;
        for (size_t p = 0; p < line.size(); ++p) {
            // Marks such as "|" draw no box, yet p still counts them, because the height and gap
            // strings are indexed by the same positions.
            if (!(line[p] == 'A' || line[p] == '0' || (line[p] == '1' && optionalUsed))) {
                continue;
            }
            // Height classes count from "1". Gap classes do too, but there "0" means no class and
            // falls back to a factor of 1.
            const int heightClass = t.heightLines[l][p] - '1';
            const int gapClass = t.widthsizeLines.empty() ? 0 : t.widthsizeLines[l][p] - '0';
            const float gap = gapClass > 0 ? t.widthsizes[gapClass - 1] : 1.0f;
            // x is 0 just before the first box of a line, which has no gap in front of it.
            if (x > 0) {
                // Pixels are whole numbers, so a factor of 1.3 gives 8 px instead of 7.8 and the
                // drawn ratios can be slightly off.
                x += static_cast<int>(std::lround(6.0f * gap));
            }
            const int h = static_cast<int>(std::lround(100.0f * t.heights[heightClass] / t.maxHeight));
            boxes.push_back(symbolBox(x, 40, h, static_cast<int>(l)));
            x += 40;
        }
    }
    return boxes;
}

TEST_F(ShippedTemplates, KnownPlatesReadWithTheirFormat) {
    // name is both the template whose boxes are drawn and the one that has to win. read gives the
    // symbols as recognized, and text is the expected result; they can differ without counting as
    // a change, as in 0123BC77, whose leading zero becomes the letter O.
    struct Case {
        std::string zone;
        int inverted;
        std::string read;  // "*" starts the second line
        std::string name;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"ru", 0, "A123BC77", "ru_type1", "A123BC77"},
        {"ru", 0, "A123BC777", "ru_type1", "A123BC777"},
        {"ru", 0, "0123BC77", "ru_type1", "O123BC77"},
        {"ru", 0, "AB12377", "ru_type1b_taxi", "AB12377"},
        {"ru", 0, "AB123477", "ru_type2_trailer", "AB123477"},
        {"ru", 0, "A123*BC77", "ru_type1a", "A123BC77"},
        {"ru", 0, "1234*AB77", "ru_type4_moto", "1234AB77"},
        {"ru", 1, "A123477", "ru_type20_police", "A123477"},
        {"ru", 1, "1234AB77", "ru_military", "1234AB77"},
        {"ru", 1, "123CD177", "ru_diplomatic_cd", "123CD177"},
        {"ru", 1, "123D45677", "ru_diplomatic_d", "123D45677"},
        {"kz", 0, "123ABC01", "kz_private", "123ABC01"},
        {"kz", 0, "123AB01", "kz_legal", "123AB01"},
        {"kz", 0, "F123401", "kz_foreign", "F123401"},
        {"by", 0, "1234AB7", "by_car", "1234AB7"},
        {"by", 0, "E123AB7", "by_car_electric", "E123AB7"},
        {"by", 0, "AB12347", "by_truck", "AB12347"},
        {"by", 0, "ABE1237", "by_truck_electric", "ABE1237"},
        {"by", 0, "A1234B7", "by_trailer", "A1234B7"},
        {"by", 0, "7TAX1234", "by_taxi", "7TAX1234"},
        {"by", 0, "AB7*1234", "by_truck_2line", "AB12347"},
        {"by", 0, "1234*AB7", "by_moto", "1234AB7"},
        {"by", 1, "1234aH", "by_police", "1234aH"},
        {"by", 1, "1234Mb", "by_police", "1234Mb"},
        {"by", 1, "CD12347", "by_diplomatic", "CD12347"},
        {"az", 0, "10AB123", "az_standard", "10AB123"},
        {"az", 0, "H123456", "az_foreign", "H123456"},
        {"am", 0, "12AB123", "am_private", "12AB123"},
        {"am", 0, "123AB12", "am_legal", "123AB12"},
        {"am", 0, "AB*123", "am_moped", "AB123"},
        {"am", 0, "1234*AB", "am_trailer", "1234AB"},
        {"tj", 0, "1234AB01", "tj_private", "1234AB01"},
        {"tj", 0, "123AB01", "tj_state", "123AB01"},
        {"tj", 1, "123D456", "tj_diplomatic", "123D456"},
        {"uz", 0, "01A123BC", "uz_private", "01A123BC"},
        {"uz", 0, "01123ABC", "uz_legal", "01123ABC"},
        {"uz", 0, "011234AB", "uz_trailer", "011234AB"},
        {"uz", 0, "01123AB", "uz_moto", "01123AB"},
        {"uz", 0, "01H123456", "uz_foreign", "01H123456"},
        {"uz", 0, "1234*AB", "uz_trailer_2line", "1234AB"},
        {"kg", 0, "01123ABC", "kg_private", "01123ABC"},
        {"kg", 0, "01123AB", "kg_legal", "01123AB"},
        {"kg", 0, "011234A", "kg_foreign", "011234A"},
    };
    for (const Case& c : cases) {
        const PLATETEMPLATE& drawn = find(c.zone, c.name);
        std::string number = c.read;
        // The star is a mark of this table, not a symbol, so it mustn't reach the correction.
        number.erase(std::remove(number.begin(), number.end(), '*'), number.end());
        int split = -1;
        ::testing::internal::CaptureStderr();
        // Matching sees boxes, not characters. Plates of equal length, such as 1234AB7 and
        // AB12347, are told apart by their symbols in the correction step that follows.
        const auto candidates = store->matchTemplates(drawPlate(drawn, c.read), {}, {}, {c.zone}, drawn.lines,
                                                      c.inverted, split);
        ASSERT_FALSE(candidates.empty()) << c.read;
        const CorrectedNumber corrected = store->correctTemplatesWithSymbols(candidates, number, number);
        // The lookup searches the lists of one tree and line count, so it needs the same values as
        // the matching.
        const std::string zone = store->getCountryForTemplate({c.zone}, corrected.templateName, drawn.lines,
                                                              c.inverted);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.read;
        EXPECT_EQ(corrected.templateName, c.name) << c.read;
        EXPECT_EQ(corrected.text, c.text) << c.read;
        EXPECT_EQ(corrected.changes, 0) << c.read;
        EXPECT_EQ(zone, c.zone) << c.read;
        // The star's position equals the number of symbols before it: AB7*1234 has to split at 3,
        // the index of the first box on the second line.
        EXPECT_EQ(split, drawn.lines == 2 ? static_cast<int>(c.read.find('*')) : -1) << c.read;
    }
}

}  // namespace
}  // namespace ORVEX2
