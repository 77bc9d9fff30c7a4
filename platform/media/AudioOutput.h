// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "AudioSource.h"

class FrameClock;

// A device that plays the frames an AudioSource renders, in the format of AudioFormat.h.
// Created, driven and destroyed on the GUI thread; the source is pulled on the output's own
// audio thread (or, for a virtual output, on the thread that moves the clock).
class AudioOutput {
 public:
  // Returns once the source will not be pulled again (the device may finish closing later).
  virtual ~AudioOutput() = default;

  // Starts pulling frames from the source; called once.
  virtual void Start() = 0;
  // The device has gone (its sound server ended, it was unplugged) and will not come back:
  // the output must be replaced by a new one to be heard again. It may go on pulling the
  // source meanwhile, at its usual pace, into nowhere, or stop pulling it.
  virtual bool Lost() const = 0;
  // The device keeps up poorly (its server has had to fill gaps in the sound) and one opened
  // now would get a larger buffer: the output is best replaced at the next moment of silence.
  virtual bool FellBehind() const = 0;
  // While held, the source is not being pulled: Lock returns once a running Render call has
  // returned, and no new one begins before Unlock.
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  // Frames pulled per call of the source: the device's buffer size.
  virtual int BufferFrames() const = 0;
  // Now, in nanoseconds of the clock the output's callbacks are timed by. Thread: GUI.
  virtual std::int64_t NowNs() const = 0;
  // The device's time line: frames taken and where a command issued now belongs.
  virtual const FrameClock& Clock() const = 0;
};

// Makes an output for source (not owned; it must outlive the output). Raises
// EMCIDeviceError when no usable device can be opened.
using AudioOutputFactory = std::function<std::unique_ptr<AudioOutput>(AudioSource& source)>;

// Opens an output with the factory in force (SDL unless replaced). Thread: GUI.
std::unique_ptr<AudioOutput> CreateAudioOutput(AudioSource& source);

// Replaces the factory; an empty one restores the SDL output. Returns the factory that was in
// force (empty for the default), so that a caller can put it back. Thread: GUI.
AudioOutputFactory SetAudioOutputFactory(AudioOutputFactory factory);

// Waits, for at most `limit`, until the devices of destroyed outputs have closed (they close in
// the background). True when none is left closing. For the end of the program. Thread: GUI.
bool WaitForClosingAudioOutputs(std::chrono::milliseconds limit);
