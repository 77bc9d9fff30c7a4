// SPDX-License-Identifier: GPL-3.0-or-later
#include "PulseAudioOutput.h"

#include <pulse/pulseaudio.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "AudioFormat.h"
#include "Exception.h"

namespace {

// Keeps a playback stream filled from libpulse's threaded main loop and reports its clock to the
// writer. The server's write requests go through Refill to the writer, and timing reports go
// through PublishTiming. The GUI thread only sets corked_ and wakes the loop by an eventfd;
// ApplyCork then passes the change on. A lost server leads through DropServer to a new Connect, at
// once or after a pause, and the stream is opened when the context is ready. A connection begun by
// WarmUp can be handed to the first output, which puts its own callbacks in place of the warm
// ones.
constexpr const char* kAppName = "eumgam";
constexpr const char* kAppId = "io.github.eumgam.eumgam";
constexpr const char* kStreamName = "Piano notes";
constexpr std::size_t kFrameBytes = kChannels * sizeof(std::int16_t);
// The server asks for frames as soon as this much room is free: refilling early keeps its queue
// full, where waiting for a whole period leaves it nearly empty at every refill.
constexpr int kMinimumRequestFrames = 64;
constexpr int kFirstRetryMs = 100;
constexpr int kLongestRetryMs = 2'000;

// One value for the whole process, so that an output made later starts from the length that
// earlier underflows led to, not from kStartTargetMs.
std::atomic<int>& TargetInForce() {
  static std::atomic<int> ms{PulseAudioOutput::kStartTargetMs};
  return ms;
}

std::uint32_t BytesOfMs(int ms) {
  return static_cast<std::uint32_t>(FramesInMs(ms)) * kFrameBytes;
}

std::int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::int64_t SteadyMs() {
  return SteadyNs() / 1'000'000;
}

bool IsSet(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

// libpulse waits for the next server by watching the session bus for it; with a server named
// outright, or no bus, nothing would tell it, so the output retries instead.
bool ServerAnnouncedOnBus() {
  return IsSet("DBUS_SESSION_BUS_ADDRESS") && !IsSet("PULSE_SERVER");
}

// The main loop's timers take wall-clock times, so this can't be built on SteadyNs, whose clock
// has another origin.
timeval InMs(int ms) {
  timeval when{};
  pa_gettimeofday(&when);
  pa_timeval_add(&when, static_cast<pa_usec_t>(ms) * PA_USEC_PER_MSEC);
  return when;
}

// A field of -1 leaves the choice to the server; for prebuf that means playback starts once the
// target length is filled. With two channels of 16 bits, minreq is 64 * 4 = 256 bytes. fragsize
// concerns recording streams only.
pa_buffer_attr BufferOf(int targetMs) {
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = BytesOfMs(targetMs);
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = kMinimumRequestFrames * kFrameBytes;
  attr.fragsize = static_cast<std::uint32_t>(-1);
  return attr;
}

pa_context* NewContext(pa_mainloop_api* api) {
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, kAppName);
  pa_proplist_sets(props, PA_PROP_APPLICATION_ID, kAppId);
  pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, kAppId);
  pa_context* context = pa_context_new_with_proplist(api, kAppName, props);
  // The context keeps its own copy of the properties, so the list is freed here whether or not the
  // context was made.
  pa_proplist_free(props);
  return context;
}

pa_stream* NewStream(pa_context* context) {
  const pa_sample_spec spec{PA_SAMPLE_S16LE, static_cast<std::uint32_t>(kSampleRate), kChannels};
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "music");
  pa_proplist_sets(props, PA_PROP_MEDIA_NAME, kStreamName);
  pa_stream* stream = pa_stream_new_with_proplist(context, kStreamName, &spec, nullptr, props);
  pa_proplist_free(props);
  return stream;
}

