// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <span>
#include <string_view>

// A window's layout description: the form's own settings and the components it creates, in
// creation order. Positions are pixels; a control's Left/Top count in its parent's client area.

enum class ComponentKind { kMediaPlayer, kGroupBox, kLabel, kImage, kEdit, kButton, kTimer };

enum class TFormBorderStyle { bsSizeable, bsSingle };

// Title-bar buttons.
enum TBorderIcon : unsigned { biSystemMenu = 1, biMinimize = 2, biMaximize = 4 };

struct ComponentLayout {
  std::string_view name;
  ComponentKind kind;
  std::string_view parent;  // empty: the form itself
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  // Caption or text; for an image the resource path of its picture.
  std::string_view text = {};
  int tabOrder = -1;  // -1: takes no keyboard focus
  bool autoSize = false;
  int interval = 0;    // timers only
  int fontHeight = 0;  // 0: the parent's font; otherwise a font of its own, in pixels
};

struct FormLayout {
  std::string_view name;
  std::string_view caption;
  int left = 0;
  int top = 0;
  // Outer size (frame included) unless clientSized, then the client area's size.
  int width = 0;
  int height = 0;
  bool clientSized = false;
  TFormBorderStyle borderStyle = TFormBorderStyle::bsSizeable;
  unsigned borderIcons = biSystemMenu | biMinimize | biMaximize;
  int fontHeight = 11;
  std::string_view icon = {};  // resource path of the window icon
  std::span<const ComponentLayout> components = {};
};
