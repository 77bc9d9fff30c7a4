#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Whole-process close time: from the close request (the window manager's close box, sent with
# wmctrl) to the end of the process, for eumgam closed DELAY_S seconds after its main window
# appeared, against a bare Qt Widgets window (bench_bare_window) closed the same way, both in
# this run, inside the private X session of the end-to-end tests with a private PulseAudio
# server (e2e_session --sound pulseaudio; the program reaches it through SDL's default choice).
# Each figure: median, min and max over RUNS launches, and the median's ratio to the bare
# window's. OTHER names another eumgam program (an older build, say) measured alongside.
#
# Usage: bench/close_time.sh [build-dir]   (default: build-bench next to this folder)
# Environment: RUNS (9), DELAY_S (0.5), OTHER (none), JOBS (2)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")

if [[ ${1:-} != --in-session ]]; then
  build=${1:-$root/build-bench}
  "$root/scripts/deps.sh" "$here/packages.txt"
  "$root/scripts/deps.sh" "$root/scripts/packages.txt"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" --target eumgam bench_bare_window e2e_session -j"${JOBS:-2}" >/dev/null
  exec "$build/e2e_session" --sound pulseaudio -- "$here/close_time.sh" --in-session "$build"
fi
build=$2
work=$EUMGAM_SESSION_DIR
runs=${RUNS:-9}
delay=${DELAY_S:-0.5}
export QT_QPA_PLATFORM=xcb
unset SDL_AUDIODRIVER  # as on a desktop: SDL's own choice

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
  ((status == 0)) || { echo "$program ended with $status" >&2; exit 1; }
}

summary() {  # LABEL FIGURES...: median min max
  local label=$1
  shift
  printf '%s\n' "$@" | sort -n | awk -v label="$label" '
    { v[NR] = $1 }
    END { printf "%s %d %d %d\n", label, v[int((NR + 1) / 2)], v[1], v[NR] }'
}

echo "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), closed ${delay} s after the window appeared, $runs runs"
main_title="음감 · 절대음감 연습"
declare -a prog=() bare=() other=()
for _ in $(seq "$runs"); do
  prog+=("$(close_ms "$main_title" "$build/eumgam")")
  bare+=("$(close_ms "bare window" "$build/bench_bare_window")")
  if [[ -n ${OTHER:-} ]]; then other+=("$(close_ms "$main_title" "$OTHER")"); fi
done
{
  summary bare "${bare[@]}"
  summary eumgam "${prog[@]}"
  if [[ -n ${OTHER:-} ]]; then summary other "${other[@]}"; fi
} | awk '
  NR == 1 { base = $2 }
  { printf "%-7s close to exit: median %5d ms (min %d, max %d), %.1fx the bare window\n",
      $1, $2, $3, $4, (base > 0 ? $2 / base : 0) }'