// Returns a negative number on failure and leaves the stream to the caller. The two timing flags
// let pa_stream_get_time estimate the position between the server's reports, which PublishTiming
// relies on; PA_STREAM_ADJUST_LATENCY makes the target length cover the sink's latency as well as
// the stream's own queue.
int ConnectPlayback(pa_stream* stream, int targetMs, bool corked) {
  const pa_buffer_attr attr = BufferOf(targetMs);
  const auto flags = static_cast<pa_stream_flags_t>(
      PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY |
      (corked ? PA_STREAM_START_CORKED : PA_STREAM_NOFLAGS));
  return pa_stream_connect_playback(stream, nullptr, &attr, flags, nullptr, nullptr);
}

// Ends a stream and lets go of it; none of its callbacks runs after this. On the main loop's
// thread, or holding its lock.
void CloseStream(pa_stream*& stream) {
  if (!stream) return;
  // The callbacks go first: disconnecting changes the stream's state, which would otherwise call
  // back into the owner in the middle of the teardown.
  pa_stream_set_state_callback(stream, nullptr, nullptr);
  pa_stream_set_write_callback(stream, nullptr, nullptr);
  pa_stream_set_underflow_callback(stream, nullptr, nullptr);
  pa_stream_set_latency_update_callback(stream, nullptr, nullptr);
  if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) pa_stream_disconnect(stream);
  pa_stream_unref(stream);
  stream = nullptr;
}

// As in CloseStream, the callback is removed before the disconnect, or OnContextState would take
// the deliberate end for a lost server and connect again.
void CloseContext(pa_context*& context) {
  if (!context) return;
  pa_context_set_state_callback(context, nullptr, nullptr);
  pa_context_disconnect(context);
  pa_context_unref(context);
  context = nullptr;
}

// A connection and a corked stream begun at start-up, before any output wants them, so that the
// server's answers come while the toolkit starts. The first output takes its main loop; its
// members change on that loop's thread or under its lock.
struct WarmConnection {
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
  bool taken = false;       // under the lock: an output has the connection, or none will
  bool handedOver = false;  // GUI thread: an output owns the loop

  WarmConnection() = default;
  WarmConnection(const WarmConnection&) = delete;
  WarmConnection& operator=(const WarmConnection&) = delete;
  ~WarmConnection() {
    // Once handed over, the loop is freed by the output that owns it; freeing it here as well
    // would be a double free.
    if (!loop || handedOver) return;
    pa_threaded_mainloop_lock(loop);
    // Set under the lock, so that a WarmConnect still waiting to run finds it and starts nothing
    // after the unlock.
    taken = true;
    CloseStream(stream);
    CloseContext(context);
    pa_threaded_mainloop_unlock(loop);
    // The stop joins the loop's thread, which may need the lock to finish, so the lock has to be
    // released before.
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
  }
};

WarmConnection& Warm() {
  static WarmConnection warm;
  return warm;
}

void OnWarmContextState(pa_context* context, void* data) {
  auto* warm = static_cast<WarmConnection*>(data);
  if (warm->taken || warm->stream || pa_context_get_state(context) != PA_CONTEXT_READY) return;
  warm->stream = NewStream(context);
  if (warm->stream &&
      ConnectPlayback(warm->stream, PulseAudioOutput::TargetMs(), /*corked=*/true) < 0) {
    // A stream that could not be connected is dropped but the context is kept: AdoptWarmConnection
    // then finds the context ready without a stream and opens one itself.
    pa_stream_unref(warm->stream);
    warm->stream = nullptr;
  }
}

// Runs once on the loop's thread. If an output took the loop before this ran, that output has
// already started its own connection, and a second one here would belong to nobody.
void WarmConnect(pa_mainloop_api* api, void* data) {
  auto* warm = static_cast<WarmConnection*>(data);
  if (warm->taken) return;
  warm->context = NewContext(api);
  if (!warm->context) return;
  pa_context_set_state_callback(warm->context, &OnWarmContextState, warm);
  // A failure shows in the context's state, where the output that takes it looks.
  pa_context_connect(warm->context, nullptr, PA_CONTEXT_NOFLAGS, nullptr);
}

