// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// How numbers are written for the user.
struct FormatSettings {
  // UTF-8, possibly more than one byte; never empty in the default settings.
  std::string DecimalSeparator = ".";
};

// The user's settings: the decimal separator of the locale the environment selects for
// LC_NUMERIC (LC_ALL, LC_NUMERIC, LANG), "." when it names none or cannot be loaded. Read on
// the first call, without touching the process locale (no setlocale), and fixed afterwards.
// Thread: safe.
const FormatSettings& DefaultFormatSettings();
