// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "FormatSettings.h"

// value in general format with 15 significant digits: rounded (correctly) to 15 significant
// digits, then written in fixed notation when 1e-4 <= |value| < 1e15 after rounding, else
// as mantissa and exponent ("1e+15", "1.5e-05"); trailing zeros and a trailing separator
// dropped; no thousands separator; fs.DecimalSeparator in place of the decimal point.
// Non-finite values give "inf", "-inf" or "nan". Independent of the process locale.
std::string FloatToStr(double value, const FormatSettings& fs);
