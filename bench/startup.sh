#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Whole-process start-up figures of eumgam against a bare Qt Widgets window (bench_bare_window),
# both measured in this run; bench/measure.sh startup runs it in the end-to-end tests' private
# X session:
#   - spawn to the first viewable window, and for eumgam to its main window (RUNS launches each,
#     alternating, after one unmeasured warm-up each): median, min, max, quartiles;
#   - VmRSS and VmHWM one second after the window appeared;
#   - CPU time (utime + stime) over IDLE_S idle seconds from IDLE_AFTER_S after the window, when
#     the program has let its sound stream go quiet (IDLE_RUNS launches each).
# Goals: start-up <= 1.3x the bare window, memory <= 15 MiB more, idle CPU within 10 ms per 10 s
# of the bare window, which runs a 100 ms timer as the intro window does.
#
# Usage (inside e2e_session --sound pulseaudio): bench/startup.sh BUILD
# Environment: RUNS (11), IDLE_RUNS (3), IDLE_S (10), IDLE_AFTER_S (12)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: bench/startup.sh BUILD, inside e2e_session (bench/measure.sh startup)}
work=${EUMGAM_SESSION_DIR:?run inside e2e_session: bench/measure.sh startup}
runs=${RUNS:-11}
idle_runs=${IDLE_RUNS:-3}
idle_s=${IDLE_S:-10}
idle_after_ms=$((${IDLE_AFTER_S:-12} * 1000))

# Both programs see the same platform and fonts; eumgam sounds through the session's private
# PulseAudio server, as on a desktop.
export QT_QPA_PLATFORM=xcb
probe="$build/bench_startup_probe"
main_title=$("$build/e2e_layout" main-title)
prog() { "$probe" --name "$main_title" "$@" -- "$build/eumgam"; }
bare() { "$probe" --name "bare window" "$@" -- "$build/bench_bare_window"; }
# measure LABEL prog|bare [probe options]: one launch, its figures appended to the results.
measure() {
  local label=$1 out
  shift
  out=$("$@") || {
    echo "launch for $label failed" >&2
    exit 1
  }
  echo "$label $out" >>"$work/results"
}

echo "display $DISPLAY, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
prog --settle-ms 0 >/dev/null
bare --settle-ms 0 >/dev/null
for i in $(seq "$runs"); do
  # Alternating order, so neither always starts right after the other.
  if ((i % 2)); then
    measure prog prog
    measure bare bare
  else
    measure bare bare
    measure prog prog
  fi
done
for _ in $(seq "$idle_runs"); do
  measure prog-idle prog --settle-ms "$idle_after_ms" --idle-s "$idle_s"
  measure bare-idle bare --settle-ms "$idle_after_ms" --idle-s "$idle_s"
done

/usr/bin/python3 "$here/startup_report.py" "$work/results" "$idle_s"
