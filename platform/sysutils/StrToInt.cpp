// SPDX-License-Identifier: GPL-3.0-or-later
#include "StrToInt.h"

#include <cstdint>

#include "Exception.h"

namespace {

// Parses in one pass: skips blanks, settles sign and base from the prefix, then adds up digits
// against a limit chosen for that base and sign. Every rejection goes through Refuse, which never
// returns.
[[noreturn]] void Refuse(const std::string& text) {
  throw EConvertError("'" + text + "' is not a valid integer value");
}

// Not std::isdigit/isxdigit: those follow the C locale and take no negative char.
int DigitValue(char c, int base) {
  int value = -1;
  if (c >= '0' && c <= '9') {
    value = c - '0';
  } else if (c >= 'a' && c <= 'f') {
    value = c - 'a' + 10;
  } else if (c >= 'A' && c <= 'F') {
    value = c - 'A' + 10;
  }
  // Letters score 10 to 15, so base 10 turns them away here.
  return value < base ? value : -1;
}

}  // namespace

int StrToInt(const std::string& text) {
  std::size_t i = text.find_first_not_of(' ');
  if (i == std::string::npos) Refuse(text);

  bool negative = false;
  int base = 10;
  const char first = text[i];
  // A sign rules out a prefix: in "-0x1F" the 'x' later fails as a decimal digit.
  if (first == '+' || first == '-') {
    negative = first == '-';
    ++i;
  } else if (first == '$' || first == 'x' || first == 'X') {
    base = 16;
    ++i;
  } else if (first == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // A sign or prefix alone, such as "-" or "0x", has no digits.
  if (i == text.size()) Refuse(text);

  // The negative limit is one larger: "-2147483648" passes, "2147483648" is refused.
  const std::uint64_t limit = base == 16 ? 0xFFFFFFFFu : (negative ? 0x80000000u : 0x7FFFFFFFu);
  std::uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const int digit = DigitValue(text[i], base);
    if (digit < 0) Refuse(text);
    // value stays <= limit < 2^32 before each step, so 64 bits never overflow.
    value = value * base + static_cast<std::uint64_t>(digit);
    if (value > limit) Refuse(text);
  }

  if (base == 16) return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  // Negated in 64 bits, since 2147483648 does not fit an int before the sign is applied.
  const std::int64_t signedValue = static_cast<std::int64_t>(value);
  return static_cast<int>(negative ? -signedValue : signedValue);
}
