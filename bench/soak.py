#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Drives the real program with random user actions for a bounded time and checks that it holds.

Runs inside an X session with a window manager (bench/soak.sh puts it in e2e_session's).
Where to click and the windows' titles come from e2e_layout (--layout). Actions: mouse moves and clicks over the keyboard, Start with small counts and with bad
text, the error boxes answered, Listen again, listen-to-all switched at random moments, window
moves, the intro's button. Checks, and exits non-zero when one fails:
  - the program stays alive and answers a _NET_WM_PING after every action;
  - no sanitizer report (ASAN_OPTIONS / UBSAN_OPTIONS log_path into the work folder);
  - resident memory grows by at most --max-growth-mb from the first sample to the last, and by
    at most --max-late-growth-mb over the second half of the run;
  - a window manager close ends it with exit code 0;
  - nothing is left in its temporary folder;
  - with a sound server in the session and --notes: every note its actions should make the
    program play is heard whole in the sink's monitor, but around a server the session killed
    (bench/soak_notes.py says how each is told and what is excused).

Usage: soak.py --program PATH --ping PATH --layout PATH [--notes PATH] [--seconds N] [--seed N]
              [--lsan-suppressions FILE]
"""
import argparse
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import soak_notes

BOX_TITLE = "^eumgam$"  # the application title: the program file's name

BAD_TEXTS = ["", "   ", " 2 ", "3.0", "0x", "$G1", "1e3", "-1", "$FFFFFFFF", "9" * 12,
             "7" * 5000, "다섯", "셋", "🎹", "2🎹", "\t", "1\t2", "\x7f", "삼.0"]
# Accepted numbers, kept small: Start with n questions blocks the window n seconds.
GOOD_TEXTS = ["0", "1", "2", "3", " 1", "+2", "$2", "0x3", "x1", "003"]


class SoakFailure(Exception):
    pass


class NoteCheckFailure(SoakFailure):
    """Notes cut or missing, the program otherwise sound: exit code 3, so that a caller may
    try another draw."""


def title_regex(title):
    """The POSIX extended regular expression, as xdotool takes it, that matches title alone."""
    return "^%s$" % re.sub(r"([\\^$.|?*+()\[\]{}])", r"\\\1", title)


class Layout:
    """The windows' titles (as regular expressions) and where their controls lie, in client
    pixels, as e2e_layout reads them from the program's layouts."""

    def __init__(self, tool):
        facts = {}
        for line in subprocess.run([tool], capture_output=True, text=True,
                                   check=True).stdout.splitlines():
            name, _, value = line.partition(" ")
            facts[name] = value

        def spot(name):
            return tuple(int(v) for v in facts[name].split())

        self.main_title = title_regex(facts["main-title"])
        self.intro_title = title_regex(facts["intro-title"])
        self.edit = spot("edit")
        self.start = spot("start")
        self.listen_again = spot("listen-again")
        self.listen_all = spot("listen-to-all")
        self.keyboard = spot("keyboard")  # left, top, width, height
        self.white_keys_y = spot("key-0")[1]  # below the black keys and the pointer
        self.intro_ok = spot("intro-ok")


class Session:
    """The program under test, its X windows and the tools that drive them."""

    def __init__(self, args, work):
        self.args = args
        self.work = work
        self.tmp = os.path.join(work, "tmp")
        os.mkdir(self.tmp)
        env = dict(os.environ)
        env.update({
            "TMPDIR": self.tmp,
            "QT_QPA_PLATFORM": "xcb",
            # The caller's own options come last and win.
            "ASAN_OPTIONS": ":".join(filter(None, [
                "log_path=%s/asan:detect_leaks=1:abort_on_error=0" % work,
                os.environ.get("ASAN_OPTIONS")])),
            "UBSAN_OPTIONS": "log_path=%s/ubsan:print_stacktrace=1:halt_on_error=1" % work,
        })
        if args.lsan_suppressions:
            env["LSAN_OPTIONS"] = "suppressions=" + os.path.abspath(args.lsan_suppressions)
        # Without a sound server of the session's, nothing to hear: SDL's dummy driver.
        if not env.get("PULSE_SERVER"):
            env.setdefault("SDL_AUDIODRIVER", "dummy")
        if not env.get("XDG_RUNTIME_DIR"):
            runtime = os.path.join(work, "runtime")
            os.mkdir(runtime, 0o700)
            env["XDG_RUNTIME_DIR"] = runtime
        self.log = open(os.path.join(work, "program.log"), "wb")
        self.proc = subprocess.Popen([args.program], env=env, stdout=self.log,
                                     stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        self.main = None
        # Every input and window request sent, with when it was sent: what the actions list
        # leaves out (moves, keys, windows) when a note is looked into afterwards.
        self.steps = open(os.path.join(work, "steps.txt"), "w")

    def tool(self, *argv, timeout=60, check=True):
        if argv[0] in ("xdotool", "wmctrl"):
            self.steps.write("%.3f %s\n" % (time.monotonic(), " ".join(argv[1:])[:80]))
        r = subprocess.run(argv, capture_output=True, text=True, timeout=timeout)
        if check and r.returncode != 0:
            raise SoakFailure("%s failed: %s%s" % (" ".join(argv), r.stdout, r.stderr))
        return r.stdout

    def windows(self, title):
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title],
                           capture_output=True, text=True, timeout=60)
        return [int(w) for w in r.stdout.split()]

    def wait_window(self, title, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.check_alive()
            found = self.windows(title)
            if found:
                return found[0]
            time.sleep(0.2)
        raise SoakFailure("no window titled %s after %d s" % (title, timeout))

    def client_origin(self, window):
        info = self.tool("xwininfo", "-id", str(window))
        x = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1))
        y = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1))
        return x, y

    def click(self, window, spot, button=1):
        """Clicks at spot in window, unless another window lies over it (the intro lies over
        the main window's buttons until it is closed): the soak would not know what it
        pressed. Returns when the click was sent, and whether it was."""
        x, y = self.client_origin(window)
        self.tool("xdotool", "mousemove", str(x + spot[0]), str(y + spot[1]))
        under = re.search(r"WINDOW=(\d+)", self.tool("xdotool", "getmouselocation", "--shell"))
        # The window manager's frame around the window is what the pointer finds.
        if not under or int(under.group(1)) not in (window, self.frame_of(window)):
            return time.monotonic(), False
        sent = time.monotonic()
        self.tool("xdotool", "click", str(button))
        return sent, True

    def frame_of(self, window):
        parent = re.search(r"Parent window id: (0x[0-9a-f]+)",
                           self.tool("xwininfo", "-id", str(window), "-tree"))
        return int(parent.group(1), 16) if parent else None

    def move_mouse(self, window, spot):
        x, y = self.client_origin(window)
        self.tool("xdotool", "mousemove", str(x + spot[0]), str(y + spot[1]))

    def key(self, keys):
        self.tool("xdotool", "key", "--clearmodifiers", keys)

    def type_text(self, text):
        if text:
            self.tool("xdotool", "type", "--delay", "0" if len(text) > 50 else "5", "--", text,
                      timeout=600)

    def check_alive(self):
        if self.proc.poll() is not None:
            raise SoakFailure("the program ended by itself with %s" % describe(self.proc.returncode))

    def answers(self, timeout_s):
        """True when the main window echoes a ping within timeout_s."""
        r = subprocess.run([self.args.ping, str(self.main), str(int(timeout_s * 1000))],
                           capture_output=True, text=True, timeout=timeout_s + 30)
        return r.returncode == 0

    def rss_kib(self):
        """VmRSS, and of it the program's own memory (RssAnon) and mapped files (RssFile)."""
        values = {}
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                key, _, rest = line.partition(":")
                if key in ("VmRSS", "RssAnon", "RssFile"):
                    values[key] = int(rest.split()[0])
        return values.get("VmRSS", 0), values.get("RssAnon", 0), values.get("RssFile", 0)

    def answer_boxes(self):
        """Closes every error box with Return; how many there were."""
        count = 0
        for box in self.windows(BOX_TITLE):
            self.tool("xdotool", "windowactivate", "--sync", str(box), check=False)
            self.tool("xdotool", "key", "--window", str(box), "Return", check=False)
            count += 1
        return count


