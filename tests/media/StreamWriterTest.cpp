// SPDX-License-Identifier: GPL-3.0-or-later
// The player through a StreamWriter that a scripted server drives on a thread of its own, in
// real time: the commands cross from this thread to the server's as they do in the program, so
// ThreadSanitizer sees that path. The server misbehaves as real ones do: it starts late, lets
// its queue run dry, stops for a while, is corked mid-note, and goes away mid-note.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "AudioFormat.h"
#include "AudioOutput.h"
#include "FadeRamp.h"
#include "FrameClock.h"
#include "Mp3Decoder.h"
#include "StreamWriter.h"
#include "TMediaPlayer.h"

namespace {

using Samples = std::vector<std::int16_t>;
using namespace std::chrono_literals;

const PcmAudio& Recording() {
  static const PcmAudio pcm = Mp3Decoder().DecodeFile(EUMGAM_RECORDING);
  return pcm;
}

std::int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// What the scripted server does, in ms after the stream starts.
struct ServerScript {
  std::int64_t firstRequestLateMs = 0;
  // The server stops asking for frames while its sink plays on: the queue runs dry, the sink
  // waits until it is full again (an underflow, a hole; nothing of the stream is lost).
  struct Span {
    std::int64_t atMs;
    std::int64_t lengthMs;
  };
  std::vector<Span> starved = {};
  // The whole server stops (held up), the sink with it.
  std::vector<Span> stopped = {};
  // The server goes away for good (-1: never).
  std::int64_t failAtMs = -1;
};

// A server's stream in miniature: a sink that plays 44.1 frames a millisecond out of a queue
// that the server keeps filled to its target by asking the writer as soon as there is room.
// Thread: its own; Heard() once it has stopped.
class ScriptedServer {
 public:
  static constexpr std::int64_t kTargetFrames = 529;  // 12 ms
  static constexpr std::int64_t kMinimumRequest = 64;

  ScriptedServer(StreamWriter& writer, ServerScript script)
      : writer_(writer), script_(std::move(script)) {}
  ~ScriptedServer() { Stop(); }

  void Start() {
    writer_.BeginStream(SteadyNs());
    thread_ = std::thread([this] { Run(); });
  }
  void Stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  void SetCorked(bool corked) { corked_.store(corked); }
  bool Failed() const { return failed_.load(); }
  int Underflows() const { return underflows_.load(); }
  // What the sink played, holes included.
  const Samples& Heard() const { return heard_; }

 private:
  static bool Within(const std::vector<ServerScript::Span>& spans, std::int64_t ms) {
    return std::any_of(spans.begin(), spans.end(), [&](const ServerScript::Span& span) {
      return ms >= span.atMs && ms < span.atMs + span.lengthMs;
    });
  }

  void Run() {
    const std::int64_t start = SteadyNs();
    std::int64_t sinkFrames = 0;  // frames of sink time, holes included
    std::int64_t sinkNs = start;
    std::int64_t played = 0;       // stream frames played
    bool waitingForRefill = true;  // a stream starts when its queue is first full
    Samples queue;
    Samples chunk;
    while (!stop_.load()) {
      const std::int64_t now = SteadyNs();
      const std::int64_t ms = (now - start) / 1'000'000;
      if (script_.failAtMs >= 0 && ms >= script_.failAtMs) {
        failed_.store(true);
        return;
      }
      if (Within(script_.stopped, ms)) {
        sinkNs = now;  // the sink's time stands still with the server
        std::this_thread::sleep_for(1ms);
        continue;
      }
      const bool corked = corked_.load();
      const std::int64_t due = FrameClock::FrameOfTime(now - sinkNs);
      sinkNs += FrameClock::TimeOfFrame(due);
      if (!corked) {
        for (std::int64_t i = 0; i < due; ++i, ++sinkFrames) {
          if (waitingForRefill || queue.empty()) {
            if (!waitingForRefill) underflows_.fetch_add(1);
            waitingForRefill = true;
            heard_.insert(heard_.end(), kChannels, 0);
            continue;
          }
          heard_.insert(heard_.end(), queue.begin(), queue.begin() + kChannels);
          queue.erase(queue.begin(), queue.begin() + kChannels);
          ++played;
        }
      }
      const auto queued = static_cast<std::int64_t>(queue.size()) / kChannels;
      if (!corked && ms >= script_.firstRequestLateMs && !Within(script_.starved, ms) &&
          kTargetFrames - queued >= kMinimumRequest) {
        chunk.resize(static_cast<std::size_t>(kTargetFrames - queued) * kChannels);
        writer_.Write(chunk.data(), chunk.size() / kChannels);
        queue.insert(queue.end(), chunk.begin(), chunk.end());
        if (static_cast<std::int64_t>(queue.size()) / kChannels >= kTargetFrames) {
          waitingForRefill = false;
        }
      }
      writer_.Timing(played, now, !corked && !waitingForRefill);
      std::this_thread::sleep_for(1ms);
    }
  }

