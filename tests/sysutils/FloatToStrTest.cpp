// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "FloatToStr.h"

namespace {

// Checks that FloatToStr writes a double with at most fifteen significant digits, drops trailing
// zeros and turns to exponent form for very large or small values. Each case pairs a value with
// its exact text for the parameterized test, which uses a point as separator; the plain tests
// cover other separators and the default settings.
struct FormatCase {
  double value;
  std::string text;
};

class FloatToStrTest : public testing::TestWithParam<FormatCase> {};

TEST_P(FloatToStrTest, FifteenSignificantDigitsGeneralFormat) {
  EXPECT_EQ(FloatToStr(GetParam().value, FormatSettings{"."}), GetParam().text)
      << "value " << GetParam().value;
}

// The form is chosen after rounding: 999999999999999.4 rounds down to fifteen nines and stays
// fixed, while 999999999999999.9 rounds up to a sixteen-digit number and so becomes 1e+15.
INSTANTIATE_TEST_SUITE_P(
    Values, FloatToStrTest,
    testing::Values(
        // Doubles just off a short decimal: 17 digits would show the error.
        FormatCase{100.0 * 11 / 20, "55"}, FormatCase{29.0 / 50 * 100, "58"},
        FormatCase{0.1 + 0.2, "0.3"}, FormatCase{2.0 / 3 * 100, "66.6666666666667"},
        FormatCase{0, "0"}, FormatCase{100, "100"}, FormatCase{43.75, "43.75"},
        FormatCase{-2.5, "-2.5"}, FormatCase{1234567.5, "1234567.5"},
        FormatCase{123456789012345.0, "123456789012345"},
        FormatCase{999999999999999.4, "999999999999999"},
        // Fixed notation would need more than 15 digits, or more than 4 leading zeros.
        FormatCase{1e15, "1e+15"}, FormatCase{999999999999999.9, "1e+15"},
        FormatCase{0.0001, "0.0001"}, FormatCase{0.00001, "1e-05"}, FormatCase{0.000015, "1.5e-05"},
        FormatCase{std::numeric_limits<double>::infinity(), "inf"}));

TEST(FloatToStrTest, UsesTheGivenSeparatorAndNoThousandsSeparator) {
  EXPECT_EQ(FloatToStr(200.0 / 3, FormatSettings{","}), "66,6666666666667");
  EXPECT_EQ(FloatToStr(1234567.5, FormatSettings{","}), "1234567,5");
  EXPECT_EQ(FloatToStr(1234567, FormatSettings{","}), "1234567");
  // In UTF-8 this separator takes two bytes, so it must be inserted as a string, not as one char.
  EXPECT_EQ(FloatToStr(0.5, FormatSettings{"\u066B"}), "0\u066B5");
}

TEST(FloatToStrTest, DefaultSettingsHaveASeparator) {
  EXPECT_FALSE(DefaultFormatSettings().DecimalSeparator.empty());
  // Comparing addresses requires both calls to return a reference to one lasting object.
  EXPECT_EQ(&DefaultFormatSettings(), &DefaultFormatSettings());
}

}  // namespace
