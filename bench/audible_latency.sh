#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Click to attack, key by key, through a private PulseAudio server (null sink, monitor recorded
# with parecord), quoted against the device period of the same run; see audible_latency.cpp
# for exactly what is measured. Goal: every key <= 1 period + 10 ms, spread across keys <= 5 ms.
#
# Usage: bench/audible_latency.sh [build-dir] [rounds] [pipewire]
#        (default: build-bench, 3 clicks a key, PulseAudio)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:-$root/build-bench}
rounds=${2:-3}

"$root/scripts/deps.sh" "$here/packages.txt"
"$root/scripts/deps.sh" "$root/scripts/packages.txt"
# Configured each time: a build folder made before the X test extension was installed has to
# find it now.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target eumgam bench_audible_latency -j"${JOBS:-2}" >/dev/null
"$build/bench_audible_latency" "$rounds" ${3:+"$3"}
