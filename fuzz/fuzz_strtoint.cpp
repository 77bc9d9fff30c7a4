// SPDX-License-Identifier: GPL-3.0-or-later
// StrToInt on arbitrary bytes: it either returns or throws EConvertError with the fixed
// message, never crashes, and a plain decimal text (blanks, optional sign, digits) is
// accepted exactly when it fits in 32 bits, with the value an independent parse gives.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "Exception.h"
#include "StrToInt.h"

namespace {

// The value of a plain decimal text when it fits in 64 bits; whether the text is plain
// decimal at all goes to *plain.
std::optional<std::int64_t> PlainDecimal(const std::string& text, bool* plain) {
  *plain = false;
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::size_t digits = i;
  if (digits == text.size()) return std::nullopt;
  for (std::size_t j = digits; j < text.size(); ++j) {
    if (text[j] < '0' || text[j] > '9') return std::nullopt;
  }
  *plain = true;
  std::uint64_t magnitude = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data() + digits, end, magnitude);
  if (ec != std::errc() || ptr != end || magnitude > (std::uint64_t{1} << 62)) return std::nullopt;
  const auto value = static_cast<std::int64_t>(magnitude);
  return negative ? -value : value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  bool plain = false;
  const std::optional<std::int64_t> expected = PlainDecimal(text, &plain);
  const bool fits = expected && *expected >= INT32_MIN && *expected <= INT32_MAX;
  try {
    const int value = StrToInt(text);
    if (plain && (!fits || value != *expected)) std::abort();
  } catch (const EConvertError& e) {
    if (plain && fits) std::abort();
    // what() ends at the first NUL byte of the text.
    const std::string message = "'" + text + "' is not a valid integer value";
    if (std::strcmp(e.what(), message.c_str()) != 0) std::abort();
  }
  return 0;
}
