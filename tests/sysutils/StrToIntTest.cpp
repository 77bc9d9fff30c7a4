// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Exception.h"
#include "StrToInt.h"

namespace {

// Pins down which texts StrToInt takes as an integer and what it says when it refuses one. Each
// case holds a text and either the expected number or nothing, and the single parameterized test
// picks its check by that. The accepted and the refused texts are two instantiations of the same
// test.
struct ConversionCase {
  std::string text;
  std::optional<int> value;  // none: refused
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ConversionCase; without it a failing case would be shown as raw bytes.
void PrintTo(const ConversionCase& c, std::ostream* os) {
  *os << "\"" << c.text << "\"";
}

class StrToIntTest : public testing::TestWithParam<ConversionCase> {};

TEST_P(StrToIntTest, AcceptsOnlyStrictIntegers) {
  const ConversionCase& c = GetParam();
  // This asks whether a number is present, not whether it is nonzero, so "0" with the value 0
  // still takes the accepted path.
  if (c.value) {
    EXPECT_EQ(StrToInt(c.text), *c.value);
    return;
  }
  // The lambda delays the call so that the matcher can catch the exception. The message must quote
  // the input unchanged, blanks included: "5 " gives "'5 ' is not a valid integer value".
  EXPECT_THAT(
      [&] { return StrToInt(c.text); },
      testing::ThrowsMessage<EConvertError>("'" + c.text + "' is not a valid integer value"));
}

// Hexadecimal texts are read as a 32-bit pattern, so $80000000 is the smallest int and $FFFFFFFF
// is -1. Leading zeros do not count towards the size: 0x00000000FFFFFFFF has sixteen digits and is
// still -1. The smallest int is written as a difference because 2147483648 does not fit an int
// literal.
INSTANTIATE_TEST_SUITE_P(
    Accepted, StrToIntTest,
    testing::Values(ConversionCase{"7", 7}, ConversionCase{" 7", 7}, ConversionCase{"   7", 7},
                    ConversionCase{"+7", 7}, ConversionCase{"-7", -7}, ConversionCase{"0", 0},
                    ConversionCase{"-0", 0}, ConversionCase{"007", 7},
                    ConversionCase{"00000000000000000000042", 42}, ConversionCase{"$7", 7},
                    ConversionCase{"x7", 7}, ConversionCase{"X7", 7}, ConversionCase{"0x7", 7},
                    ConversionCase{"0X7", 7}, ConversionCase{" $1f", 31},
                    ConversionCase{"$aBcD", 0xABCD}, ConversionCase{"$7FFFFFFF", 2147483647},
                    ConversionCase{"$80000000", -2147483647 - 1}, ConversionCase{"$FFFFFFFF", -1},
                    ConversionCase{"0x00000000FFFFFFFF", -1},
                    ConversionCase{"-2147483648", -2147483647 - 1},
                    ConversionCase{"2147483647", 2147483647},
                    ConversionCase{"+2147483647", 2147483647}));

// Leading spaces are allowed, but not a trailing space or a tab. A sign cannot be combined with a
// hexadecimal prefix, and a prefix needs at least one digit after it. Decimal 2147483648 is
// refused although $80000000 is accepted; $100000000 needs 33 bits.
INSTANTIATE_TEST_SUITE_P(
    Refused, StrToIntTest,
    testing::Values(ConversionCase{"", std::nullopt}, ConversionCase{"   ", std::nullopt},
                    ConversionCase{"5 ", std::nullopt}, ConversionCase{"\t5", std::nullopt},
                    ConversionCase{"3.0", std::nullopt}, ConversionCase{"1e3", std::nullopt},
                    ConversionCase{"1,000", std::nullopt}, ConversionCase{"+", std::nullopt},
                    ConversionCase{"-", std::nullopt}, ConversionCase{"- 7", std::nullopt},
                    ConversionCase{"--7", std::nullopt}, ConversionCase{"+-7", std::nullopt},
                    ConversionCase{"2147483648", std::nullopt},
                    ConversionCase{"-2147483649", std::nullopt},
                    ConversionCase{"99999999999999999999999", std::nullopt},
                    ConversionCase{"$100000000", std::nullopt}, ConversionCase{"0x", std::nullopt},
                    ConversionCase{"0X", std::nullopt}, ConversionCase{"$", std::nullopt},
                    ConversionCase{"x", std::nullopt}, ConversionCase{"$7G", std::nullopt},
                    ConversionCase{"0x-7", std::nullopt}, ConversionCase{"00x7", std::nullopt},
                    ConversionCase{"-$7", std::nullopt}, ConversionCase{"+x7", std::nullopt},
                    ConversionCase{"-0x7", std::nullopt}, ConversionCase{"7a", std::nullopt},
                    ConversionCase{"\xEF\xBC\x97", std::nullopt},  // U+FF17 FULLWIDTH DIGIT SEVEN
                    ConversionCase{"다섯", std::nullopt}));

}  // namespace
