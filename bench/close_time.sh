#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Whole-process close time: from the close request (the window manager's close box, sent with
# wmctrl) to the end of the process, for eumgam closed DELAY_S seconds after its main window
# appeared, against a bare Qt Widgets window (bench_bare_window) closed the same way, both in
# this run. bench/measure.sh close-time runs it in the end-to-end tests' private X session with
# a private PulseAudio server, which the program reaches through SDL's default choice.
# Each figure: median, min and max over RUNS launches, and the median's ratio to the bare
# window's. OTHER names another eumgam program (an older build, say) measured alongside.
#
# Usage (inside e2e_session): bench/close_time.sh BUILD
# Environment: RUNS (9), DELAY_S (0.5), OTHER (none)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: bench/close_time.sh BUILD, inside e2e_session (bench/measure.sh close-time)}
work=${EUMGAM_SESSION_DIR:?run inside e2e_session: bench/measure.sh close-time}
runs=${RUNS:-9}
delay=${DELAY_S:-0.5}
export QT_QPA_PLATFORM=xcb
unset SDL_AUDIODRIVER # as on a desktop: SDL's own choice

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# close_ms TITLE PROGRAM: one launch; prints the milliseconds from close request to exit.
close_ms() {
  local title=$1 program=$2 pid window t0 status
  "$program" >>"$work/programs.log" 2>&1 &
  pid=$!
  window=$(xdotool search --sync --name "$title" | head -n 1)
  sleep "$delay"
  t0=$(now_ms)
  wmctrl -i -c "$window"
  status=0
  wait "$pid" || status=$?
  echo $(($(now_ms) - t0))
  ((status == 0)) || {
    echo "$program ended with $status" >&2
    exit 1
  }
}

# record LABEL TITLE PROGRAM: one launch, its figure appended to the results.
record() {
  local ms
  ms=$(close_ms "$2" "$3")
  echo "$1 $ms" >>"$work/results"
}

echo "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), closed ${delay} s after the window appeared, $runs runs"
main_title=$("$build/e2e_layout" main-title)
for _ in $(seq "$runs"); do
  record eumgam "$main_title" "$build/eumgam"
  record bare "bare window" "$build/bench_bare_window"
  if [[ -n ${OTHER:-} ]]; then record other "$main_title" "$OTHER"; fi
done
echo "close request to exit:"
/usr/bin/python3 "$here/stats.py" --unit ms --baseline bare <"$work/results"
