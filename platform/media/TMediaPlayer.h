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
// The device is looked after while nothing sounds, so that no click waits for one to open: a
// device that was lost (its sound server ended or restarted) is reopened as soon as a server is
// there again, one that fell behind is replaced by one with a larger buffer, and after
// kIdleCloseMs with nothing played the device is closed, so that the sound server may suspend
// its sink; Wake opens it again when the user comes near. The looking-after runs on a timer of
// the clock in force (CurrentClock), between events, and stops while the device is closed for
// idleness; without timers, Play does it.
//
// Thread: every member is for the GUI thread.
class TMediaPlayer final {
 public:
  // How long the device stays open with nothing played.
  static constexpr int kIdleCloseMs = 10'000;
  // How often the device is looked after.
  static constexpr int kCarePeriodMs = 250;
  // The longest wait between attempts to reopen a device while none opens.
  static constexpr int kLongestRetryMs = 2'000;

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
  // Without a device (closed for idleness, or lost and not yet reopened), Play opens one first
  // and plays on it from the position; a device that keeps up poorly (AudioOutput::FellBehind)
  // is likewise replaced at a Play from silence. If no device opens, Play raises
  // EMCIDeviceError with the reason (also in Error()); the player stays open, stopped, at its
  // position, without a device: SetPosition and Stop still work, and the next Play tries again.
  void Play();
  // Returns at once. Stopped mid-note, the sound fades out over 5 ms (FadeRamp); then
  // silence. The position stays where Stop found it, and a later Play resumes from there.
  void Stop();
  bool Playing() const { return playing_; }

  // A note is likely soon (the user came near a control that plays): a device closed for
  // idleness opens again now, so that the click does not wait for it. Never raises.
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
  // Opens a new output, stopped where the last one left the cursor, and looks after it. False,
  // with the reason in error_, if no device opens.
  bool OpenOutput();
  // Starts the timer that looks after the device, unless it runs.
  void LookAfterDevice();
  // Closes the output, keeping the position it had reached.
  void DropOutput();
  // Whether sound the output was given may still be heard: a note on, or its tail in the device.
  bool MaySound() const;
  // The timer's look at the device; see the class comment.
  void Care() noexcept;
  void ReplaceFallenBehind();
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
  std::unique_ptr<ClockTimer> care_;

  // What the commands issued so far say: playing or not, and the cursor at the frame the last
  // command takes effect at; where the sounding note was placed (frame, and when).
  bool playing_ = false;
  std::int64_t last_command_frame_ = 0;
  std::int64_t last_command_cursor_ = 0;
  std::int64_t anchor_frame_ = 0;
  std::int64_t anchor_ns_ = 0;
  // The looking-after, in the clock's milliseconds.
  std::int64_t last_activity_ms_ = 0;
  bool idle_ = false;  // the device was closed for idleness, and is opened by Wake or Play
  std::int64_t retry_at_ms_ = 0;
  int retry_delay_ms_ = kCarePeriodMs;
};
