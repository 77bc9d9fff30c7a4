# SPDX-License-Identifier: GPL-3.0-or-later
"""Timing, decoding and measurements shared by make_recording.py and check_recording.py.

Debian's python3-numpy only; run with /usr/bin/python3.

Everything is measured on what the program plays: the MP3 decoded gaplessly by
libmpg123. "Sound" is any sample at or above QUIET_DBFS; below it is silence.
"""
import ctypes

import numpy as np

RATE = 44100
KEYS = 15
MIDI_NOTES = [60, 62, 64, 65, 67, 69, 71, 72, 74, 76, 77, 79, 81, 83, 84]
NAMES = ["C4", "D4", "E4", "F4", "G4", "A4", "B4",
         "C5", "D5", "E5", "F5", "G5", "A5", "B5", "C6"]

# Where each key's note is played from: 480 + 1210 k ms; entry 15 closes the last span.
NOTE_TABLE = [480 + 1210 * k for k in range(KEYS + 1)]
SPAN_MS = 1000          # a key plays from NoteTable[k] for one second

# 728 MP3 frames' worth of samples, 19017 ms.
LENGTH_SAMPLES = 728 * 1152

QUIET_DBFS = -60.0      # a note's first sample at this level is its attack; below it is silence
QUIET = 10 ** (QUIET_DBFS / 20)
ATTACK_TARGET_MS = 2.5  # every attack this long after its NoteTable entry
ATTACK_RANGE_MS = (0.0, 5.0)
ATTACK_SPREAD_MS = 2.0
SILENT_FROM_MS = 990    # each note has faded below QUIET_DBFS this long after its NoteTable entry
LOUDNESS_TOLERANCE_DB = 0.5   # every key within this of the keys' mean loudness, in stereo and mono
BALANCE_TOLERANCE_DB = 0.5    # left against right, either way
MIN_CORRELATION = 0.95
MAX_CENTS = 1.0
MAX_PEAK_DBFS = -0.5

STEADY_FROM_MS, STEADY_TO_MS = 40, 440   # after the hammer's transient, held


def target_hz(midi):
    return 440.0 * 2.0 ** ((midi - 69) / 12.0)


def cents(f, ref):
    return 1200.0 * np.log2(f / ref)


def ms_to_samples(ms):
    return int(round(ms * RATE / 1000.0))


def dbfs(x):
    peak = float(np.max(np.abs(x))) if len(x) else 0.0
    return 20.0 * np.log10(peak) if peak > 0 else -float("inf")


# --- decoding ---------------------------------------------------------------------------

MPG123_ADD_FLAGS, MPG123_GAPLESS, MPG123_QUIET = 2, 0x40, 0x20
MPG123_STEREO, MPG123_ENC_SIGNED_16 = 2, 0xD0
MPG123_OK, MPG123_DONE, MPG123_NEW_FORMAT = 0, -12, -11


def decode(path):
    """Stereo samples scaled to -1..1, gapless (encoder delay and padding removed), rounded to
    16 bits by libmpg123 exactly as the program receives them."""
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
        lib.mpg123_format(mh, RATE, MPG123_STEREO, MPG123_ENC_SIGNED_16)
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
    pcm = np.frombuffer(b"".join(chunks), dtype="<i2").reshape(-1, 2)
    return pcm.astype(np.float64) / 32768.0


# --- attack -----------------------------------------------------------------------------

def search_from(k):
    """Where key k's attack is looked for: after the previous note has had to fall silent."""
    return 0 if k == 0 else ms_to_samples(NOTE_TABLE[k - 1] + SILENT_FROM_MS)


def onset(audio, k):
    """Sample index of key k's attack: the first sample at or above QUIET_DBFS (either
    channel) after the previous note's silence; None when there is none before the next span."""
    lo, hi = search_from(k), ms_to_samples(NOTE_TABLE[k + 1])
    loud = np.flatnonzero(np.max(np.abs(audio[lo:hi]), axis=1) >= QUIET)
    return lo + int(loud[0]) if len(loud) else None


def attack_onset(mono, start, end, fraction=0.05):
    """Index of the hammer's attack of the loudest note in [start, end) of a clean render:
    the first sample reaching `fraction` of the peak after the last quiet millisecond."""
    seg = np.abs(mono[start:end])
    peak = int(np.argmax(seg))
    threshold = fraction * seg[peak]
    frame = ms_to_samples(1)
    i = peak
    while i > 0 and seg[max(0, i - frame):i].max() >= threshold:
        i -= frame
    i = max(0, i)
    return start + i + int(np.argmax(seg[i:peak + 1] >= threshold))


