// SPDX-License-Identifier: GPL-3.0-or-later
#include "VirtualAudioOutput.h"

#include <algorithm>

#include "AudioFormat.h"

namespace {
// Plays a source in virtual time. Start registers a clock listener, and whenever the clock moves
// CatchUp works out from the script when the next buffer is due, has the source render it and
// appends it to the capture. The frame clock's rendered count says which buffer comes next, so no
// separate counter has to be kept in step.
constexpr std::int64_t kNsPerMs = 1'000'000;
// A lost device that stops asking for frames is known lost this much later.
constexpr std::int64_t kSilenceTellsLossNs = 1'000 * kNsPerMs;
}  // namespace

VirtualAudioOutput::VirtualAudioOutput(AudioSource& source, VirtualClock& clock,
                                       VirtualAudioCapture& capture, DeviceScript script)
    : source_(source),
      clock_(clock),
      capture_(capture),
      script_(std::move(script)),
      frame_clock_(script_.bufferFrames),
      buffer_(static_cast<std::size_t>(script_.bufferFrames) * kChannels) {}

VirtualAudioOutput::~VirtualAudioOutput() {
  if (listener_ != 0) clock_.RemoveListener(listener_);
}

void VirtualAudioOutput::Start() {
  if (listener_ != 0) return;
  capture_.startMs = clock_.NowMs();
  capture_.samples.clear();
  capture_.callbacks.clear();
  start_ns_ = NowNs();
  frame_clock_.Start(start_ns_);
  listener_ = clock_.AddListener([this](std::int64_t nowMs) { CatchUp(nowMs); });
}

std::int64_t VirtualAudioOutput::NowNs() const {
  return clock_.NowMs() * kNsPerMs;
}

bool VirtualAudioOutput::LostAt(std::int64_t timeNs) const {
  return capture_.lost ||
         (script_.loseAtMs >= 0 && timeNs >= start_ns_ + script_.loseAtMs * kNsPerMs);
}

bool VirtualAudioOutput::Lost() const {
  if (listener_ == 0) return false;
  const std::int64_t now = NowNs();
  if (!LostAt(now)) return false;
  if (!script_.lossStopsCallbacks) return true;
  return now - frame_clock_.LastActivityNs() > kSilenceTellsLossNs;
}

std::int64_t VirtualAudioOutput::DueNs(std::int64_t n) const {
  // Rounds n down to the start of its burst, then goes back by the buffers held ahead. With burst
  // 4 and aheadBuffers 1, buffers 4 to 7 are all asked for at buffer 3's time, and 0 to 3 at time
  // 0.
  const std::int64_t asked =
      std::max<std::int64_t>(n / script_.burst * script_.burst - script_.aheadBuffers, 0);
  const double deviceNs =
      static_cast<double>(FrameClock::TimeOfFrame(asked * script_.bufferFrames));
  std::int64_t due = start_ns_ + script_.firstCallbackLateMs * kNsPerMs +
                     static_cast<std::int64_t>(deviceNs / (1 + script_.driftPpm / 1e6));
  // Each gap is tested against a time already delayed by those before it, so the order of the list
  // matters: with gaps of 50 ms at 100 and at 150, a callback due at 120 moves to 170, then to
  // 220.
  for (const DeviceScript::Gap& gap : script_.gaps) {
    if (due >= start_ns_ + gap.atMs * kNsPerMs) due += gap.lengthMs * kNsPerMs;
  }
  return due;
}

void VirtualAudioOutput::CatchUp(std::int64_t nowMs) {
  const std::int64_t nowNs = nowMs * kNsPerMs;
  const double periodNs = static_cast<double>(FrameClock::TimeOfFrame(script_.bufferFrames));
  for (;;) {
    const std::int64_t n = frame_clock_.Rendered() / script_.bufferFrames;
    std::int64_t due = DueNs(n);
    if (script_.jitterPeriods > 0 && n % 7 != 0) {
      // The same lateness for a callback however the clock's steps fall.
      const std::uint32_t hash = static_cast<std::uint32_t>(n) * 2654435761u;
      // The top 24 bits of the hash over 2^24 give a fraction from 0 up to, not including, 1.
      const double late = static_cast<double>(hash >> 8) / static_cast<double>(1u << 24);
      due += static_cast<std::int64_t>(late * script_.jitterPeriods * periodNs);
    }
    // Callbacks come in order, none before Start.
    due = std::max(due, frame_clock_.LastActivityNs());
    if (due > nowNs) return;
    // Leaves the frame clock untouched, so the silence that Lost measures keeps growing.
    if (LostAt(due) && script_.lossStopsCallbacks) return;
    const std::int64_t first = frame_clock_.Callback(due, script_.bufferFrames);
    const auto frames = static_cast<std::size_t>(script_.bufferFrames);
    source_.Render(first, buffer_.data(), frames);
    // The frames were rendered and counted, so the stream moves on, but nothing is captured.
    if (LostAt(due)) continue;
    capture_.callbacks.push_back({due, first});
    capture_.samples.insert(capture_.samples.end(), buffer_.begin(), buffer_.end());
  }
}
