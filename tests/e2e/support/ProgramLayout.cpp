// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgramLayout.h"

#include <stdexcept>

#include "Unit1Layout.h"
#include "Unit2Layout.h"

namespace e2e {
namespace {

// The keyboard picture's own geometry: white keys 25 pixels apart, their lower band free of
// black keys and of the pointer from row 110 of the picture.
constexpr int kKeyPitch = 25;
constexpr int kWhiteBandRow = 110;

// A component's rectangle in its form's client area: its own place plus its parents'.
Rect Place(const FormLayout& form, std::string_view name) {
  for (const ComponentLayout& c : form.components) {
    if (c.name != name) continue;
    Rect r{c.left, c.top, c.width, c.height};
    if (!c.parent.empty()) {
      const Rect parent = Place(form, c.parent);
      r.left += parent.left;
      r.top += parent.top;
    }
    return r;
  }
  throw std::logic_error("no component " + std::string(name) + " in " + std::string(form.name));
}

Spot Centre(const Rect& r) {
  return {r.left + r.width / 2, r.top + r.height / 2};
}

}  // namespace

const MainWindowLayout& MainWindow() {
  static const MainWindowLayout layout = [] {
    const FormLayout& f = kForm1Layout;
    MainWindowLayout m;
    m.caption = std::string(f.caption);
    m.left = f.left;
    m.top = f.top;
    m.clientWidth = f.width;  // sized by its client area
    m.clientHeight = f.height;
    m.edit = Centre(Place(f, "Edit_Roop"));
    m.start = Centre(Place(f, "Button1"));
    m.listenAgain = Centre(Place(f, "Button2"));
    m.listenToAll = Centre(Place(f, "Button3"));
    m.resultLine = Place(f, "Label2");
    m.keyboard = Place(f, "Image1");
    m.pointer = Place(f, "Image2");
    return m;
  }();
  return layout;
}

const IntroWindowLayout& IntroWindow() {
  static const IntroWindowLayout layout = [] {
    const FormLayout& f = kForm2Layout;
    return IntroWindowLayout{std::string(f.caption), Rect{f.left, f.top, f.width, f.height},
                             Centre(Place(f, "Button1"))};
  }();
  return layout;
}

Spot KeySpot(int key) {
  const Rect& keyboard = MainWindow().keyboard;
  return {keyboard.left + kKeyPitch * key + kKeyPitch / 2, keyboard.top + kWhiteBandRow};
}

std::string TitleRegex(std::string_view title) {
  std::string regex = "^";
  for (const char c : title) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) regex += '\\';
    regex += c;
  }
  return regex + "$";
}

}  // namespace e2e
