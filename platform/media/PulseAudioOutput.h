// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <pulse/mainloop-api.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "AudioOutput.h"
#include "StreamTarget.h"
#include "StreamWriter.h"

struct pa_context;
struct pa_io_event;
struct pa_stream;
struct pa_threaded_mainloop;
struct pa_time_event;

// A stream on the desktop's sound server through its own protocol (PulseAudio, and PipeWire
// through its pulse server), shown to mixers as "eumgam" / "Piano notes", role music.
//
// The server asks for frames and the writer (StreamWriter) fills them at once, on libpulse's
// threaded main loop; it reports the frame heard, which is the output's clock. An underflow the
// server reports grows the stream's target length in place (StreamTarget), and a quiet while
// with none lets it shrink back a step when the stream starts again. An idle stream is corked, so
// the sink may suspend. When the server goes away (its context fails) the output waits for the next
// one on its own thread: with libpulse's own wait on the session bus where that can work, by
// retrying with a growing pause otherwise; a new stream then goes on where the last one ended.
//
// Thread: every member on the GUI thread. None of them takes the main loop's lock but the
// constructor and the destructor; a cork reaches the main loop through an event.
class PulseAudioOutput final : public AudioOutput {
 public:
  // The stream's target length at first; underflows grow it (StreamTarget).
  static constexpr int kStartTargetMs = 12;
  // The longest wait for a server to answer on opening.
  static constexpr int kConnectTimeoutMs = 2'000;

  // Connects to the server libpulse finds (PULSE_SERVER, the session's) and opens a stream,
  // corked until Start. Raises EMCIDeviceError with the server's reason alone (as "Connection
  // refused") when it cannot.
  explicit PulseAudioOutput(AudioSource& source);
  ~PulseAudioOutput() override;
  PulseAudioOutput(const PulseAudioOutput&) = delete;
  PulseAudioOutput& operator=(const PulseAudioOutput&) = delete;

  void Start() override;
  bool Lost() const override { return !ready_.load(std::memory_order_acquire); }
  std::int64_t NowNs() const override;
  std::int64_t CommandFrame(std::int64_t nowNs) const override;
  std::int64_t ReachedFrame(std::int64_t nowNs) const override;
  std::int64_t Rendered() const override { return writer_.Rendered(); }
  bool CanCork() const override { return true; }
  void SetCorked(bool corked) override;
  bool Corked() const override { return corked_.load(std::memory_order_relaxed); }

  // The target length streams open with now, as the underflows seen so far left it. Thread: any.
  static int TargetMs();

  // Connects and opens a corked stream in the background, on the main loop the first output
  // then takes with them; where that fails, the output meets the failure as if it had tried
  // itself. Thread: GUI, once, before the first output.
  static void WarmUp();

 private:
  // Main loop thread (or the constructor, holding the lock).
  void Connect(bool waitForServer);
  // Takes the connection WarmUp began; false when it has none.
  bool AdoptWarmConnection();
  void OpenStream();
  void WatchStream();
  void DropServer();
  void RetryLater();
  void ApplyCork();
  void PublishTiming();
  void Refill(std::size_t bytes);
  void Grow();
  void ApplyTarget();
  static void OnContextState(pa_context* context, void* self);
  static void OnStreamState(pa_stream* stream, void* self);
  static void OnWrite(pa_stream* stream, std::size_t bytes, void* self);
  static void OnUnderflow(pa_stream* stream, void* self);
  static void OnLatencyUpdate(pa_stream* stream, void* self);
  static void OnWakeup(struct pa_mainloop_api* api, pa_io_event* event, int fd,
                       pa_io_event_flags flags, void* self);
  static void OnRetry(struct pa_mainloop_api* api, pa_time_event* event, const struct timeval* tv,
                      void* self);
  static void OnDeadline(struct pa_mainloop_api* api, pa_time_event* event,
                         const struct timeval* tv, void* self);
  // Raises EMCIDeviceError and frees what the constructor made.
  [[noreturn]] void FailOpening(const std::string& reason);
  void Free();

  StreamWriter writer_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  pa_io_event* wakeup_event_ = nullptr;
  pa_time_event* retry_event_ = nullptr;
  int wakeup_fd_ = -1;
  int retry_ms_ = 0;
  StreamTarget target_;
  bool opening_ = true;
  bool deadline_passed_ = false;
  bool server_corked_ = true;
  std::atomic<bool> ready_{false};
  std::atomic<bool> corked_{true};
};
