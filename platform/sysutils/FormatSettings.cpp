// SPDX-License-Identifier: GPL-3.0-or-later
#include "FormatSettings.h"

#include <langinfo.h>
#include <locale.h>

namespace {

// Looks up the separator through a private locale object and falls back to the struct's default;
// the static below keeps the first result.
FormatSettings ReadUserSettings() {
  FormatSettings settings;
  const locale_t user = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
  if (user == static_cast<locale_t>(nullptr)) return settings;
  const char* radix = nl_langinfo_l(RADIXCHAR, user);
  if (radix != nullptr && *radix != '\0') settings.DecimalSeparator = radix;
  // radix points into the locale's data, so it is copied above before the locale goes.
  freelocale(user);
  return settings;
}

}  // namespace

const FormatSettings& DefaultFormatSettings() {
  static const FormatSettings settings = ReadUserSettings();
  return settings;
}