def describe(code):
    return "signal %d" % -code if code < 0 else "exit code %d" % code


class Soak:
    def __init__(self, session, layout, rng, only=None):
        self.only = only  # the names of the actions drawn; None: all
        self.s = session
        self.layout = layout
        self.rng = rng
        self.counts = {}
        self.boxes = 0
        self.busy_s = 0.0  # the longest the window may be blocked after the last action
        # What may make a sound, as soak_notes.Checker.action takes it: (time, kind, arg).
        self.actions = []
        self.count_text = None  # what was typed into the count box last; None: not known

    def act(self):
        actions = [
            (30, self.mouse_move), (14, self.key_click), (10, self.start_good),
            (12, self.start_bad), (6, self.listen_again), (8, self.listen_all),
            (6, self.move_window), (4, self.intro_ok), (4, self.tab_and_keys),
        ]
        if self.only:
            actions = [(w, a) for w, a in actions if a.__name__ in self.only]
            if not actions:
                raise SoakFailure("--only names no action: %s" % ",".join(self.only))
        total = sum(w for w, _ in actions)
        pick = self.rng.uniform(0, total)
        for weight, action in actions:
            pick -= weight
            if pick <= 0:
                break
        self.busy_s = 0.0
        began = time.monotonic()
        action()
        self.counts[action.__name__] = self.counts.get(action.__name__, 0) + 1
        answered = self.s.answer_boxes()
        if answered:
            # A box already up when the action clicked took the click; when it came up is not
            # known, only that it was after the action began.
            self.actions.append((time.monotonic(), "box", began))
        self.boxes += answered

    def mouse_move(self):
        left, top, width, height = self.layout.keyboard
        for _ in range(self.rng.randint(1, 8)):
            self.s.move_mouse(self.s.main, (left + self.rng.randrange(width),
                                            top + self.rng.randrange(height)))

    def key_click(self):
        left, _, width, _ = self.layout.keyboard
        x = self.rng.randrange(width)
        sent, hit = self.s.click(self.s.main, (left + x, self.layout.white_keys_y))
        if hit:
            self.actions.append((sent, "key", soak_notes.key_at(x)))
        self.busy_s = 1.5

    def click_button(self, spot, kind):
        """A click on one of the main window's buttons, noted where it may sound."""
        sent, hit = self.s.click(self.s.main, spot)
        if hit:
            self.actions.append((sent, kind, self.count_text if kind == "start" else None))

    def set_count_text(self, text):
        if not self.s.click(self.s.main, self.layout.edit)[1]:
            return
        self.count_text = text
        self.s.key("ctrl+a")
        self.s.key("BackSpace")
        self.s.type_text(text)

    def start_good(self):
        self.set_count_text(self.rng.choice(GOOD_TEXTS))
        self.click_button(self.layout.start, "start")
        self.busy_s = 5

    def start_bad(self):
        self.set_count_text(self.rng.choice(BAD_TEXTS))
        self.click_button(self.layout.start, "start")
        self.busy_s = 3
        # Most of these raise an error box; answer it as a user would, one way or another.
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            boxes = self.s.windows(BOX_TITLE)
            if boxes:
                box = boxes[0]
                how = self.rng.choice(["Return", "space", "Escape", "KP_Enter"])
                self.s.tool("xdotool", "windowactivate", "--sync", str(box), check=False)
                self.s.key(how)
                self.boxes += 1
                break
            time.sleep(0.1)

    def listen_again(self):
        self.click_button(self.layout.listen_again, "again")
        self.busy_s = 5

    def listen_all(self):
        self.click_button(self.layout.listen_all, "all")
        time.sleep(self.rng.uniform(0, 3))

    def move_window(self):
        before = self.s.client_origin(self.s.main)
        self.s.tool("xdotool", "windowmove", str(self.s.main), str(self.rng.randrange(0, 560)),
                    str(self.rng.randrange(0, 500)))
        # The window manager moves it when it gets to it, and the intro, while open, follows it
        # on its next tick (it stays centred over the main window, on top). A click aimed
        # before either has moved passes the check of what lies under it and then lands beside
        # the window or on the intro: the program never sees it, and the check would wait for
        # notes it never played.
        deadline = time.monotonic() + 2
        while self.s.client_origin(self.s.main) == before and time.monotonic() < deadline:
            time.sleep(0.02)
        for intro in self.s.windows(self.layout.intro_title):
            seen = None
            while time.monotonic() < deadline:
                time.sleep(0.15)
                try:
                    now = self.s.client_origin(intro)
                except SoakFailure:
                    break  # closed meanwhile
                if now == seen:
                    break
                seen = now

    def intro_ok(self):
        for intro in self.s.windows(self.layout.intro_title):
            self.s.click(intro, self.layout.intro_ok)

    def tab_and_keys(self):
        self.s.tool("xdotool", "windowactivate", "--sync", str(self.s.main), check=False)
        keys = [self.rng.choice(["Tab", "shift+Tab", "space", "Escape", "Left", "Right"])
                for _ in range(self.rng.randint(1, 4))]
        # Space presses whatever button has the focus, or goes into the count box: what sounds
        # then is not foreseen.
        if "space" in keys:
            self.actions.append((time.monotonic(), "keys", None))
            self.count_text = None
        for key in keys:
            self.s.key(key)
        self.busy_s = 5


