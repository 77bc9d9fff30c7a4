// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// The length of sound a stream asks its server to hold ahead: the least this machine sustains.
// - An underflow grows it by half, up to kLargestMs. A stall of the program or the machine makes
//   several underflows in a row, and says only once that the target is short: after a growth,
//   underflows for kSettleMs more are part of the same stall. (Longer would cost a server that
//   runs dry at every request, as PipeWire's can at first, holes until the target fits.)
// - A busy spell should not cost the rest of the session its promptness: when the stream starts
//   again after a quiet while, kRelaxAfterMs or more after the last underflow, the target
//   shrinks a step, never below where it started. That is in silence, where the delay from
//   click to sound may change.
class StreamTarget {
 public:
  static constexpr int kLargestMs = 200;
  static constexpr std::int64_t kSettleMs = 250;
  static constexpr std::int64_t kRelaxAfterMs = 60'000;

  StreamTarget(int startMs, int currentMs, std::int64_t nowMs);

  int Ms() const { return ms_; }
  // An underflow reported at nowMs. True when the target grew.
  bool Underflow(std::int64_t nowMs);
  // The stream starts again after a quiet while, at nowMs. True when the target shrank.
  bool Resumed(std::int64_t nowMs);

 private:
  int start_ms_;
  int ms_;
  std::int64_t last_underflow_ms_;
  std::int64_t settled_at_ms_;
};