# --- loudness (ITU-R BS.1770 K-weighting) ------------------------------------

def k_weighting_coefficients(rate=RATE):
    """The two biquads of the K-weighting filter for any sample rate: the high shelf and the
    high pass, from the analogue prototypes the 48 kHz coefficients come from."""
    f0, gain_db, q = 1681.974450955533, 3.999843853973347, 0.7071752369554196
    k = np.tan(np.pi * f0 / rate)
    vh = 10 ** (gain_db / 20)
    vb = vh ** 0.4996667741545416
    a0 = 1 + k / q + k * k
    shelf = ([(vh + vb * k / q + k * k) / a0, 2 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0],
             [1.0, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0])
    f0, q = 38.13547087602444, 0.5003270373238773
    k = np.tan(np.pi * f0 / rate)
    a0 = 1 + k / q + k * k
    high_pass = ([1.0, -2.0, 1.0], [1.0, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0])
    return [shelf, high_pass]


def biquad(x, b, a):
    y = np.zeros_like(x)
    x1 = x2 = y1 = y2 = 0.0
    b0, b1, b2 = b
    _, a1, a2 = a
    for i, v in enumerate(x.tolist()):
        out = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2
        x2, x1, y2, y1 = x1, v, y1, out
        y[i] = out
    return y


_K_RESPONSE = None


