// SPDX-License-Identifier: GPL-3.0-or-later
#include "FloatToStr.h"

#include <charconv>

std::string FloatToStr(double value, const FormatSettings& fs) {
  // to_chars rounds exactly and ignores the C locale, unlike printf("%.15g").
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
  std::string text(buffer, result.ptr);
  const std::size_t point = text.find('.');
  if (point != std::string::npos) text.replace(point, 1, fs.DecimalSeparator);
  return text;
}
