// SPDX-License-Identifier: GPL-3.0-or-later
// Listen-to-all follower figures, on the real windows (Qt offscreen platform), the real clock
// and SDL's audio thread (dummy driver unless SDL_AUDIODRIVER says otherwise):
//   BM_PlayAllFollow   presses 전부듣기 and runs the event loop until the caption returns. For each
//                      key k: from the audio callback that carries the player's position to
//                      NoteTable[k] until Image2 is moved to Left 25k+9. Reported as median and
//                      worst, and worst over the timer period (goal: at most 1, i.e. 100 ms);
//                      audio_rate is the player's speed against the wall clock (the dummy
//                      driver's own pace; 1 on a device that keeps real time).
//   BM_PositionReads30 yardstick: 30 reads of Mid_Play->Position(), the most one tick makes.
//   BM_TickCost/<ms>   one Form1->Timer1Timer(nullptr) with the player stopped at <ms>; the
//                      counter x_30_reads is its time over the yardstick's, reads its reads.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QEvent>
#include <QEventLoop>
#include <QMoveEvent>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "AudioOutput.h"
#include "ProbedSdlOutput.h"
#include "TApplication.h"
#include "TButton.h"
#include "TImage.h"
#include "TMediaPlayer.h"
#include "TTimer.h"
#include "Unit1.h"
#include "Unit2.h"

namespace {

constexpr int kKeys = 15;
constexpr double kTickMs = 100.0;
const char* const kListenToAll = "전부듣기";

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Notes, on the audio thread, when the player's position first reaches each key's start.
// Atomics and clock reads only.
class ReachProbe final : public RenderProbe {
 public:
  // GUI thread, before the press. Tracking begins once a position below the first start is
  // seen, so a player resting further on does not count as having reached anything.
  void Arm(const TMediaPlayer* player, const NoteTimes& table) {
    for (int k = 0; k < kKeys; ++k) {
      starts_[k] = table[k];
      reached_ns_[k].store(0, std::memory_order_relaxed);
    }
    next_.store(0, std::memory_order_relaxed);
    tracking_.store(false, std::memory_order_relaxed);
    player_.store(player, std::memory_order_release);
  }
  void Disarm() { player_.store(nullptr, std::memory_order_release); }

  void AfterRender(const std::int16_t* /*out*/, std::size_t /*frames*/) noexcept override {
    const TMediaPlayer* player = player_.load(std::memory_order_acquire);
    if (!player) return;
    const int position = player->Position();
    const std::int64_t now = NowNs();
    if (!tracking_.load(std::memory_order_relaxed)) {
      if (position >= starts_[0]) return;
      tracking_.store(true, std::memory_order_relaxed);
    }
    int next = next_.load(std::memory_order_relaxed);
    while (next < kKeys && position >= starts_[next]) {
      reached_ns_[next].store(now, std::memory_order_release);
      ++next;
    }
    next_.store(next, std::memory_order_relaxed);
  }

  std::int64_t ReachedNs(int key) const { return reached_ns_[key].load(std::memory_order_acquire); }

 private:
  std::atomic<const TMediaPlayer*> player_{nullptr};
  std::array<int, kKeys> starts_{};
  std::array<std::atomic<std::int64_t>, kKeys> reached_ns_{};
  std::atomic<int> next_{0};
  std::atomic<bool> tracking_{false};
};

ReachProbe gReachProbe;

// Notes, on the GUI thread, when the pointer first stands at each key's Left. Qt sends the
// move event from within SetLeft while the window is shown.
class PointerWatch final : public QObject {
 public:
  void Reset() { moved_ns_.fill(0); }
  std::int64_t MovedNs(int key) const { return moved_ns_[key]; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Move) {
      const int left = static_cast<QMoveEvent*>(event)->pos().x();
      const int key = (left - 9) / 25;
      if ((left - 9) % 25 == 0 && key >= 0 && key < kKeys && moved_ns_[key] == 0) {
        moved_ns_[key] = NowNs();
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::array<std::int64_t, kKeys> moved_ns_{};
};

PointerWatch* gPointerWatch = nullptr;

double Median(std::vector<double> values) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void BM_PlayAllFollow(benchmark::State& state) {
  std::vector<double> delays;
  double playAllSeconds = 0;
  double audioRateSum = 0;
  int missing = 0, run = 0;
  for (auto _ : state) {
    ++run;
    Form1->Mid_Play->Stop();
    Form1->Mid_Play->SetPosition(0);
    gReachProbe.Arm(Form1->Mid_Play, NoteTable);
    gPointerWatch->Reset();
    // Let the device render from 0 once, so tracking is on before the sound starts.
    QEventLoop loop;
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();

    const std::int64_t pressNs = NowNs();
    Form1->Button3->click();
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
      if (Form1->Button3->Caption() == kListenToAll) loop.quit();
    });
    poll.start(2);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);  // a follower that never ends
    loop.exec();
    poll.stop();
    const std::int64_t doneNs = NowNs();
    gReachProbe.Disarm();
    const double seconds = static_cast<double>(doneNs - pressNs) / 1e9;
    state.SetIterationTime(seconds);
    playAllSeconds += seconds;

