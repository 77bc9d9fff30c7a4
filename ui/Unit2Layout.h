// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FormLayout.h"

// The intro window: a notice, an OK button and the timer that keeps the window centred.
inline constexpr ComponentLayout kForm2Components[] = {
    // name, kind, parent, left, top, width, height, text, tab order, auto size, interval, font
    {"Label1", ComponentKind::kLabel, "", 8, 8, 337, 81, "", -1, false, 0, 15},
    {"Button1", ComponentKind::kButton, "", 136, 91, 75, 28, "확인", 0},
    {"Timer1", ComponentKind::kTimer, "", 0, 0, 0, 0, "", -1, false, 100},
};

inline constexpr FormLayout kForm2Layout{
    .name = "Form2",
    .caption = "Intro..",
    .left = 192,
    .top = 114,
    .width = 361,
    .height = 165,
    .clientSized = false,
    .borderStyle = TFormBorderStyle::bsSizeable,
    .borderIcons = biSystemMenu | biMinimize | biMaximize,
    .fontHeight = 11,
    .icon = ":/assets/eumgam.png",
    .components = kForm2Components,
};
