#!/usr/bin/python3
"""Builds the recording of the fifteen piano notes (see make_recording.sh).

1. Writes a MIDI file with the fifteen notes two seconds apart and renders it
   with fluidsynth and the FluidR3 GM piano, without reverb or chorus.
2. Cuts each note at its attack and fades it out after the note-off.
3. Measures each note's fundamental and resamples the note by the ratio that
   puts it on equal temperament (A4 = 440 Hz). The piano's samples are up to
   about 3 cents off, and fluidsynth only tunes in whole cents, so pitch bend
   alone cannot get closer than half a cent.
   Then levels each note and places its attack at its time in the final
   track; 16-bit with a fixed-seed dither.
4. Encodes with lame: MPEG-1 Layer III, 192 kbit/s CBR, plain stereo, with the
   Info/LAME tag so that gapless decoders return exactly the samples written.
"""
import argparse
import os
import struct
import subprocess
import sys
import wave

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from recording_common import (ATTACK_MS, KEYS, LENGTH_SAMPLES, MIDI_NOTES, NAMES,  # noqa: E402
                              RATE, SPAN_MS, ms_to_samples, onset, pitch_errors)

SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
RENDER_SPACING_MS = 2000
RENDER_FIRST_MS = 500
VELOCITY = 100
GOOD_ENOUGH_CENTS = 1.0
RESAMPLE_HALF_TAPS = 32

PRE_ATTACK_MS = 8                  # kept before the detected onset: the start of the hammer's rise
PEAK_DBFS = -2.0                   # each note's level before encoding; MP3 adds a few tenths


def note_length_ms(k):
    """Attack to silence: the lowest note rings longer, as on a real piano."""
    return 880 if k == 0 else 690


def note_off_ms(k):
    return note_length_ms(k) - 220


def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))


def write_midi(path):
    """Format 0, one tick = 1 ms (1000 ticks a quarter at 1 000 000 us a quarter)."""
    events = [(0, bytes((0xFF, 0x51, 3)) + (1_000_000).to_bytes(3, "big")),
              (0, bytes((0xC0, 0))),                   # acoustic grand piano
              (0, bytes((0xB0, 64, 0)))]               # no sustain pedal
    for k, note in enumerate(MIDI_NOTES):
        t = RENDER_FIRST_MS + RENDER_SPACING_MS * k
        events.append((t, bytes((0x90, note, VELOCITY))))
        events.append((t + note_off_ms(k), bytes((0x80, note, 0))))
    end = RENDER_FIRST_MS + RENDER_SPACING_MS * KEYS
    events.append((end, bytes((0xFF, 0x2F, 0))))
    track, now = bytearray(), 0
    for t, data in sorted(events, key=lambda e: e[0]):
        track += vlq(t - now) + data
        now = t
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 1000))
        f.write(b"MTrk" + struct.pack(">I", len(track)) + track)


def read_float_wav(path):
    """Stereo float32 WAV as written by fluidsynth -O float."""
    data = open(path, "rb").read()
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        body = data[pos + 8:pos + 8 + size]
        if cid == b"fmt ":
            fmt = struct.unpack_from("<HHIIHH", body)
        elif cid == b"data":
            samples = body
        pos += 8 + size + (size & 1)
    tag, channels, rate, _, _, bits = fmt
    if tag not in (3, 0xFFFE) or channels != 2 or rate != RATE or bits != 32:
        raise SystemExit(f"unexpected render format {fmt}")
    return np.frombuffer(samples, dtype="<f4").reshape(-1, 2).astype(np.float64)


def render(work):
    mid = os.path.join(work, "notes.mid")
    wav = os.path.join(work, "notes.wav")
    write_midi(mid)
    subprocess.run(["fluidsynth", "-n", "-i", "-q", "-R", "0", "-C", "0", "-g", "0.5",
                    "-r", str(RATE), "-O", "float", "-T", "wav", "-F", wav,
                    SOUNDFONT, mid], check=True, stdout=subprocess.DEVNULL)
    return read_float_wav(wav)