def sanitizer_reports(work):
    """The sanitizer logs that report something (a log may hold only the suppressions used)."""
    found = []
    for name in os.listdir(work):
        if re.match(r"(asan|ubsan)\.\d+", name):
            path = os.path.join(work, name)
            with open(path, errors="replace") as f:
                if re.search(r"ERROR: |runtime error|SUMMARY: ", f.read()):
                    found.append(path)
    return found


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--program", required=True)
    p.add_argument("--ping", required=True, help="the bench_wm_ping executable")
    p.add_argument("--layout", required=True, help="the e2e_layout executable")
    p.add_argument("--notes", help="the e2e_notes executable: check every note in the monitor")
    p.add_argument("--seconds", type=float, default=120)
    p.add_argument("--seed", type=int, default=None)
    p.add_argument("--lsan-suppressions")
    p.add_argument("--max-growth-mb", type=float, default=64)
    p.add_argument("--max-late-growth-mb", type=float, default=None)
    p.add_argument("--startup-s", type=float, default=120)
    p.add_argument("--keep", action="store_true", help="keep the work folder")
    p.add_argument("--only", help="draw only these actions (comma-separated names, as in the "
                   "report's actions by kind), to see what one of them costs")
    args = p.parse_args()
    seed = args.seed if args.seed is not None else random.SystemRandom().randrange(2**31)
    print("soak: seed %d (--seed %d repeats the draw), %.0f s, %s"
          % (seed, seed, args.seconds, args.program), flush=True)
    rng = random.Random(seed)
    layout = Layout(args.layout)
    work = tempfile.mkdtemp(prefix="eumgam-soak-")
    session = Session(args, work)
    ok = False
    exit_code = 1
    samples = []  # (seconds since start, actions, VmRSS, RssAnon, RssFile in KiB)
    recorder = None
    try:
        session.main = session.wait_window(layout.main_title, args.startup_s)
        if not session.answers(args.startup_s):
            raise SoakFailure("the main window does not answer after start-up")
        if args.notes and os.environ.get("PULSE_SERVER"):
            if not shutil.which("parecord"):
                raise SoakFailure("no parecord to record the sink's monitor with")
            recorder = soak_notes.MonitorRecorder(work, dict(os.environ))
            if not recorder.start():
                raise SoakFailure("the sink's monitor delivers nothing (recorder.log in %s)" % work)
        soak = Soak(session, layout, rng, args.only.split(",") if args.only else None)
        start = time.monotonic()
        samples.append((0.0, 0, *session.rss_kib()))
        actions = 0
        next_sample = 10.0
        while time.monotonic() - start < args.seconds:
            soak.act()
            actions += 1
            session.check_alive()
            # Blocked for as long as its notes last, then it must answer again.
            if not session.answers(soak.busy_s + 30):
                session.check_alive()
                raise SoakFailure("no answer after action %d (%s)" % (actions, soak.counts))
            elapsed = time.monotonic() - start
            if elapsed >= next_sample:
                samples.append((elapsed, actions, *session.rss_kib()))
                next_sample += 10.0
                if len(samples) % 6 == 1:
                    print("soak: %4.0f s, %4d actions, RSS %.1f MiB (own memory %.1f)"
                          % (elapsed, actions, samples[-1][2] / 1024, samples[-1][3] / 1024),
                          flush=True)
            if sanitizer_reports(work):
                raise SoakFailure("sanitizer report after action %d" % actions)
        samples.append((time.monotonic() - start, actions, *session.rss_kib()))
        soak.boxes += session.answer_boxes()

        # Stopped listening, boxes answered: the close must end it cleanly.
        for _ in range(3):
            if not session.answer_boxes():
                break
            time.sleep(0.5)
        soak.actions.append((time.monotonic(), "close", None))
        session.tool("wmctrl", "-i", "-c", str(session.main))
        try:
            code = session.proc.wait(timeout=120)
        except subprocess.TimeoutExpired:
            raise SoakFailure("still running 120 s after the window manager closed it")
        report(samples, soak, actions)
        notes_failure = None
        if recorder:
            time.sleep(0.5)  # the last note's tail
            recorder.stop()
            try:
                check_notes(args, recorder, soak, start)
            except NoteCheckFailure as e:
                notes_failure = e  # after the checks below, which fail harder
        if code != 0:
            raise SoakFailure("ended with %s after the close" % describe(code))
        time.sleep(0.5)  # sanitizer logs of exit-time leak checks
        reports = sanitizer_reports(work)
        if reports:
            raise SoakFailure("sanitizer reports: %s" % ", ".join(reports))
        left = os.listdir(session.tmp)
        if left:
            raise SoakFailure("left in TMPDIR: %s" % left)
        check_growth(samples, args)
        if notes_failure:
            raise notes_failure
        ok = True
        print("soak: passed")
    except (SoakFailure, subprocess.TimeoutExpired, OSError) as e:
        print("soak: FAILED: %s" % e, flush=True)
        exit_code = 3 if isinstance(e, NoteCheckFailure) else 1
        if samples:
            print("soak: last samples (s, actions, VmRSS, RssAnon, RssFile KiB): %s" % samples[-6:])
    finally:
        if recorder:
            recorder.stop()
        if session.proc.poll() is None:
            session.proc.send_signal(signal.SIGKILL)
            session.proc.wait()
        session.log.close()
        session.steps.close()
        if not ok:
            for path in sanitizer_reports(work)[:2]:
                print(open(path, errors="replace").read()[:6000])
            log = open(os.path.join(work, "program.log"), errors="replace").read()
            print("program output (last 3000 characters):\n" + log[-3000:])
        if ok and not args.keep:
            shutil.rmtree(work, ignore_errors=True)
        else:
            print("soak: work folder kept: %s" % work)
    sys.exit(0 if ok else exit_code)