// Gives the loop away once; later outputs get null and make their own. warm.loop keeps its old
// value, so handedOver is what bars its reuse after the owner has freed it.
pa_threaded_mainloop* TakeWarmLoop() {
  WarmConnection& warm = Warm();
  if (!warm.loop || warm.handedOver) return nullptr;
  warm.handedOver = true;
  return warm.loop;
}

}  // namespace

void PulseAudioOutput::WarmUp() {
  WarmConnection& warm = Warm();
  if (warm.loop) return;
  warm.loop = pa_threaded_mainloop_new();
  if (!warm.loop) return;
  // Queued before the thread starts, so no lock is needed here, and the connecting itself happens
  // on the loop's thread without holding up the caller.
  pa_mainloop_api_once(pa_threaded_mainloop_get_api(warm.loop), &WarmConnect, &warm);
  if (pa_threaded_mainloop_start(warm.loop) < 0) {
    pa_threaded_mainloop_free(warm.loop);
    warm.loop = nullptr;
  }
}

int PulseAudioOutput::TargetMs() {
  return TargetInForce().load(std::memory_order_relaxed);
}

// Opens the stream and blocks until it is ready, has failed or the deadline passes. While opening_
// holds, no retry is scheduled, and a context that fails stays in place so that its error can be
// read here and thrown.
PulseAudioOutput::PulseAudioOutput(AudioSource& source)
    : writer_(source), target_(kStartTargetMs, TargetMs(), SteadyMs()) {
  loop_ = TakeWarmLoop();
  const bool warm = loop_ != nullptr;
  if (!warm) loop_ = pa_threaded_mainloop_new();
  // Non-blocking, because OnWakeup reads until nothing is left and would otherwise hang the main
  // loop on its last read.
  wakeup_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (!loop_ || wakeup_fd_ < 0) FailOpening("cannot start the sound thread");
  pa_threaded_mainloop_lock(loop_);
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
  wakeup_event_ = api->io_new(api, wakeup_fd_, PA_IO_EVENT_INPUT, &OnWakeup, this);
  if (!warm || !AdoptWarmConnection()) Connect(false);
  if (!warm && pa_threaded_mainloop_start(loop_) < 0) {
    // Free takes the lock itself and then joins the thread, so the lock must not be held on the
    // way into FailOpening.
    pa_threaded_mainloop_unlock(loop_);
    FailOpening("cannot start the sound thread");
  }
  const timeval deadline = InMs(kConnectTimeoutMs);
  // pa_threaded_mainloop_wait has no time limit of its own; this timer sets deadline_passed_ and
  // signals, which ends the wait when the server stays silent.
  pa_time_event* deadlineEvent = api->time_new(api, &deadline, &OnDeadline, this);
  std::string failure;
  // The state is tested before each wait, since an adopted connection may be ready already and
  // would send no further signal. The context is tested before the stream: when the server fails,
  // both fail, and the context's error is the one to report.
  for (;;) {
    if (ready_.load(std::memory_order_acquire)) break;
    if (!context_) {
      failure = "libpulse cannot make a context";
      break;
    }
    const pa_context_state_t context = pa_context_get_state(context_);
    if (!PA_CONTEXT_IS_GOOD(context)) {
      failure = pa_strerror(pa_context_errno(context_));
      break;
    }
    if (stream_ && !PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) {
      failure =
          std::string("the server refused the stream: ") + pa_strerror(pa_context_errno(context_));
      break;
    }
    if (deadline_passed_) {
      failure = "the server did not answer within " + std::to_string(kConnectTimeoutMs) + " ms";
      break;
    }
    // Gives up the lock while waiting, which lets the callbacks run, and holds it again on return.
    pa_threaded_mainloop_wait(loop_);
  }
  // A timer that has fired still exists until it is freed, so this is right for each way out of
  // the loop.
  api->time_free(deadlineEvent);
  if (failure.empty()) opening_ = false;
  pa_threaded_mainloop_unlock(loop_);
  if (!failure.empty()) FailOpening(failure);
}

