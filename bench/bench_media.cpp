// SPDX-License-Identifier: GPL-3.0-or-later
// Media player figures, each a ratio to a yardstick measured in the same run:
//   BM_NoteLatency  from Play() to the first frame of the recording handed to the audio device
//                   (SDL, dummy driver unless SDL_AUDIODRIVER says otherwise), at the time its
//                   callback reached that frame (the callback's time plus the frame's place in
//                   its buffer), over the device's buffer period as seen from its callbacks.
//                   Play takes effect one buffer after it was issued, whatever the phase of the
//                   callbacks (FrameClock). Goal: about 1 for every Play. The dummy driver
//                   sleeps whole ms (23 for a 23.22 ms buffer) and its sleeps jitter, so its
//                   spread_ms (longest less shortest) is a few ms; bench/measure.sh audible-latency
//                   measures the spread through a sound server.
//   BM_Open         decoding the whole recording (Open, on a virtual output), over the
//                   recording's length. Goal: under 1/200.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <thread>

#include "AudioFormat.h"
#include "AudioOutput.h"
#include "ProbedSdlOutput.h"
#include "TMediaPlayer.h"
#include "VirtualAudioOutput.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now().time_since_epoch())
      .count();
}

// Notes when each callback ran and when sound first came through after being armed.
class LatencyProbe final : public RenderProbe {
 public:
  void AfterRender(const std::int16_t* out, std::size_t frames) noexcept override {
    const std::int64_t now = NowNs();
    if (callbacks_.fetch_add(1, std::memory_order_relaxed) == 0) {
      first_callback_ns_.store(now, std::memory_order_relaxed);
    }
    last_callback_ns_.store(now, std::memory_order_relaxed);
    if (!armed_.load(std::memory_order_acquire)) return;
    const std::int16_t* sound =
        std::find_if(out, out + frames * kChannels, [](std::int16_t s) { return s != 0; });
    if (sound != out + frames * kChannels) {
      const auto frame = static_cast<std::int64_t>(sound - out) / kChannels;
      sound_ns_.store(now + frame * 1'000'000'000 / kSampleRate, std::memory_order_release);
      armed_.store(false, std::memory_order_release);
    }
  }

  void Arm() {
    sound_ns_.store(0);
    armed_.store(true, std::memory_order_release);
  }
  std::int64_t SoundNs() const { return sound_ns_.load(std::memory_order_acquire); }
  // Mean time between callbacks so far: the device's buffer period as it runs.
  double PeriodNs() const {
    const auto n = callbacks_.load();
    return n < 2 ? 0.0
                 : static_cast<double>(last_callback_ns_.load() - first_callback_ns_.load()) /
                       static_cast<double>(n - 1);
  }

 private:
  std::atomic<bool> armed_{false};
  std::atomic<std::int64_t> sound_ns_{0};
  std::atomic<std::int64_t> callbacks_{0};
  std::atomic<std::int64_t> first_callback_ns_{0};
  std::atomic<std::int64_t> last_callback_ns_{0};
};

void BM_NoteLatency(benchmark::State& state) {
  LatencyProbe probe;
  int bufferFrames = 0;
  SetAudioOutputFactory([&](AudioSource& source) -> std::unique_ptr<AudioOutput> {
    auto output = std::make_unique<ProbedSdlOutput>(source, probe);
    bufferFrames = output->BufferFrames();
    return output;
  });
  double latencySumNs = 0;
  {
    TMediaPlayer player;
    player.SetFileName(EUMGAM_RECORDING);
    player.Open();
    // Let the device settle into its rhythm before measuring.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Inside the sounding part of key 7's note, so the first frame played is not silent.
    constexpr int kLoudMs = 730 + 1196 * 7 + 100;
    // Play lands anywhere in the device's cycle, as a user's click does; right after a
    // callback it would always wait a whole period.
    std::minstd_rand random(1);
    std::uniform_int_distribution<int> phaseUs(0, 12000);
    double worstNs = 0;
    double bestNs = 1e18;
    for (auto _ : state) {
      std::this_thread::sleep_for(std::chrono::microseconds(phaseUs(random)));
      player.SetPosition(kLoudMs);
      probe.Arm();
      const std::int64_t start = NowNs();
      player.Play();
      while (probe.SoundNs() == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
      const double latency = static_cast<double>(probe.SoundNs() - start);
      state.SetIterationTime(latency / 1e9);
      latencySumNs += latency;
      worstNs = std::max(worstNs, latency);
      bestNs = std::min(bestNs, latency);
      player.Stop();
      // The stop too takes effect a buffer later: let the note end before the next is armed.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const double meanNs = latencySumNs / static_cast<double>(state.iterations());
    const double periodNs = probe.PeriodNs();
    state.counters["latency_ms"] = meanNs / 1e6;
    state.counters["period_ms"] = periodNs / 1e6;
    state.counters["latency_per_period"] = meanNs / periodNs;
    state.counters["worst_per_period"] = worstNs / periodNs;
    state.counters["spread_ms"] = (worstNs - bestNs) / 1e6;
    state.counters["buffer_frames"] = bufferFrames;
  }
  SetAudioOutputFactory({});
}

void BM_Open(benchmark::State& state) {
  VirtualClock clock;
  VirtualAudioCapture capture;
  SetAudioOutputFactory([&](AudioSource& source) -> std::unique_ptr<AudioOutput> {
    return std::make_unique<VirtualAudioOutput>(source, clock, capture);
  });
  TMediaPlayer player;
  player.SetFileName(EUMGAM_RECORDING);
  double seconds = 0;
  for (auto _ : state) {
    const auto start = SteadyClock::now();
    player.Open();
    seconds += std::chrono::duration<double>(SteadyClock::now() - start).count();
  }
  const double lengthSeconds = player.Length() / 1000.0;
  const double perOpen = seconds / static_cast<double>(state.iterations());
  state.counters["recording_s"] = lengthSeconds;
  state.counters["open_per_length"] = perOpen / lengthSeconds;
  state.counters["realtime_factor"] = lengthSeconds / perOpen;
  player.Close();
  SetAudioOutputFactory({});
}

}  // namespace

BENCHMARK(BM_NoteLatency)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // A headless run needs no sound server; a chosen driver is kept.
  ::setenv("SDL_AUDIODRIVER", "dummy", 0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
