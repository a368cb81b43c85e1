/*
 * Checks how a plate text is turned into its output forms. The lower-case a and b stand for the
 * Cyrillic letters U+0411 and U+0413, which become an escape, two UTF-8 bytes, one Windows-1251
 * byte or a question mark, depending on the form. The last tests cover where the UTF-8 form ends
 * its output.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "Orvex2.h"
#include "templates/TextForms.h"

using ORVEX2::convertNumberString;

namespace {

// form is a plain int so that the table can hold values outside the named forms.
struct FormCase {
    std::string input;
    int form;
    std::string expected;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of FormCase;
// without it a failure would show the raw bytes of the struct.
void PrintTo(const FormCase& c, std::ostream* os) { *os << "form " << c.form << " of \"" << c.input << "\""; }

class TextForms : public ::testing::TestWithParam<FormCase> {};

TEST_P(TextForms, ConvertsPlaceholdersOnly) {
    const FormCase& c = GetParam();
    EXPECT_EQ(convertNumberString(c.input, c.form), c.expected);
}

// A table laid out by hand: one form of a text a line.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    AllForms, TextForms,
    ::testing::Values(
        FormCase{"A123BC77", Orvex2_RESULT_NUMBER_FULL, "A123BC77"},
        FormCase{"A123BC77", Orvex2_RESULT_NUMBER_UTF8, "A123BC77"},
        FormCase{"A123BC77", Orvex2_RESULT_NUMBER_1251, "A123BC77"},
        FormCase{"A123BC77", Orvex2_RESULT_NUMBER_LATIN, "A123BC77"},
        FormCase{"A123a77", Orvex2_RESULT_NUMBER_FULL, "A123&041177"},
        FormCase{"A123a77", Orvex2_RESULT_NUMBER_UTF8, "A123\xD0\x91" "77"},
        FormCase{"A123a77", Orvex2_RESULT_NUMBER_1251, "A123\xC1" "77"},
        FormCase{"A123a77", Orvex2_RESULT_NUMBER_LATIN, "A123?77"},
        FormCase{"A123b77", Orvex2_RESULT_NUMBER_FULL, "A123&041377"},
        FormCase{"A123b77", Orvex2_RESULT_NUMBER_UTF8, "A123\xD0\x93" "77"},
        FormCase{"A123b77", Orvex2_RESULT_NUMBER_1251, "A123\xC3" "77"},
        FormCase{"A123b77", Orvex2_RESULT_NUMBER_LATIN, "A123?77"},
        // any form outside 0..3 is the Windows-1251 form
        FormCase{"ab", 4, "\xC1\xC3"}, FormCase{"ab", 7, "\xC1\xC3"}, FormCase{"ab", -1, "\xC1\xC3"},
        // only the lower-case letters are placeholders
        FormCase{"AB", Orvex2_RESULT_NUMBER_FULL, "AB"}, FormCase{"AB", Orvex2_RESULT_NUMBER_LATIN, "AB"},
        FormCase{"", Orvex2_RESULT_NUMBER_FULL, ""}, FormCase{"", Orvex2_RESULT_NUMBER_UTF8, ""},
        FormCase{"", Orvex2_RESULT_NUMBER_1251, ""}, FormCase{"", Orvex2_RESULT_NUMBER_LATIN, ""}));
// clang-format on

TEST(TextFormsUtf8, StopsOnceOutputReaches254Bytes) {
    EXPECT_EQ(ORVEX2::toUtf8String(std::string(300, 'A')), std::string(254, 'A'));

    std::string letters;
    // 127 letters of two bytes make exactly 254, so the 200 input letters are cut by output bytes,
    // not by input length.
    for (int i = 0; i < 127; ++i) letters += "\xD0\x91";
    EXPECT_EQ(ORVEX2::toUtf8String(std::string(200, 'a')), letters);

    // a two-byte letter written from position 253 ends at 255 bytes
    EXPECT_EQ(ORVEX2::toUtf8String(std::string(253, '7') + "b"), std::string(253, '7') + "\xD0\x93");
}

// The explicit length of 5 keeps the zero and the text after it in the string; built from the bare
// literal, it would already end at A1 and the test would prove nothing.
TEST(TextFormsUtf8, ZeroByteEndsTheText) { EXPECT_EQ(ORVEX2::toUtf8String(std::string("A1\0a2", 5)), "A1"); }

}  // namespace