// A constructor that throws gets no destructor call, so what was made so far has to be freed
// before the throw.
void PulseAudioOutput::FailOpening(const std::string& reason) {
  Free();
  throw EMCIDeviceError(reason);
}

PulseAudioOutput::~PulseAudioOutput() {
  Free();
}

// Serves the destructor and a failed constructor, so each resource is tested before it is
// released. Events and the connection go under the lock, then the lock is released for the stop to
// join the thread. The eventfd is closed last, when no loop polls it any more.
void PulseAudioOutput::Free() {
  if (loop_) {
    pa_threaded_mainloop_lock(loop_);
    opening_ = true;  // no more reconnecting
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    if (retry_event_) api->time_free(retry_event_);
    retry_event_ = nullptr;
    if (wakeup_event_) api->io_free(wakeup_event_);
    wakeup_event_ = nullptr;
    DropServer();
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
  }
  if (wakeup_fd_ >= 0) ::close(wakeup_fd_);
  wakeup_fd_ = -1;
}

bool PulseAudioOutput::AdoptWarmConnection() {
  WarmConnection& warm = Warm();
  // Keeps the warm callbacks, if still due, from connecting or opening a stream beside this
  // output's own.
  warm.taken = true;
  context_ = std::exchange(warm.context, nullptr);
  stream_ = std::exchange(warm.stream, nullptr);
  if (!context_) return false;
  pa_context_set_state_callback(context_, &OnContextState, this);
  if (stream_) {
    WatchStream();
    // A callback set now hears nothing of a state reached earlier, so the ready step is run by
    // hand, and before the first write, as it begins the writer's stream. A stream still being
    // created reports by itself later.
    if (pa_stream_get_state(stream_) == PA_STREAM_READY) {
      // It asked for frames before it had a writer.
      OnStreamState(stream_, this);
      OnWrite(stream_, pa_stream_writable_size(stream_), this);
    }
  } else if (pa_context_get_state(context_) == PA_CONTEXT_READY) {
    OpenStream();
  }
  return true;
}

void PulseAudioOutput::Connect(bool waitForServer) {
  context_ = NewContext(pa_threaded_mainloop_get_api(loop_));
  if (!context_) {
    RetryLater();
    return;
  }
  pa_context_set_state_callback(context_, &OnContextState, this);
  // PA_CONTEXT_NOFAIL makes the context wait for a server to appear instead of failing when there
  // is none.
  const pa_context_flags_t flags = waitForServer ? PA_CONTEXT_NOFAIL : PA_CONTEXT_NOFLAGS;
  // During opening an immediate error is left in the context, where the constructor's loop finds
  // it.
  if (pa_context_connect(context_, nullptr, flags, nullptr) < 0 && !opening_) {
    DropServer();
    RetryLater();
  }
}

void PulseAudioOutput::OpenStream() {
  stream_ = NewStream(context_);
  if (!stream_) {
    DropServer();
    RetryLater();
    return;
  }
  WatchStream();
  // Records the state the stream is opened with. If corked_ changes before the stream is ready,
  // ApplyCork returns early, and the call on PA_STREAM_READY then sees the difference and makes up
  // for it.
  server_corked_ = corked_.load(std::memory_order_relaxed);
  if (ConnectPlayback(stream_, target_.Ms(), server_corked_) < 0 && !opening_) {
    DropServer();
    RetryLater();
  }
}

void PulseAudioOutput::WatchStream() {
  pa_stream_set_state_callback(stream_, &OnStreamState, this);
  pa_stream_set_write_callback(stream_, &OnWrite, this);
  pa_stream_set_underflow_callback(stream_, &OnUnderflow, this);
  pa_stream_set_latency_update_callback(stream_, &OnLatencyUpdate, this);
}

// Lost() turns true before anything is torn down. The stream goes before the context it was made
// on.
void PulseAudioOutput::DropServer() {
  ready_.store(false, std::memory_order_release);
  CloseStream(stream_);
  CloseContext(context_);
}

