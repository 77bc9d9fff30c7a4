// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "AudioSource.h"

// A stream that plays the frames an AudioSource renders, in the format of AudioFormat.h, and
// says where on its time line a command belongs. Frames count from the first the output took;
// an output that gets a new stream from its server goes on counting where the last one ended.
// Created, driven and destroyed on the GUI thread, whose members never wait for the audio
// thread; the source is pulled on the output's own audio thread (or, for a virtual output, on
// the thread that moves the clock).
class AudioOutput {
 public:
  // Returns once the source will not be pulled again (the device may finish closing later).
  virtual ~AudioOutput() = default;

  // Starts pulling frames from the source; called once.
  virtual void Start() = 0;
  // No sound can be heard through it now: its server went away (and, for an output that waits
  // for the next one, has not come back yet) or its device was unplugged. A Play then opens a
  // new output, and keeps this one if none opens.
  virtual bool Lost() const = 0;
  // Now, in nanoseconds of the clock the output's time line is kept in.
  virtual std::int64_t NowNs() const = 0;
  // The frame at which a command issued at nowNs takes effect in silence: the frame heard at
  // nowNs plus the stream's latency, never one already rendered.
  virtual std::int64_t CommandFrame(std::int64_t nowNs) const = 0;
  // The frame being heard at nowNs, as far as the stream has been given frames.
  virtual std::int64_t ReachedFrame(std::int64_t nowNs) const = 0;
  // Frames rendered from the source so far.
  virtual std::int64_t Rendered() const = 0;
  // An idle stream is corked, so that the server may suspend its sink: the output keeps its
  // stream and uncorks at once. False: the output cannot, and is closed when idle instead.
  virtual bool CanCork() const { return false; }
  virtual void SetCorked(bool /*corked*/) {}
  virtual bool Corked() const { return false; }
};

// Makes an output for source (not owned; it must outlive the output). Raises
// EMCIDeviceError when no usable device can be opened.
using AudioOutputFactory = std::function<std::unique_ptr<AudioOutput>(AudioSource& source)>;

// Opens an output with the factory in force: the sound server's own protocol where a server
// answers, SDL otherwise (but never once a server has answered in this run), unless replaced.
// Raises EMCIDeviceError naming each way tried and why it failed. Thread: GUI.
std::unique_ptr<AudioOutput> CreateAudioOutput(AudioSource& source);

// Starts connecting to the sound server and opening a stream on it in the background, so that
// the first default output finds them ready rather than waiting for the server's answers. Does
// nothing where the user named SDL's drivers or a factory is installed. Thread: GUI, before the
// first output.
void WarmUpAudioOutput();

// Replaces the factory; an empty one restores the default. Returns the factory that was in
// force (empty for the default), so that a caller can put it back. Thread: GUI.
AudioOutputFactory SetAudioOutputFactory(AudioOutputFactory factory);

// Waits, for at most `limit`, until the devices of destroyed outputs have closed (they close in
// the background). True when none is left closing. For the end of the program. Thread: GUI.
bool WaitForClosingAudioOutputs(std::chrono::milliseconds limit);
