// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

#include "XSession.h"

namespace e2e {

// A point in a window's client area, in pixels.
struct Spot {
  int x = 0;
  int y = 0;
};

// What a user sees of the program's windows and where to click, read from their layout
// descriptions, so that a moved control or a new caption needs no change here. Which note a
// key must sound is no part of it: tests judge that by ear.
struct MainWindowLayout {
  std::string caption;
  int left = 0;  // outer frame
  int top = 0;
  int clientWidth = 0;
  int clientHeight = 0;
  // Control centres, client pixels.
  Spot edit;
  Spot start;
  Spot listenAgain;
  Spot listenToAll;
  Rect resultLine;
  Rect keyboard;
  Rect pointer;  // where the pointer picture stands before it first moves
};

struct IntroWindowLayout {
  std::string caption;
  Rect outer;  // frame included: its place until its timer first ticks, and its size
  Spot ok;     // client pixels
};

const MainWindowLayout& MainWindow();
const IntroWindowLayout& IntroWindow();

// Where a user clicks key (0 = C4 ... 14 = C6): the middle of its white band, below the black
// keys and below the pointer's rows, so that the click lands on the keyboard picture itself.
// Main window client pixels.
Spot KeySpot(int key);

// The regular expression (POSIX extended, as xdotool takes it) that matches this title alone.
std::string TitleRegex(std::string_view title);

}  // namespace e2e