  StreamWriter& writer_;
  ServerScript script_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> corked_{false};
  std::atomic<bool> failed_{false};
  std::atomic<int> underflows_{0};
  Samples heard_;
};

class ScriptedOutput final : public AudioOutput {
 public:
  ScriptedOutput(AudioSource& source, ServerScript script)
      : writer_(source), server_(writer_, std::move(script)) {}
  void Start() override { server_.Start(); }
  bool Lost() const override { return server_.Failed(); }
  std::int64_t NowNs() const override { return SteadyNs(); }
  std::int64_t CommandFrame(std::int64_t nowNs) const override {
    return writer_.CommandFrame(nowNs);
  }
  std::int64_t ReachedFrame(std::int64_t nowNs) const override {
    return writer_.ReachedFrame(nowNs);
  }
  std::int64_t Rendered() const override { return writer_.Rendered(); }
  bool CanCork() const override { return true; }
  void SetCorked(bool corked) override { server_.SetCorked(corked); }
  ScriptedServer& Server() { return server_; }

 private:
  StreamWriter writer_;
  ScriptedServer server_;
};

// The note from startMs is in the heard stream, whole: every frame of it in order, up to the
// Stop's fade, with nothing but holes of silence between.
bool HeardWhole(const Samples& heard, int startMs, std::int64_t frames) {
  const Samples& all = Recording().samples;
  // Past the fade-in of a start into sound, and from its first sound on: silence would match a
  // hole.
  std::size_t first = static_cast<std::size_t>(FrameAtMs(startMs) + FadeRamp::kFrames);
  const std::size_t end = static_cast<std::size_t>(FrameAtMs(startMs)) +
                          static_cast<std::size_t>(frames - FadeRamp::kFrames);
  while (first < end && all[first * kChannels] == 0 && all[first * kChannels + 1] == 0) ++first;
  const std::size_t needed = end - first;
  for (std::size_t at = 0; at + kChannels <= heard.size(); at += kChannels) {
    if (heard[at] != all[first * kChannels] || heard[at + 1] != all[first * kChannels + 1]) {
      continue;
    }
    std::size_t matched = 0;
    for (std::size_t i = at; i + kChannels <= heard.size() && matched < needed; i += kChannels) {
      const std::size_t want = (first + matched) * kChannels;
      if (heard[i] == all[want] && heard[i + 1] == all[want + 1]) {
        ++matched;
      } else if (heard[i] != 0 || heard[i + 1] != 0) {
        break;
      }
    }
    if (matched >= needed) return true;
  }
  return false;
}

class StreamWriterTest : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = SetAudioOutputFactory([this](AudioSource& source) {
      auto output = std::make_unique<ScriptedOutput>(
          source, scripts_.empty() ? ServerScript{} : scripts_.front());
      if (!scripts_.empty()) scripts_.erase(scripts_.begin());
      outputs_.push_back(output.get());
      return std::unique_ptr<AudioOutput>(std::move(output));
    });
  }
  void TearDown() override {
    player_.reset();
    SetAudioOutputFactory(std::move(previous_));
  }

  void Open(std::vector<ServerScript> scripts) {
    scripts_ = std::move(scripts);
    player_ = std::make_unique<TMediaPlayer>();
    player_->SetFileName(EUMGAM_RECORDING);
    player_->Open();
  }

  // A note as the program plays one: seek, play, a second, stop.
  void PlayNote(int startMs, const std::function<void()>& midNote = {}) {
    player_->SetPosition(startMs);
    player_->Play();
    std::this_thread::sleep_for(300ms);
    if (midNote) midNote();
    std::this_thread::sleep_for(700ms);
    player_->Stop();
  }

  // Stops the server after the sound has had time to be heard, and returns what it heard.
  const Samples& HeardBy(int output, std::chrono::milliseconds after = 600ms) {
    std::this_thread::sleep_for(after);
    outputs_.at(static_cast<std::size_t>(output))->Server().Stop();
    return outputs_.at(static_cast<std::size_t>(output))->Server().Heard();
  }

  std::unique_ptr<TMediaPlayer> player_;
  std::vector<ScriptedOutput*> outputs_;
  std::vector<ServerScript> scripts_;
  AudioOutputFactory previous_;
};