    std::fprintf(stderr, "run %d: press to caption back %.3f s; delay per key (ms):", run, seconds);
    for (int k = 0; k < kKeys; ++k) {
      const std::int64_t reached = gReachProbe.ReachedNs(k);
      const std::int64_t moved = gPointerWatch->MovedNs(k);
      if (reached == 0 || moved == 0) {
        ++missing;
        std::fprintf(stderr, " %d:-", k);
        continue;
      }
      const double ms = static_cast<double>(moved - reached) / 1e6;
      delays.push_back(ms);
      std::fprintf(stderr, " %d:%.1f", k, ms);
    }
    std::fprintf(stderr, "\n");
    const std::int64_t first = gReachProbe.ReachedNs(0), last = gReachProbe.ReachedNs(kKeys - 1);
    if (first != 0 && last > first) {
      audioRateSum +=
          (NoteTable[kKeys - 1] - NoteTable[0]) / (static_cast<double>(last - first) / 1e6);
    }
  }
  const double worst = delays.empty() ? -1 : *std::max_element(delays.begin(), delays.end());
  state.counters["delay_median_ms"] = Median(delays);
  state.counters["delay_worst_ms"] = worst;
  state.counters["worst_per_tick"] = worst / kTickMs;
  state.counters["keys_missed"] = missing;
  // Recording ms played per wall-clock ms: 1 on a device that keeps real time.
  state.counters["audio_rate"] = audioRateSum / static_cast<double>(state.iterations());
  state.counters["playall_s"] = playAllSeconds / static_cast<double>(state.iterations());
}

double gPositionReadsNs = 0;  // the yardstick's time per iteration, for the ticks after it

void BM_PositionReads30(benchmark::State& state) {
  const TMediaPlayer* player = Form1->Mid_Play;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (int i = 0; i < 30; ++i) benchmark::DoNotOptimize(player->Position());
  }
  gPositionReadsNs =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
      static_cast<double>(state.iterations());
  state.counters["reads"] = 30;
}

void BM_TickCost(benchmark::State& state) {
  const int positionMs = static_cast<int>(state.range(0));
  Form1->Mid_Play->Stop();
  Form1->Mid_Play->SetPosition(positionMs);
  int reads = kKeys;
  for (int k = 0; k < kKeys; ++k) reads += positionMs >= NoteTable[k] ? 1 : 0;
  if (positionMs >= NoteTable[kKeys - 1]) {
    state.SkipWithError("the last key's span runs the one-second end sequence");
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) Form1->Timer1Timer(nullptr);
  const double tickNs =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
      static_cast<double>(state.iterations());
  state.counters["reads"] = reads;
  if (gPositionReadsNs > 0) state.counters["x_30_reads"] = tickNs / gPositionReadsNs;
}

}  // namespace

BENCHMARK(BM_PlayAllFollow)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK(BM_PositionReads30)->Unit(benchmark::kNanosecond);
// Lead-in (no key reached), a middle key (6), the last key before the end sequence (13).
BENCHMARK(BM_TickCost)->Arg(200)->Arg(8000)->Arg(17000)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::setenv("SDL_AUDIODRIVER", "dummy", 0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SetAudioOutputFactory([](AudioSource& source) -> std::unique_ptr<AudioOutput> {
    return std::make_unique<ProbedSdlOutput>(source, gReachProbe);
  });
  {
    TApplication application(argc, argv);
    // As the program starts: both windows, the main one shown (which shows the intro).
    Application->CreateForm(Form1);
    Application->CreateForm(Form2);
    Form1->Show();
    PointerWatch watch;
    gPointerWatch = &watch;
    Form1->Image2->installEventFilter(&watch);
    Application->ProcessMessages();

    benchmark::RunSpecifiedBenchmarks();

    Form1->Image2->removeEventFilter(&watch);
    gPointerWatch = nullptr;
  }
  SetAudioOutputFactory({});
  benchmark::Shutdown();
  return 0;
}
