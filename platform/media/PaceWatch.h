// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstdint>

// Tells from a device's callbacks whether its buffer is too small for this machine.
//
// When the sound server finds the program's queue empty (the program or the server itself was
// held up), it plays silence in its place and takes the rest of the sound later: from then on
// the device asks for every frame that much later than before. So the earliest callback of
// each second, taken as how far ahead of the sample clock the device renders (its lead, as
// FrameClock reckons it), falls by the length of the gap the listener heard. A fall of more than
// kLostNs from one second to the next is a stall; a server's rhythm (PipeWire asks for several
// buffers at once) and the scheduler's jitter move only later callbacks, not the earliest.
//
// One stall can be chance; once kStallsToFallBehind seconds have had one, the device has fallen
// behind and a larger buffer is due. Only a gap in sound is a fault the listener hears: a stall
// counts when both seconds it lies between held sound. The first kSettlingSeconds do not count
// either: a server may take its time over a new stream's first requests.
//
// Times are nanoseconds of one monotonic clock.
// Thread: Callback and MarkAudible on the audio thread (no locks, no allocation); FellBehind from
// any thread.
class PaceWatch {
 public:
  static constexpr int kStallsToFallBehind = 2;
  static constexpr std::int64_t kLostNs = 2'000'000;
  static constexpr int kSettlingSeconds = 2;
  static constexpr std::int64_t kSecondNs = 1'000'000'000;

  // A callback ran at timeNs, rendering `lead` frames ahead of the sample clock (times never go
  // back).
  void Callback(std::int64_t timeNs, std::int64_t lead) noexcept;
  // The frames of the last callback held sound.
  void MarkAudible() noexcept { audible_ = true; }
  bool FellBehind() const noexcept { return fell_behind_.load(std::memory_order_relaxed); }

 private:
  // Audio thread only.
  std::int64_t second_start_ns_ = -1;
  std::int64_t seconds_ = 0;
  std::int64_t earliest_ = 0;           // the largest lead, in frames, in the second under way
  std::int64_t previous_earliest_ = 0;  // ... and in the one before
  bool audible_ = false;                // sound in the second under way
  bool previous_audible_ = false;       // ... and in the one before
  int stalls_ = 0;
  std::atomic<bool> fell_behind_{false};
};
