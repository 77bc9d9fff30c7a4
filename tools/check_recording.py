#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks the piano recording against the note table and prints a table per key.

Decodes with libmpg123, gapless, as the program does, so times and levels are
the program's own. Checks the MP3 frame format and length; that each key's
attack lies the same few milliseconds after its NoteTable entry; that each note
has fallen silent (below -60 dBFS) 990 ms after it, so that nothing else sounds
in the second a key plays from; that every key is equally loud (K-weighted
loudness over that second); that every key has the same centred stereo image
(balance, channel correlation) and is as loud as the others when mixed to
mono; each fundamental against equal temperament (A4 = 440 Hz); and the
peaks. Exits non-zero when something is out of bounds.

--controls also checks the checker: copies of the decoded recording with one
note moved 20 ms late, one made 2 dB louder, one panned 2 dB to the left, one
with its right channel 0.07 ms late and one with its right channel in opposite
polarity must each fail on that fault.

Usage: check_recording.py [--controls] [file.mp3]
"""
import os
import struct
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from recording_common import (ATTACK_RANGE_MS, NAMES, NOTE_TABLE, QUIET_DBFS, RATE,  # noqa: E402
                              SILENT_FROM_MS, SPAN_MS, dbfs, decode, measure, ms_to_samples,
                              problems_with, spread_from_mean)

BITRATES_L3 = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320]


def frames(data):
    """(offset, header fields) of each MPEG audio frame, after any ID3v2 tag."""
    pos = 0
    if data[:3] == b"ID3":
        size = data[6] << 21 | data[7] << 14 | data[8] << 7 | data[9]
        pos = 10 + size
    found = []
    while pos + 4 <= len(data):
        h = struct.unpack(">I", data[pos:pos + 4])[0]
        if h >> 21 != 0x7FF:
            break
        f = {"version": h >> 19 & 3, "layer": h >> 17 & 3, "crc": not (h >> 16 & 1),
             "bitrate": BITRATES_L3[h >> 12 & 15] if (h >> 12 & 15) < 15 else -1,
             "rate_index": h >> 10 & 3, "padding": h >> 9 & 1, "mode": h >> 6 & 3}
        if f["version"] != 3 or f["layer"] != 1 or f["bitrate"] <= 0 or f["rate_index"] != 0:
            break
        found.append((pos, f))
        pos += 144000 * f["bitrate"] // 44100 + f["padding"]
    return found, pos


def check_format(path, problems):
    data = open(path, "rb").read()
    found, end = frames(data)
    rest = data[end:]
    if rest and not (len(rest) == 128 and rest[:3] == b"TAG"):
        problems.append(f"{len(rest)} bytes after the last frame")
    for pos, f in found:
        if (f["bitrate"], f["mode"], f["crc"]) != (192, 0, False):
            problems.append(f"frame at {pos}: {f['bitrate']} kbit/s, mode {f['mode']}, crc {f['crc']}")
            break
    # Side information is 32 bytes in MPEG-1 stereo; the Info tag follows it.
    first = found[0][0] + 4 + 32 if found else 0
    tag = data[first:first + 4]
    delay = padding = None
    if tag == b"Info":
        lame = data.find(b"LAME", first, first + 200)
        if lame >= 0:
            d = data[lame + 21:lame + 24]
            delay, padding = d[0] << 4 | d[1] >> 4, (d[1] & 15) << 8 | d[2]
    else:
        problems.append("no Info frame: gapless decoders would keep the encoder delay")
    audio_frames = len(found) - (1 if tag == b"Info" else 0)
    print(f"file: {path}, {len(data)} bytes, {len(found)} frames "
          f"({audio_frames} audio + {'1 Info' if tag == b'Info' else 'no Info'}), "
          f"MPEG-1 Layer III 44100 Hz, "
          f"{'192 kbit/s CBR' if all(f['bitrate'] == 192 for _, f in found) else 'mixed bit rates'}, "
          f"{'stereo' if all(f['mode'] == 0 for _, f in found) else 'NOT plain stereo'}; "
          f"encoder delay {delay}, padding {padding}")
    if delay is not None:
        return audio_frames * 1152 - delay - padding
    return None


def print_table(audio, figures):
    print("key note  onset ms  after table  loudness LUFS  cents held/second  peak dBFS  "
          f"after +{SILENT_FROM_MS} ms dBFS  balance dB  correlation  mono LUFS")
    for f in figures:
        at = "      none" if f.onset is None else f"{f.onset * 1000 / RATE:10.2f}"
        after = "  none" if f.offset_ms is None else f"{f.offset_ms:+6.2f}"
        print(f"{f.key:3} {NAMES[f.key]:4} {at}  {after}      {f.loudness:9.2f}      "
              f"{f.cents[0]:+6.2f} {f.cents[1]:+6.2f}      {f.peak:9.2f}  {f.tail:9.1f}"
              f"           {f.balance:+6.2f}      {f.correlation:+7.4f}  {f.downmix:9.2f}")
    offsets = [f.offset_ms for f in figures if f.offset_ms is not None]
    levels = [f.loudness for f in figures]
    print()
    if offsets:
        print(f"attacks {min(offsets):+.2f} .. {max(offsets):+.2f} ms after NoteTable "
              f"(spread {max(offsets) - min(offsets):.2f} ms, allowed {ATTACK_RANGE_MS[0]:.0f} .. "
              f"{ATTACK_RANGE_MS[1]:.0f})")
    print(f"loudness {min(levels):.2f} .. {max(levels):.2f} LUFS "
          f"(mean {np.mean(levels):.2f}, spread {max(levels) - min(levels):.2f} dB)")
    balances = [f.balance for f in figures]
    correlations = [f.correlation for f in figures]
    mean, offs = spread_from_mean([f.downmix for f in figures])
    print(f"balance {min(balances):+.2f} .. {max(balances):+.2f} dB left over right; "
          f"channel correlation {min(correlations):+.4f} .. {max(correlations):+.4f}; "
          f"mono downmix {min(f.downmix for f in figures):.2f} .. "
          f"{max(f.downmix for f in figures):.2f} LUFS (mean {mean:.2f}, "
          f"{min(offs):+.2f} .. {max(offs):+.2f} dB from it)")
    print(f"worst tuning {max(abs(c) for f in figures for c in f.cents):.2f} cents; "
          f"loudest after +{SILENT_FROM_MS} ms {max(f.tail for f in figures):.1f} dBFS "
          f"(silence below {QUIET_DBFS:.0f}); before the first span "
          f"{dbfs(audio[:ms_to_samples(NOTE_TABLE[0])]):.1f} dBFS; "
          f"overall peak {dbfs(audio):.2f} dBFS; length {len(audio) * 1000 / RATE:.1f} ms")


def moved_late(audio, key, ms):
    """A copy with key's note (from the end of the previous second on) moved ms later."""
    out = audio.copy()
    lo = ms_to_samples(NOTE_TABLE[key] - (NOTE_TABLE[1] - NOTE_TABLE[0] - SPAN_MS))
    hi = ms_to_samples(NOTE_TABLE[key + 1]) - ms_to_samples(ms)
    out[lo + ms_to_samples(ms):hi + ms_to_samples(ms)] = audio[lo:hi]
    out[lo:lo + ms_to_samples(ms)] = 0
    return out


