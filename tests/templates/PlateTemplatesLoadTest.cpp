/*
 * Loads template documents from JSON text or from a path and checks both what the store then holds
 * and what it prints to stderr. The read runs in steps: version and zones, alphabets, the
 * templates of the zones, then the trees. A step that fails ends the read, and what earlier steps
 * stored stays, whereas a malformed template is refused alone and the read goes on. Most tests
 * start from a valid fixture document, alter a key or two, and compare messages and contents.
 */
#include <cfloat>
#include <climits>
#include <cstdio>
#include <fstream>

#include "TemplateFixtures.h"

namespace ORVEX2 {
namespace {

using namespace testing_fixtures;

// The baseline that loads without a message: one zone with one template. Tests break it a key at a
// time, so a failure can be put down to that key.
json oneZoneDocument() { return documentJson({{"xx", {templateJson("t1", "A000AA")}}}); }

TEST(PlateTemplatesLoad, VersionIsCheckedFirst) {
    struct Case {
        json version;  // null: key left out
        bool read;
        std::string message;
    };
    // 4.5 is accepted while 3 and 5 are not, so the check is not for exactly 4.
    const std::vector<Case> cases = {
        {3, false, "[ORVEX2] Wrong version templates in JSON \n"},
        {5, false, "[ORVEX2] Wrong version templates in JSON \n"},
        {4.5, true, ""},
        {nullptr, false, "[ORVEX2] PlateTemplates up level parser error in step zones :"},
    };
    for (const Case& c : cases) {
        json document = oneZoneDocument();
        if (c.version.is_null()) {
            document.erase("versiontemplates");
        } else {
            document["versiontemplates"] = c.version;
        }
        const LoadedStore loaded = loadDocument(document);
        // The prefix is compared because the parser's own wording may follow it. An empty prefix
        // matches whatever was printed, so the next check is what catches unexpected output.
        EXPECT_EQ(loaded.messages.substr(0, c.message.size()), c.message) << c.version;
        EXPECT_EQ(loaded.messages.empty(), c.message.empty()) << c.version;
        EXPECT_EQ(loaded.store->getZones().size(), c.read ? 1u : 0u) << c.version;
        EXPECT_EQ(loaded.store->getNotLoaded(), !c.read) << "a text loads only when it is read completely";
    }
}

TEST(PlateTemplatesLoad, EmptySourcesAndUnreadableFiles) {
    ::testing::internal::CaptureStderr();
    // An std::string selects the constructor that takes a path. Text needs the templatesFromText
    // tag, or it would be taken for a file name.
    const PlateTemplates emptyPath{std::string()};
    const PlateTemplates missingFile{std::string("/nonexistent/templates.json")};
    const PlateTemplates directory{::testing::TempDir()};  // opens, but cannot be read
    const PlateTemplates emptyText(templatesFromText, "");
    const std::string messages = ::testing::internal::GetCapturedStderr();

    EXPECT_TRUE(emptyPath.getNotLoaded());
    EXPECT_TRUE(emptyPath.getZones().empty());
    EXPECT_TRUE(missingFile.getNotLoaded());
    EXPECT_TRUE(directory.getNotLoaded());
    // Empty text counts as loaded with no zones, unlike an empty path. The code point test relies
    // on this to get a store without a document.
    EXPECT_FALSE(emptyText.getNotLoaded());
    EXPECT_TRUE(emptyText.getZones().empty());
    EXPECT_EQ(messages, "[ORVEX2] PlateTemplates jsonFilePath false \n[ORVEX2] PlateTemplates jsonFilePath false \n");
}

TEST(PlateTemplatesLoad, PathConstructorReportsLoadOnlyForCompleteRead) {
    const std::string path = std::string(ORVEX2_BINARY_DIR) + "/templates_load_test.json";
    const auto loadFile = [&path](const std::string& text) {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the store opens it. Opening it again on the next call discards the
        // earlier content.
        std::ofstream(path) << text;
        ::testing::internal::CaptureStderr();
        const bool notLoaded = PlateTemplates(path).getNotLoaded();
        ::testing::internal::GetCapturedStderr();
        return notLoaded;
    };
    json wrongVersion = oneZoneDocument();
    wrongVersion["versiontemplates"] = 3;
    json noTree = oneZoneDocument();
    // The trees are read last, so this document fails after its zones and templates are stored and
    // must still report as not loaded.
    noTree.erase("xxtree");

    EXPECT_FALSE(loadFile(oneZoneDocument().dump()));
    EXPECT_TRUE(loadFile(wrongVersion.dump()));
    EXPECT_TRUE(loadFile(noTree.dump()));
    EXPECT_TRUE(loadFile("{ \"versiontemplates\": 4, }"));
    std::remove(path.c_str());
}

TEST(PlateTemplatesLoad, SyntaxErrorsGiveTheBytePosition) {
    for (const std::string text : {"{\"versiontemplates\": 4,", "{} trailing", "{ /* comment */ }"}) {
        const LoadedStore loaded = loadText(text);
        // rfind with start 0 can match just at the beginning, so this tests the prefix. The byte
        // number after it is not compared.
        EXPECT_EQ(loaded.messages.rfind("[ORVEX2] PlateTemplates JSON parse error at byte ", 0), 0u) << text;
        EXPECT_TRUE(loaded.store->getZones().empty());
    }
}

TEST(PlateTemplatesLoad, NumberBeyondEveryNumberTypeStopsTheRead) {
    // Both texts are valid JSON grammar, but the numbers exceed the largest double, about 1.8e308.
    // The failure is therefore reported under the first step's name and not with a byte position.
    for (const std::string text : {"{\"versiontemplates\": 1e309}", "[-1e400]"}) {
        const LoadedStore loaded = loadText(text);
        EXPECT_EQ(loaded.messages.rfind("[ORVEX2] PlateTemplates up level parser error in step zones :", 0), 0u)
            << loaded.messages;
        EXPECT_TRUE(loaded.store->getNotLoaded()) << text;
    }
}

TEST(PlateTemplatesLoad, DecodesCodePoints) {
    const PlateTemplates store(templatesFromText, "");
    // An & takes the next four characters as a code, and an unknown or cut-off code yields
    // nothing. In "A&&0413" the first & takes "&041", which is unknown, so A and the remaining 3
    // are left.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ABC&0411", "ABCa"}, {"AB&041", "AB"}, {"&0412X", "X"}, {"A&&0413", "A3"}, {"&0413&0411", "ba"}, {"", ""}};
    for (const auto& [letters, decoded] : cases) {
        EXPECT_EQ(store.decodeCodePoints(letters), decoded) << letters;
    }
}

TEST(PlateTemplatesLoad, AlphabetWithoutLettersStopsBeforeTemplates) {
    json document = oneZoneDocument();
    // M is listed without letters in alphabetsinfo. Zones are read before that step and stay;
    // templates come after it and are not reached.
    document["alphabets"] = {"L", "M"};
    const LoadedStore loaded = loadDocument(document);
    EXPECT_EQ(loaded.messages.rfind("[ORVEX2] PlateTemplates up level parser error in step alphabetsinfo :", 0), 0u);
    EXPECT_EQ(loaded.store->getZones().size(), 1u);
    EXPECT_TRUE(loaded.store->getTemplates().empty());
}

TEST(PlateTemplatesLoad, ZoneFeaturesAreOptional) {
    json document = documentJson({{"xx", {}}, {"yy", {}}, {"zz", {}}});
    const LoadedStore none = loadDocument(document);
    EXPECT_EQ(none.messages, "");
    EXPECT_EQ(none.store->getZoneFeatures(), (std::vector<std::vector<int>>{{}, {}, {}}));

    // Known names become numbers in the order given, here 6 and 0, and the unknown one is skipped.
    // A null entry and a zone without an entry, zz, both give an empty list, so the result keeps
    // one list per zone.
    document["zonesfeatures"] = {{"xx", {"feat_kz", "feat_unknown", "feat_ru"}}, {"yy", nullptr}};
    const LoadedStore some = loadDocument(document);
    EXPECT_EQ(some.messages, "");
    EXPECT_EQ(some.store->getZoneFeatures(), (std::vector<std::vector<int>>{{6, 0}, {}, {}}));

    // A plain string in place of a list is an error and stops the read. The message carries the
    // alphabetsinfo step name although the fault is in zonesfeatures.
    document["zonesfeatures"] = {{"xx", "feat_kz"}};
    EXPECT_EQ(loadDocument(document).messages.rfind(
                  "[ORVEX2] PlateTemplates up level parser error in step alphabetsinfo :", 0),
              0u);
}

TEST(PlateTemplatesLoad, ZoneWithoutTemplatesStillNeedsItsTree) {
    json document = documentJson({{"xx", {}}, {"yy", {templateJson("t1", "A000AA")}}});
    // This removes the template list of xx but not its tree. The zone still gets an empty list,
    // which keeps yy at index 1.
    document.erase("xx");
    const LoadedStore loaded = loadDocument(document);
    EXPECT_EQ(loaded.messages, "");
    ASSERT_EQ(loaded.store->getTemplates().size(), 2u);
    EXPECT_TRUE(loaded.store->getTemplates()[0].empty());

    // A missing tree stops the read, unlike a missing template list. The tree of xx has been
    // stored by then, hence one tree below.
    document.erase("yytree");
    const LoadedStore noTree = loadDocument(document);
    EXPECT_EQ(noTree.messages.rfind("[ORVEX2] PlateTemplates up level parser error in step yytree :", 0), 0u);
    EXPECT_EQ(noTree.store->getTemplates().size(), 2u) << "templates are read before any tree";
    EXPECT_EQ(noTree.store->getTrees().size(), 1u);
}

TEST(PlateTemplatesLoad, CutsTemplatesIntoLines) {
    json twoLine = templateJson("two", "A00*0AA", 2);
    // The mandatory string is cut at the position where struct has its split. The character there,
    // "-", is dropped whatever it is.
    twoLine["mandatory"] = "##B-###";
    json lines3 = templateJson("three", "A0*00", 3);
    const LoadedStore loaded =
        loadDocument(documentJson({{"xx", {twoLine, templateJson("one", "A000AA|001"), lines3}}}));
    EXPECT_EQ(loaded.messages, "");
    const auto& list = loaded.store->getTemplates().at(0);
    ASSERT_EQ(list.size(), 3u);

    EXPECT_EQ(list[0].structLines, (std::vector<std::string>{"A00", "0AA"}));
    EXPECT_EQ(list[0].mandatoryLines, (std::vector<std::string>{"##B", "###"}));
    EXPECT_EQ(list[0].symbolSlots, (std::vector<int>{3, 3}));
    EXPECT_EQ(list[0].optionalSlots, (std::vector<int>{0, 0}));

    EXPECT_EQ(list[1].structLines, (std::vector<std::string>{"A000AA|001"}));
    // Eight counts the six slots before the "|" and the two zeros after it. The final 1 is counted
    // as optional instead, and the "|" not at all.
    EXPECT_EQ(list[1].symbolSlots, (std::vector<int>{8}));
    EXPECT_EQ(list[1].optionalSlots, (std::vector<int>{1}));

    // One split gives two parts for three lines, so the third line repeats the last part.
    EXPECT_EQ(list[2].structLines, (std::vector<std::string>{"A0", "00", "00"}));
}

TEST(PlateTemplatesLoad, ReadsOrderGapsHeightsAndAlphabetPosition) {
    json ordered = templateJson("ordered", "A00A");
    // The two slots marked 0 take positions 0 and 1; digit 2 then becomes 3 and digit 1 becomes 2.
    ordered["order"] = "0021";
    ordered["widthsize"] = "0121";
    ordered["widthsizes"] = {1.0, 2.5};
    ordered["heights"] = {0.5, 1.5, 1.0};
    json document = documentJson({{"xx", {ordered}}});
    document["alphabets"] = {"L", "M", "L"};
    // The second alphabet needs letters here, or the read would stop before the templates.
    document["alphabetsinfo"]["M"] = "XO";
    const LoadedStore loaded = loadDocument(document);
    EXPECT_EQ(loaded.messages, "");
    const PLATETEMPLATE& t = loaded.store->getTemplates().at(0).at(0);
    EXPECT_EQ(t.order, (std::vector<int>{0, 1, 3, 2}));
    EXPECT_EQ(t.widthsizeLines, (std::vector<std::string>{"0121"}));
    EXPECT_EQ(t.widthsizes, (std::vector<float>{1.0f, 2.5f}));
    EXPECT_FLOAT_EQ(t.maxHeight, 1.5f);
    EXPECT_EQ(t.alphabetIndex, 2) << "two alphabets of one name: the later one";
}

TEST(PlateTemplatesLoad, OrderPositionsMayRepeatOrLeaveGaps) {
    // Slots marked 0 are numbered in struct order, and a digit d becomes the count of those slots
    // + d - 1. "000009" has five, so 9 gives 5 + 9 - 1 = 13. In "00901" the 0 under the "|" is not
    // counted: two slots remain, 9 gives 10 and 1 gives 2.
    const std::vector<std::tuple<std::string, std::string, std::vector<int>>> cases = {
        {"A000AA", "001100", {0, 1, 4, 4, 2, 3}},
        {"A000AA", "000009", {0, 1, 2, 3, 4, 13}},
        {"A000AA00", "00000009", {0, 1, 2, 3, 4, 5, 6, 15}},
        {"A00|A", "00901", {0, 1, 10, 2}},
    };
    for (const auto& [structure, order, expected] : cases) {
        const LoadedStore loaded =
            loadDocument(documentJson({{"xx", {withKey(templateJson("t", structure), "order", order)}}}));
        EXPECT_EQ(loaded.messages, "") << order;
        ASSERT_EQ(loaded.store->getTemplates().at(0).size(), 1u) << order;
        EXPECT_EQ(loaded.store->getTemplates()[0][0].order, expected) << order;
    }
}

TEST(PlateTemplatesLoad, TwoLineTemplateWithoutSplitStopsTheRead) {
    // A missing split ends the whole read, unlike the defects that make a single template be
    // refused. The zone xx, finished earlier, keeps its list.
    json document = documentJson({{"xx", {templateJson("ok", "A000AA")}}, {"yy", {templateJson("bad", "A000AA", 2)}}});
    const LoadedStore loaded = loadDocument(document);
    EXPECT_EQ(loaded.messages, "[ORVEX2] PlateTemplates up level parser error in t.lines \n");
    EXPECT_EQ(loaded.store->getTemplates().size(), 1u) << "the zone being read gets no list";
    EXPECT_TRUE(loaded.store->getTrees().empty());
}

TEST(PlateTemplatesLoad, WrongTypesStopTheReadInTheirStep) {
    // Numbers written as strings are not converted, so "1.0" and "1" fail like the other wrong
    // types. The step named in the message is the zone being read.
    const std::vector<std::pair<std::string, json>> cases = {{"name", 12},       {"order", nullptr}, {"widthsize", 3},
                                                             {"heights", "1.0"}, {"lines", "1"},     {"prob", nullptr}};
    for (const auto& [key, value] : cases) {
        json item = templateJson("t1", "A000AA");
        item[key] = value;
        const LoadedStore loaded = loadDocument(documentJson({{"xx", {item}}}));
        EXPECT_EQ(loaded.messages.rfind("[ORVEX2] PlateTemplates up level parser error in step xx :", 0), 0u) << key;
        EXPECT_TRUE(loaded.store->getTemplates().empty()) << key;
    }
    json booleanLines = templateJson("t1", "A000AA");
    // A boolean does convert, and true gives one line, which fits this struct without a split.
    booleanLines["lines"] = true;
    EXPECT_EQ(loadDocument(documentJson({{"xx", {booleanLines}}})).store->getTemplates().at(0).at(0).lines, 1);
}

TEST(PlateTemplatesLoad, NumbersBeyondTheirTypeAreClamped) {
    json item = templateJson("t1", "A000AA");
    // Converting a double outside the target's range to float or int is undefined in C++, so the
    // reader has to clamp first. The sign is kept: -1e300 becomes -FLT_MAX.
    item["prob"] = 1e300;
    item["Block2Size"] = -1e300;
    item["heights"] = {1e300};
    item["type_left_sign"] = 1e300;
    const LoadedStore loaded = loadDocument(documentJson({{"xx", {item}}}));
    ASSERT_EQ(loaded.store->getTemplates().size(), 1u) << loaded.messages;
    const auto& read = loaded.store->getTemplates().at(0).at(0);
    EXPECT_EQ(read.prob, FLT_MAX);
    EXPECT_EQ(read.Block2Size, -FLT_MAX);
    EXPECT_EQ(read.maxHeight, FLT_MAX);
    EXPECT_EQ(read.type_left_sign, INT_MAX);
}

TEST(PlateTemplatesLoad, BooleansAreReadAsNumbers) {
    json item = templateJson("t1", "A000AA");
    item["prob"] = true;
    item["Block2Size"] = false;
    item["heights"] = {false, true};
    item["type_left_sign"] = true;
    const LoadedStore loaded = loadDocument(documentJson({{"xx", {item}}}));
    ASSERT_EQ(loaded.store->getTemplates().at(0).size(), 1u) << loaded.messages;
    const auto& read = loaded.store->getTemplates()[0][0];
    EXPECT_EQ(read.prob, 1.0f);
    EXPECT_EQ(read.Block2Size, 0.0f);
    EXPECT_EQ(read.heights, (std::vector<float>{0.0f, 1.0f}));
    EXPECT_EQ(read.type_left_sign, 1);
    EXPECT_EQ(loaded.messages, "");
}

TEST(PlateTemplatesLoad, RefusesMalformedTemplatesAndKeepsTheRest) {
    // Builds a template with a single defect. An empty key changes nothing further, for cases
    // where the struct or the line count is itself what gets refused.
    const auto with = [](const std::string& structure, int lines, const std::string& key, const json& value) {
        json item = templateJson("bad", structure, lines);
        if (!key.empty()) {
            item[key] = value;
        }
        return item;
    };
    // Lengths are measured against the whole struct, split included: "A0*0AA" has six characters,
    // so "111" is too short. In "A001AA" the 1 is an optional slot, which rules out an order even
    // if it is all zeros.
    const std::vector<std::pair<json, std::string>> cases = {
        {with("A000AA", 1, "mandatory", "#####"), "mandatory is shorter than struct"},
        {with("A000AA", 1, "height", "11"), "height is shorter than struct"},
        {with("A000AA", 1, "alignment", ""), "alignment is shorter than struct"},
        {with("A0*0AA", 2, "height", "111"), "height is shorter than struct"},
        {with("A000AA", 1, "order", "0000"), "order is shorter than struct"},
        {with("A000AA", 1, "widthsize", "01"), "widthsize is shorter than struct"},
        {with("A000AA", 1, "heights", json::array()), "heights is empty"},
        {with("A000AA", 1, "alphabet", "Z"), "alphabet Z is not among the alphabets"},
        {with("A00*0AA", 1, "", nullptr), "a one-line struct holds a line split"},
        {with("A0*0*AA", 2, "", nullptr), "struct holds more than one line split"},
        {with("A001AA", 1, "order", "000000"), "order is given together with optional slots"},
        {with("A000AA", 1, "order", "00x000"), "order holds a non-digit at a slot"},
        {with("A0*0AA", INT_MAX, "", nullptr), "lines is not between 1 and 3"},  // each line is stored
        {with("A0*0AA", 4, "", nullptr), "lines is not between 1 and 3"},
        {with("A000AA", 0, "", nullptr), "lines is not between 1 and 3"},
        {with("A000AA", -1, "", nullptr), "lines is not between 1 and 3"},
    };
    for (const auto& [item, reason] : cases) {
        // The widthsize case also gets a widthsizes list, so that the short string is what the
        // refusal is about.
        json widthsizes = item;
        if (item.contains("widthsize")) {
            widthsizes["widthsizes"] = {1.0};
        }
        // The bad template stands between two good ones, which shows that reading continues after
        // it and that the list closes up: "last" moves from index 2 to 1.
        const LoadedStore loaded = loadDocument(
            documentJson({{"xx", {templateJson("first", "A000AA"), widthsizes, templateJson("last", "0000")}}}));
        // The whole output is compared, so a second message for the same template would fail the
        // test too.
        EXPECT_EQ(loaded.messages,
                  "[ORVEX2] PlateTemplates template refused in zone xx, template bad: " + reason + "\n");
        ASSERT_EQ(loaded.store->getTemplates().size(), 1u) << reason;
        const auto& list = loaded.store->getTemplates()[0];
        ASSERT_EQ(list.size(), 2u) << reason;
        EXPECT_EQ(list[0].name, "first");
        EXPECT_EQ(list[1].name, "last");
        EXPECT_EQ(loaded.store->getTrees().size(), 1u) << "the read goes on";
    }
}

}  // namespace
}  // namespace ORVEX2
