/*
 * Checks the two readers that turn result JSON into NumberResult and ObjectResult records. Both go
 * through one template that captures stderr and returns the success flag, the records and the
 * message together. The texts hold an outer "images" array with one inner array per image, of
 * which the plate reader takes only the first. The readers differ on an entry without "x": for
 * plates it is an error, for objects it ends the list with success.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/ParseResultJSON.h"

using ORVEX2::parseNumberResultJSON;
using ORVEX2::parseObjectResultJSON;

namespace {

// Outcome of one reader call; ok has no initial value and is set by read.
template <class Record>
struct Read {
    bool ok;
    std::vector<Record> records;
    std::string errors;
};

// Record is deduced from the reader's signature, so the same code serves both readers. The vector
// starts empty on each call, so the records found come from this text alone.
template <class Record>
Read<Record> read(bool (*reader)(const std::string&, std::vector<Record>&), const std::string& text) {
    Read<Record> r;
    ::testing::internal::CaptureStderr();
    r.ok = reader(text, r.records);
    r.errors = ::testing::internal::GetCapturedStderr();
    return r;
}

Read<NumberResult> numbers(const std::string& text) { return read(parseNumberResultJSON, text); }
Read<ObjectResult> objects(const std::string& text) { return read(parseObjectResultJSON, text); }

// The four arrays run in parallel, one element per reading of the plate: "A123BC77" goes with
// "ru1", 0.9 and "RU", and "A123BC7" with "none", 1 and an empty zone. The 1 is written without a
// fraction to check that a whole number is accepted as a confidence.
const char kPlate1[] = R"({"x": 10, "y": 20, "width": 100, "height": 25, "strings": ["A123BC77", "A123BC7"],
    "templates": ["ru1", "none"], "confidence": [0.9, 1], "score": 0.8, "zones": ["RU", ""]})";
// A single reading, and an x of 300 against 10 above, so tests can tell the two plates apart.
const char kPlate2[] = R"({"x": 300, "y": 40, "width": 90, "height": 20, "strings": ["X1"],
    "templates": ["none"], "confidence": [0.5], "score": 0.6, "zones": [""]})";

TEST(PlateText, ReadsEveryPlateOfTheFirstImage) {
    auto r = numbers(std::string(R"({"images": [[)") + kPlate1 + "," + kPlate2 + "]]}");
    ASSERT_TRUE(r.ok) << r.errors;
    ASSERT_EQ(r.records.size(), 2u);
    const NumberResult& p = r.records[0];
    EXPECT_EQ(p.rect, cv::Rect(10, 20, 100, 25));
    EXPECT_EQ(p.strings, (std::vector<std::string>{"A123BC77", "A123BC7"}));
    EXPECT_EQ(p.templates, (std::vector<std::string>{"ru1", "none"}));
    EXPECT_EQ(p.zones, (std::vector<std::string>{"RU", ""}));
    // Vector comparison is exact, so the reader has to yield the same float as the literal 0.9f.
    EXPECT_EQ(p.confidence, (std::vector<float>{0.9f, 1.0f}));
    EXPECT_FLOAT_EQ(p.score, 0.8f);
    EXPECT_EQ(r.records[1].rect, cv::Rect(300, 40, 90, 20));
    EXPECT_EQ(r.records[1].strings, std::vector<std::string>{"X1"});
    EXPECT_EQ(r.errors, "");
}

// The value true becomes 1 and false becomes 0 in whole-number and fractional fields alike, for
// both readers.
TEST(ResultTexts, BooleansAreReadAsNumbers) {
    auto n = numbers(R"({"images": [[{"x": true, "y": false, "width": 100, "height": 25, "strings": ["A1"],
        "templates": ["none"], "confidence": [true, false], "score": true, "zones": [""]}]]})");
    ASSERT_TRUE(n.ok) << n.errors;
    ASSERT_EQ(n.records.size(), 1u);
    EXPECT_EQ(n.records[0].rect, cv::Rect(1, 0, 100, 25));
    EXPECT_EQ(n.records[0].confidence, (std::vector<float>{1.0f, 0.0f}));
    EXPECT_EQ(n.records[0].score, 1.0f);

    auto o = objects(R"({"images": [[{"x": 5, "y": 6, "width": 50, "height": 60, "score": false, "classid": true,
        "imagenum": 0}]]})");
    ASSERT_TRUE(o.ok) << o.errors;
    ASSERT_EQ(o.records.size(), 1u);
    EXPECT_EQ(o.records[0].score, 0.0f);
    EXPECT_EQ(o.records[0].classId, 1);
}

TEST(PlateText, ReadsOnlyTheFirstImageArray) {
    auto r = numbers(std::string(R"({"images": [[)") + kPlate1 + "], [" + kPlate2 + "], []]}");
    ASSERT_TRUE(r.ok);
    // The second image holds a valid plate, so a count of 1 shows that it was passed over and not
    // rejected.
    ASSERT_EQ(r.records.size(), 1u);
    EXPECT_EQ(r.records[0].rect.x, 10);
}

TEST(PlateText, EmptyFormsSucceedWithNothing) {
    // In the last text the 5 would be refused as a plate entry, but it stands in the second image
    // and is never reached.
    for (const char* text : {"{}", "null", R"({"images": []})", R"({"images": [[]]})", R"({"images": [[], [5]]})"}) {
        auto r = numbers(text);
        EXPECT_TRUE(r.ok) << text;
        EXPECT_TRUE(r.records.empty()) << text;
        EXPECT_EQ(r.errors, "") << text;
    }
}

// A false return does not mean an empty vector: the first plate stays although the second entry
// lacks its other keys. A caller that wants all or nothing has to look at the result flag.
TEST(PlateText, KeepsEntriesBeforeAnError) {
    auto r = numbers(std::string(R"({"images": [[)") + kPlate1 + R"(, {"x": 1}]]})");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.records.size(), 1u);
    EXPECT_EQ(r.errors, "[ORVEX2] JSON NumberResult parse unknown error \n");
}

TEST(PlateText, RefusesWrongShapesAndTypes) {
    std::string plate = kPlate1;
    // Builds a text with one change to the valid plate, so a refusal can come only from that
    // change.
    auto with = [&plate](const std::string& from, const std::string& to) {
        std::string changed = plate;
        // The searched text must occur in kPlate1 exactly, spaces included; otherwise find gives
        // npos and replace throws std::out_of_range.
        changed.replace(changed.find(from), from.size(), to);
        return R"({"images": [[)" + changed + "]]}";
    };
    const std::string texts[] = {
        R"([{"images": []}])",  // top level an array
        "5",
        R"({"images": {}})",       // images not an array
        R"({"images": [{}]})",     // image array not an array
        R"({"images": [[7]]})",    // entry not an object
        with(R"("x": 10, )", ""),  // required key absent
        with(R"("score": 0.8)", R"("score": "0.8")"),
        with(R"("score": 0.8)", R"("score": -1e309)"),  // beyond every number type
        with(R"("zones": ["RU", ""])", R"("zones": "RU")"),
        with(R"("confidence": [0.9, 1])", R"("confidence": [0.9, "1"])"),
        with(R"("strings": ["A123BC77", "A123BC7"])", R"("strings": [1])"),
    };
    for (const std::string& text : texts) {
        auto r = numbers(text);
        EXPECT_FALSE(r.ok) << text;
        EXPECT_EQ(r.errors, "[ORVEX2] JSON NumberResult parse unknown error \n") << text;
    }
}

TEST(ResultTexts, SyntaxErrorsReportBytePosition) {
    auto n = numbers(R"({"images": [[}]})");
    EXPECT_FALSE(n.ok);
    // Counting from 1, the two opening brackets are bytes 12 and 13, so the stray brace is byte
    // 14.
    EXPECT_EQ(n.errors, "[ORVEX2] JSON NumberResult parse error at byte 14\n");
    auto o = objects("");
    EXPECT_FALSE(o.ok);
    // An empty text fails at its end, which is reported as one past the last byte, here 0 + 1.
    EXPECT_EQ(o.errors, "[ORVEX2] JSON ObjectResult parse error at byte 1\n");
}

// The class is accepted as "classid" or "classId" and the index as "imagenum" or "indexNum". The
// third entry has both spellings with different values, 4 against 3 and 1 against 5, to show which
// is taken.
TEST(ObjectText, ReadsTheLibrarysOwnKeysAndTheOlderOnes) {
    auto r = objects(R"({"images": [[
        {"x": 5, "y": 6, "width": 50, "height": 60, "score": 0.7, "classid": 2, "imagenum": 0},
        {"x": 7, "y": 8, "width": 70, "height": 80, "score": 0.5, "classId": 1, "indexNum": -1},
        {"x": 9, "y": 1, "width": 2, "height": 3, "score": 1, "classid": 4, "classId": 3,
         "imagenum": 1, "indexNum": 5}]]})");
    ASSERT_TRUE(r.ok) << r.errors;
    ASSERT_EQ(r.records.size(), 3u);
    EXPECT_EQ(r.records[0].rect, cv::Rect(5, 6, 50, 60));
    EXPECT_FLOAT_EQ(r.records[0].score, 0.7f);
    EXPECT_EQ(r.records[0].classId, 2);
    EXPECT_EQ(r.records[0].indexNum, 0);
    EXPECT_EQ(r.records[1].classId, 1);
    EXPECT_EQ(r.records[1].indexNum, -1);
    // where both spellings are present the written one wins
    EXPECT_EQ(r.records[2].classId, 4);
    EXPECT_EQ(r.records[2].indexNum, 1);
}

// An entry with no "x", or with x equal to -1000, acts as an end mark. The entry after it has a
// string for x and would fail if it were read, so success with one record proves that reading
// stopped.
TEST(ObjectText, EntryWithoutXEndsTheReading) {
    for (const char* stop : {R"({"y": 1})", R"({"x": -1000})"}) {
        auto r = objects(std::string(R"({"images": [[
            {"x": 5, "y": 6, "width": 50, "height": 60, "score": 0.7, "classid": 2, "imagenum": -1}, )") +
                         stop + R"(, {"x": "bad"}]]})");
        EXPECT_TRUE(r.ok) << stop;
        EXPECT_EQ(r.records.size(), 1u) << stop;
    }
    // An end mark in first place gives success with no records.
    auto first = objects(R"({"images": [[{"score": 1}]]})");
    EXPECT_TRUE(first.ok);
    EXPECT_TRUE(first.records.empty());
}

// The first three texts each lack one key: the class, the index, then the score. In the fifth, x
// is present but is an array, which is an error and not an end mark.
TEST(ObjectText, RefusesMissingOrWrongKeys) {
    const char* texts[] = {
        R"({"images": [[{"x": 5, "y": 6, "width": 50, "height": 60, "score": 0.7, "imagenum": 0}]]})",
        R"({"images": [[{"x": 5, "y": 6, "width": 50, "height": 60, "score": 0.7, "classid": 2}]]})",
        R"({"images": [[{"x": 5, "y": 6, "width": 50, "height": 60, "classid": 2, "imagenum": 0}]]})",
        R"({"images": [[{"x": 5, "y": "6", "width": 50, "height": 60, "score": 1, "classid": 2, "imagenum": 0}]]})",
        R"({"images": [[{"x": [5]}]]})",
        R"([])",
    };
    for (const char* text : texts) {
        auto r = objects(text);
        EXPECT_FALSE(r.ok) << text;
        EXPECT_EQ(r.errors, "[ORVEX2] JSON ObjectResult parse unknown error \n") << text;
    }
}

}  // namespace