def resample(x, centre, ratio, count):
    """`count` samples of x read at `ratio` times the speed, sample `centre` staying in place.

    Kaiser-windowed sinc interpolation; ratio is within a few cents of 1, so
    no band limiting beyond the kernel is needed.
    """
    half = RESAMPLE_HALF_TAPS
    pos = centre + (np.arange(count) - centre) * ratio
    base = np.floor(pos).astype(np.int64)
    frac = pos - base
    out = np.zeros((count, x.shape[1]))
    beta = 8.0
    for j in range(-half + 1, half + 1):
        d = frac - j
        w = np.sinc(d) * np.i0(beta * np.sqrt(np.clip(1 - (d / half) ** 2, 0, 1))) / np.i0(beta)
        idx = np.clip(base + j, 0, len(x) - 1)
        out += x[idx] * w[:, None]
    return out


def shaped(seg, k):
    """The note faded in over its kept pre-attack and out over the damper's release."""
    pre = ms_to_samples(PRE_ATTACK_MS)
    seg = seg.copy()
    seg[:pre] *= np.linspace(0.0, 1.0, pre)[:, None]
    fade_from = pre + ms_to_samples(note_off_ms(k))
    fade_to = pre + ms_to_samples(note_length_ms(k))
    seg[fade_from:fade_to] *= (0.5 + 0.5 * np.cos(np.linspace(0.0, np.pi, fade_to - fade_from)))[:, None]
    seg[fade_to:] = 0
    return seg


def tuned_notes(audio):
    """Each note cut from the render, starting PRE_ATTACK_MS before its onset, shaped and on pitch.

    Tuned to the mean of the steady-part and whole-second measurements, so
    that neither is far off.
    """
    mono = audio.sum(axis=1)
    pre = ms_to_samples(PRE_ATTACK_MS)
    margin = ms_to_samples(SPAN_MS)   # room for the played second around the note
    notes = []
    print("key  cents steady, second  ->  after resampling")
    for k, note in enumerate(MIDI_NOTES):
        t = ms_to_samples(RENDER_FIRST_MS + RENDER_SPACING_MS * k)
        at = onset(mono, t - ms_to_samples(50), t + ms_to_samples(1500))
        length = pre + ms_to_samples(note_length_ms(k))
        piece = np.zeros((margin + length + margin, 2))
        piece[margin:margin + length] = shaped(audio[at - pre:at + length - pre], k)
        before = pitch_errors(piece.sum(axis=1), margin + pre, k)
        ratio = 2 ** (-(before[0] + before[1]) / 2 / 1200)
        tuned = resample(piece, margin + pre, ratio, len(piece))
        tuned_mono = tuned.sum(axis=1)
        new_at = onset(tuned_mono, margin, margin + length)
        after = pitch_errors(tuned_mono, new_at, k)
        print(f"{NAMES[k]:3}  {before[0]:+6.2f} {before[1]:+6.2f}  ->  {after[0]:+6.2f} {after[1]:+6.2f}")
        if max(abs(e) for e in after) > GOOD_ENOUGH_CENTS:
            raise SystemExit(f"{NAMES[k]} still off after resampling")
        # Keep the attack where it was, cut off the margins again.
        notes.append(tuned[new_at - pre:new_at - pre + length])
    return notes


def assemble(notes):
    out = np.zeros((LENGTH_SAMPLES, 2))
    pre = ms_to_samples(PRE_ATTACK_MS)
    for k, seg in enumerate(notes):
        seg = seg * (10 ** (PEAK_DBFS / 20) / np.max(np.abs(seg)))
        start = ms_to_samples(ATTACK_MS[k]) - pre
        out[start:start + len(seg)] += seg
    # Triangular dither of one step, from a fixed seed so the build repeats exactly.
    rng = np.random.default_rng(20080101)
    dither = rng.random(out.shape) - rng.random(out.shape)
    pcm = np.clip(np.round(out * 32767 + dither), -32768, 32767).astype("<i2")
    return pcm


def write_wav(path, pcm):
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(pcm.tobytes())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--work", required=True, help="folder for the intermediate files")
    parser.add_argument("--out", required=True, help="the MP3 to write")
    args = parser.parse_args()

    notes = tuned_notes(render(args.work))
    wav = os.path.join(args.work, "PianoSound.wav")
    write_wav(wav, assemble(notes))
    subprocess.run(["lame", "--quiet", "-q", "0", "--cbr", "-b", "192", "-m", "s",
                    "--resample", "44.1", "--noreplaygain", wav, args.out], check=True)
    print(f"wrote {args.out}: {os.path.getsize(args.out)} bytes")


if __name__ == "__main__":
    main()
