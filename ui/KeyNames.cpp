// SPDX-License-Identifier: GPL-3.0-or-later
#include "KeyNames.h"

#include <array>

// Joins syllable, letter and octave, seven keys to an octave: key 0 is "도 C4", key 9 "미 E5". A
// negative key would index outside the arrays.
std::string KeyName(int key) {
  static constexpr std::array<const char*, 7> kSyllables = {"도", "레", "미", "파",
                                                            "솔", "라", "시"};
  static constexpr std::array<char, 7> kLetters = {'C', 'D', 'E', 'F', 'G', 'A', 'B'};
  const auto step = static_cast<std::size_t>(key % 7);
  const int octave = 4 + key / 7;
  return std::string(kSyllables[step]) + " " + kLetters[step] + std::to_string(octave);
}
