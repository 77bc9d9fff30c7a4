// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// The name assistive tools give key k (0..KeyCount-1): its Korean syllable and its note with
// octave, "도 C4" for key 0 up to "도 C6" for key 14. UTF-8.
std::string KeyName(int key);
