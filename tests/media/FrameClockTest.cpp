// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "AudioFormat.h"
#include "FrameClock.h"

namespace {

constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kBuffer = 256;

// A device whose frame n plays at playNs(n) = originNs + n / 44100 s; the callback for the
// buffer starting at n runs `aheadNs` before that, plus whatever the scheduler adds.
struct Device {
  std::int64_t originNs;
  std::int64_t aheadNs;
  std::int64_t PlayNs(std::int64_t frame) const {
    return originNs + FrameClock::TimeOfFrame(frame);
  }
};

// Feeds callbacks held up by up to maxLateNs (a few on time), issues a command at a random
// moment of every period, and returns when each one is heard after it was issued.
std::vector<std::int64_t> DelaysOfCommands(FrameClock& clock, const Device& device,
                                           std::int64_t fromBuffer, int buffers,
                                           std::int64_t maxLateNs, std::mt19937& random) {
  std::uniform_int_distribution<std::int64_t> late(0, maxLateNs);
  std::uniform_real_distribution<double> phase(0, 1);
  std::vector<std::int64_t> delays;
  std::int64_t previousNs = 0;
  for (std::int64_t b = fromBuffer; b < fromBuffer + buffers; ++b) {
    const std::int64_t first = b * kBuffer;
    const std::int64_t nowNs =
        std::max(previousNs, device.PlayNs(first) - device.aheadNs + (b % 7 ? late(random) : 0));
    EXPECT_EQ(clock.Callback(nowNs, kBuffer), first);
    // The next callback comes when the device has room again; a command in between.
    const std::int64_t nextNs = device.PlayNs(first + kBuffer) - device.aheadNs;
    const auto issuedNs =
        nowNs + static_cast<std::int64_t>(phase(random) * static_cast<double>(nextNs - nowNs));
    const std::int64_t frame = clock.CommandFrame(issuedNs);
    EXPECT_GE(frame, first + kBuffer) << "placed in frames already rendered";
    delays.push_back(device.PlayNs(frame) - issuedNs);
    previousNs = nowNs;
  }
  return delays;
}

TEST(FrameClock, EveryCommandIsHeardTheSameTimeAfterItWasIssuedWhateverTheCallbacksJitter) {
  std::mt19937 random(7);
  for (const std::int64_t maxLate : {std::int64_t{0}, 2 * kMs, 5 * kMs}) {
    SCOPED_TRACE(maxLate);
    FrameClock clock(kBuffer);
    const Device device{123'456'789, 6 * kMs};
    const std::vector<std::int64_t> delays =
        DelaysOfCommands(clock, device, 0, 2000, maxLate, random);
    const auto [least, most] = std::minmax_element(delays.begin() + 10, delays.end());
    // One buffer plus what the device holds ahead, within a frame or so.
    const std::int64_t period = FrameClock::TimeOfFrame(kBuffer);
    EXPECT_GE(*least, period + device.aheadNs - kMs / 20);
    EXPECT_LE(*most - *least, kMs + kMs / 20);
  }
}

TEST(FrameClock, FollowsADeviceThatFallsBehindAndStaysBehind) {
  std::mt19937 random(11);
  FrameClock clock(kBuffer);
  const Device device{0, 6 * kMs};
  DelaysOfCommands(clock, device, 0, 500, kMs, random);
  // After a dropout the device plays everything 20 ms later than before.
  const Device behind{20 * kMs, 6 * kMs};
  const std::vector<std::int64_t> delays = DelaysOfCommands(clock, behind, 500, 1000, kMs, random);
  // Commands stay in frames not yet rendered throughout, and once the earlier callbacks are
  // forgotten (about a second) the delay is what it was before the dropout.
  const std::int64_t period = FrameClock::TimeOfFrame(kBuffer);
  for (auto it = delays.end() - 100; it != delays.end(); ++it) {
    EXPECT_LE(*it, period + behind.aheadNs + kMs + kMs / 20);
  }
}

TEST(FrameClock, BeforeTheFirstCallbackACommandTakesEffectAtTheFirstFrame) {
  const FrameClock clock(kBuffer);
  EXPECT_EQ(clock.CommandFrame(5 * kMs), 0);
}

TEST(FrameClock, FramesAndTimesConvertExactlyHoweverLongTheClockHasRun) {
  const std::int64_t year = 365LL * 24 * 3600 * 1'000'000'000;
  for (const std::int64_t frame :
       {std::int64_t{0}, std::int64_t{1}, std::int64_t{44099}, std::int64_t{44100},
        std::int64_t{44101}, FrameClock::FrameOfTime(year) + 3}) {
    SCOPED_TRACE(frame);
    EXPECT_EQ(FrameClock::FrameOfTime(FrameClock::TimeOfFrame(frame)), frame);
    EXPECT_EQ(FrameClock::FrameOfTime(FrameClock::TimeOfFrame(frame) - 1), frame - (frame > 0));
  }
  EXPECT_EQ(FrameClock::FrameOfTime(1000 * kMs), kSampleRate);
  EXPECT_EQ(FrameClock::FrameOfTime(year + 1000 * kMs) - FrameClock::FrameOfTime(year),
            kSampleRate);
}

}  // namespace
