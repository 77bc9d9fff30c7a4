#!/usr/bin/python3
"""Checks the piano recording against the note table and prints a table per key.

Decodes with libmpg123, gapless, as the program does, so times are the
program's own. Checks the MP3 frame format, the length, each attack's place in
its span, each fundamental against equal temperament (A4 = 440 Hz), the peak
levels, and that no other note sounds in the second each key plays from.
Exits non-zero when something is out of bounds.

Usage: check_recording.py [file.mp3]
"""
import ctypes
import os
import struct
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from recording_common import (KEYS, MIDI_NOTES, NAMES, NOTE_TABLE, RATE, SPAN_MS,  # noqa: E402
                              dbfs, ms_to_samples, onset, pitch_errors, target_hz)

MAX_CENTS = 2.0
PEAK_RANGE_DBFS = (-3.5, -0.5)
QUIET_DBFS = -60.0          # anything louder outside a note counts as sound
PRE_ECHO_MS = 30            # MP3 smears a little noise ahead of an attack; it belongs to it
OWN_NOTE_MS = 900           # a note's own sound: its attack to 0.9 s later

MPG123_ADD_FLAGS, MPG123_GAPLESS, MPG123_QUIET = 2, 0x40, 0x20
MPG123_STEREO, MPG123_ENC_FLOAT_32 = 2, 0x200
MPG123_OK, MPG123_DONE, MPG123_NEW_FORMAT = 0, -12, -11

BITRATES_L3 = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320]


def decode(path):
    """Stereo float samples, gapless (encoder delay and padding removed)."""
    lib = ctypes.CDLL("libmpg123.so.0")
    lib.mpg123_new.restype = ctypes.c_void_p
    lib.mpg123_new.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_int)]
    lib.mpg123_param.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_long, ctypes.c_double]
    lib.mpg123_format_none.argtypes = [ctypes.c_void_p]
    lib.mpg123_format.argtypes = [ctypes.c_void_p, ctypes.c_long, ctypes.c_int, ctypes.c_int]
    lib.mpg123_open.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
    lib.mpg123_read.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t,
                                ctypes.POINTER(ctypes.c_size_t)]
    lib.mpg123_close.argtypes = [ctypes.c_void_p]
    lib.mpg123_delete.argtypes = [ctypes.c_void_p]
    lib.mpg123_init()
    err = ctypes.c_int()
    mh = lib.mpg123_new(None, ctypes.byref(err))
    if not mh:
        raise SystemExit("mpg123_new failed")
    try:
        lib.mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0.0)
        lib.mpg123_format_none(mh)
        lib.mpg123_format(mh, RATE, MPG123_STEREO, MPG123_ENC_FLOAT_32)
        if lib.mpg123_open(mh, path.encode()) != MPG123_OK:
            raise SystemExit(f"cannot open {path}")
        chunks, buf, done = [], ctypes.create_string_buffer(1 << 16), ctypes.c_size_t()
        while True:
            rc = lib.mpg123_read(mh, buf, len(buf), ctypes.byref(done))
            chunks.append(buf.raw[:done.value])
            if rc == MPG123_DONE:
                break
            if rc not in (MPG123_OK, MPG123_NEW_FORMAT):
                raise SystemExit(f"decoding failed: {rc}")
        lib.mpg123_close(mh)
    finally:
        lib.mpg123_delete(mh)
    return np.frombuffer(b"".join(chunks), dtype=np.float32).reshape(-1, 2).astype(np.float64)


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


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "assets", "PianoSound.mp3")
    problems = []
    expected_samples = check_format(path, problems)
    audio = decode(path)
    mono = audio.sum(axis=1) / 2
    length_ms = len(audio) * 1000 / RATE
    print(f"decoded: {len(audio)} samples, {length_ms:.1f} ms"
          + (f" (tag says {expected_samples})" if expected_samples is not None else ""))
    if expected_samples is not None and expected_samples != len(audio):
        problems.append("decoded length differs from the LAME tag's")
    if length_ms <= NOTE_TABLE[KEYS]:
        problems.append(f"length {length_ms:.1f} ms not above {NOTE_TABLE[KEYS]} ms")
    lead = dbfs(audio[:ms_to_samples(NOTE_TABLE[0])])
    print(f"before {NOTE_TABLE[0]} ms: peak {lead:.1f} dBFS")
    if lead > QUIET_DBFS:
        problems.append(f"sound before {NOTE_TABLE[0]} ms")

    onsets = []
    for k in range(KEYS):
        start = max(0, ms_to_samples(NOTE_TABLE[k] - 250))
        onsets.append(onset(mono, start, ms_to_samples(NOTE_TABLE[k + 1])))

    print()
    print("key note  onset ms  -table ms    f0 Hz    target  cents steady/second  peak dBFS  other dBFS  clean")
    worst = 0.0
    for k, note in enumerate(MIDI_NOTES):
        at = onsets[k]
        at_ms = at * 1000 / RATE
        steady, second = pitch_errors(mono, at, k)
        f0 = target_hz(note) * 2 ** (steady / 1200)
        err = max(steady, second, key=abs)
        worst = max(worst, abs(err))
        own_end = onsets[k] + ms_to_samples(OWN_NOTE_MS)
        peak = dbfs(audio[at:own_end])
        # The span's second, less this note's own sound, is where another note could be heard.
        lo, hi = ms_to_samples(NOTE_TABLE[k]), ms_to_samples(NOTE_TABLE[k] + SPAN_MS)
        other = max(dbfs(audio[lo:max(lo, at - ms_to_samples(PRE_ECHO_MS))]),
                    dbfs(audio[max(lo, own_end):hi]))
        neighbours = [j for j in (k - 1, k + 1) if 0 <= j < KEYS and lo <= onsets[j] < hi]
        clean = other <= QUIET_DBFS and not neighbours
        print(f"{k:3} {NAMES[k]:4} {at_ms:9.1f} {at_ms - NOTE_TABLE[k]:+9.1f} {f0:9.3f} "
              f"{target_hz(note):9.3f}  {steady:+6.2f} {second:+6.2f}      {peak:9.2f} {other:10.1f}  "
              f"{'yes' if clean else 'NO'}")
        if not NOTE_TABLE[k] <= at_ms < NOTE_TABLE[k] + SPAN_MS:
            problems.append(f"key {k}: attack at {at_ms:.1f} ms, outside its second")
        if abs(err) > MAX_CENTS:
            problems.append(f"key {k}: {err:+.2f} cents")
        if not PEAK_RANGE_DBFS[0] <= peak <= PEAK_RANGE_DBFS[1]:
            problems.append(f"key {k}: peak {peak:.2f} dBFS")
        if not clean:
            problems.append(f"key {k}: another note sounds in its second")
    print()
    print(f"worst tuning error {worst:.2f} cents; overall peak {dbfs(audio):.2f} dBFS; "
          f"length {length_ms:.1f} ms")
    for p in problems:
        print("PROBLEM:", p)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
