#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Builds the recording of the fifteen piano notes (see make_recording.sh).

1. Writes a MIDI file with the fifteen notes two seconds apart and renders it
   with fluidsynth and the FluidR3 GM piano, without reverb or chorus. Each key
   is held for most of its second, so the note decays as a piano's does, then
   the damper falls.
2. Takes each note from the render's left channel alone and puts it in both
   channels. The piano's samples are stereo pairs whose channels lie up to
   4 ms apart, some in opposite polarity, differently in each sample zone: kept
   as they are, the image moves from key to key and a mono downmix loses up to
   6 dB on some keys. One microphone for every key gives every key the same
   centred image and loses nothing in mono.
3. Cuts each note at its attack, measures its fundamental and resamples the
   note by the ratio that puts it on equal temperament (A4 = 440 Hz). The
   piano's samples are up to about 3 cents off, and fluidsynth only tunes in
   whole cents, so pitch bend alone cannot get closer than half a cent.
4. Places each note in the track and fades it out smoothly before its second
   ends; 16-bit with a fixed-seed dither, the same in both channels; encodes
   with lame (MPEG-1 Layer III, 192 kbit/s CBR, plain stereo, with the
   Info/LAME tag so that gapless decoders return exactly the samples written).
5. Decodes the MP3 as the program does and measures each attack and each
   note's loudness. Encoding smears an attack (pre-echo) and changes levels a
   little, so each note is moved and scaled by what is still off and the track
   encoded again, until every attack lies ATTACK_TARGET_MS after its NoteTable
   entry and every note is equally loud. The same steps run every time, so the
   build repeats exactly.
