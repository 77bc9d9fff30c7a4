// SPDX-License-Identifier: GPL-3.0-or-later
#include "Picture.h"

#include <sstream>
#include <stdexcept>
#include <string>

#include "Process.h"

namespace e2e {
namespace {

// Decodes BMP and PPM files into the same top-to-bottom 0xRRGGBB pixels, so pictures from either
// format can be compared directly. Both readers load the whole file through ReadFile, where an
// unreadable file becomes an empty string and then fails the header check.
std::uint32_t Le32(const std::string& data, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(data[at + i]);
  return v;
}

}  // namespace

Picture ReadBmp24(const std::filesystem::path& path) {
  const std::string data = ReadFile(path);
  if (data.size() < 54 || data.compare(0, 2, "BM") != 0) {
    throw std::runtime_error(path.string() + " is no BMP");
  }
  Picture p;
  p.width = static_cast<int>(Le32(data, 18));
  p.height = static_cast<int>(Le32(data, 22));  // positive: stored bottom-up
  const std::size_t offset = Le32(data, 10);
  // Rows are padded to a multiple of four bytes: a width of 5 has 15 bytes of pixels and a stride
  // of 16.
  const std::size_t stride = (static_cast<std::size_t>(p.width) * 3 + 3) & ~std::size_t{3};
  for (int y = 0; y < p.height; ++y) {
    const std::size_t row = offset + stride * static_cast<std::size_t>(p.height - 1 - y);
    for (int x = 0; x < p.width; ++x) {
      const auto* bgr = reinterpret_cast<const unsigned char*>(data.data() + row + 3 * x);
      p.rgb.push_back((std::uint32_t{bgr[2]} << 16) | (std::uint32_t{bgr[1]} << 8) | bgr[0]);
    }
  }
  return p;
}

Picture ReadPpm(const std::filesystem::path& path) {
  std::istringstream in(ReadFile(path));
  std::string magic;
  int maxValue = 0;
  Picture p;
  in >> magic >> p.width >> p.height >> maxValue;
  // Just one whitespace byte ends the header; skipping more could swallow pixel bytes that look
  // like whitespace.
  in.get();
  if (magic != "P6" || maxValue != 255) throw std::runtime_error(path.string() + " is no PPM");
  for (int i = 0; i < p.width * p.height; ++i) {
    unsigned char c[3];
    in.read(reinterpret_cast<char*>(c), 3);
    p.rgb.push_back((std::uint32_t{c[0]} << 16) | (std::uint32_t{c[1]} << 8) | c[2]);
  }
  if (!in) throw std::runtime_error(path.string() + " is cut short");
  return p;
}

}  // namespace e2e
