// SPDX-License-Identifier: GPL-3.0-or-later
#include "Eventually.h"

#include <thread>

namespace e2e {

// Tests done() before looking at the clock, so even a zero timeout gets one try, and sleeps
// interval between failed tries.
bool Eventually(Clock::duration timeout, const std::function<bool()>& done,
                Clock::duration interval) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(interval);
  }
}

}  // namespace e2e