TEST_F(StreamWriterTest, ANoteIsHeardWholeWhateverTheServerDoesMeanwhile) {
  struct Case {
    const char* name;
    ServerScript script;
  };
  const std::vector<Case> cases = {
      {"on time", {}},
      {"first request 300 ms late", {.firstRequestLateMs = 300}},
      {"queue run dry mid-note", {.starved = {{500, 40}}}},
      {"server stopped 20 ms mid-note", {.stopped = {{500, 20}}}},
      {"server stopped 200 ms mid-note", {.stopped = {{500, 200}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    outputs_.clear();
    Open({c.script});
    std::this_thread::sleep_for(100ms);
    PlayNote(6540);
    const Samples& heard = HeardBy(0, 800ms);
    EXPECT_TRUE(HeardWhole(heard, 6540, kSampleRate)) << "cut";
    if (!c.script.starved.empty()) {
      EXPECT_GE(outputs_[0]->Server().Underflows(), 1);
    }
    player_.reset();
  }
}

TEST_F(StreamWriterTest, ANoteCorkedMidwayGoesOnWholeWhenUncorked) {
  Open({{}});
  std::this_thread::sleep_for(100ms);
  PlayNote(2800, [this] {
    outputs_[0]->SetCorked(true);
    std::this_thread::sleep_for(150ms);
    outputs_[0]->SetCorked(false);
  });
  EXPECT_TRUE(HeardWhole(HeardBy(0, 800ms), 2800, kSampleRate - FramesInMs(150)));
}

// The server goes away mid-note: the position stops with the sound, the next Play opens a new
// stream, and its note is whole.
TEST_F(StreamWriterTest, AfterTheServerWentAwayMidNoteTheNextNoteIsWhole) {
  Open({{.failAtMs = 700}, {}});
  std::this_thread::sleep_for(100ms);
  player_->SetPosition(0);
  player_->Play();
  std::this_thread::sleep_for(900ms);
  ASSERT_TRUE(outputs_[0]->Lost());
  const int stoppedAt = player_->Position();
  EXPECT_LT(stoppedAt, 700);
  std::this_thread::sleep_for(300ms);
  EXPECT_LE(player_->Position() - stoppedAt, 30) << "the position walks on over no sound";
  player_->Stop();
  PlayNote(9200);
  ASSERT_EQ(outputs_.size(), 2u);
  EXPECT_TRUE(HeardWhole(HeardBy(1), 9200, kSampleRate));
}

}  // namespace

// Frames of a source that counts them, to see what the writer took.
class CountingSource final : public AudioSource {
 public:
  bool Render(std::int64_t firstFrame, std::int16_t* out, std::size_t frames) noexcept override {
    next_ = firstFrame + static_cast<std::int64_t>(frames);
    std::fill(out, out + frames * kChannels, std::int16_t{1});
    return true;
  }
  std::int64_t Next() const { return next_; }

 private:
  std::int64_t next_ = 0;
};

// A stream after a lost one goes on where the wall clock is: the frames of the time the server
// was away are taken from the source and dropped, so that a note anchored to the wall clock is
// not heard as late as the server was away. The first stream, and one after a stream that never
// played, start where the frames stand.
TEST(StreamWriterGap, ANewStreamSkipsTheTimeTheServerWasAway) {
  CountingSource source;
  StreamWriter writer(source);
  constexpr std::int64_t kMs = 1'000'000;
  writer.BeginStream(5'000 * kMs);
  EXPECT_EQ(writer.Rendered(), 0);

  std::array<std::int16_t, 2 * 441> out{};
  writer.Write(out.data(), 441);
  writer.Timing(0, 5'010 * kMs, true);
  writer.Timing(0, 5'020 * kMs, false);  // stalled, then gone
  writer.BeginStream(7'010 * kMs);
  EXPECT_EQ(writer.Rendered(), 441 + FramesInMs(2'000));
  EXPECT_EQ(source.Next(), writer.Rendered());
  EXPECT_EQ(writer.ReachedFrame(7'010 * kMs), writer.Rendered()) << "nothing heard yet";

  // That stream never played: the next begins where it ended.
  writer.BeginStream(9'000 * kMs);
  EXPECT_EQ(writer.Rendered(), 441 + FramesInMs(2'000));

  // Away for a minute: ten seconds at most are skipped.
  writer.Timing(0, 10'000 * kMs, true);
  const std::int64_t before = writer.Rendered();
  writer.BeginStream(70'000 * kMs);
  EXPECT_EQ(writer.Rendered() - before, FramesInMs(10'000));
}
