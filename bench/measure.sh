#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs one whole-process benchmark: installs the packages it needs (bench/packages.txt and
# scripts/packages.txt), configures and builds what it runs in BUILD, then measures.
#
# Usage: bench/measure.sh BENCHMARK [BUILD] [ARG...]     (BUILD defaults to build-bench)
#   startup           spawn to first window, memory and idle CPU against a bare Qt window, in
#                     the end-to-end tests' private X session with a private PulseAudio server
#                     (bench/startup.sh)
#   close-time        close request to the end of the process against a bare Qt window, in
#                     that session with a private PulseAudio server (bench/close_time.sh)
#   audible-latency   click to attack, key by key, through a private sound server, and holes per
#                     minute beside the machine's floor (pacat at the same target, same run),
#                     and the least constant delay a bare stream of the program's shape allows
#                     there (audible_latency.cpp, stream_hold.cpp); ARGs: [clicks-per-key, default 3], then in any order
#                     [pulseaudio|pipewire] [sdl: the SDL fallback instead of the server's protocol]
#                     [busy: two busy loops spinning through the program's part and the floor's]
# Environment: JOBS (2), and each benchmark's own (see its script).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
usage="usage: bench/measure.sh startup|close-time|audible-latency [BUILD] [ARG...]"
bench=${1:?$usage}
build=${2:-$root/build-bench}
shift $(($# < 2 ? $# : 2))

case $bench in
  startup) targets=(eumgam bench_bare_window bench_startup_probe e2e_session e2e_layout) ;;
  close-time) targets=(eumgam bench_bare_window e2e_session e2e_layout) ;;
  audible-latency) targets=(eumgam bench_bare_window bench_stream_hold bench_audible_latency) ;;
  *)
    echo "$usage" >&2
    exit 2
    ;;
esac

"$root/scripts/deps.sh" "$here/packages.txt"
"$root/scripts/deps.sh" "$root/scripts/packages.txt"
# Configured each time: a build folder made before a package was installed finds it now. The
# private session and the program's driver come with the end-to-end tests.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
cmake --build "$build" --target "${targets[@]}" -j"${JOBS:-2}" >/dev/null

case $bench in
  startup) exec "$build/e2e_session" --sound pulseaudio -- "$here/startup.sh" "$build" ;;
  close-time) exec "$build/e2e_session" --sound pulseaudio -- "$here/close_time.sh" "$build" ;;
  audible-latency)
    "$build/bench_audible_latency" "$@" >"$build/audible_latency.txt"
    /usr/bin/python3 "$here/audible_latency_report.py" "$build/audible_latency.txt"
    ;;
esac
