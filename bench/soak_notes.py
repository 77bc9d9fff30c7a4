#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The soak's ears: every note the program should have played for the soak's actions, checked
against what the sink's monitor heard.

MonitorRecorder records the monitor (parecord, which keeps the sink running) from start to stop,
a segment per server: when the server is killed its recorder ends, and a new one starts once a
server answers again. Each chunk's arrival is timed on the monotonic clock, so a frame of a
segment is placed in time as the soak's actions are.

check_notes() replays the actions against the notes e2e_notes finds in the segments (attack,
key, how long it sounds, holes). What each action makes the program play:
  - a key click: that key for a second (any key while listen-to-all holds the pointer, or where
    the click is right of the last key and the pointer stays where it was);
  - Start with a text the program reads as 1..100: that many random notes of a second each, back
    to back; their keys, as heard, become the questions;
  - Listen again: the questions again, with the keys heard first;
  - listen-to-all: the recording's fifteen notes 1.21 s apart from 0.48 s after the click, until
    the next click on it, a note played by anything else (which leaves it stalled, or ended if
    that note was the last key), or its last note's second is over.
A note is heard whole when its attack comes in its window (anchored to the note heard before it
in the same run of notes), it names the key, in tune within IN_TUNE_CENTS, and sounds at least
WHOLE_S (a note cut by the user's own click only as long as the click left it). A note that
follows another with no gap has no attack of its own: then the pitch and length are read where
it should be (a probe), or once the server goes on where it was held up there. A server held up
mid-note breaks the note in two: the rest of it, of the same key right after, counts with it.
Faults the session injected only move notes; a killed server loses what was in flight and what
is played until the program has a stream again, so notes expected from EXCUSED_BEFORE_S before a
kill to EXCUSED_AFTER_S after the new server is up are excused when cut or missing; one played
while it was away may also come once the new server is up, after the next click (its key tells
it from that click's), while one sent to the server just before the kill and due after it is
lost with it. The pitch of a note cut short is no question to expect again, and a quiz that lost
a question to the kill may have ended there (a Play that finds no server raises the error box,
and the quiz stops): its questions are then not known. A note held behind the sound before it is
late by that sound, not by the server, and leaves the clicks after it no lag. An error box the
soak answered after an action may have been up when the action clicked, and taken the click:
that click's notes may not come (nor is a note after the next click taken for them), and
listen-to-all's state after it is not known. Keyboard presses on whatever has the
focus (tab_and_keys) may play anything: from one until the next click on listen-to-all tells
again whether it plays, notes nobody expected are counted as unpredicted, not failed.

The soak leaves in its work folder (kept with --keep or on failure) the recordings, their
timing, its actions and the faults; as a command this checks such a folder again and writes
its notes.txt (every action, fault, expected and heard note in time order):
  soak_notes.py E2E_NOTES FOLDER
"""
import ast
import bisect
import glob
import os
import subprocess
import sys
import threading
import time
from dataclasses import dataclass, field

RATE = 44100
WHOLE_S = 0.9
# A wrong rate puts a note 147 cents off (44.1 against 48 kHz), a wrong key 100 or more; a
# suspend mid-note splices the sound, and one such note read 18 cents off.
IN_TUNE_CENTS = 30
EXCUSED_BEFORE_S = 1.2   # a note started this long before the kill may still be sounding
# The output retries a lost server after 0.1 s, doubling up to 2 s: within 3 s of the new
# server it has a stream again.
EXCUSED_AFTER_S = 3.0
NOTE_S = 1.0              # PlayNote: Play, a second, Stop
ALL_FIRST_S = 0.48        # listen-to-all: the first note's start in the recording
ALL_SPACING_S = 1.21
LAST_KEY = 14
KEY_WIDTH = 25
KEYS_END = 375            # no key right of this, in the keyboard picture's pixels
LATENCY_S = 0.05          # click to attack, about, on a server that keeps up
# How much later than that a note may start: a stream grown under load, a slow xdotool.
LATE_S = 0.6
# After a killed server, what was played while it was away comes once a new one is up, and all
# that follows comes after it for as long as the sound runs on: this long after the excused
# window notes may still come late.
BACKLOG_S = 5.0
# Listen-to-all's last note holds the window for its second (the timer sleeps), from at most a
# tick after it starts; clicks meanwhile wait.
LAST_HOLD_S = 1.15
# How a note is told that a kill cut as it began, before its pitch could be read.
CUT_AS_IT_BEGAN = "cut by the kill as it began"
PROBE_AFTER_S = 0.3       # a probe reads the pitch this far into where the note should be


def str_to_int(text):
    """The number the program's StrToInt makes of text, or None where it refuses it."""
    i = 0
    while i < len(text) and text[i] == " ":
        i += 1
    if i == len(text):
        return None
    negative, base = False, 10
    if text[i] in "+-":
        negative = text[i] == "-"
        i += 1
    elif text[i] in "$xX":
        base = 16
        i += 1
    elif text[i] == "0" and i + 1 < len(text) and text[i + 1] in "xX":
        base = 16
        i += 2
    if i == len(text):
        return None
    limit = 0xFFFFFFFF if base == 16 else (0x80000000 if negative else 0x7FFFFFFF)
    value = 0
    for c in text[i:]:
        digit = "0123456789abcdef".find(c.lower()) if c.isascii() else -1
        if digit < 0 or digit >= base:
            return None
        value = value * base + digit
        if value > limit:
            return None
    if base == 16:
        return value - (1 << 32) if value >= 1 << 31 else value
    return -value if negative else value


def typed_text(text):
    """What the count box holds after xdotool typed text into it: a tab moves the focus on."""
    return text.split("\t")[0]


def start_count(text):
    """The count Start reads from the typed text: None where it refuses it, "unsure" where that
    hangs on characters xdotool may fail to type (it has no key for every one), or the text is
    not known (None)."""
    if text is None:
        return "unsure"
    typed = typed_text(text)
    count = str_to_int(typed)
    plain = str_to_int("".join(c for c in typed if c.isascii() and c.isprintable()))
    return count if count == plain else "unsure"


def key_at(x):
    """The key a click at x in the keyboard picture plays, None right of the last key (the
    pointer then stays where it was)."""
    return min(x // KEY_WIDTH, LAST_KEY) if 0 <= x <= KEYS_END else None


@dataclass
class Segment:
    """One recorder's part of the monitor: raw s16le stereo in path, and when each chunk came."""
    path: str
    rate: int = RATE
    times: list = field(default_factory=list)    # arrival, monotonic seconds
    frames: list = field(default_factory=list)   # frames received up to and with that chunk

    def time_of(self, frame):
        """When the frame was rendered: the earliest its chunk and the next ones account for
        (a chunk read late places its frames late; the earliest is the sink's clock)."""
        i = bisect.bisect_right(self.frames, frame)
        best = None
        for j in range(i, len(self.frames)):
            if self.frames[j] - frame > self.rate * 0.3:
                break
            t = self.times[j] - (self.frames[j] - frame) / self.rate
            best = t if best is None else min(best, t)
        if best is None and self.frames:
            best = self.times[-1] - (self.frames[-1] - frame) / self.rate
        return best

    def frame_at(self, t):
        """The frame rendered at t, or None when this segment did not record then."""
        if not self.times or t < self.times[0] - self.frames[0] / self.rate or t > self.times[-1]:
            return None
        i = bisect.bisect_left(self.times, t)
        return max(0, int(self.frames[i] - (self.times[i] - t) * self.rate))


class MonitorRecorder:
    """The sink's monitor, recorded from start() to stop() across restarts of the server."""

    def __init__(self, folder, env, rate=RATE):
        self.folder = folder
        self.env = env
        self.rate = rate
        self.segments = []
        self._stopping = threading.Event()
        self._lock = threading.Lock()
        self._proc = None
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._first = threading.Event()
        self._log = open(os.path.join(folder, "recorder.log"), "ab")

    def start(self, timeout=20):
        """Starts recording; returns once the monitor delivers. A null sink no client asked
        for a short latency renders seconds at a time: the first chunk can take two."""
        self._thread.start()
        deadline = time.monotonic() + timeout
        while not self._first.wait(0.1):
            if time.monotonic() > deadline or not self._thread.is_alive():
                return False
        return True

    def stop(self):
        self._stopping.set()
        with self._lock:
            if self._proc and self._proc.poll() is None:
                self._proc.terminate()
        self._thread.join(30)
        self._log.close()

    def _run(self):
        while not self._stopping.is_set():
            segment = Segment(os.path.join(self.folder, "monitor-%d.raw" % len(self.segments)),
                              self.rate)
            with self._lock:
                if self._stopping.is_set():
                    return
                self._proc = subprocess.Popen(
                    ["parecord", "--raw", "--format=s16le", "--rate=%d" % self.rate,
                     "--channels=2", "--latency-msec=10", "--device=@DEFAULT_MONITOR@"],
                    env=self.env, stdout=subprocess.PIPE, stderr=self._log,
                    stdin=subprocess.DEVNULL)
            received = 0
            with open(segment.path, "wb") as out:
                while True:
                    chunk = os.read(self._proc.stdout.fileno(), 65536)
                    if not chunk:
                        break
                    now = time.monotonic()
                    out.write(chunk)
                    received += len(chunk)
                    segment.times.append(now)
                    segment.frames.append(received // 4)
                    self._first.set()
            self._proc.stdout.close()
            self._proc.wait()
            if segment.times:
                self.segments.append(segment)
                with open(segment.path + ".times", "w") as out:
                    out.writelines("%.6f %d\n" % a for a in zip(segment.times, segment.frames))
            else:
                os.remove(segment.path)
            # The server is away: try again shortly.
            self._stopping.wait(0.2)


@dataclass
class Note:
    """A note e2e_notes found: where, the key (-1: no clear pitch), tuning, how long it sounds
    and the holes in it."""
    time: float
    key: int
    cents: float
    seconds: float
    holes: int = 0
    used: bool = False


@dataclass
class Expected:
    action: str       # what played it, for the report
    at: float         # the action's time
    time: float       # when it should start
    key: object       # None: any key
    must_last: float
    verdict: str = ""  # whole, cut, missing, excused
    why: str = ""
    heard_at: float = None  # the attack taken for it
    heard: str = ""         # or what was taken for it where it had none
    likely: object = None   # with any key: the key clicked, taken first where it sounds
    box_may_take: bool = False  # of a click an error box may have taken: it may not come


class Ears:
    """Heard notes, and probes where a note has no attack of its own."""

    def __init__(self, notes, probe):
        self.notes = sorted(notes, key=lambda n: n.time)
        self.times = [n.time for n in self.notes]
        self.probe = probe  # time -> Note or None

    def candidates(self, lo, hi):
        i = bisect.bisect_left(self.times, lo)
        while i < len(self.notes) and self.notes[i].time <= hi:
            if not self.notes[i].used:
                yield self.notes[i]
            i += 1


class Faults:
    def __init__(self, faults):
        self.faults = sorted(faults)  # (start, end, kind)

    def allowance(self, lo, hi):
        """How much later than planned notes between lo and hi may come: what the faults
        around them held the server up."""
        extra = 0.0
        for start, end, kind in self.faults:
            restart = kind == "restart"
            reach = EXCUSED_AFTER_S + BACKLOG_S if restart else 1.5
            if end + reach >= lo and start <= hi:
                extra += end - start + (EXCUSED_AFTER_S if restart else 0.3)
        return extra

    def near(self, lo, hi):
        """Whether any fault touches lo..hi."""
        return any(start <= hi and end + 0.3 >= lo for start, end, _ in self.faults)

    def past_hold_up(self, t):
        """t, or where a server held up at t (stopped, its sink suspended) goes on again."""
        for start, end, kind in self.faults:
            if kind != "restart" and start - 0.02 <= t <= end + 0.05:
                t = end + 0.05
        return t

    def kill_between(self, lo, hi):
        """When a kill came after lo and by hi, or None."""
        return next((start for start, _, kind in self.faults
                     if kind == "restart" and lo < start <= hi), None)

    def excused(self, t):
        return any(start - EXCUSED_BEFORE_S <= t <= end + EXCUSED_AFTER_S
                   for start, end, kind in self.faults if kind == "restart")


class Checker:
    """The program as the soak sees it: whether listen-to-all plays, the questions, and what
    each action should make it play."""

    def __init__(self, ears, faults):
        self.ears = ears
        self.faults = faults
        self.expected = []
        self.unknown_spans = []   # (from, to): notes heard there were nobody's to expect
        self.unknown_since = None
        self.all_state = "off"    # off, playing, stalled (a note played into it), unknown
        self.all_base = 0.0       # playing: note k should start at all_base + 1.21 k
        self.all_next = 0         # the next of its notes to settle
        self.all_action = ""
        self.all_at = 0.0
        self.questions = []       # keys (None where not heard); None: not known
        self.blocked = []         # (from, to): the window waits, clicks wait with it
        # Where the notes played so far end: a note asked for before then follows them (what
        # was played while the server was away comes late, and all after it).
        self.sound_end = 0.0
        # Until when the window plays its last run of notes (PlayNote sleeps): a click then is
        # taken after it, and its note is no later than it should be.
        self.busy_until = 0.0
        # How far the sound runs behind the clicks: after a killed server what was played while
        # it was away comes late, and so does all that follows until the sound next stops.
        self.lag = 0.0
        # Listen-to-all's state when the action being replayed came, before it changed it.
        self.all_state_at_click = "off"
        # When the window was closed: nothing sounds after it, whatever was still to come.
        self.closed_at = float("inf")
        # (from, to): an error box the soak answered at to was up at some time after from;
        # a click between them may have fallen on the box, which takes it.
        self.box_spans = []

    # --- one note

    def judge(self, exp, note):
        if note is None:
            exp.verdict, exp.why = "missing", "not heard"
        elif note.seconds < exp.must_last:
            exp.verdict = "cut"
            exp.why = "sounded %.2f s of %.2f" % (note.seconds, exp.must_last)
        elif note.key < 0:
            exp.verdict, exp.why = "cut", "no clear pitch"
        elif abs(note.cents) > IN_TUNE_CENTS:
            exp.verdict, exp.why = "cut", "%+.0f cents off key %d" % (note.cents, note.key)
        else:
            exp.verdict = "whole"
        if exp.verdict != "whole" and self.faults.excused(exp.time):
            exp.why = "%s %s; the server was killed around then" % (exp.verdict, exp.why)
            exp.verdict = "excused"
        elif exp.verdict != "whole" and exp.box_may_take:
            exp.why = "%s %s; an error box may have taken the click" % (exp.verdict, exp.why)
            exp.verdict = "excused"
        self.expected.append(exp)

    def find(self, exp, lo, hi):
        """The heard note that fits best: the right key, nearest the plan; where none comes
        about when planned, what sounds there (a note that follows another with no gap has no
        attack of its own), if that is the note, in tune and lasting."""
        fits = [n for n in self.ears.candidates(lo, hi)
                if (n.key >= 0 if exp.key is None else n.key == exp.key)]
        fits = [n for n in fits if n.key == exp.likely] or fits
        best = min(fits, key=lambda n: abs(n.time - exp.time)) if fits else None
        if best is None or abs(best.time - exp.time) > LATE_S:
            # Begun where planned and cut by a kill as it began, too short for its pitch to be
            # read: that is the note, whatever comes later.
            begun = next((n for n in self.ears.candidates(exp.time - 0.1, exp.time + LATE_S)
                          if n.seconds < WHOLE_S and self.faults.kill_between(
                              n.time, n.time + n.seconds + 0.1) is not None), None)
            if begun:
                begun.used = True
                exp.heard_at = begun.time
                exp.heard = CUT_AS_IT_BEGAN
                return begun
            # Where the server was held up there, the pitch is read once it goes on.
            probe_at = self.faults.past_hold_up(exp.time + PROBE_AFTER_S)
            # What sounds after the next click is its own where this one may not have come.
            taken_by_box = exp.box_may_take and probe_at >= hi
            probe = None if taken_by_box else self.ears.probe(probe_at)
            into = probe_at - exp.time
            if (probe and probe.key >= 0 and exp.key in (None, probe.key)
                    and abs(probe.cents) <= IN_TUNE_CENTS
                    and (best is None or probe.seconds + into >= exp.must_last)):
                exp.heard = "no attack of its own; key %d sounds there" % probe.key
                return Note(exp.time, probe.key, probe.cents, probe.seconds + into)
        if best:
            best.used = True
            exp.heard_at = best.time
            if best.seconds < exp.must_last and self.faults.near(best.time,
                                                                 best.time + best.seconds):
                # A server held up mid-note breaks it, and the monitor then hears it go on.
                end = best.time + best.seconds
                rest = next((n for n in self.ears.candidates(end, end + 0.35)
                             if n.key == best.key), None)
                if rest:
                    rest.used = True
                    exp.heard = "broken by a fault, heard on at %.2f" % rest.time
                    return Note(best.time, best.key, best.cents,
                                rest.time + rest.seconds - best.time, best.holes + rest.holes)
        return best

    def effect(self, t):
        """Where in the sound a click at t takes effect."""
        if self.all_state != "playing" and t >= self.sound_end:
            self.lag = 0.0  # in silence a click is heard at once
        return t + self.lag

    def observe_lag(self, heard, prompt):
        late = heard - prompt
        self.lag = late if 0.0 < late < 3.0 else 0.0

    def hold(self, start, sure=True, busy_from=None):
        """The window waits from start for listen-to-all's last second; not sure where it is
        not known whether listen-to-all was on. A click from busy_from, while a run of notes
        still held the window, waits for that second too: listen-to-all's tick comes first."""
        since = start if busy_from is None else min(busy_from, start)
        self.blocked.append((since - 0.05, start + LAST_HOLD_S, sure))

    def released(self, t):
        """When a click at t is taken: at once, or once the window stops waiting; and whether
        that is sure."""
        for start, end, sure in self.blocked:
            if start <= t < end:
                return end, sure
        return t, True

    # --- runs of notes

    def play_notes(self, action, t, keys, next_t=None, clicked=None, after_next=None,
                   next_notes=None, lost=False):
        """PlayNote for each key, back to back, from a click at t; the keys heard. A note that
        may be excused takes no attack after the next action's click, that one's, but of its own
        key where it has one (the key expected, or the key clicked: where listen-to-all may hold
        the pointer, it plays that key unless it holds it), until the click after that. Where
        its key is not known, it is the first of a run heard after that click only if the run
        is longer than this run's rest and the next_notes the next action plays. Where an
        error box may have taken the click (lost), its notes may not come."""
        heard = []
        before = None
        # A note held behind the sound before it is late by that sound, not by the server.
        held_until = self.sound_end
        taken, sure = self.released(t)
        start = max(taken if sure else t, self.busy_until)
        # A stopped player places a Play at the later of now and where its last Stop left the
        # sound: once listen-to-all is off or stalled, a click follows the sound, not a lag
        # behind itself. Where it plays, or may, the note is placed on its time line.
        lag = self.lag if self.all_state_at_click in ("playing", "unknown") else 0.0
        first = max((taken if sure else t) + LATENCY_S + lag, self.sound_end)
        last = max(first, taken + LATENCY_S) + LATE_S
        for i, key in enumerate(keys):
            if before is None:
                plan = first + i * NOTE_S
                lo, hi = t - 0.05 + i * 0.95, last + i * 1.1
            else:
                plan = before.time + NOTE_S
                lo, hi = before.time + 0.9, before.time + 1.35
            hi += self.faults.allowance(lo, hi)
            kill = self.faults.kill_between(start + i * NOTE_S, plan)
            if kill is not None:
                # Sent to the server the kill took, and due after it: lost with it.
                hi = min(hi, kill + 0.1)
            # Played while the server was away, or a click a box may have taken: a note after
            # the next click is that click's, but for the server's late notes below.
            away = next_t is not None and self.faults.excused(plan)
            until_next = min(hi, next_t) if away or lost and next_t is not None else hi
            if plan > self.closed_at - 0.25:
                break  # the program was closed before it could sound
            own_key = key if key is not None else clicked if i == 0 else None
            exp = Expected(action, t, plan, key, WHOLE_S, likely=own_key, box_may_take=lost)
            before = self.find(exp, lo, until_next)
            if before is None and away and own_key is not None and until_next < hi:
                # Played while the server was away, it may come once a new one is up, right
                # after the next click: its own key there is this note, not that click's.
                late = Expected(action, t, plan, own_key, WHOLE_S)
                before = self.find(late, until_next,
                                   hi if after_next is None else min(hi, after_next))
                exp.heard_at, exp.heard = late.heard_at, late.heard
            elif before is None and away and own_key is None and until_next < hi and next_notes:
                # Its key unknown, it is told from the next action's notes by their count.
                rest = len(keys) - i
                # Notes of the click after that may follow with no gap: the run ends at it.
                run = self.run_after(until_next, hi, rest + next_notes,
                                     float("inf") if after_next is None
                                     else after_next + LATENCY_S)
                if len(run) == rest + next_notes:
                    before = run[0]
                    before.used = True
                    exp.heard_at = before.time
                    exp.heard = "came after the next click, before its %d notes" % next_notes
            if before and before.time + WHOLE_S > self.closed_at:
                exp.must_last = self.closed_at - before.time - 0.15
            self.judge(exp, before)
            if i == 0 and exp.heard_at is not None:
                self.observe_lag(exp.heard_at, max(start + LATENCY_S, held_until))
            # The pitch of a fragment is no question a user heard: any key will do for it.
            heard.append(before.key if before and before.key >= 0 and exp.verdict == "whole"
                         else key)
            if before:
                self.sound_end = max(self.sound_end, before.time + NOTE_S)
        self.busy_until = start + len(heard) * NOTE_S
        if heard and self.all_state != "off":
            self.after_note_into_all(t, heard[-1], exp.time + NOTE_S)
        return heard

    def run_after(self, lo, hi, most, until):
        """Up to most notes heard back to back, from the first attack after lo and by hi, each
        starting by until (one that follows another of the same key with no gap has no attack
        of its own)."""
        first = next((n for n in self.ears.candidates(lo, min(hi, until)) if n.key >= 0), None)
        run = [first] if first else []
        while run and len(run) < most and run[-1].time + NOTE_S <= until:
            prev = run[-1].time
            after = next((n for n in self.ears.candidates(prev + 0.9, min(prev + 1.35, until))
                          if n.key >= 0), None)
            if after is None:
                probe = self.ears.probe(prev + NOTE_S + PROBE_AFTER_S)
                if not probe or probe.key < 0:
                    break
                after = Note(prev + NOTE_S, probe.key, probe.cents, probe.seconds)
            run.append(after)
        return run

    def after_note_into_all(self, t, last, end):
        """A note played into listen-to-all leaves it where that note ends: on the last key
        it ends it, after the window has waited a second; elsewhere it stalls there until the
        next click on it."""
        if last == LAST_KEY:
            self.hold(end, sure=self.all_state != "unknown", busy_from=t)
            self.all_state = "off"
            self.resolve(t)
        elif last is None:
            self.unknown(t)
        elif self.all_state == "playing":
            self.all_state = "stalled"

    def settle_all(self, until, cut):
        """Listen-to-all's notes that should have started before until; with cut, it stops at
        until, and the note then sounding lasts as long as it had."""
        while self.all_state == "playing" and self.all_next <= LAST_KEY:
            k = self.all_next
            plan = self.all_base + k * ALL_SPACING_S
            if plan > until + (0.3 if cut else 0):
                break
            lo, hi = plan - 0.15, plan + 0.25
            hi += self.faults.allowance(lo - ALL_SPACING_S, hi)
            if cut and plan > until - 0.25:
                # Started about when the click came: heard or not, both are right.
                for n in self.ears.candidates(lo, hi):
                    if n.key == k:
                        n.used = True
                        break
                break
            exp = Expected(self.all_action, self.all_at, plan, k, WHOLE_S)
            if cut:
                exp.must_last = min(WHOLE_S, until - plan - 0.15)
            note = self.find(exp, lo, hi)
            self.judge(exp, note)
            self.all_next += 1
            if note:
                self.all_base = note.time - k * ALL_SPACING_S
            if k == LAST_KEY:
                # Its last second over, it ends itself.
                if note and note.key == LAST_KEY:
                    self.all_state = "off"
                    self.hold(note.time)
                else:
                    self.unknown(plan)
        if cut and self.all_state == "playing":
            self.all_state = "stalled"

    def start_all(self, t, label, base):
        self.all_state = "playing"
        self.all_action = label
        self.all_at = t
        self.all_base = base
        self.all_next = 0

    def first_of_all(self, t, late, next_t, next_may_play, clicked=None):
        """Key 0 of a listen-to-all started by a click taken at t, if one is heard within late
        of its plan, and before the next click could have started one, or, where the next
        action may play notes (a key 0 after it may be its note), before it. Where the sound
        ran late, the lag may have shrunk since it was seen: then from the click's own time."""
        lo = (t if clicked is None else min(t, clicked)) + 0.3
        hi = t + LATENCY_S + ALL_FIRST_S + late
        hi += self.faults.allowance(lo, hi)
        if next_t is not None:
            hi = min(hi, next_t if next_may_play else next_t + ALL_FIRST_S - 0.1)
        return next((n for n in self.ears.candidates(lo, hi) if n.key == 0), None)

    def unknown(self, t):
        if self.unknown_since is None:
            self.unknown_since = t
        self.all_state = "unknown"

    def resolve(self, t):
        if self.unknown_since is not None:
            self.unknown_spans.append((self.unknown_since, t))
            self.unknown_since = None

    # --- actions

    @staticmethod
    def notes_of(action, questions):
        """How many notes an action (kind, arg) plays back to back, given the questions it
        would replay; None where that is not known."""
        if action is None:
            return None
        kind, arg = action
        if kind == "key":
            return 1
        if kind == "start":
            count = start_count(arg)
            if count == "unsure":
                return None
            return count if count is not None and 0 < count <= 100 else 0
        if kind == "again":
            return None if questions is None else len(questions)
        return 0 if kind == "close" else None

    def action(self, t, kind, arg=None, next_t=None, after_next=None, next_action=None):
        """One action of the soak's, at t: key (arg: the key clicked, None right of the keys),
        start (arg: the text typed), again, all, keys (keyboard presses), close; next_t and
        after_next: when the next two came; next_action: the next (kind, arg)."""
        label = kind if arg is None else "%s %r" % (kind, arg)
        self.all_state_at_click = self.all_state
        at = self.effect(t)
        lost = kind in ("key", "start", "again", "all") and any(
            since <= t <= until for since, until in self.box_spans)
        if kind == "key":
            self.settle_all(at, cut=True)
            self.play_notes(label, t, [arg if self.all_state == "off" else None], next_t,
                            clicked=arg, after_next=after_next, lost=lost)
            if lost and self.all_state_at_click != "off":
                self.unknown(t)  # listen-to-all was stalled by the click, or not
        elif kind == "start":
            count = start_count(arg)
            if count is None:
                return  # an error box, nothing else
            if count == "unsure" or lost and not 0 < count <= 100:
                self.settle_all(at, cut=True)
                self.unknown(t)
                self.questions = None
                return
            if not 0 < count <= 100:
                self.questions = []  # refused or none: the questions are gone
                return
            self.settle_all(at, cut=True)
            planned = len(self.expected)
            heard = self.play_notes(label, t, [None] * count, next_t, after_next=after_next,
                                    next_notes=self.notes_of(next_action, [None] * count),
                                    lost=lost)
            # A Play that finds no server raises an error box, which ends the quiz with the
            # question it played drawn: after a question the kill took, how many there are is
            # not known. A quiz a box may have kept from starting left the questions as they
            # were unless it was heard whole.
            run = self.expected[planned:]
            lost_question = any(e.verdict == "excused" and e.heard_at is None for e in run[:-1])
            # So may a question the kill cut as it began, unless all after it were heard.
            cut = next((i for i, e in enumerate(run) if e.heard == CUT_AS_IT_BEGAN), None)
            if cut is not None and any(e.verdict != "whole" for e in run[cut + 1:]):
                lost_question = True
            if lost:
                lost_question = any(e.verdict != "whole" for e in run)
            self.questions = None if lost_question else heard
        elif kind == "again":
            if self.questions is None:
                self.settle_all(at, cut=True)
                self.unknown(t)
            elif self.questions:
                self.settle_all(at, cut=True)
                self.play_notes(label, t, list(self.questions), next_t, after_next=after_next,
                                lost=lost)
        elif kind == "all" and lost:
            # Started, stopped, or left as it was: what follows tells.
            self.settle_all(at, cut=True)
            self.unknown(t)
        elif kind == "all":
            self.listen_all(t, at, label, next_t,
                            next_action is None or next_action[0] != "all"
                            and self.notes_of(next_action, self.questions) != 0)
        elif kind == "keys":
            self.settle_all(at, cut=True)
            self.unknown(t)
            self.questions = None
        elif kind == "close":
            self.settle_all(at, cut=True)
            self.resolve(t)

    def listen_all(self, t, at, label, next_t, next_may_play):
        """A click at t on listen-to-all, taking effect in the sound at at; next_may_play:
        whether the next action may play notes of its own."""
        if self.all_state == "playing" and at < self.all_base + LAST_KEY * ALL_SPACING_S - 0.3:
            self.settle_all(at, cut=True)
            self.all_state = "off"
        elif self.all_state == "stalled":
            self.all_state = "off"
        elif self.all_state == "off":
            # Anchored on key 0 where it is heard; judged with the others.
            prompt, sure = self.released(t)
            taken = max(prompt, self.sound_end - LATENCY_S)
            # Where the window may not wait (not known whether listen-to-all ran to its end),
            # key 0 may follow the click itself.
            clicked = None if sure else max(t, self.busy_until, self.sound_end - LATENCY_S)
            first = self.first_of_all(taken, LATE_S, next_t, next_may_play, clicked)
            if first and first.time < prompt + LATENCY_S + ALL_FIRST_S - 0.3:
                prompt = clicked  # it did not wait
            if first:
                self.observe_lag(first.time,
                                 max(prompt, self.busy_until) + LATENCY_S + ALL_FIRST_S)
            else:
                # Started from silence, it is placed where the sound before it ends, and the
                # clicks into it run as far behind as that: a lag seen earlier is gone.
                self.lag = max(0.0, taken - max(prompt, self.busy_until))
            self.start_all(t, label, first.time if first else taken + LATENCY_S + ALL_FIRST_S)
        else:
            # About to end by itself (the click may wait for its last second, then start it
            # again), or not known: what follows the click tells.
            ending = self.all_state == "playing"
            self.settle_all(at, cut=True)
            first = self.first_of_all(at, LAST_HOLD_S + LATE_S, next_t, next_may_play,
                                      clicked=t)
            self.resolve(t)
            key0_due = at + (LAST_HOLD_S if ending else 0.0) + LATENCY_S + ALL_FIRST_S
            if first:
                prompt = max(self.released(t)[0], self.busy_until)
                self.observe_lag(first.time, prompt + LATENCY_S + ALL_FIRST_S)
                self.start_all(t, label, first.time)
            elif self.faults.near(at, at + LAST_HOLD_S + LATE_S + ALL_FIRST_S):
                # A fault may have swallowed the first note of a run the click started again.
                self.unknown(t)
            elif next_t is not None and next_t + LATENCY_S < key0_due + 0.25:
                # The next click came before a run started again could be heard.
                self.unknown(t)
            else:
                self.all_state = "off"

    def replay(self, actions):
        """Every action ((time, kind, arg), in order), each knowing the two that follow it. An
        error box answered (kind box, at its answer, arg: when the action before it began)
        makes no sound."""
        self.box_spans += [(arg, t) for t, kind, arg in actions if kind == "box"]
        actions = [a for a in actions if a[1] != "box"]
        for i, (t, kind, arg) in enumerate(actions):
            following = actions[i + 1:i + 3]
            self.action(t, kind, arg, following[0][0] if following else None,
                        following[1][0] if len(following) > 1 else None,
                        following[0][1:] if following else None)

    # --- the end

    def report(self, origin):
        """The summary line, a line for each note that failed, and the notes heard besides
        that nobody expected (seconds after origin, key)."""
        counts = {v: 0 for v in ("whole", "cut", "missing", "excused")}
        for e in self.expected:
            counts[e.verdict] += 1
        spans = self.unknown_spans + (
            [(self.unknown_since, float("inf"))] if self.unknown_since is not None else [])
        unused = [n for n in self.ears.notes if not n.used]
        unpredicted = [n for n in unused if any(a - 0.1 <= n.time <= b + 2 for a, b in spans)]
        extra = [(n.time - origin, n.key) for n in unused if n not in unpredicted]
        summary = ("notes expected %d, heard whole %d, cut %d, missing %d, excused %d "
                   "(heard besides: %d after keyboard presses, %d unexpected)"
                   % (len(self.expected), counts["whole"], counts["cut"], counts["missing"],
                      counts["excused"], len(unpredicted), len(extra)))
        failed = ["%s at %.1f s, key %s expected at %.1f s: %s (%s)"
                  % (e.action, e.at - origin, "any" if e.key is None else e.key,
                     e.time - origin, e.verdict, e.why)
                  for e in self.expected if e.verdict in ("cut", "missing")]
        return summary, failed, extra


def describe(checker, actions, faults, origin):
    """Everything the check saw, in time order, for a look afterwards."""
    lines = ["%8.2f action %s %s" % (t - origin, kind, "" if arg is None else repr(arg))
             for t, kind, arg in actions if kind != "box"]
    lines += ["%8.2f error box answered, up at some time after %.2f" % (t - origin, arg - origin)
              for t, kind, arg in actions if kind == "box"]
    lines += ["%8.2f fault %s until %.2f" % (a - origin, kind, b - origin)
              for a, b, kind in faults]
    lines += ["%8.2f expect key %s (%s at %.2f): %s %s; %s"
              % (e.time - origin, "any" if e.key is None else e.key, e.action, e.at - origin,
                 e.verdict, e.why,
                 "; ".join(x for x in ("" if e.heard_at is None else
                                       "attack at %.2f" % (e.heard_at - origin), e.heard) if x))
              for e in checker.expected]
    lines += ["%8.2f heard key %d %+.1f cents, %.2f s, %d holes%s"
              % (n.time - origin, n.key, n.cents, n.seconds, n.holes, "" if n.used else " *")
              for n in checker.ears.notes]
    lines.sort(key=lambda line: float(line.split()[0]))
    return "\n".join(lines) + "\n"


def run_notes(tool, segment, probes=()):
    """e2e_notes on one segment: its notes, and the probes asked for (by frame)."""
    out = subprocess.run([tool, str(segment.rate), segment.path] + [str(p) for p in probes],
                         capture_output=True, text=True, check=True, timeout=600).stdout
    notes, found = [], {}
    for line in out.splitlines():
        f = line.split()
        if f[0] == "note":
            notes.append(Note(segment.time_of(int(f[1])), int(f[2]), float(f[3]), float(f[4]),
                              int(f[5])))
        elif f[0] == "probe":
            found[int(f[1])] = Note(0.0, int(f[2]), float(f[3]), float(f[4]))
    return notes, found


def check_notes(tool, segments, actions, faults):
    """Replays the actions ((time, kind, arg), in order) against the segments' notes. Returns
    the checker, done. Probes are asked for in rounds: what one tells can change what the
    program is taken to do next."""
    notes = []
    for segment in segments:
        notes.extend(run_notes(tool, segment)[0])
    probed = {}  # (segment index, frame) -> Note or None

    for _ in range(5):
        asked = set()

        def probe(t):
            for i, segment in enumerate(segments):
                frame = segment.frame_at(t)
                if frame is not None:
                    if (i, frame) not in probed:
                        asked.add((i, frame))
                        return None
                    return probed[(i, frame)]
            return None

        for n in notes:
            n.used = False
        checker = Checker(Ears(notes, probe), Faults(faults))
        checker.closed_at = min((t for t, kind, _ in actions if kind == "close"),
                                default=float("inf"))
        checker.replay(actions)
        if not asked:
            return checker
        for i, segment in enumerate(segments):
            frames = sorted(f for s, f in asked if s == i)
            if frames:
                found = run_notes(tool, segment, frames)[1]
                for f in frames:
                    probed[(i, f)] = found.get(f)
    return checker


def read_faults(path, now=None):
    """The faults e2e_session wrote: (start, end, kind). One still under way (its end "-")
    lasts until now (by default, the time of reading): a kill at the close is no cut."""
    faults = {}
    if path and os.path.exists(path):
        with open(path) as f:
            for line in f:
                start, end, kind = line.split()
                if end == "-":
                    faults.setdefault((start, kind), None)
                else:
                    faults[(start, kind)] = float(end)
    if now is None:
        now = time.monotonic()
    return sorted((float(start), now if end is None else end, kind)
                  for (start, kind), end in faults.items())


def save(folder, actions, faults):
    """The actions and faults, for a check of the folder again later."""
    with open(os.path.join(folder, "actions.txt"), "w") as f:
        f.writelines("%.6f %s %r\n" % a for a in actions)
    with open(os.path.join(folder, "faults.txt"), "w") as f:
        f.writelines("%.6f %.6f %s\n" % fault for fault in faults)


def load(folder):
    """The segments, actions and faults a soak saved in folder."""
    segments = []
    for path in sorted(glob.glob(os.path.join(folder, "monitor-*.raw")),
                       key=lambda p: int(p.rsplit("-", 1)[1].split(".")[0])):
        segment = Segment(path)
        with open(path + ".times") as f:
            for line in f:
                t, frames = line.split()
                segment.times.append(float(t))
                segment.frames.append(int(frames))
        segments.append(segment)
    actions = []
    with open(os.path.join(folder, "actions.txt")) as f:
        for line in f:
            t, kind, arg = line.rstrip("\n").split(" ", 2)
            actions.append((float(t), kind, ast.literal_eval(arg)))
    return segments, actions, read_faults(os.path.join(folder, "faults.txt"))


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: soak_notes.py E2E_NOTES FOLDER")
    segments, actions, faults = load(sys.argv[2])
    checker = check_notes(sys.argv[1], segments, actions, faults)
    origin = actions[0][0] if actions else 0.0
    summary, failed, _ = checker.report(origin)
    with open(os.path.join(sys.argv[2], "notes.txt"), "w") as f:
        f.write(describe(checker, actions, faults, origin))
    print(summary)
    print("\n".join(failed))


if __name__ == "__main__":
    main()
