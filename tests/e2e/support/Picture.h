// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace e2e {

// Pixels as 0xRRGGBB, rows top to bottom.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> rgb;

  std::uint32_t At(int x, int y) const {
    return rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
               static_cast<std::size_t>(x)];
  }
};

// A 24-bit BMP, as the program's pictures are stored. Throws std::runtime_error otherwise.
Picture ReadBmp24(const std::filesystem::path& path);
// A binary PPM (P6), as the screen probe writes it. Throws std::runtime_error otherwise.
Picture ReadPpm(const std::filesystem::path& path);

}  // namespace e2e
