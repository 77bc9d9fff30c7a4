"""Timing and measurements shared by make_recording.py and check_recording.py.

Debian's python3-numpy only; run with /usr/bin/python3.
"""
import numpy as np

RATE = 44100
KEYS = 15
MIDI_NOTES = [60, 62, 64, 65, 67, 69, 71, 72, 74, 76, 77, 79, 81, 83, 84]
NAMES = ["C4", "D4", "E4", "F4", "G4", "A4", "B4",
         "C5", "D5", "E5", "F5", "G5", "A5", "B5", "C6"]

# Where each key's note is played from: 480 + 1210 k ms; entry 15 closes the last span.
NOTE_TABLE = [480 + 1210 * k for k in range(KEYS + 1)]
# The attacks drift slowly through their spans: ~250 ms in for key 0, ~54 ms for key 14.
ATTACK_MS = [730 + 1196 * k for k in range(KEYS)]

# 728 MP3 frames' worth of samples, 19017 ms.
LENGTH_SAMPLES = 728 * 1152

ONSET_FRACTION = 0.05   # an attack starts where the note first reaches -26 dB of its peak
STEADY_FROM_MS, STEADY_TO_MS = 40, 440   # after the hammer's transient, before the damper
SPAN_MS = 1000          # a key plays from NoteTable[k] for one second


def target_hz(midi):
    return 440.0 * 2.0 ** ((midi - 69) / 12.0)


def cents(f, ref):
    return 1200.0 * np.log2(f / ref)


def ms_to_samples(ms):
    return int(round(ms * RATE / 1000.0))


def dbfs(x):
    peak = float(np.max(np.abs(x))) if len(x) else 0.0
    return 20.0 * np.log10(peak) if peak > 0 else -float("inf")


def onset(mono, start, end):
    """Index of the attack of the loudest note in [start, end).

    Walks back from the peak to the last millisecond that stays below
    ONSET_FRACTION of it, so the tail of an earlier note in the range does
    not count; the attack is the first sample after that reaching the fraction.
    """
    seg = np.abs(mono[start:end])
    peak = int(np.argmax(seg))
    threshold = ONSET_FRACTION * seg[peak]
    frame = ms_to_samples(1)
    i = peak
    while i > 0 and seg[max(0, i - frame):i].max() >= threshold:
        i -= frame
    i = max(0, i)
    return start + i + int(np.argmax(seg[i:peak + 1] >= threshold))


def fundamental(mono, lo, hi, midi):
    """The fundamental's frequency in Hz over samples [lo, hi).

    A Hann window and a long zero-padded FFT, the peak searched within a
    quarter tone of the expected pitch and refined on the log magnitude.
    """
    seg = mono[lo:hi]
    seg = (seg - seg.mean()) * np.hanning(len(seg))
    n = 1 << 20
    spectrum = np.abs(np.fft.rfft(seg, n))
    ref = target_hz(midi)
    first = int(ref * 2 ** (-50 / 1200) * n / RATE)
    last = int(ref * 2 ** (50 / 1200) * n / RATE) + 1
    i = first + int(np.argmax(spectrum[first:last]))
    a, b, c = np.log(spectrum[i - 1:i + 2] + 1e-30)
    shift = 0.5 * (a - c) / (a - 2 * b + c)
    return (i + shift) * RATE / n


def pitch_errors(mono, at, k):
    """Cents off equal temperament for key k whose attack is at sample `at`:
    over the tone's steady part, and over the second the program plays
    (from NoteTable[k], which lies ATTACK_MS[k] - NOTE_TABLE[k] before the attack).

    A piano string starts a little sharp and drifts, so the two differ by up to a cent or so.
    """
    ref = target_hz(MIDI_NOTES[k])
    steady = fundamental(mono, at + ms_to_samples(STEADY_FROM_MS),
                         at + ms_to_samples(STEADY_TO_MS), MIDI_NOTES[k])
    lo = at - ms_to_samples(ATTACK_MS[k] - NOTE_TABLE[k])
    span = fundamental(mono, lo, lo + ms_to_samples(SPAN_MS), MIDI_NOTES[k])
    return float(cents(steady, ref)), float(cents(span, ref))
