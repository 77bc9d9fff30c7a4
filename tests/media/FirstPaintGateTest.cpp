// SPDX-License-Identifier: GPL-3.0-or-later
// Each test runs in a process of its own (gtest_discover_tests), so each starts with a gate
// that was never armed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "BackgroundDecode.h"
#include "FirstPaintGate.h"
#include "Mp3Decoder.h"

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

TEST(FirstPaintGate, WithoutWindowsNothingWaits) {
  const auto start = SteadyClock::now();
  first_paint::WaitAtMost(60s);
  EXPECT_LT(SteadyClock::now() - start, 30s);
}

TEST(FirstPaintGate, ArmedItHoldsTheWorkUntilOpenedOrTheLimit) {
  first_paint::Arm();
  const auto start = SteadyClock::now();
  first_paint::WaitAtMost(100ms);
  EXPECT_GE(SteadyClock::now() - start, 100ms) << "let through before the limit";

  std::atomic<bool> through{false};
  std::thread worker([&] {
    first_paint::WaitAtMost(60s);
    through = true;
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(through) << "let through while still closed";
  first_paint::Open();
  worker.join();
  EXPECT_TRUE(through);

  // Once open it stays open: a later window does not hold work again.
  first_paint::Arm();
  const auto later = SteadyClock::now();
  first_paint::WaitAtMost(60s);
  EXPECT_LT(SteadyClock::now() - later, 30s);
}

// A recording wanted before any window painted (a click that quick) is decoded whole.
TEST(FirstPaintGate, ARecordingWantedBeforeThePaintIsDecodedWhole) {
  first_paint::Arm();
  const PcmAudio whole = Mp3Decoder().DecodeFile(EUMGAM_RECORDING);
  BackgroundDecode decode(EUMGAM_RECORDING);
  const PcmAudio& pcm = decode.Wait();
  EXPECT_EQ(pcm.Frames(), whole.Frames());
  EXPECT_EQ(decode.Error(), "");
  // Wanting it opened the gate: no other work waits for a paint that may be far off.
  const auto after = SteadyClock::now();
  first_paint::WaitAtMost(60s);
  EXPECT_LT(SteadyClock::now() - after, 30s);
}

}  // namespace
