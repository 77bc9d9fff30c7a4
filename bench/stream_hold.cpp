// SPDX-License-Identifier: GPL-3.0-or-later
// The least constant delay a stream of a given shape allows on the server it runs on: a bare
// client of the server's own library (nothing of the program's) opens a playback stream of that
// shape, writes silence whenever the server asks, and reads how far its frames written run ahead
// of the frame heard, right after each write and at each timing report, as the program's output
// does. A command heard the same time after it was issued, whatever the moment, can land no
// earlier than the most the stream held ahead: that is this client's floor for click to sound,
// as far as the server's timing reports tell what is heard (what they leave out comes on top).
//
// Usage: bench_stream_hold SECONDS TARGET_FRAMES REQUEST_FRAMES RATE
//   the stream: 2 channels of s16 at RATE, its target (tlength) and request size (minreq) in
//   frames, with the flags the program's output sets (interpolated timing, automatic timing
//   updates, latency adjusted by the server). The first second is let settle, then SECONDS read.
// Prints, one a line:
//   granted TLENGTH MINREQ PREBUF   the buffer the server gave, in frames
//   hold MEDIAN_MS MAX_MS LATELY_MS READINGS
//                                   frames written ahead of the one heard, at those moments: the
//                                   median, the most, and the median over the seconds of each
//                                   second's most (what the program's output keeps as "lately")
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int kChannels = 2;
constexpr std::size_t kFrameBytes = kChannels * sizeof(std::int16_t);

struct Probe {
  pa_threaded_mainloop* loop = nullptr;
  pa_stream* stream = nullptr;
  int rate = 0;
  std::int64_t written = 0;  // frames
  bool reading = false;
  // Frames written ahead of the one heard, and when (steady clock).
  std::vector<std::pair<std::chrono::steady_clock::time_point, std::int64_t>> ahead;
};

void Read(Probe& probe) {
  pa_usec_t heardUsec = 0;
  if (!probe.reading || pa_stream_get_time(probe.stream, &heardUsec) < 0) return;
  const auto heard = static_cast<std::int64_t>(heardUsec * probe.rate / PA_USEC_PER_SEC);
  probe.ahead.emplace_back(std::chrono::steady_clock::now(), probe.written - heard);
}