def k_weighted(x):
    """x (samples by channels) through the K-weighting filter, from rest."""
    global _K_RESPONSE
    if _K_RESPONSE is None:
        # Both stages settle within a few ms; 0.5 s of impulse response is the filter.
        h = np.zeros(RATE // 2)
        h[0] = 1.0
        for b, a in k_weighting_coefficients():
            h = biquad(h, b, a)
        _K_RESPONSE = h
    n = len(x) + len(_K_RESPONSE) - 1
    size = 1 << (n - 1).bit_length()
    spectrum = np.fft.rfft(_K_RESPONSE, size)
    return np.stack([np.fft.irfft(np.fft.rfft(x[:, c], size) * spectrum, size)[:len(x)]
                     for c in range(x.shape[1])], axis=1)


def loudness(x):
    """Loudness in LUFS of x (samples by channels, -1..1): the K-weighted mean square over the
    whole of x, summed over the channels. Ungated: over one second, the gate's 400 ms blocks
    would drop or keep a decaying note's last block on a hair and jump by most of a dB."""
    y = k_weighted(x)
    power = float(np.sum(np.mean(y ** 2, axis=0)))
    return -0.691 + 10 * np.log10(power) if power > 0 else -float("inf")


def note_span(audio, k):
    """The second the program plays from NoteTable[k]."""
    lo = ms_to_samples(NOTE_TABLE[k])
    return audio[lo:lo + ms_to_samples(SPAN_MS)]


def note_loudness(audio, k):
    """Key k's loudness over the second the program plays from NoteTable[k]."""
    return loudness(note_span(audio, k))


# --- stereo image -----------------------------------------------------------------------

def balance(x):
    """Left against right in dB: the ratio of the channels' mean squares, as a meter shows it."""
    left, right = np.sum(x ** 2, axis=0)
    with np.errstate(divide="ignore", invalid="ignore"):
        return float(10 * np.log10(left / right))


def correlation(x):
    """The channels' correlation at lag 0: +1 for one signal in both, -1 for opposite polarity,
    0 for unrelated signals; NaN when a channel is silent."""
    left, right = np.sum(x ** 2, axis=0)
    with np.errstate(divide="ignore", invalid="ignore"):
        return float(np.sum(x[:, 0] * x[:, 1]) / np.sqrt(left * right))


def downmix_loudness(x):
    """Loudness of (L + R) / 2 in both channels, as a mono speaker plays the stereo track: the
    same as the stereo loudness for a centred mono source, less for one out of phase."""
    mono = (x[:, 0] + x[:, 1]) / 2
    return loudness(np.stack([mono, mono], axis=1))


def spread_from_mean(levels):
    """Each level's distance from the mean of the audible ones; a silent one is infinitely off."""
    finite = [v for v in levels if np.isfinite(v)]
    mean = float(np.mean(finite)) if finite else -float("inf")
    return mean, [v - mean if np.isfinite(v) else -float("inf") for v in levels]


# --- pitch ------------------------------------------------------------------------------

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
    with np.errstate(divide="ignore", invalid="ignore"):   # NaN for silence, found off pitch
        shift = 0.5 * (a - c) / (a - 2 * b + c)
    return (i + shift) * RATE / n


def pitch_errors(mono, at, second_from, k):
    """Cents off equal temperament for key k whose attack is at sample `at`: over the tone's
    held part, and over the second the program plays (from sample second_from).

    A piano string starts a little sharp and drifts, so the two differ by up to a cent or so.
    """
    ref = target_hz(MIDI_NOTES[k])
    steady = fundamental(mono, at + ms_to_samples(STEADY_FROM_MS),
                         at + ms_to_samples(STEADY_TO_MS), MIDI_NOTES[k])
    span = fundamental(mono, second_from, second_from + ms_to_samples(SPAN_MS), MIDI_NOTES[k])
    return float(cents(steady, ref)), float(cents(span, ref))


# --- the whole check --------------------------------------------------------------------

class KeyFigures:
    def __init__(self, k, audio):
        mono = audio.sum(axis=1) / 2
        table = ms_to_samples(NOTE_TABLE[k])
        self.key = k
        self.onset = onset(audio, k)
        self.offset_ms = None if self.onset is None else (self.onset - table) * 1000 / RATE
        self.loudness = note_loudness(audio, k)
        span = note_span(audio, k)
        self.balance = balance(span)
        self.correlation = correlation(span)
        self.downmix = downmix_loudness(span)
        self.cents = (pitch_errors(mono, self.onset, table, k) if self.onset is not None
                      else (float("nan"), float("nan")))
        self.peak = dbfs(audio[table:table + ms_to_samples(SPAN_MS)])
        # From the note's fade to the next span (or the end): must all be silence.
        end = ms_to_samples(NOTE_TABLE[k + 1]) if k + 1 < KEYS else None
        self.tail = dbfs(audio[ms_to_samples(NOTE_TABLE[k] + SILENT_FROM_MS):end])


def measure(audio):
    return [KeyFigures(k, audio) for k in range(KEYS)]


def problems_with(audio, figures=None):
    """Everything about the decoded recording that is out of bounds, as readable lines."""
    figures = figures or measure(audio)
    problems = []
    if len(audio) != LENGTH_SAMPLES:
        problems.append(f"length {len(audio)} samples, not {LENGTH_SAMPLES}")
    lead = dbfs(audio[:ms_to_samples(NOTE_TABLE[0])])
    if lead >= QUIET_DBFS:
        problems.append(f"sound before {NOTE_TABLE[0]} ms ({lead:.1f} dBFS)")
    offsets = []
    for f in figures:
        if f.offset_ms is None:
            problems.append(f"key {f.key}: no attack before the next span")
            continue
        offsets.append(f.offset_ms)
        if not ATTACK_RANGE_MS[0] <= f.offset_ms <= ATTACK_RANGE_MS[1]:
            problems.append(f"key {f.key}: attack {f.offset_ms:+.2f} ms after its NoteTable entry")
        if f.tail >= QUIET_DBFS:
            problems.append(f"key {f.key}: {f.tail:.1f} dBFS after +{SILENT_FROM_MS} ms")
        worst = max(f.cents, key=abs)
        if not abs(worst) <= MAX_CENTS:
            problems.append(f"key {f.key}: {worst:+.2f} cents off")
        if f.peak > MAX_PEAK_DBFS:
            problems.append(f"key {f.key}: peak {f.peak:.2f} dBFS")
    if offsets and max(offsets) - min(offsets) > ATTACK_SPREAD_MS:
        problems.append(f"attacks spread over {max(offsets) - min(offsets):.2f} ms")
    levels = [f.loudness for f in figures]
    mean = float(np.mean(levels))
    for f in figures:
        if abs(f.loudness - mean) > LOUDNESS_TOLERANCE_DB:
            problems.append(f"key {f.key}: loudness {f.loudness:.2f} LUFS, "
                            f"{f.loudness - mean:+.2f} dB from the keys' mean")
    # One centred image for every key, so that nothing but pitch tells them apart, in stereo
    # and on a mono speaker.
    for f in figures:
        if not abs(f.balance) <= BALANCE_TOLERANCE_DB:
            problems.append(f"key {f.key}: balance {f.balance:+.2f} dB, left over right")
        if not f.correlation >= MIN_CORRELATION:
            problems.append(f"key {f.key}: channel correlation {f.correlation:+.3f}")
    mean, offs = spread_from_mean([f.downmix for f in figures])
    for f, off in zip(figures, offs):
        if not abs(off) <= LOUDNESS_TOLERANCE_DB:
            problems.append(f"key {f.key}: mono downmix loudness {f.downmix:.2f} LUFS, "
                            f"{off:+.2f} dB from the keys' mean")
    return problems
