#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes the screenshot the AppStream metainfo shows: the main window, frame included, after a quiz
# of five notes has been answered. Runs the built program (build/eumgam, or $1) on a private Xvfb
# display under openbox, without sound, and writes data/screenshots/main-window.png.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$root/build/eumgam}
out=$root/data/screenshots/main-window.png
[[ -x $program ]] || { echo "no program at $program; build it first" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 50); do [[ -s $work/display ]] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")
export XDG_RUNTIME_DIR=$work QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=dummy LANG=C.UTF-8
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1
"$program" &
pids+=($!)

main=""
for _ in $(seq 100); do
  main=$(xdotool search --onlyvisible --name '음감 · ' 2>/dev/null | head -n 1 || true)
  [[ -n $main ]] && break
  sleep 0.1
done
[[ -n $main ]] || { echo "the main window did not appear" >&2; exit 1; }
sleep 1

click() { xdotool mousemove --window "$1" "$2" "$3" click 1; }
intro=$(xdotool search --onlyvisible --name '^Intro\.\.$' | head -n 1)
click "$intro" 173 105   # 확인
sleep 0.5
click "$main" 150 54     # 시작: five notes, one second each
sleep 6.5
for key in 0 2 4 7 14; do
  click "$main" $((4 + 25 * key + 12)) 150
  sleep 1.3
done
xdotool mousemove --window "$main" $((4 + 25 * 9 + 12)) 150
sleep 0.5

# The frame belongs to the window manager's parent window of the client.
frame=$(xwininfo -id "$main" -tree | sed -n 's/^ *Parent window id: \(0x[0-9a-f]*\).*/\1/p')
mkdir -p "$(dirname "$out")"
import -window "$frame" "$work/shot.png"
convert "$work/shot.png" -strip -define png:exclude-chunks=date,time "$out"
identify "$out"