// One timer at a time, however many failures ask for it. The pauses run 100, 200, 400, 800, 1600
// and then 2000 ms, and start again from 100 after a stream has become ready.
void PulseAudioOutput::RetryLater() {
  if (opening_ || retry_event_) return;
  retry_ms_ = retry_ms_ == 0 ? kFirstRetryMs : std::min(2 * retry_ms_, kLongestRetryMs);
  const timeval when = InMs(retry_ms_);
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
  retry_event_ = api->time_new(api, &when, &OnRetry, this);
}

void PulseAudioOutput::OnRetry(pa_mainloop_api* api, pa_time_event* event, const timeval*,
                               void* self) {
  auto* output = static_cast<PulseAudioOutput*>(self);
  api->time_free(event);
  // Cleared before Connect, whose own failure calls RetryLater; with the old event still noted,
  // that call would return and the retries would end.
  output->retry_event_ = nullptr;
  output->Connect(ServerAnnouncedOnBus());
}

void PulseAudioOutput::OnDeadline(pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
  auto* output = static_cast<PulseAudioOutput*>(self);
  output->deadline_passed_ = true;
  pa_threaded_mainloop_signal(output->loop_, 0);
}

void PulseAudioOutput::OnContextState(pa_context* context, void* self) {
  auto* output = static_cast<PulseAudioOutput*>(self);
  switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
      if (!output->stream_) output->OpenStream();
      break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
      // The constructor is waiting and reports this failure itself.
      if (output->opening_) break;
      std::fprintf(stderr, "eumgam: the sound server went away (%s); waiting for it\n",
                   pa_strerror(pa_context_errno(context)));
      // The message above reads the context's error, so the context is let go only after it.
      output->DropServer();
      if (ServerAnnouncedOnBus()) {
        output->Connect(true);
      } else {
        output->RetryLater();
      }
      break;
    default:
      break;
  }
  pa_threaded_mainloop_signal(output->loop_, 0);
}

void PulseAudioOutput::OnStreamState(pa_stream* stream, void* self) {
  auto* output = static_cast<PulseAudioOutput*>(self);
  switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
      output->writer_.BeginStream(SteadyNs());
      output->retry_ms_ = 0;
      // Must come before ApplyCork, which does nothing while ready_ is false.
      output->ready_.store(true, std::memory_order_release);
      output->ApplyCork();
      break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
      // A failing server fails its context too, and that says what follows; a stream that
      // fails alone is opened anew with its server.
      if (output->opening_ || !output->context_ ||
          pa_context_get_state(output->context_) != PA_CONTEXT_READY) {
        output->ready_.store(false, std::memory_order_release);
        break;
      }
      output->DropServer();
      output->RetryLater();
      break;
    default:
      break;
  }
  pa_threaded_mainloop_signal(output->loop_, 0);
}

void PulseAudioOutput::OnWrite(pa_stream*, std::size_t bytes, void* self) {
  auto* output = static_cast<PulseAudioOutput*>(self);
  output->Refill(bytes);
  output->PublishTiming();
}

