#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Summarises bench/startup.sh's measurements: start-up, memory and idle CPU against the bare
Qt window.

Usage: startup_report.py RESULTS_FILE IDLE_SECONDS
"""
import statistics, sys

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

def summary(values, unit):
    q = statistics.quantiles(values, n=4) if len(values) > 1 else [values[0]] * 3
    return (f"median {statistics.median(values):8.1f} {unit}  min {min(values):8.1f}  "
            f"max {max(values):8.1f}  quartiles {q[0]:.1f}..{q[2]:.1f}  (n={len(values)})")

print("\nstart-up, spawn to first viewable window")
for who, key, label in [("prog", "first_ms", "eumgam, first window"),
                        ("prog", "named_ms", "eumgam, main window "),
                        ("bare", "first_ms", "bare Qt window      ")]:
    print(f"  {label} {summary(col(who, key), 'ms')}")
bare_ms = statistics.median(col("bare", "first_ms"))
for key, label in [("first_ms", "first window"), ("named_ms", "main window ")]:
    m = statistics.median(col("prog", key))
    print(f"  ratio eumgam {label} / bare: {m / bare_ms:.2f}  (+{m - bare_ms:.1f} ms)"
          f"   goal <= 1.30")

print("\nresident memory, 1 s after the window")
for key in ["rss_kib", "hwm_kib"]:
    p = statistics.median(col("prog", key) + col("prog-idle", key)) / 1024
    b = statistics.median(col("bare", key) + col("bare-idle", key)) / 1024
    name = "VmRSS" if key == "rss_kib" else "VmHWM"
    print(f"  {name}: eumgam {p:6.1f} MiB, bare {b:6.1f} MiB, difference {p - b:+5.1f} MiB,"
          f" ratio {p / b:.2f}   goal difference <= 15 MiB")

print(f"\nCPU time over {idle_s:.0f} idle seconds: utime+stime (10 ms steps) and the scheduler's"
      " ns counters")
per10 = 10 / idle_s
for who, label in [("prog-idle", "eumgam"), ("bare-idle", "bare  ")]:
    ticks = col(who, "idle_ms")
    sched = col(who, "idle_sched_ms")
    print(f"  {label}: utime+stime median {statistics.median(ticks):6.1f} ms (max {max(ticks):.1f});"
          f" scheduler median {statistics.median(sched):7.2f} ms (max {max(sched):.2f})"
          f"  -> {statistics.median(sched) * per10:.1f} ms per 10 s")
    threads = {}
    for r in rows.get(who, []):
        for item in r["idle_threads"].split(","):
            if ":" in item:
                name, ms = item.rsplit(":", 1)
                threads.setdefault(name, []).append(float(ms))
    busy = sorted(((statistics.median(v), n) for n, v in threads.items()), reverse=True)
    print("          by thread (median ms): " +
          ", ".join(f"{n} {m:.2f}" for m, n in busy if m >= 0.01))
p = statistics.median(col("prog-idle", "idle_sched_ms")) * per10
b = statistics.median(col("bare-idle", "idle_sched_ms")) * per10
print(f"  per 10 s: eumgam {p:.1f} ms, bare {b:.1f} ms, difference {p - b:+.1f} ms;"
      f" goal eumgam <= 100 ms")
