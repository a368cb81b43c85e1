/*
 * Pins down, byte for byte, the JSON texts built from plates, objects, memory entries and
 * trajectories, and the copy of such a text into a caller's buffer. Most tests build small results
 * and compare the complete text, so key order, number format and the form of empty lists are all
 * fixed. Names with special characters are also read back through a parser, to show that escaping
 * loses nothing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "results/ResultJson.h"
#include "service/ParseResultJSON.h"

namespace ORVEX2 {
namespace {

// Two candidate readings of one plate, held in parallel lists. The second string ends in 0xC3,
// which opens a two-byte UTF-8 character that never follows, so the text is compared as bytes and
// not given to a JSON parser.
NumberResult twoReadings() {
    NumberResult number;
    number.rect = cv::Rect(-5, 20, 100, 30);
    number.strings = {"A123BC", "A123B\xC3"};  // texts go out as they are, bytes included
    number.templates = {"ru_1", "ru_2"};
    number.zones = {"ru", "kz"};
    number.confidence = {0.5f, 0.25f};
    number.score = 0.875f;
    return number;
}

// The text of twoReadings(); change both together. The fractions used (0.5, 0.25, 0.875) are exact
// in binary, so six decimals show them without rounding.
const char kTwoReadings[] =
    "{\"x\":-5,\"y\":20,\"width\":100,\"height\":30,\"strings\":[\"A123BC\",\"A123B\xC3\"],"
    "\"templates\":[\"ru_1\",\"ru_2\"],\"zones\":[\"ru\",\"kz\"],\"confidence\":[0.500000,0.250000],"
    "\"score\":0.875000}";

TEST(ResultJson, PlateText) {
    NumberResult single;
    single.rect = cv::Rect(1, 2, 3, 4);
    single.strings = {"X"};
    single.templates = {"t"};
    single.zones = {"z"};
    single.confidence = {1.0f};
    const std::string singleText =
        "{\"x\":1,\"y\":2,\"width\":3,\"height\":4,\"strings\":[\"X\"],\"templates\":[\"t\"],\"zones\":[\"z\"],"
        "\"confidence\":[1.000000],\"score\":0.000000}";
    const std::string two = kTwoReadings;
    // The outer list holds images, the inner one the plates of an image. No images at all gives an
    // empty text, not an object with an empty array, while an image without plates keeps its place
    // as [] so that positions still match the input.
    const std::pair<std::vector<std::vector<NumberResult>>, std::string> cases[] = {
        {{}, ""},
        {{{}}, "{\"images\":[[]]}"},
        {{{twoReadings()}}, "{\"images\":[[" + two + "]]}"},
        {{{twoReadings(), single}, {single}}, "{\"images\":[[" + two + "," + singleText + "],[" + singleText + "]]}"},
        {{{single}, {}}, "{\"images\":[[" + singleText + "],[]]}"},
    };
    for (const auto& c : cases) EXPECT_EQ(numberResultJson(c.first), c.second);
}

TEST(ResultJson, EmptyCandidateListsGiveEmptyArrays) {
    NumberResult bare;
    // A default plate still writes all its keys, with zeros and empty arrays, so a reader need not
    // handle missing ones.
    EXPECT_EQ(numberResultJson({{bare}}),
              "{\"images\":[[{\"x\":0,\"y\":0,\"width\":0,\"height\":0,\"strings\":[],\"templates\":[],"
              "\"zones\":[],\"confidence\":[],\"score\":0.000000}]]}");
}

TEST(ResultJson, ObjectText) {
    ObjectResult car;
    car.rect = cv::Rect(10, 20, 300, 200);
    car.score = 0.75f;
    car.classId = 2;
    // Set here but left alone for the person below, whose text therefore shows the default -1
    // under "imagenum".
    car.indexNum = 0;
    ObjectResult person;
    person.rect = cv::Rect(-1, 0, 5, 6);
    person.score = 0.3f;
    person.classId = 1;
    const std::string carText =
        "{\"x\":10,\"y\":20,\"width\":300,\"height\":200,\"score\":0.750000,\"classid\":2,\"imagenum\":0}";
    const std::string personText =
        "{\"x\":-1,\"y\":0,\"width\":5,\"height\":6,\"score\":0.300000,\"classid\":1,\"imagenum\":-1}";
    EXPECT_EQ(objectResultJson({}), "");
    EXPECT_EQ(objectResultJson({{}}), "{\"images\":[[]]}");
    EXPECT_EQ(objectResultJson({{car, person}, {}}), "{\"images\":[[" + carText + "," + personText + "],[]]}");
}

TEST(ResultJson, FloatsAsPrintfFixed) {
    // Six decimals, rounded, and no exponent: 0.0000004 falls to 0.000000, 0.0000006 rises to
    // 0.000001, and 1234567 is written out in full.
    const std::pair<float, const char*> cases[] = {
        {0.5f, "0.500000"},
        {0.25f, "0.250000"},
        {0.1f, "0.100000"},
        {-0.5f, "-0.500000"},
        {0.0000004f, "0.000000"},
        {0.0000006f, "0.000001"},
        {1234567.0f, "1234567.000000"},
    };
    for (const auto& c : cases) {
        ObjectResult object;
        object.score = c.first;
        const std::string text = objectResultJson({{object}});
        // The comma closes the searched number; without it "0.500000" would also match a longer
        // number such as 0.5000001.
        EXPECT_NE(text.find(std::string("\"score\":") + c.second + ","), std::string::npos) << text;
    }
}

TEST(ResultJson, MemoryText) {
    const NumberResultMem first{"A123BC", "ru_1", "ru"};
    // The empty template must still appear as a key with an empty string.
    const NumberResultMem second{"X777XX", "", "kz"};
    EXPECT_EQ(numberResultMemJson({}), "");
    EXPECT_EQ(numberResultMemJson({{}}), "{\"numbers\":[[]]}");
    EXPECT_EQ(numberResultMemJson({{first, second}}),
              "{\"numbers\":[[{\"string\":\"A123BC\",\"template\":\"ru_1\",\"zone\":\"ru\"},"
              "{\"string\":\"X777XX\",\"template\":\"\",\"zone\":\"kz\"}]]}");
}

TEST(ResultJson, TrajectoryText) {
    TrajectoryResult three;
    // Each point becomes an array of four numbers without keys. The last value, 8000000000, does
    // not fit in 32 bits and would come out wrong if narrowed on the way.
    three.points = {{{1, 2}, 1, 0}, {{-3, 4}, 2, 40}, {{5, 6}, 1, 8000000000LL}};
    three.strNumber = "A123BC";
    three.templateNumber = "ru_1";
    three.zone = "ru";
    three.weights = 4;
    // The largest unsigned 64-bit value, 2^64 - 1. Written as a signed number it would read -1,
    // and through a double it would lose its last digits.
    three.ID = 18446744073709551615ULL;
    TrajectoryResult empty;
    EXPECT_EQ(trajectoryResultJson({}), "");
    EXPECT_EQ(trajectoryResultJson({three, empty}),
              "{\"trajectories\":[{\"points\":[[1,2,1,0],[-3,4,2,40],[5,6,1,8000000000]],\"strNumber\":\"A123BC\","
              "\"templateNumber\":\"ru_1\",\"zone\":\"ru\",\"weights\":4,\"ID\":18446744073709551615},"
              "{\"points\":[],\"strNumber\":\"\",\"templateNumber\":\"\",\"zone\":\"\",\"weights\":0,\"ID\":0}]}");
}

// Template and zone names come from the template file and may hold any
// character: every text must stay valid JSON and give the names back as they were.
TEST(ResultJson, NamesWithQuotesBackslashesAndControlCharactersStayValidJson) {
    const std::pair<std::string, std::string> cases[] = {
        {"ru \"new\"", "\"ru \\\"new\\\"\""},
        {"a\\b", "\"a\\\\b\""},
        {"t\n\r\t\b\f", "\"t\\n\\r\\t\\b\\f\""},
        {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\x7f\""},
        {"\xD0\x91"
         "123",
         "\"\xD0\x91"
         "123\""},
    };
    for (const auto& [name, written] : cases) {
        NumberResult number;
        number.strings = {"A123BC", "A123B"};
        // The name stands first among the templates and last among the zones, so both list
        // positions are covered.
        number.templates = {name, "ru_2"};
        number.zones = {"ru", name};
        number.confidence = {0.5f, 0.25f};
        const std::string plates = numberResultJson({{number}});
        EXPECT_NE(plates.find("\"templates\":[" + written + ","), std::string::npos) << plates;
        std::vector<NumberResult> back;
        // Stops the test on failure, because the checks below index the parsed list. The parser
        // returns the plates in a flat list, here with one entry.
        ASSERT_TRUE(parseNumberResultJSON(plates, back)) << plates;
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back[0].templates, number.templates);
        EXPECT_EQ(back[0].zones, number.zones);

        // This parse throws on invalid JSON, so a badly escaped name fails the test even before
        // the values are compared.
        const nlohmann::json memory = nlohmann::json::parse(numberResultMemJson({{{"A1", name, name}}}));
        EXPECT_EQ(memory["numbers"][0][0]["template"], name);
        TrajectoryResult trajectory;
        trajectory.templateNumber = name;
        trajectory.zone = name;
        const nlohmann::json tracks = nlohmann::json::parse(trajectoryResultJson({trajectory}));
        EXPECT_EQ(tracks["trajectories"][0]["zone"], name);
    }
}

TEST(ResultJson, BufferTakesTheTextOnlyWithRoomForTheZeroByte) {
    struct Case {
        std::string text;
        int size;
        int code;
        std::string buffer;  // the six bytes afterwards
    };
    // "abc" needs four bytes: size 4 fits, size 3 is refused untouched, and size 6 leaves the last
    // two bytes alone. Expected buffers with a zero inside are built with an explicit length,
    // since a plain literal would end at that zero.
    const Case cases[] = {
        {"abc", 4, OX_OK, std::string("abc\0xx", 6)}, {"abc", 6, OX_OK, std::string("abc\0xx", 6)},
        {"abc", 3, OX_OUTJSONBUFFERSMALL, "xxxxxx"},  {"abc", -1, OX_OUTJSONBUFFERSMALL, "xxxxxx"},
        {"", 1, OX_OK, std::string("\0xxxxx", 6)},    {"", 0, OX_OUTJSONBUFFERSMALL, "xxxxxx"},
        {"", -1, OX_OUTJSONBUFFERSMALL, "xxxxxx"},
    };
    for (const Case& c : cases) {
        char buffer[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
        EXPECT_EQ(copyJsonToBuffer(c.text, buffer, c.size), c.code) << c.text << " " << c.size;
        // Compares all six bytes, not just the text up to the zero, so writes behind it are
        // noticed too.
        EXPECT_EQ(std::string(buffer, sizeof(buffer)), c.buffer) << c.text << " " << c.size;
    }
}

}  // namespace
}  // namespace ORVEX2