void OnWrite(pa_stream* stream, std::size_t bytes, void* data) {
  auto& probe = *static_cast<Probe*>(data);
  while (bytes >= kFrameBytes) {
    void* buffer = nullptr;
    std::size_t size = bytes;
    if (pa_stream_begin_write(stream, &buffer, &size) < 0 || !buffer) return;
    size -= size % kFrameBytes;
    if (size == 0) {
      pa_stream_cancel_write(stream);
      return;
    }
    std::memset(buffer, 0, size);
    if (pa_stream_write(stream, buffer, size, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
    probe.written += static_cast<std::int64_t>(size / kFrameBytes);
    bytes -= std::min(size, bytes);
  }
  Read(probe);
}

void OnLatencyUpdate(pa_stream*, void* data) {
  Read(*static_cast<Probe*>(data));
}

void Signal(void* data) {
  pa_threaded_mainloop_signal(static_cast<Probe*>(data)->loop, 0);
}

double Ms(std::int64_t frames, int rate) {
  return 1000.0 * static_cast<double>(frames) / rate;
}

int Fail(const char* what, pa_context* context) {
  std::fprintf(stderr, "bench_stream_hold: %s: %s\n", what,
               context ? pa_strerror(pa_context_errno(context)) : "no context");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: bench_stream_hold SECONDS TARGET_FRAMES REQUEST_FRAMES RATE\n");
    return 2;
  }
  const double seconds = std::atof(argv[1]);
  const long target = std::atol(argv[2]);
  const long request = std::atol(argv[3]);
  Probe probe;
  probe.rate = std::atoi(argv[4]);
  if (seconds <= 0 || target <= 0 || request <= 0 || probe.rate <= 0) {
    std::fprintf(stderr, "bench_stream_hold: every argument must be above 0\n");
    return 2;
  }

  probe.loop = pa_threaded_mainloop_new();
  pa_context* context =
      pa_context_new(pa_threaded_mainloop_get_api(probe.loop), "eumgam stream hold probe");
  pa_context_set_state_callback(
      context, [](pa_context*, void* data) { Signal(data); }, &probe);
  if (pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
    return Fail("cannot connect", context);
  }
  pa_threaded_mainloop_lock(probe.loop);
  pa_threaded_mainloop_start(probe.loop);
  while (pa_context_get_state(context) != PA_CONTEXT_READY) {
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
      pa_threaded_mainloop_unlock(probe.loop);
      return Fail("no server", context);
    }
    pa_threaded_mainloop_wait(probe.loop);
  }

  const pa_sample_spec spec{PA_SAMPLE_S16LE, static_cast<std::uint32_t>(probe.rate), kChannels};
  probe.stream = pa_stream_new(context, "stream hold probe", &spec, nullptr);
  pa_stream_set_state_callback(
      probe.stream, [](pa_stream*, void* data) { Signal(data); }, &probe);
  pa_stream_set_write_callback(probe.stream, &OnWrite, &probe);
  pa_stream_set_latency_update_callback(probe.stream, &OnLatencyUpdate, &probe);
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = static_cast<std::uint32_t>(target * kFrameBytes);
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(request * kFrameBytes);
  attr.fragsize = static_cast<std::uint32_t>(-1);
  const auto flags = static_cast<pa_stream_flags_t>(
      PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
  if (pa_stream_connect_playback(probe.stream, nullptr, &attr, flags, nullptr, nullptr) < 0) {
    pa_threaded_mainloop_unlock(probe.loop);
    return Fail("cannot open a stream", context);
  }
  while (pa_stream_get_state(probe.stream) != PA_STREAM_READY) {
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(probe.stream))) {
      pa_threaded_mainloop_unlock(probe.loop);
      return Fail("the stream failed", context);
    }
    pa_threaded_mainloop_wait(probe.loop);
  }
  const pa_buffer_attr* granted = pa_stream_get_buffer_attr(probe.stream);
  std::printf("granted %zu %zu %zu\n", granted->tlength / kFrameBytes,
              granted->minreq / kFrameBytes, granted->prebuf / kFrameBytes);
  pa_threaded_mainloop_unlock(probe.loop);

  std::this_thread::sleep_for(std::chrono::seconds(1));
  pa_threaded_mainloop_lock(probe.loop);
  probe.reading = true;
  pa_threaded_mainloop_unlock(probe.loop);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  pa_threaded_mainloop_lock(probe.loop);
  const auto readings = probe.ahead;
  pa_stream_disconnect(probe.stream);
  pa_stream_unref(probe.stream);
  pa_context_disconnect(context);
  pa_context_unref(context);
  pa_threaded_mainloop_unlock(probe.loop);
  pa_threaded_mainloop_stop(probe.loop);
  pa_threaded_mainloop_free(probe.loop);

  if (readings.empty()) {
    std::fprintf(stderr, "bench_stream_hold: the server never asked for frames\n");
    return 1;
  }
  std::vector<std::int64_t> ahead;
  std::vector<std::int64_t> secondsMost;
  auto secondEnds = readings.front().first + std::chrono::seconds(1);
  std::int64_t most = 0;
  for (const auto& [when, frames] : readings) {
    if (when >= secondEnds) {
      secondsMost.push_back(most);
      most = 0;
      secondEnds += std::chrono::seconds(1);
    }
    most = std::max(most, frames);
    ahead.push_back(frames);
  }
  secondsMost.push_back(most);
  std::sort(ahead.begin(), ahead.end());
  std::sort(secondsMost.begin(), secondsMost.end());
  std::printf("hold %.2f %.2f %.2f %zu\n", Ms(ahead[ahead.size() / 2], probe.rate),
              Ms(ahead.back(), probe.rate), Ms(secondsMost[secondsMost.size() / 2], probe.rate),
              ahead.size());
  return 0;
}
