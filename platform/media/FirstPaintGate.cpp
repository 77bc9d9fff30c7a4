// SPDX-License-Identifier: GPL-3.0-or-later
#include "FirstPaintGate.h"

#include <condition_variable>
#include <mutex>

namespace first_paint {
namespace {

struct Gate {
  std::mutex mutex;
  std::condition_variable opened;
  bool armed = false;
  bool open = false;
};

// Never destroyed: a decode may still wait on it while the program exits.
Gate& TheGate() {
  static auto* gate = new Gate;
  return *gate;
}

}  // namespace

void Arm() {
  Gate& gate = TheGate();
  std::lock_guard lock(gate.mutex);
  if (!gate.open) gate.armed = true;
}

void Open() {
  Gate& gate = TheGate();
  {
    std::lock_guard lock(gate.mutex);
    if (gate.open) return;
    gate.open = true;
  }
  gate.opened.notify_all();
}

void WaitAtMost(std::chrono::milliseconds limit) {
  Gate& gate = TheGate();
  std::unique_lock lock(gate.mutex);
  if (!gate.armed) return;
  gate.opened.wait_for(lock, limit, [&] { return gate.open; });
}

}  // namespace first_paint
