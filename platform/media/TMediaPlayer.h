// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "AudioOutput.h"
#include "AudioSource.h"
#include "FadeRamp.h"
#include "Mp3Decoder.h"
#include "PcmAudio.h"

// The kinds of device a media player can be asked for. Only dtAutoSelect (the device chosen
// by the file name's extension) can be opened.
enum TMPDeviceTypes {
  dtAutoSelect,
  dtAVIVideo,
  dtCDAudio,
  dtDAT,
  dtDigitalVideo,
  dtMMMovie,
  dtOther,
  dtOverlay,
  dtScanner,
  dtSequencer,
  dtVCR,
  dtVideodisc,
  dtWaveAudio,
};

// Plays one recording. Open decodes the whole file to memory and opens an audio output
// (CreateAudioOutput); from then on the recording is a sample cursor that the output's audio
// thread advances while playing. Positions are int milliseconds from the start of the
// recording.
//
// SetPosition, Play and Stop are commands: each takes effect in the output's stream at the
// frame AudioOutput::CommandFrame gives when it is issued, so that every one is heard the same
// time after it was made, whatever the phase of the device's buffers; a Play and the Stop a
// second later are a second of frames apart. What the player reports (Position, Playing)
// follows the commands at once, on the time line on which they were issued; the sound
// follows the same time line a fixed delay later.
//
// Thread: every member is for the GUI thread. The audio thread (Render) takes no lock but the
// output's own, which it holds while rendering, and allocates nothing.
class TMediaPlayer final : private AudioSource {
 public:
  TMediaPlayer();
  // Closes the device if one is open.
  ~TMediaPlayer() override;
  TMediaPlayer(const TMediaPlayer&) = delete;
  TMediaPlayer& operator=(const TMediaPlayer&) = delete;

  const std::string& FileName() const { return file_name_; }
  void SetFileName(const std::string& fileName) { file_name_ = fileName; }
  TMPDeviceTypes DeviceType() const { return device_type_; }
  void SetDeviceType(TMPDeviceTypes deviceType) { device_type_ = deviceType; }
  // Off by default. Kept for the layout; the player never opens by itself.
  bool AutoOpen() const { return auto_open_; }
  void SetAutoOpen(bool autoOpen) { auto_open_ = autoOpen; }

  // Opens FileName with the decoder for its extension (".mp3", any case), decodes the whole
  // recording and opens an audio output, silent and at position 0. A device already open is
  // closed first. Raises EMCIDeviceError with a readable text for an unknown extension, a
  // device type other than dtAutoSelect, a file that cannot be read or decoded, no usable
  // audio output, a decoding thread that cannot be started or memory running out; the player
  // is then closed. A failure of the decoding that goes on in the background after Open has
  // returned cuts the recording short instead, and is reported in Error() by the next Play.
  void Open();
  // Stops and releases the device; Position() keeps its last value. Nothing if not open.
  void Close();
  // The recording stays loaded from Open to Close, even while its device is lost.
  bool IsOpen() const { return pcm_ != nullptr; }

  // The current position on the commands' time line: where the cursor will be when the sound
  // of a command issued now starts; cheap, never raises. The last value once closed, 0 if
  // never opened.
  int Position() const;
  // Seeks to ms, clamped to [0, Length()] (a clamp is recorded in Error()); returns with the
  // position set. Playing goes on from there if it was on, crossfaded over 5 ms where the
  // jump would cut through sound.
  void SetPosition(int ms);
  // Length of the open recording, 0 when closed.
  int Length() const;

  // Returns at once; the sound runs from the position to the end of the recording, where the
  // position then stays, silent. Starting mid-note fades in over 5 ms (FadeRamp); from
  // silence the recording plays sample for sample.
  // When the device has been lost (the sound server ended or restarted), Play first opens the
  // default device anew and plays on it from the position. A Play while stopped likewise
  // replaces a device that keeps up poorly (AudioOutput::FellBehind) by one with a larger
  // buffer. If a new device does not open, Play raises EMCIDeviceError with the reason (also in
  // Error()); the player stays open, stopped, at its position, without a device: SetPosition
  // and Stop still work, and the next Play tries again.
  void Play();
  // Returns at once. Stopped mid-note, the sound fades out over 5 ms (FadeRamp); then
  // silence. The position stays where Stop found it, and a later Play resumes from there.
  void Stop();
  bool Playing() const { return playing_; }

