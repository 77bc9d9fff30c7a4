#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Summarises bench/startup.sh's measurements: start-up, memory and idle CPU against the bare
Qt window.

Usage: startup_report.py RESULTS_FILE IDLE_SECONDS
"""
import sys

from stats import summary

rows = {}
for line in open(sys.argv[1]):
    who, *pairs = line.split()
    row = {}
    for k, v in (p.split("=", 1) for p in pairs):
        row[k] = v if k == "idle_threads" else float(v)
    rows.setdefault(who, []).append(row)
idle_s = float(sys.argv[2])


def col(who, key):
    return [r[key] for r in rows.get(who, [])]


def median(values):
    return summary(values).median


def described(values, unit):
    s = summary(values)
    return (f"median {s.median:8.1f} {unit}  min {s.min:8.1f}  max {s.max:8.1f}  "
            f"quartiles {s.q1:.1f}..{s.q3:.1f}  (n={s.n})")


print("\nstart-up, spawn to first viewable window")
for who, key, label in [("prog", "first_ms", "eumgam, first window"),
                        ("prog", "named_ms", "eumgam, main window "),
                        ("bare", "first_ms", "bare Qt window      ")]:
    print(f"  {label} {described(col(who, key), 'ms')}")
bare_ms = median(col("bare", "first_ms"))
for key, label in [("first_ms", "first window"), ("named_ms", "main window ")]:
    m = median(col("prog", key))
    print(f"  ratio eumgam {label} / bare: {m / bare_ms:.2f}  (+{m - bare_ms:.1f} ms)"
          f"   goal <= 1.30")

print("\nresident memory, 1 s after the window")
for key in ["rss_kib", "hwm_kib"]:
    p = median(col("prog", key)) / 1024
    b = median(col("bare", key)) / 1024
    name = "VmRSS" if key == "rss_kib" else "VmHWM"
    print(f"  {name}: eumgam {p:6.1f} MiB, bare {b:6.1f} MiB, difference {p - b:+5.1f} MiB,"
          f" ratio {p / b:.2f}   goal difference <= 15 MiB")

print(f"\nCPU time over {idle_s:.0f} idle seconds, once the sound stream went quiet: utime+stime"
      " (10 ms steps) and the scheduler's ns counters")
per10 = 10 / idle_s
for who, label in [("prog-idle", "eumgam"), ("bare-idle", "bare  ")]:
    ticks = summary(col(who, "idle_ms"))
    sched = summary(col(who, "idle_sched_ms"))
    print(f"  {label}: utime+stime median {ticks.median:6.1f} ms (max {ticks.max:.1f});"
          f" scheduler median {sched.median:7.2f} ms (max {sched.max:.2f})"
          f"  -> {sched.median * per10:.1f} ms per 10 s")
    threads = {}
    for r in rows.get(who, []):
        for item in r["idle_threads"].split(","):
            if ":" in item:
                name, ms = item.rsplit(":", 1)
                threads.setdefault(name, []).append(float(ms))
    busy = sorted(((median(v), n) for n, v in threads.items()), reverse=True)
    print("          by thread (median ms): " +
          ", ".join(f"{n} {m:.2f}" for m, n in busy if m >= 0.01))
p = median(col("prog-idle", "idle_sched_ms")) * per10
b = median(col("bare-idle", "idle_sched_ms")) * per10
print(f"  per 10 s: eumgam {p:.1f} ms, bare {b:.1f} ms, difference {p - b:+.1f} ms;"
      f" goal difference <= 10 ms")
