// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "FrameClock.h"
#include "PaceWatch.h"

namespace {

constexpr std::int64_t kBuffer = 256;
constexpr std::int64_t kMs = 1'000'000;

// The server played silence for a while in place of the program's sound, from atMs on.
struct Dropout {
  std::int64_t atMs;
  double ms;
};

struct PaceCase {
  const char* name;
  std::vector<Dropout> dropouts;
  bool fellBehind;
  // How the device asks: up to this many periods late (never before its time), on most calls.
  double jitterPeriods = 0.3;
  // Buffers asked for at once, as PipeWire's graph asks for its quantum.
  int burst = 1;
  // The device's clock against the monotonic one, in parts per million.
  double driftPpm = 0;
  std::int64_t seconds = 20;
  // The device plays sound, not silence.
  bool audible = true;
};

void PrintTo(const PaceCase& c, std::ostream* out) {
  *out << c.name;
}

class PaceWatchCases : public ::testing::TestWithParam<PaceCase> {};

// A device that wants buffer n at its frame's time, moved later by every dropout before it,
// and asks late by up to the jitter; a burst's buffers are all asked for when its last is due.
TEST_P(PaceWatchCases, FallsBehindOnlyAfterRepeatedDropouts) {
  const PaceCase& c = GetParam();
  std::mt19937 random(7);
  std::uniform_real_distribution<double> late(0, c.jitterPeriods);
  const double periodNs = 1e9 * kBuffer / 44100 * (1 + c.driftPpm / 1e6);
  FrameClock clock(kBuffer, true);
  const std::int64_t originNs = 5'000'000'000;
  std::int64_t previousNs = 0;
  const auto buffers = static_cast<std::int64_t>(c.seconds * 1e9 / periodNs);
  for (std::int64_t n = 0; n < buffers; ++n) {
    const std::int64_t dueBuffer = (n / c.burst + 1) * c.burst - 1;
    double dueNs = static_cast<double>(dueBuffer) * periodNs;
    for (const Dropout& d : c.dropouts) {
      if (dueNs >= static_cast<double>(d.atMs * kMs)) dueNs += d.ms * kMs;
    }
    const double jitter = n % 7 == 0 ? 0 : late(random) * periodNs;
    const std::int64_t now =
        std::max(previousNs, originNs + static_cast<std::int64_t>(dueNs + jitter));
    EXPECT_EQ(clock.Callback(now, kBuffer), n * kBuffer);
    if (c.audible) clock.MarkAudible();
    previousNs = now;
  }
  EXPECT_EQ(clock.FellBehind(), c.fellBehind);
}

INSTANTIATE_TEST_SUITE_P(
    Media, PaceWatchCases,
    ::testing::Values(
        PaceCase{"Steady", {}, false}, PaceCase{"HeavyJitter", {}, false, 2.5},
        PaceCase{"QuantumBursts", {}, false, 0.3, 4},
        PaceCase{"ClockDrift", {}, false, 0.3, 1, -150, 60},
        // A new stream waits for the server's first requests, for up to two seconds.
        PaceCase{"SlowStart", {{100, 1500}}, false},
        PaceCase{"SlowStartThenOneDropout", {{100, 1500}, {6300, 3}}, false},
        PaceCase{"OneDropout", {{4300, 5}}, false},
        PaceCase{"SmallLosses", {{4100, 1}, {7100, 1}, {10100, 1}, {13100, 1}}, false},
        PaceCase{"TwoDropoutsSecondsApart", {{4300, 3}, {9300, 3}}, true},
        PaceCase{"DropoutsInNeighbouringSeconds", {{4500, 2.5}, {5500, 4}}, true},
        // Two in one second: one stall.
        PaceCase{"TwoDropoutsInOneSecond", {{4200, 3}, {4600, 3}}, false},
        PaceCase{"QuantumBurstsWithDropouts", {{4300, 5}, {9300, 5}}, true, 0.3, 4},
        // Gaps in silence are not heard: an idle device is not replaced for them.
        PaceCase{"DropoutsInSilence", {{4300, 3}, {9300, 3}}, false, 0.3, 1, 0, 20, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
