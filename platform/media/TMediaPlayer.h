// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "AudioOutput.h"
#include "BackgroundDecode.h"
#include "Clock.h"
#include "PcmAudio.h"
#include "PlaybackEngine.h"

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

// Plays one recording: a façade over a background decode (BackgroundDecode), a playback engine
// that an audio output pulls (PlaybackEngine) and the output itself (AudioOutput). Open decodes
// the file and opens an output; from then on the recording is a sample cursor that the output's
// audio thread advances while playing. Positions are int milliseconds from the start of the
// recording.
//
// SetPosition, Play and Stop are commands, each placed at a frame of the output's stream:
//   - in silence, where the output's clock puts a command issued now (FrameClock), so that every
//     note starts the same time after its click whatever the phase of the device's buffers;
//   - while sounding, as many frames after the Play as wall time has passed since it. Once
//     started, a note sounds its whole length, whatever the device does meanwhile (starts late,
//     calls back in bursts, loses time): the delay is re-anchored only in silence.
// What the player reports follows the commands at once: Playing, and Position, which moves on
// as the device takes the frames, and stands still when it stops taking them.
//
// After kIdleCloseMs with nothing sounding (listen-to-all played to its end is silence), the
// output is corked, so that the sound server may suspend its sink, or closed where it cannot
// cork; Wake, or the next Play, uncorks or opens it again. A Play that finds the output lost
// (its server went away and has not come back) opens a new one, and raises if none opens.
// Nothing runs on a timer but the idle countdown, which stops once idle.
//
// Thread: every member is for the GUI thread.
class TMediaPlayer final {
 public:
  // How long the output stays uncorked (or open) with nothing sounding.
  static constexpr int kIdleCloseMs = 10'000;

  TMediaPlayer();
  // Closes the device if one is open.
  ~TMediaPlayer();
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
  // The recording stays loaded from Open to Close, even while no device is open.
  bool IsOpen() const { return decode_ != nullptr; }
  // A device is open now (not closed for idleness, lost or failed to reopen).
  bool HasDevice() const { return output_ != nullptr; }

  // The current position on the commands' time line: where the cursor will be when the sound
  // of a command issued now starts, as far as the device has taken frames; cheap, never raises.
  // The last value once closed, 0 if never opened.
  int Position() const;
  // Seeks to ms, clamped to [0, Length()] (a clamp is recorded in Error()); returns with the
  // position set. Playing goes on from there if it was on, crossfaded over 5 ms where the
  // jump would cut through sound.
  void SetPosition(int ms);
  // Length of the open recording, 0 when closed. Waits for the decoding.
  int Length();

  // Returns at once; the sound runs from the position to the end of the recording, where the
  // position then stays, silent. Starting mid-note fades in over 5 ms (FadeRamp); from
  // silence the recording plays sample for sample.
  // Without a device (closed for idleness, or lost and not yet back), Play opens one first
  // and plays on it from the position. If no device opens, Play raises
  // EMCIDeviceError with the reason (also in Error()); the player stays open, stopped, at its
  // position, without a device: SetPosition and Stop still work, and the next Play tries again.
  void Play();
  // Returns at once. Stopped mid-note, the sound fades out over 5 ms (FadeRamp); then
  // silence. The position stays where Stop found it, and a later Play resumes from there.
  void Stop();
  bool Playing() const { return playing_; }

  // A note is likely soon (the user came near a control that plays): an output corked or closed
  // for idleness is uncorked or opened now, so that the click does not wait for it. Never
  // raises.
  void Wake() noexcept;

  // SetPosition, Play and Stop raise EMCIDeviceError "No MCI device open" when no device is
  // open, and Play raises when no device can be opened; any other trouble they meet is
  // recorded here (empty when the last of them went well) and not raised.
  const std::string& Error() const { return error_; }

 private:
  using CommandKind = PlaybackEngine::CommandKind;

  // Queues a command at the frame it belongs to and moves the reported state on.
  void Issue(CommandKind kind, std::int64_t target = 0);
  // The output frame a command issued at nowNs takes effect at (an output must be open).
  std::int64_t PlacedFrame(std::int64_t nowNs) const;
  // Where the sounding note's time line stands at nowNs.
  std::int64_t AnchoredFrame(std::int64_t nowNs) const;
  // The cursor, as the commands issued so far leave it, at output frame `frame` (not before
  // the last command's).
  std::int64_t CursorAt(std::int64_t frame) const;
  // The cursor at the frame the device has reached now.
  std::int64_t CursorNow() const;
  void RequireOpen() const;
  // The whole recording, published to the engine.
  const PcmAudio& Recording();
  // Opens a new output, stopped where the last one left the cursor. False, with the reason in
  // error_, if no device opens.
  bool OpenOutput();
  // Closes the output, keeping the position it had reached.
  void DropOutput();
  // The output frame after which nothing more of the sound given so far is heard: the end of
  // the recording or the last Stop, its fade, and what the device holds.
  std::int64_t SoundEndFrame() const;
  // Whether sound the output was given may still be heard.
  bool MaySound() const;
  // Something was played or is about to be: the idle countdown starts again.
  void NoteActivity();
  void StartIdleCountdown(std::int64_t ms);
  void OnIdleCountdown() noexcept;
  // Uncorks, or opens, an output that went idle. False, with the reason in error_, if none opens.
  bool WakeOutput();
  static std::int64_t NowMs();

  std::string file_name_;
  TMPDeviceTypes device_type_ = dtAutoSelect;
  bool auto_open_ = false;
  std::string error_;

  // Destroyed in reverse: the output (which pulls the engine) first, then the engine, then the
  // recording the engine reads.
  std::unique_ptr<BackgroundDecode> decode_;
  const PcmAudio* recording_ = nullptr;  // once decoded
  PlaybackEngine engine_;
  std::unique_ptr<AudioOutput> output_;
  std::unique_ptr<ClockTimer> idle_countdown_;

  // What the commands issued so far say: playing or not, and the cursor at the frame the last
  // command takes effect at; where the sounding note was placed (frame, and when).
  bool playing_ = false;
  std::int64_t last_command_frame_ = 0;
  std::int64_t last_command_cursor_ = 0;
  std::int64_t anchor_frame_ = 0;
  std::int64_t anchor_ns_ = 0;
  // The idle countdown, in the clock's milliseconds.
  std::int64_t last_activity_ms_ = 0;
  std::int64_t last_command_ms_ = 0;  // when the last command reached an output
  bool idle_ = false;                 // corked, or closed, for idleness; undone by Wake or Play
};
