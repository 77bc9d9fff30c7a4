// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include "Process.h"

namespace e2e {

// Polls until done() holds or timeout passes; true if it held.
bool Eventually(Clock::duration timeout, const std::function<bool()>& done,
                Clock::duration interval = 50ms);

}  // namespace e2e