// libpulse may lend a smaller block than asked for, hence the loop. The writer fills the lent
// memory directly, and pa_stream_write hands the same block back.
void PulseAudioOutput::Refill(std::size_t bytes) {
  while (bytes >= kFrameBytes) {
    void* data = nullptr;
    std::size_t size = bytes;
    if (pa_stream_begin_write(stream_, &data, &size) < 0 || !data) return;
    // Only whole frames are written: with 4-byte frames, a block of 1023 bytes is used as 1020. A
    // block too small for one frame is returned unused by the cancel.
    size -= size % kFrameBytes;
    if (size == 0) {
      pa_stream_cancel_write(stream_);
      return;
    }
    writer_.Write(static_cast<std::int16_t*>(data), size / kFrameBytes);
    if (pa_stream_write(stream_, data, size, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
    // The minimum keeps the unsigned count from wrapping round if the block was larger than the
    // room left.
    bytes -= std::min(size, bytes);
  }
}

void PulseAudioOutput::OnLatencyUpdate(pa_stream*, void* self) {
  static_cast<PulseAudioOutput*>(self)->PublishTiming();
}

void PulseAudioOutput::PublishTiming() {
  pa_usec_t heard = 0;
  // Until the server's first timing report there is no time to read, and nothing is published.
  if (!stream_ || pa_stream_get_time(stream_, &heard) < 0) return;
  const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
  // The server's last report may still say playing just after a cork was sent, so server_corked_
  // overrules it.
  const bool playing = timing && timing->playing && !server_corked_;
  // Multiplying before dividing keeps the part below a second: 500,000 microseconds give half of
  // kSampleRate, not 0.
  writer_.Timing(static_cast<std::int64_t>(heard * kSampleRate / PA_USEC_PER_SEC), SteadyNs(),
                 playing);
}

void PulseAudioOutput::OnUnderflow(pa_stream*, void* self) {
  static_cast<PulseAudioOutput*>(self)->Grow();
}

void PulseAudioOutput::Grow() {
  if (!stream_ || !target_.Underflow(SteadyMs())) return;
  std::fprintf(stderr, "eumgam: the sound server ran dry; its stream now holds %d ms\n",
               target_.Ms());
  ApplyTarget();
}

// Changes the stream in place, without reopening it, and notes the length for streams opened
// later. Releasing the operation doesn't cancel the request; its answer is simply not awaited.
void PulseAudioOutput::ApplyTarget() {
  TargetInForce().store(target_.Ms(), std::memory_order_relaxed);
  const pa_buffer_attr attr = BufferOf(target_.Ms());
  if (pa_operation* op = pa_stream_set_buffer_attr(stream_, &attr, nullptr, nullptr)) {
    pa_operation_unref(op);
  }
}

void PulseAudioOutput::OnWakeup(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags,
                                void* self) {
  std::uint64_t count = 0;
  // A read sets the counter back to zero and the next one fails, which ends the loop. Left unread,
  // the descriptor would stay readable and wake the main loop again and again.
  while (::read(fd, &count, sizeof count) > 0) {
  }
  static_cast<PulseAudioOutput*>(self)->ApplyCork();
}

// Compares the wish with what the server was last told, so several quick SetCorked calls end in
// one request, or in none if the last wish equals the old state.
void PulseAudioOutput::ApplyCork() {
  const bool corked = corked_.load(std::memory_order_relaxed);
  if (!stream_ || !ready_.load(std::memory_order_relaxed) || corked == server_corked_) return;
  server_corked_ = corked;
  // A shorter target is asked for just before the uncork, while the stream is still standing.
  if (!corked && target_.Resumed(SteadyMs())) {
    std::fprintf(stderr, "eumgam: no underflow for a while; the stream now holds %d ms\n",
                 target_.Ms());
    ApplyTarget();
  }
  if (pa_operation* op = pa_stream_cork(stream_, corked ? 1 : 0, nullptr, nullptr)) {
    pa_operation_unref(op);
  }
  // The cork changes whether the clock runs, so the writer is told at once instead of at the next
  // report.
  PublishTiming();
}

void PulseAudioOutput::Start() {
  SetCorked(false);
}

// Doesn't touch the stream, which belongs to the main loop; the eventfd wakes that loop without
// its lock. A call that changes nothing sends no wakeup.
void PulseAudioOutput::SetCorked(bool corked) {
  if (corked_.exchange(corked, std::memory_order_relaxed) == corked) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(wakeup_fd_, &one, sizeof one);
}

std::int64_t PulseAudioOutput::NowNs() const {
  return SteadyNs();
}

std::int64_t PulseAudioOutput::CommandFrame(std::int64_t nowNs) const {
  return writer_.CommandFrame(nowNs);
}

std::int64_t PulseAudioOutput::ReachedFrame(std::int64_t nowNs) const {
  return writer_.ReachedFrame(nowNs);
}
