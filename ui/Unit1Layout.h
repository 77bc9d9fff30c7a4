// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FormLayout.h"

// The main window: a fixed frame around a 401 x 201 client area filled by one group box that
// holds the question count, the three buttons, the result line and the keyboard with its pointer.
inline constexpr ComponentLayout kForm1Components[] = {
    // name, kind, parent, left, top, width, height, text, tab order, auto size, interval
    {"Mid_Play", ComponentKind::kMediaPlayer, "", 0, 0, 253, 30, "", 0},
    {"GroupBox1", ComponentKind::kGroupBox, "", 0, 0, 401, 201, "절대음감", 1},
    {"Label1", ComponentKind::kLabel, "GroupBox1", 8, 24, 65, 13, "노드수"},
    {"Image1", ComponentKind::kImage, "GroupBox1", 4, 72, 389, 120, ":/assets/keyboard.bmp", -1,
     true},
    {"Image2", ComponentKind::kImage, "GroupBox1", 8, 160, 12, 18, ":/assets/pointer.bmp", -1,
     true},
    {"Label2", ComponentKind::kLabel, "GroupBox1", 168, 20, 193, 13, "정답률을 표시 합니다."},
    {"Edit_Roop", ComponentKind::kEdit, "GroupBox1", 8, 44, 121, 21, "5", 0},
    {"Button1", ComponentKind::kButton, "GroupBox1", 134, 44, 35, 21, "시작", 1},
    {"Button2", ComponentKind::kButton, "GroupBox1", 176, 44, 57, 21, "다시듣기", 2},
    {"Button3", ComponentKind::kButton, "GroupBox1", 296, 44, 57, 21, "전부듣기", 3},
    {"Timer1", ComponentKind::kTimer, "", 0, 0, 0, 0, "", -1, false, 0},
};

inline constexpr FormLayout kForm1Layout{
    .name = "Form1",
    .caption = "음감 · 절대음감 연습 — 만든이 eumgam 개발팀",
    .left = 193,
    .top = 116,
    .width = 401,
    .height = 201,
    .clientSized = true,
    .borderStyle = TFormBorderStyle::bsSingle,
    .borderIcons = biSystemMenu,
    .fontHeight = 11,
    .icon = ":/assets/eumgam.png",
    .components = kForm1Components,
};