  // SetPosition, Play and Stop raise EMCIDeviceError "No MCI device open" when no device is
  // open, and Play raises when a lost device cannot be reopened; any other trouble they meet
  // is recorded here (empty when the last of them went well) and not raised.
  const std::string& Error() const { return error_; }

 private:
  enum class CommandKind { kSeek, kPlay, kStop };
  struct Command {
    std::int64_t frame = 0;  // the output frame it takes effect at
    CommandKind kind = CommandKind::kStop;
    std::int64_t target = 0;  // kSeek: the recording's frame
  };

  void Render(std::int16_t* out, std::size_t frames) noexcept override;
  // Renders frames with the state in force (no command falls inside them).
  void RenderSpan(std::int16_t* out, std::size_t frames, const PcmAudio* pcm) noexcept;
  // Applies a command to the audio side's state, as it takes effect.
  void Apply(const Command& command, FadeRamp::Recording recording) noexcept;
  // Queues a command for the frame the output gives now and moves the reported state on.
  void Issue(CommandKind kind, std::int64_t target = 0);
  // The output frame a command issued now takes effect at (an output must be open).
  std::int64_t NextCommandFrame() const;
  // The cursor, as the commands issued so far leave it, at output frame `frame` (not before
  // the last command's).
  std::int64_t CursorAt(std::int64_t frame) const;
  void RequireOpen() const;
  // Replaces a lost output (or none, after a failed attempt) by a new one, stopped. False,
  // with the reason in error_, if no device opens.
  bool Reopen();
  // The published recording (empty before publication), for the fades.
  FadeRamp::Recording Frames() const;
  static FadeRamp::Recording RecordingOf(const PcmAudio* pcm);

  std::string file_name_;
  TMPDeviceTypes device_type_ = dtAutoSelect;
  bool auto_open_ = false;
  std::string error_;

  // Waits for the decoding worker, once, takes its result and publishes the recording.
  void FinishDecoding() const;

  // Open decodes the first frames itself and leaves the rest to a worker thread, so that
  // start-up does not wait for the whole recording. Everything that reads the recording
  // (Length, SetPosition, Play) calls FinishDecoding first.
  mutable std::unique_ptr<PcmAudio> pcm_;
  mutable std::unique_ptr<Mp3Decoder> decoder_;
  mutable std::thread decoding_;
  // The worker's result: the text of an error that cut decoding short (empty if none), or the
  // exception that ended it.
  mutable std::future<std::string> decoded_;
  mutable std::string decoding_error_;
  // The rule for the audio thread: it reads the recording only through this pointer, loaded
  // with acquire. It is null until FinishDecoding has joined the worker and stores it with
  // release, so every sample written by the worker is visible through it; from then on the
  // recording does not change until Close, which destroys the output (after which its audio
  // thread reads nothing of the player) before clearing the pointer and freeing the
  // recording. Reopen destroys a lost output before it makes the next.
  mutable std::atomic<const PcmAudio*> published_{nullptr};
  // Set while open, but for the time between a failed Reopen and the next Play.
  std::unique_ptr<AudioOutput> output_;

  // What the commands issued so far say (GUI thread only): playing or not, and the cursor at
  // the frame the last command takes effect at.
  bool playing_ = false;
  std::int64_t last_command_frame_ = 0;
  std::int64_t last_command_cursor_ = 0;

  // Touched under the output's lock only (the audio thread renders with it held): the commands
  // not yet reached, oldest first, and the state of the sound as rendered so far.
  static constexpr std::size_t kMaxCommands = 64;
  std::array<Command, kMaxCommands> commands_{};
  std::size_t first_command_ = 0;
  std::size_t command_count_ = 0;
  std::int64_t rendered_ = 0;  // output frames rendered
  std::int64_t cursor_ = 0;
  bool sounding_ = false;
  FadeRamp ramp_;
};
