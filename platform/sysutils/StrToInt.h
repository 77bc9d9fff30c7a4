// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// Strict conversion of a typed UTF-8 text to an int. Accepted, and nothing else:
//   - leading blanks (the space character only), then
//   - an optional '+' or '-' and one or more decimal digits, the value within the 32-bit
//     signed range, or
//   - with no sign, '$', 'x', 'X', "0x" or "0X" and one or more hexadecimal digits
//     (either case), the value at most FFFFFFFF and taken as a 32-bit pattern ("$FFFFFFFF"
//     is -1).
// Throws EConvertError "'<text>' is not a valid integer value" otherwise, text as given.
// Defined for every input: no overflow, however long the text.
int StrToInt(const std::string& text);
