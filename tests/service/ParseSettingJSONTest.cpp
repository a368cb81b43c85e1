/*
 * Checks how parseSettingJSON applies a JSON text to an existing Orvex2Setting record. A helper
 * takes the starting record by value and returns the changed copy with the success flag and the
 * captured stderr. Starting from defaults shows what a text sets; starting from a record that
 * differs from them shows what a text leaves alone. A successful text may be partial as long as it
 * has "templateCountries", while a failed one must leave the record as it was.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <string>

#include "service/ParseSettingJSON.h"

using ORVEX2::parseSettingJSON;

namespace {

// The same message stands for a wrong type, a missing required key and a number out of range; only
// syntax errors carry a byte position.
const char kUnknownError[] = "[ORVEX2] JSON Orvex2Setting parse unknown error \n";

// A record whose every field differs from the defaults, to see what a text keeps.
Orvex2Setting changedSetting() {
    Orvex2Setting s;
    s.detectConfThresh = 0.7f;
    s.minPlateHeight = 20;
    s.minPlateWidth = 80;
    s.templateCountries = {"RU"};
    s.turnNumber = false;
    s.memoryNumberFrames = 9;
    s.memoryNumberRepeat = 3;
    s.minSymbolsPlate = 4;
    s.maxSymbolsPlate = 11;
    // Both flags start true so that a test can see them turn false when their keys are absent, and
    // stay true when parsing fails.
    s.mem = true;
    s.expandedResult = true;
    s.typeResultNumberStr = 1;
    return s;
}

struct Parsed {
    bool ok;
    Orvex2Setting setting;
    std::string errors;
};

// The record is a copy, so the caller's own is never touched, and without a second argument
// parsing starts from the defaults.
Parsed parse(const std::string& text, Orvex2Setting setting = Orvex2Setting()) {
    ::testing::internal::CaptureStderr();
    // The call is finished before the return line ends the capture, so its message is complete by
    // then.
    bool ok = parseSettingJSON(text, setting);
    return {ok, setting, ::testing::internal::GetCapturedStderr()};
}

TEST(SettingText, ReadsEveryKeyButTurnNumber) {
    Parsed p = parse(R"({"detectConfThresh": 0.4, "minPlateHeight": 15, "minPlateWidth": 60,
        "memoryNumberFrames": 6, "memoryNumberRepeat": 4, "minSymbolsPlate": 7, "maxSymbolsPlate": 12,
        "mem": 1, "expandedResult": 1, "templateCountries": ["RU", "KZ"], "typeResultNumberStr": 0,
        "turnNumber": false})");
    ASSERT_TRUE(p.ok);
    EXPECT_FLOAT_EQ(p.setting.detectConfThresh, 0.4f);
    EXPECT_EQ(p.setting.minPlateHeight, 15);
    EXPECT_EQ(p.setting.minPlateWidth, 60);
    EXPECT_EQ(p.setting.memoryNumberFrames, 6);
    EXPECT_EQ(p.setting.memoryNumberRepeat, 4);
    EXPECT_EQ(p.setting.minSymbolsPlate, 7);
    EXPECT_EQ(p.setting.maxSymbolsPlate, 12);
    EXPECT_TRUE(p.setting.mem);
    EXPECT_TRUE(p.setting.expandedResult);
    EXPECT_EQ(p.setting.templateCountries, (std::vector<std::string>{"RU", "KZ"}));
    EXPECT_EQ(p.setting.typeResultNumberStr, 0);
    // The text says false, but the key is not read, so the default true remains.
    EXPECT_TRUE(p.setting.turnNumber);
    EXPECT_EQ(p.errors, "");
}

// An absent key keeps the old value for numbers, but mem and expandedResult are set to false. An
// empty country list is valid and replaces {"RU"}; turnNumber stays at the false it had before.
TEST(SettingText, AbsentKeysKeepRecordButFlagsTurnFalse) {
    Parsed p = parse(R"({"templateCountries": []})", changedSetting());
    ASSERT_TRUE(p.ok);
    Orvex2Setting expected = changedSetting();
    EXPECT_FLOAT_EQ(p.setting.detectConfThresh, expected.detectConfThresh);
    EXPECT_EQ(p.setting.minPlateHeight, expected.minPlateHeight);
    EXPECT_EQ(p.setting.minPlateWidth, expected.minPlateWidth);
    EXPECT_EQ(p.setting.memoryNumberFrames, expected.memoryNumberFrames);
    EXPECT_EQ(p.setting.memoryNumberRepeat, expected.memoryNumberRepeat);
    EXPECT_EQ(p.setting.minSymbolsPlate, expected.minSymbolsPlate);
    EXPECT_EQ(p.setting.maxSymbolsPlate, expected.maxSymbolsPlate);
    EXPECT_EQ(p.setting.typeResultNumberStr, expected.typeResultNumberStr);
    EXPECT_FALSE(p.setting.turnNumber);
    EXPECT_TRUE(p.setting.templateCountries.empty());
    EXPECT_FALSE(p.setting.mem);
    EXPECT_FALSE(p.setting.expandedResult);
}

TEST(SettingText, FlagsAreTrueOnlyForOne) {
    // The number is cut to a whole one before it is compared with 1, so 1.5 counts as true, while
    // 2 is false although it is not zero.
    const std::pair<const char*, bool> cases[] = {{"1", true},  {"true", true}, {"1.5", true},
                                                  {"2", false}, {"0", false},   {"false", false}};
    for (auto [value, expected] : cases) {
        Parsed p = parse(std::string(R"({"templateCountries": [], "mem": )") + value + R"(, "expandedResult": )" +
                         value + "}");
        ASSERT_TRUE(p.ok) << value;
        EXPECT_EQ(p.setting.mem, expected) << value;
        EXPECT_EQ(p.setting.expandedResult, expected) << value;
    }
}

TEST(SettingText, NumbersConvertPlainly) {
    // Fractions are cut toward zero: 14.9 gives 14, and -3.7 gives -3 where rounding down would
    // give -4.
    Parsed p = parse(R"({"templateCountries": [], "minPlateHeight": 14.9, "minPlateWidth": true,
        "detectConfThresh": 1, "maxSymbolsPlate": -3.7})");
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.setting.minPlateHeight, 14);
    EXPECT_EQ(p.setting.minPlateWidth, 1);
    EXPECT_FLOAT_EQ(p.setting.detectConfThresh, 1.0f);
    EXPECT_EQ(p.setting.maxSymbolsPlate, -3);

    // booleans are 1 and 0 for a fractional key as for a whole-number one
    for (auto [value, expected] : {std::pair{"true", 1.0f}, std::pair{"false", 0.0f}}) {
        p = parse(std::string(R"({"templateCountries": [], "detectConfThresh": )") + value + "}");
        ASSERT_TRUE(p.ok) << value << p.errors;
        EXPECT_EQ(p.setting.detectConfThresh, expected) << value;
    }

    // numbers beyond the field's range are clamped to it
    p = parse(R"({"templateCountries": [], "minSymbolsPlate": -1e300, "maxSymbolsPlate": 1e300,
        "detectConfThresh": 1e300})");
    ASSERT_TRUE(p.ok);
    // The int fields stop at INT_MIN and INT_MAX and the float field at FLT_MAX, so 1e300 does not
    // become infinity.
    EXPECT_EQ(p.setting.minSymbolsPlate, INT_MIN);
    EXPECT_EQ(p.setting.maxSymbolsPlate, INT_MAX);
    EXPECT_EQ(p.setting.detectConfThresh, FLT_MAX);

    // whole numbers too: none wraps around into the int range
    p = parse(R"({"templateCountries": [], "minPlateHeight": 4294967308, "minPlateWidth": -4294967246,
        "memoryNumberFrames": 18446744073709551615, "mem": 4294967297})");
    ASSERT_TRUE(p.ok);
    // Cut to 32 bits, 4294967308 would be a plausible 12, -4294967246 would be 50 and
    // 18446744073709551615 would be -1.
    EXPECT_EQ(p.setting.minPlateHeight, INT_MAX);
    EXPECT_EQ(p.setting.minPlateWidth, INT_MIN);
    EXPECT_EQ(p.setting.memoryNumberFrames, INT_MAX);
    // 4294967297 is 2^32 + 1 and would wrap to 1, which means true; clamped, it is not 1 and the
    // flag is false.
    EXPECT_FALSE(p.setting.mem);
}

// Several texts fail only after a valid "templateCountries", so the checks on the old country list
// and on mem show that no part of a refused text is applied.
TEST(SettingText, FailuresLeaveRecordUnchanged) {
    const char* texts[] = {
        "{}",                                                    // templateCountries is required
        R"({"templateCountries": "RU"})",                        // not an array
        R"({"templateCountries": ["RU", 7]})",                   // not all strings
        R"({"templateCountries": [], "minPlateHeight": "12"})",  // number as string
        R"({"templateCountries": [], "mem": null})",
        R"({"templateCountries": [], "minPlateHeight": 1e309})",  // beyond every number type
        R"([{"templateCountries": []}])",                         // top level not an object
        "7",
    };
    for (const char* text : texts) {
        // Starts from the changed record, since with defaults an untouched record could not be
        // told from one that was reset.
        Parsed p = parse(text, changedSetting());
        EXPECT_FALSE(p.ok) << text;
        EXPECT_EQ(p.errors, kUnknownError) << text;
        EXPECT_EQ(p.setting.minPlateWidth, 80) << text;
        EXPECT_TRUE(p.setting.mem) << text;
        EXPECT_EQ(p.setting.templateCountries, std::vector<std::string>{"RU"}) << text;
    }
}

TEST(SettingText, SyntaxErrorReportsBytePosition) {
    Parsed p = parse(R"({"templateCountries": [)", changedSetting());
    EXPECT_FALSE(p.ok);
    // The text is 23 bytes long and ends inside the array, so the error is placed one past its
    // end, at byte 24.
    EXPECT_EQ(p.errors, "[ORVEX2] JSON Orvex2Setting parse error at byte 24\n");
    EXPECT_EQ(p.setting.minPlateWidth, 80);

    // Comments are refused even before an otherwise valid object; only the start of the message is
    // compared, so the byte number is left open.
    p = parse("/* c */ {\"templateCountries\": []}");
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.errors.rfind("[ORVEX2] JSON Orvex2Setting parse error at byte ", 0), 0u) << p.errors;
}

}  // namespace
