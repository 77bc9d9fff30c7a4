// SPDX-License-Identifier: GPL-3.0-or-later
// Records a PulseAudio source as raw 16-bit little-endian stereo into a file, as parecord --raw
// does, but without keeping the source's sink awake: the server may suspend the sink while
// nothing else plays, as it would with no recorder attached. While the sink is suspended
// nothing arrives; the recording goes on when it wakes.
//
// Usage: e2e_monitor_record SOURCE RATE LATENCY_MS FILE   (the server from PULSE_SERVER)
// Says "recording" on stderr once the stream is connected; runs until it is killed or the
// server goes away.

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/mainloop.h>
#include <pulse/stream.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Recorder {
  const char* source = nullptr;
  pa_sample_spec spec{};
  pa_buffer_attr attr{};
  FILE* out = nullptr;
  pa_mainloop* loop = nullptr;
  pa_stream* stream = nullptr;
  int status = 0;
};

void Fail(Recorder& r, const char* what, int error) {
  std::fprintf(stderr, "e2e_monitor_record: %s: %s\n", what, pa_strerror(error));
  r.status = 1;
  pa_mainloop_quit(r.loop, 1);
}

void OnRead(pa_stream* stream, std::size_t, void* userdata) {
  auto& r = *static_cast<Recorder*>(userdata);
  const void* data = nullptr;
  std::size_t bytes = 0;
  while (pa_stream_readable_size(stream) > 0) {
    if (pa_stream_peek(stream, &data, &bytes) < 0) {
      Fail(r, "reading the stream", pa_context_errno(pa_stream_get_context(stream)));
      return;
    }
    if (bytes == 0) break;
    // A hole (no data) is not written: the recording holds what was rendered.
    if (data && (std::fwrite(data, 1, bytes, r.out) != bytes || std::fflush(r.out) != 0)) {
      std::fprintf(stderr, "e2e_monitor_record: writing: %s\n", std::strerror(errno));
      r.status = 1;
      pa_mainloop_quit(r.loop, 1);
      return;
    }
    pa_stream_drop(stream);
  }
}

void OnStreamState(pa_stream* stream, void* userdata) {
  auto& r = *static_cast<Recorder*>(userdata);
  const pa_stream_state_t state = pa_stream_get_state(stream);
  if (state == PA_STREAM_READY) {
    std::fprintf(stderr, "recording\n");
    std::fflush(stderr);
  }
  if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
    Fail(r, "the stream ended", pa_context_errno(pa_stream_get_context(stream)));
  }
}

void OnContextState(pa_context* context, void* userdata) {
  auto& r = *static_cast<Recorder*>(userdata);
  switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY: {
      r.stream = pa_stream_new(context, "monitor recording", &r.spec, nullptr);
      if (!r.stream) return Fail(r, "creating the stream", pa_context_errno(context));
      pa_stream_set_state_callback(r.stream, OnStreamState, &r);
      pa_stream_set_read_callback(r.stream, OnRead, &r);
      const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY |
                                                        PA_STREAM_DONT_INHIBIT_AUTO_SUSPEND);
      if (pa_stream_connect_record(r.stream, r.source, &r.attr, flags) < 0) {
        Fail(r, "connecting the stream", pa_context_errno(context));
      }
      return;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
      return Fail(r, "the server connection ended", pa_context_errno(context));
    default:
      return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: e2e_monitor_record SOURCE RATE LATENCY_MS FILE\n");
    return 2;
  }
  Recorder r;
  r.source = argv[1];
  const int rate = std::atoi(argv[2]);
  const int latencyMs = std::atoi(argv[3]);
  if (rate <= 0 || latencyMs <= 0) {
    std::fprintf(stderr, "e2e_monitor_record: RATE and LATENCY_MS must be positive\n");
    return 2;
  }
  r.spec = {PA_SAMPLE_S16LE, static_cast<std::uint32_t>(rate), 2};
  r.attr.maxlength = static_cast<std::uint32_t>(-1);
  r.attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(latencyMs * 1000ULL, &r.spec));
  r.out = std::fopen(argv[4], "wb");
  if (!r.out) {
    std::fprintf(stderr, "e2e_monitor_record: %s: %s\n", argv[4], std::strerror(errno));
    return 1;
  }
  r.loop = pa_mainloop_new();
  pa_context* context = pa_context_new(pa_mainloop_get_api(r.loop), "e2e_monitor_record");
  pa_context_set_state_callback(context, OnContextState, &r);
  if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    Fail(r, "connecting to the server", pa_context_errno(context));
  } else {
    pa_mainloop_run(r.loop, nullptr);
  }
  if (r.stream) pa_stream_unref(r.stream);
  pa_context_disconnect(context);
  pa_context_unref(context);
  pa_mainloop_free(r.loop);
  std::fclose(r.out);
  return r.status;
}