def louder(audio, key, db):
    out = audio.copy()
    lo, hi = ms_to_samples(NOTE_TABLE[key]), ms_to_samples(NOTE_TABLE[key + 1])
    out[lo:hi] *= 10 ** (db / 20)
    return out


def panned(audio, key, db):
    """A copy with key's note db louder left than right, its stereo power kept."""
    out = audio.copy()
    lo, hi = ms_to_samples(NOTE_TABLE[key]), ms_to_samples(NOTE_TABLE[key + 1])
    ratio = 10 ** (db / 20)
    right = np.sqrt(2 / (1 + ratio ** 2))
    out[lo:hi] *= [ratio * right, right]
    return out


def right_late(audio, key, samples):
    """A copy with key's right channel that many samples late, as from a second microphone
    a few centimetres further from the strings."""
    out = audio.copy()
    lo, hi = ms_to_samples(NOTE_TABLE[key]), ms_to_samples(NOTE_TABLE[key + 1])
    out[lo + samples:hi, 1] = audio[lo:hi - samples, 1]
    out[lo:lo + samples, 1] = 0
    return out


def right_inverted(audio, key):
    out = audio.copy()
    lo, hi = ms_to_samples(NOTE_TABLE[key]), ms_to_samples(NOTE_TABLE[key + 1])
    out[lo:hi, 1] *= -1
    return out


def run_controls(audio):
    """Each doctored copy must fail, naming the doctored key and the fault. True if they do."""
    controls = [("key 7 moved 20 ms late", moved_late(audio, 7, 20), "key 7: attack"),
                ("key 3 made 2 dB louder", louder(audio, 3, 2.0), "key 3: loudness"),
                ("key 4 panned 2 dB to the left", panned(audio, 4, 2.0), "key 4: balance"),
                ("key 8's right channel 3 samples (0.07 ms) late", right_late(audio, 8, 3),
                 "key 8: channel correlation"),
                ("key 6's right channel in opposite polarity", right_inverted(audio, 6),
                 "key 6: mono downmix")]
    good = True
    for name, doctored, expected in controls:
        found = problems_with(doctored)
        caught = any(p.startswith(expected) for p in found)
        print(f"control, {name}: {'fails as it should' if caught else 'NOT CAUGHT'}: "
              + ("; ".join(found) if found else "no problems found"))
        good = good and caught
    return good


def main():
    args = [a for a in sys.argv[1:] if a != "--controls"]
    here = os.path.dirname(os.path.abspath(__file__))
    path = args[0] if args else os.path.join(here, "..", "assets", "PianoSound.mp3")
    problems = []
    expected_samples = check_format(path, problems)
    audio = decode(path)
    print(f"decoded: {len(audio)} samples, {len(audio) * 1000 / RATE:.1f} ms"
          + (f" (tag says {expected_samples})" if expected_samples is not None else ""))
    if expected_samples is not None and expected_samples != len(audio):
        problems.append("decoded length differs from the LAME tag's")
    print()
    figures = measure(audio)
    print_table(audio, figures)
    problems += problems_with(audio, figures)
    for p in problems:
        print("PROBLEM:", p)
    controls_hold = True
    if "--controls" in sys.argv[1:]:
        print()
        controls_hold = run_controls(audio)
    sys.exit(1 if problems or not controls_hold else 0)


if __name__ == "__main__":
    main()
