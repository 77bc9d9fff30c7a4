// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// The text of an error box: the message, with a period appended when its last character comes
// after '.' in code order (letters, digits, Hangul, '?', ':', '/' …) and unchanged otherwise
// (a period, blank, '!', quotes, ')', ',' or '-' already closes it). UTF-8 in and out.
std::string WithClosingPeriod(const std::string& message);

// The application title from the program file's path: the folder dropped, the name cut before
// its first period, every character after the first in lower case, the first kept as it is.
std::string TitleFromProgramPath(const std::string& path);
