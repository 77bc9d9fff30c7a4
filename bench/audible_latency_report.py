#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Sums up bench_audible_latency's measurements: click to attack key by key, for each device
the program went through, against its period. Goals: every key's median <= 1 period + 10 ms,
the spread of the keys' medians <= 5 ms. Over all clicks, the median and the worst. Holes per
minute of sound, the program's beside the machine's floor: the server's own client (pacat)
playing a steady tone at the same target, in the same run, holes found by the same rule; and the
least constant delay a bare client's stream of the program's shape allows on the same server (the
most it held ahead of the frame heard, bench_stream_hold), beside the program's click to its
first sample. Then
the quiet while: CPU time once the program let go of its stream against a bare window's (goal:
within 10 ms per 10 s), and the first note after it.

Usage: audible_latency_report.py [MEASUREMENTS]   (default: stdin)
"""
import sys

from stats import summary

GOAL_MARGIN_MS = 10
GOAL_SPREAD_MS = 5


def read(lines):
    m = {"server": None, "offset": {}, "period": {}, "release": [], "lag": [], "click": {},
         "quiet": [], "letgo": None, "quietcpu": None, "sink": None, "output": "protocol",
         "busy": 0, "floor": None, "hold": None, "holes": {}, "load": {}}
    for line in lines:
        kind, *f = line.split()
        if kind == "server":
            m["server"] = f[0]
        elif kind == "offset":
            m["offset"][int(f[0])] = float(f[1])
        elif kind == "period":
            m["period"][int(f[0])] = (float(f[1]), float(f[2]))
        elif kind in ("release", "lag"):
            m[kind].append(float(f[0]))
        elif kind == "click":
            m["click"].setdefault(int(f[0]), {}).setdefault(int(f[1]), []).append(float(f[2]))
        elif kind == "quiet":
            m["quiet"].append((int(f[0]), int(f[1]), float(f[2]), f[3] if len(f) > 3 else "?"))
        elif kind == "letgo":
            m["letgo"] = float(f[0])
        elif kind == "quietcpu":
            m["quietcpu"] = (float(f[0]), float(f[1]))
        elif kind == "sink":
            m["sink"] = f[0]
        elif kind == "output":
            m["output"] = f[0]
        elif kind == "busy":
            m["busy"] = int(f[0])
        elif kind == "floor":
            m["floor"] = float(f[0])
        elif kind == "hold":
            m["hold"] = {"median": float(f[0]), "max": float(f[1]), "lately": float(f[2])}
        elif kind == "holes":
            m["holes"][f[0]] = (int(f[1]), float(f[2]))
        elif kind == "load":
            m["load"][f[0]] = float(f[1])
    return m


def report_device(m, device, by_key):
    if not m["period"]:
        sys.exit("no stream found")
    # A stream whose target grew in place may be logged once only: the last one logged holds.
    tlength, final = m["period"][min(device, max(m["period"]))]
    print(f"\nafter {device} underflow(s) that grew the stream's target, or devices replaced")
    if m["server"] == "pulseaudio":
        print(f"stream as the server got it: {tlength:.2f} ms (tlength); "
              f"server's final stream latency {final:.2f} ms")
    else:
        print(f"stream target as the program asks for it: {tlength:.2f} ms")
    print(f"{'key':>4} {'attack@':>10} {'median':>10} {'min':>10} {'max':>10} "
          f"{'to 1st sample':>14} {'clicks':>7}")
    medians = []
    for key in sorted(by_key):
        s = summary(by_key[key])
        offset = m["offset"][key]
        medians.append(s.median)
        print(f"{key:4d} {offset:8.1f}ms {s.median:8.1f}ms {s.min:8.1f}ms {s.max:8.1f}ms "
              f"{s.median - offset:12.1f}ms {s.n:7d}")
    keys = summary(medians)
    goal = tlength + GOAL_MARGIN_MS
    spread = keys.max - keys.min
    print(f"click to attack, median per key ({keys.n} keys): worst {keys.max:.1f} ms = "
          f"{keys.max / tlength:.2f} periods; goal <= 1 period + {GOAL_MARGIN_MS} ms = "
          f"{goal:.1f} ms: {'met' if keys.max <= goal else 'NOT met'}")
    print(f"spread across keys: {spread:.1f} ms; goal <= {GOAL_SPREAD_MS} ms: "
          f"{'met' if spread <= GOAL_SPREAD_MS else 'NOT met'}")
    every = [(ms, key) for key, values in by_key.items() for ms in values]
    worst, worst_key = max(every)
    print(f"click to attack, all {len(every)} clicks on this stream: median "
          f"{summary(ms for ms, _ in every).median:.1f} ms, worst {worst:.1f} ms (key {worst_key})")


def all_clicks(m):
    """Median and worst over every click of the run, whatever stream it went to."""
    every = [(ms, key) for by_key in m["click"].values() for key, values in by_key.items()
             for ms in values]
    worst, worst_key = max(every)
    return summary(ms for ms, _ in every).median, worst, worst_key, len(every)


def per_minute(holes, seconds):
    return holes / seconds * 60 if seconds > 0 else float("nan")


def report_hold(m):
    """The floor's stream hold beside the program's click to its first sample, over the clicks
    on its first stream (the floor's shape); the latter, or None."""
    if m["hold"] is None:
        return None
    hold = m["hold"]
    print(f"\nleast constant delay on this server by its own timing reports, a bare client's"
          f" stream of the program's shape:"
          f" {hold['lately']:.1f} ms (each second's most ahead of the frame heard, median over"
          f" the seconds; the most {hold['max']:.1f} ms, the median reading {hold['median']:.1f}"
          f" ms)")
    first = m["click"].get(0)
    if not first:
        print("  program: no click on its first stream (its target grew before the first click)")
        return None
    to_sample = summary(ms - m["offset"][key] for key, values in first.items()
                        for ms in values)
    print(f"  program, click to its note's first sample on its first stream: median "
          f"{to_sample.median:.1f} ms ({to_sample.n} clicks), "
          f"{to_sample.median - hold['lately']:+.1f} ms beside it")
    return to_sample.median


def report_floor(m):
    """The program's holes beside the floor's, per minute of sound."""
    if "program" not in m["holes"] or "pacat" not in m["holes"]:
        return None
    program, program_s = m["holes"]["program"]
    pacat, pacat_s = m["holes"]["pacat"]
    print(f"\nholes inside the sound (silence of 2 ms or more that the sound comes back from)"
          f"{', ' + str(m['busy']) + ' busy loops running' if m['busy'] else ''}:")
    print(f"  program: {program} in {program_s:.1f} s of notes = "
          f"{per_minute(program, program_s):.1f} per minute")
    print(f"  floor, pacat at {m['floor']:.2f} ms: {pacat} in {pacat_s:.1f} s of tone = "
          f"{per_minute(pacat, pacat_s):.1f} per minute")
    return per_minute(program, program_s), per_minute(pacat, pacat_s)


def main():
    m = read(open(sys.argv[1]) if len(sys.argv) > 1 else sys.stdin)
    if not m["click"]:
        sys.exit("no click measured")
    print(f"clock alignment: chunks reached the recorder a median {summary(m['lag']).median:.2f}"
          f" ms after the sink's clock placed them")
    release = summary(m["release"])
    print(f"release sent to the X server's reply: median {release.median:.2f} ms, "
          f"max {release.max:.2f} ms")
    for device in sorted(m["click"]):
        report_device(m, device, m["click"][device])
    median, worst, worst_key, n = all_clicks(m)
    print(f"\nclick to attack, all {n} clicks of the run: median {median:.1f} ms, "
          f"worst {worst:.1f} ms (key {worst_key})")
    floor = report_floor(m)
    to_sample = report_hold(m)
    report_quiet(m)
    # One line for the table in bench/README.md.
    load = "/".join(f"{m['load'][w]:.1f}" for w in ("program", "pacat") if w in m["load"])
    holes = (f"holes/min program {floor[0]:.1f}, pacat {floor[1]:.1f}" if floor
             else "no floor measured")
    hold = (f"; to first sample {to_sample:.1f} ms, floor's stream holds "
            f"{m['hold']['lately']:.1f} ms" if to_sample is not None else "")
    print(f"\nrun: {m['server']}, {m['output']}, {'busy' if m['busy'] else 'quiet'}, "
          f"load {load}; click to attack median {median:.1f} ms, worst {worst:.1f} ms; {holes}"
          f"{hold}")


QUIET_CPU_GOAL_MS = 10


def report_quiet(m):
    if m["quietcpu"] is None:
        return
    program, bare = m["quietcpu"]
    print(f"\nquiet while: the program let go of its stream {m['letgo']:.1f} s after its window "
          f"came up; the sink was then {m['sink']}")
    print(f"CPU over 10 s after that: program {program:.0f} ms, bare Qt window {bare:.0f} ms; "
          f"goal within {QUIET_CPU_GOAL_MS} ms: "
          f"{'met' if program - bare <= QUIET_CPU_GOAL_MS else 'NOT met'}")
    for device, key, ms, sink in m["quiet"]:
        print(f"first note after a quiet while (key {key}, the pointer coming over the window "
              f"first, sink {sink} before it): click to attack {ms:.1f} ms; "
              f"{ms - m['offset'][key]:.1f} ms to its first sample")


if __name__ == "__main__":
    main()
