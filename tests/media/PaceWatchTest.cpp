// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "PaceWatch.h"

namespace {

constexpr int kBuffer = 256;
// 256 frames at 44100 Hz.
constexpr std::int64_t kPeriodNs = 5'804'988;
// Callbacks in a little over a second.
constexpr std::int64_t kSecond = 44100 / kBuffer + 1;

// Callbacks whose gaps, in periods, follow pattern, the whole pattern `times` times over.
struct Gaps {
  std::int64_t times;
  std::vector<double> pattern;
};

struct PaceCase {
  const char* name;
  std::vector<Gaps> runs;
  bool fellBehind;
};

void PrintTo(const PaceCase& c, std::ostream* out) {
  *out << c.name;
}

class PaceWatchCases : public ::testing::TestWithParam<PaceCase> {};

TEST_P(PaceWatchCases, FallsBehindOnlyAfterRepeatedStallsAgainstTheDevicesRhythm) {
  PaceWatch pace(kBuffer);
  std::int64_t now = 1'000'000'000;
  pace.Callback(now);
  for (const Gaps& run : GetParam().runs) {
    for (std::int64_t i = 0; i < run.times; ++i) {
      for (const double gap : run.pattern) {
        now += static_cast<std::int64_t>(gap * kPeriodNs);
        pace.Callback(now);
      }
    }
  }
  EXPECT_EQ(pace.FellBehind(), GetParam().fellBehind);
}

// PipeWire's graph asks for a quantum of 16 ms: three buffers at once, then nothing.
const std::vector<double> kBursts{0.0, 0.0, 2.75};
constexpr std::int64_t kBurstsASecond = kSecond / 3;

INSTANTIATE_TEST_SUITE_P(
    Media, PaceWatchCases,
    ::testing::Values(
        // Scheduler jitter and a server asking for several buffers at once are normal.
        PaceCase{"Jitter",
                 {{200, {1.0}}, {1, {1.9, 0.1}}, {3, {0.0}}, {1, {1.99}}, {400, {1.0}}},
                 false},
        // A new stream waits for the server's first requests, for up to two seconds.
        PaceCase{"SlowStart", {{5, {0.0}}, {1, {350.0}}, {2 * kSecond, {1.0}}}, false},
        PaceCase{"SlowStartThenOneStall",
                 {{1, {350.0}}, {2 * kSecond, {1.0}}, {1, {3.0}}, {50, {1.0}}},
                 false},
        PaceCase{"TwoStallsASecondApart",
                 {{2 * kSecond, {1.0}}, {1, {2.5}}, {kSecond, {1.0}}, {1, {2.5}}, {10, {1.0}}},
                 true},
        // One hold-up of the machine shows as a few late callbacks in a row: one stall.
        PaceCase{"OneLongHoldUp", {{2 * kSecond, {1.0}}, {1, {3.0, 2.5, 4.0}}, {10, {1.0}}}, false},
        PaceCase{"StallsTooCloseTogether",
                 {{2 * kSecond, {1.0}}, {1, {3.0}}, {kSecond / 2, {1.0}}, {1, {3.0}}, {10, {1.0}}},
                 false},
        PaceCase{"ManyStallsUnderLoad",
                 {{2 * kSecond, {1.0}},
                  {1, {5.0}},
                  {kSecond, {1.0}},
                  {1, {2.2}},
                  {kSecond, {1.0}},
                  {1, {8.0}}},
                 true},
        PaceCase{"BurstsOfAQuantum", {{10 * kBurstsASecond, kBursts}}, false},
        PaceCase{"BurstsThenTwoQuantaLate",
                 {{3 * kBurstsASecond, kBursts},
                  {1, {6.0}},
                  {2 * kBurstsASecond, kBursts},
                  {1, {8.0}},
                  {kBurstsASecond, kBursts}},
                 true},
        // Within the bursts' rhythm a gap of three periods is no stall.
        PaceCase{"BurstsWithALateOne",
                 {{3 * kBurstsASecond, kBursts},
                  {1, {3.2}},
                  {2 * kBurstsASecond, kBursts},
                  {1, {3.5}},
                  {kBurstsASecond, kBursts}},
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