"""
import argparse
import os
import struct
import subprocess
import sys
import wave

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from recording_common import (ATTACK_TARGET_MS, KEYS, LENGTH_SAMPLES, MIDI_NOTES,  # noqa: E402
                              NAMES, NOTE_TABLE, RATE, attack_onset, dbfs, decode, measure,
                              ms_to_samples, note_loudness, pitch_errors, problems_with)

SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
RENDER_SPACING_MS = 2000
RENDER_FIRST_MS = 500
VELOCITY = 100
GOOD_ENOUGH_CENTS = 0.9
RESAMPLE_HALF_TAPS = 32
# The render's channel every note is taken from: the left. The right one's C5 goes 2 cents
# flat from its held part to the end of its second, too far apart to tune both within a cent.
MICROPHONE = 0

PRE_ATTACK_MS = 8          # kept before the hammer's attack: the start of its rise
NOTE_OFF_MS = 850          # the damper falls this long after the attack
FADE_FROM_MS, FADE_TO_MS = 900, 960   # the closing fade, from the key's NoteTable entry
PEAK_DBFS = -1.5           # the note with the sharpest attack peaks here; MP3 adds a little
ROUNDS = 12                # encode, measure, correct: at most this often
ONSET_TOLERANCE = 22       # samples (0.5 ms)
LOUDNESS_TOLERANCE_DB = 0.05


def note_off_ms(k):
    return NOTE_OFF_MS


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



def tuned_notes(audio):
    """Each note cut from the render's MICROPHONE channel, PRE_ATTACK_MS before its attack,
    on pitch, the same in both channels.

    Tuned to the mean of the held-part and whole-second measurements, so that
    neither is far off; the second is measured with the closing fade it will get.
    """
    audio = audio[:, [MICROPHONE, MICROPHONE]]
    mono = audio[:, 0]
    pre = ms_to_samples(PRE_ATTACK_MS)
    lead = ms_to_samples(ATTACK_TARGET_MS)
    length = pre + ms_to_samples(FADE_TO_MS)
    margin = ms_to_samples(1000)   # room around the note for the resampling kernel
    notes = []
    print("key  cents held, second  ->  after resampling")
    for k in range(KEYS):
        t = ms_to_samples(RENDER_FIRST_MS + RENDER_SPACING_MS * k)
        at = attack_onset(mono, t - ms_to_samples(50), t + ms_to_samples(1500))
        piece = np.zeros((margin + length + margin, 2))
        piece[margin:margin + length] = audio[at - pre:at - pre + length]
        piece[margin:margin + pre] *= np.linspace(0.0, 1.0, pre)[:, None]

        def errors(p, attack):
            faded = closing_fade(p, attack - lead)
            return pitch_errors(faded.sum(axis=1), attack, attack - lead, k)

        before = errors(piece, margin + pre)
        ratio = 2 ** (-(before[0] + before[1]) / 2 / 1200)
        tuned = resample(piece, margin + pre, ratio, len(piece))
        new_at = attack_onset(tuned.sum(axis=1), margin, margin + length)
        after = errors(tuned, new_at)
        print(f"{NAMES[k]:3}  {before[0]:+6.2f} {before[1]:+6.2f}  ->  {after[0]:+6.2f} {after[1]:+6.2f}")
        if max(abs(e) for e in after) > GOOD_ENOUGH_CENTS:
            raise SystemExit(f"{NAMES[k]} still off after resampling")
        notes.append(tuned[new_at - pre:new_at - pre + length])
    return notes


def closing_fade(seg, table):
    """seg with a raised-cosine fade from FADE_FROM_MS to FADE_TO_MS after sample `table`
    (where the key's NoteTable entry falls), silent after it."""
    seg = seg.copy()
    lo = max(0, table + ms_to_samples(FADE_FROM_MS))
    hi = max(0, table + ms_to_samples(FADE_TO_MS))
    n = ms_to_samples(FADE_TO_MS) - ms_to_samples(FADE_FROM_MS)
    ramp = 0.5 + 0.5 * np.cos(np.linspace(0.0, np.pi, n))
    seg[lo:hi] *= ramp[n - (hi - lo):, None]
    seg[hi:] = 0
    return seg


def place(notes, starts, gains):
    """The track in floating point: note k from sample starts[k], scaled by gains[k]."""
    out = np.zeros((LENGTH_SAMPLES, 2))
    for k, seg in enumerate(notes):
        table = ms_to_samples(NOTE_TABLE[k])
        seg = closing_fade(seg * gains[k], table - starts[k])
        out[starts[k]:starts[k] + len(seg)] += seg
    return out


def to_pcm(out):
    # Triangular dither of one step, from a fixed seed so the build repeats exactly; one
    # sequence for both channels, which stay the same.
    rng = np.random.default_rng(20080101)
    shape = (len(out), 1)
    dither = rng.random(shape) - rng.random(shape)
    return np.clip(np.round(out * 32767 + dither), -32768, 32767).astype("<i2")


def encode(pcm, wav, mp3):
    with wave.open(wav, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(pcm.tobytes())
    subprocess.run(["lame", "--quiet", "-q", "0", "--cbr", "-b", "192", "-m", "s",
                    "--resample", "44.1", "--noreplaygain", wav, mp3], check=True)


def build(notes, work, out):
    """Places, encodes and corrects until the decoded attacks and loudness are on target."""
    pre = ms_to_samples(PRE_ATTACK_MS)
    lead = ms_to_samples(ATTACK_TARGET_MS)
    tables = [ms_to_samples(NOTE_TABLE[k]) for k in range(KEYS)]
    starts = [tables[k] + lead - pre for k in range(KEYS)]
    # The common loudness: as loud as lets the peakiest note peak at PEAK_DBFS.
    unit = place(notes, starts, [1.0] * KEYS)
    levels = [note_loudness(unit, k) for k in range(KEYS)]
    peaks = [dbfs(unit[tables[k]:tables[k] + ms_to_samples(1000)]) for k in range(KEYS)]
    target = round(min(lv - pk for lv, pk in zip(levels, peaks)) + PEAK_DBFS, 2)
    gains = [10 ** ((target - lv) / 20) for lv in levels]
    print(f"loudness target {target:.2f} LUFS")
    wav = os.path.join(work, "PianoSound.wav")
    moves = [0] * KEYS
    for n in range(1, ROUNDS + 1):
        encode(to_pcm(place(notes, starts, gains)), wav, out)
        figures = measure(decode(out))
        onset_errors = [tables[k] + lead - f.onset for k, f in enumerate(figures)]
        loudness_errors = [target - f.loudness for f in figures]
        print(f"round {n}: attacks off by {min(onset_errors):+d}..{max(onset_errors):+d} samples, "
              f"loudness by {min(loudness_errors):+.3f}..{max(loudness_errors):+.3f} dB")
        if (max(map(abs, onset_errors)) <= ONSET_TOLERANCE
                and max(map(abs, loudness_errors)) <= LOUDNESS_TOLERANCE_DB):
            break
        # A note that lies well stays put. Pre-echo comes and goes with a note's place in
        # the MP3 frames, so a note moved twice already moves by half its error.
        for k in range(KEYS):
            if abs(onset_errors[k]) > ONSET_TOLERANCE or n == 1:
                starts[k] += onset_errors[k] if moves[k] < 2 else onset_errors[k] // 2
                moves[k] += 1
        gains = [g * 10 ** (e / 20) for g, e in zip(gains, loudness_errors)]
    problems = problems_with(decode(out))
    if problems:
        raise SystemExit("not on target after %d rounds: %s" % (ROUNDS, "; ".join(problems)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--work", required=True, help="folder for the intermediate files")
    parser.add_argument("--out", required=True, help="the MP3 to write")
    args = parser.parse_args()

    build(tuned_notes(render(args.work)), args.work, args.out)
    print(f"wrote {args.out}: {os.path.getsize(args.out)} bytes")


if __name__ == "__main__":
    main()
