#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Median, minimum, maximum and quartiles: how every benchmark here sums up its figures.

As a module: summary(values) gives a Summary.
As a command, for shell scripts: reads "LABEL VALUE" lines and prints one line per label, in
the order the labels came, with its median, minimum, maximum and count, and with --baseline
LABEL each median's ratio to that label's.

Usage: stats.py [--unit UNIT] [--baseline LABEL] < FIGURES
"""
import argparse
import statistics
import sys
from typing import NamedTuple


class Summary(NamedTuple):
    median: float
    min: float
    max: float
    q1: float  # first and third quartile
    q3: float
    n: int


def summary(values):
    values = list(values)
    if not values:
        raise ValueError("no figures to sum up")
    q = statistics.quantiles(values, n=4) if len(values) > 1 else [values[0]] * 3
    return Summary(statistics.median(values), min(values), max(values), q[0], q[2], len(values))


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--unit", default="")
    p.add_argument("--baseline")
    args = p.parse_args()
    figures = {}
    for line in sys.stdin:
        if line.strip():
            label, value = line.split()
            figures.setdefault(label, []).append(float(value))
    sums = {label: summary(values) for label, values in figures.items()}
    base = sums[args.baseline].median if args.baseline else None
    width = max(map(len, sums), default=0)
    unit = " " + args.unit if args.unit else ""
    for label, s in sums.items():
        ratio = f", {s.median / base:.2f}x {args.baseline}" if base else ""
        print(f"{label:<{width}} median {s.median:7.1f}{unit} (min {s.min:.1f}, max {s.max:.1f},"
              f" n={s.n}){ratio}")


if __name__ == "__main__":
    main()
