// SPDX-License-Identifier: GPL-3.0-or-later
// Tells the scripts that drive the program (bench/soak.py, the whole-process benchmarks,
// tools/make_screenshot.sh) what the end-to-end tests know of its windows: their titles and
// where to click, from the windows' layouts.
//
//   e2e_layout          every fact, one a line: NAME VALUE
//   e2e_layout NAME     that fact's value alone
//
// Facts: main-title, intro-title; edit, start, listen-again, listen-to-all, intro-ok and
// key-0 ... key-14 as "X Y" (client pixels of their window); keyboard as
// "LEFT TOP WIDTH HEIGHT".
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "NoteAnalysis.h"
#include "ProgramLayout.h"

namespace {

using namespace e2e;

std::string Text(Spot s) {
  return std::to_string(s.x) + " " + std::to_string(s.y);
}

std::string Text(const Rect& r) {
  return std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.width) +
         " " + std::to_string(r.height);
}

std::vector<std::pair<std::string, std::string>> Facts() {
  const MainWindowLayout& m = MainWindow();
  std::vector<std::pair<std::string, std::string>> facts = {
      {"main-title", m.caption},
      {"intro-title", IntroWindow().caption},
      {"edit", Text(m.edit)},
      {"start", Text(m.start)},
      {"listen-again", Text(m.listenAgain)},
      {"listen-to-all", Text(m.listenToAll)},
      {"keyboard", Text(m.keyboard)},
      {"intro-ok", Text(IntroWindow().ok)},
  };
  for (int key = 0; key < kKeys; ++key)
    facts.emplace_back("key-" + std::to_string(key), Text(KeySpot(key)));
  return facts;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2) {
    std::cerr << "usage: e2e_layout [NAME]\n";
    return 2;
  }
  for (const auto& [name, value] : Facts()) {
    if (argc == 1) {
      std::cout << name << " " << value << "\n";
    } else if (name == argv[1]) {
      std::cout << value << "\n";
      return 0;
    }
  }
  if (argc == 1) return 0;
  std::cerr << "e2e_layout: no fact named " << argv[1] << "\n";
  return 2;
}