def report(samples, soak, actions):
    first, last = samples[0], samples[-1]
    middle = min(samples, key=lambda s: abs(s[0] - last[0] / 2))
    print("soak: %d actions in %.0f s, %d error boxes answered" % (actions, last[0], soak.boxes))
    print("soak: actions by kind: " + ", ".join(
        "%s %d" % kv for kv in sorted(soak.counts.items())))
    for label, (t, n, rss, anon, mapped) in (("start", first), ("middle", middle), ("end", last)):
        print("soak: RSS at %-6s (%5.0f s, %4d actions): %6.1f MiB (own memory %5.1f, mapped files"
              " %5.1f)" % (label, t, n, rss / 1024, anon / 1024, mapped / 1024))


def check_notes(args, recorder, soak, start):
    """Every note the actions should have played, against the monitor."""
    if not recorder.segments:
        raise SoakFailure("the sink's monitor recorded nothing")
    faults = soak_notes.read_faults(os.environ.get("EUMGAM_SESSION_FAULTS"))
    soak_notes.save(recorder.folder, soak.actions, faults)
    checker = soak_notes.check_notes(args.notes, recorder.segments, soak.actions, faults)
    summary, failed, extra = checker.report(start)
    seen = soak_notes.describe(checker, soak.actions, faults, start)
    with open(os.path.join(recorder.folder, "notes.txt"), "w") as f:
        f.write(seen)
    print("soak: %d faults injected (%s), the monitor in %d recordings"
          % (len(faults), ", ".join(kind for _, _, kind in faults) or "none",
             len(recorder.segments)))
    if extra:
        print("soak: heard besides, unexpected (s, key): %s"
              % ", ".join("%.1f %d" % e for e in extra[:20]))
    print("soak: " + summary, flush=True)
    if failed:
        # The work folder stays on this machine; the log is what a CI run leaves.
        spans = [(e.time - start - 8, e.time - start + 4) for e in checker.expected
                 if e.verdict in ("cut", "missing")]
        print("soak: what the check saw around the failed notes (s as above):")
        for line in seen.splitlines():
            if any(lo <= float(line.split()[0]) <= hi for lo, hi in spans):
                print("  " + line)
        raise NoteCheckFailure("%d notes cut or missing outside a killed server's window:\n  %s"
                               % (len(failed), "\n  ".join(failed)))


def check_growth(samples, args):
    first, last = samples[0], samples[-1]
    growth = (last[2] - first[2]) / 1024
    if growth > args.max_growth_mb:
        raise SoakFailure("RSS grew %.1f MiB, more than %.1f" % (growth, args.max_growth_mb))
    if args.max_late_growth_mb is not None:
        middle = min(samples, key=lambda s: abs(s[0] - last[0] / 2))
        late = (last[2] - middle[2]) / 1024
        print("soak: RSS growth over the second half: %.2f MiB" % late)
        if late > args.max_late_growth_mb:
            raise SoakFailure("RSS grew %.2f MiB over the second half, more than %.2f"
                              % (late, args.max_late_growth_mb))


if __name__ == "__main__":
    main()
