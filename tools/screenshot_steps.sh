#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What tools/make_screenshot.sh does inside the private X session: starts the program, hides
# the intro, answers a quiz of five notes, points at a key and grabs the main window with its
# frame. Every wait polls for what it waits for: a window, the program back in its event loop
# (a note blocks it for a second), the picture no longer changing.
#
# Usage (inside e2e_session): tools/screenshot_steps.sh BUILD OUT.png
set -euo pipefail
build=$1
out=$2
work=${EUMGAM_SESSION_DIR:?run it through tools/make_screenshot.sh}

fact() { "$build/e2e_layout" "$1"; }
title_regex() { sed 's/[][\\^$.|?*+(){}]/\\&/g; s/^/^/; s/$/$/' <<<"$1"; }
window() { timeout 90 xdotool search --sync --onlyvisible --name "$(title_regex "$(fact "$1")")" | head -n 1; }
# Returns once the program has handled all it was sent so far: only then does it answer a ping.
idle() { "$build/bench_wm_ping" "$main" 60000 >/dev/null; }
point() {
  local x y
  read -r x y <<<"$(fact "$1")"
  xdotool mousemove --window "$main" "$x" "$y" "${@:2}"
}
grab() { import -window "$frame" "rgb:$1"; }

"$build/eumgam" >"$work/program.log" 2>&1 &
program=$!
trap 'kill "$program" 2>/dev/null || true' EXIT

main=$(window main-title)
intro=$(window intro-title)
[[ -n $main && -n $intro ]] || {
  echo "the program's windows did not appear" >&2
  exit 1
}
# Its close box hides it, as 확인 does.
wmctrl -i -c "$intro"
for _ in $(seq 100); do
  xdotool search --onlyvisible --name "$(title_regex "$(fact intro-title)")" >/dev/null || break
  sleep 0.1
done
idle

point start click 1 # the box holds 5: five notes, one second each
idle
for key in 0 2 4 7 14; do
  point "key-$key" click 1
  idle
done
point key-9
idle

# The frame belongs to the window manager's parent window of the client.
frame=$(xwininfo -id "$main" -tree | sed -n 's/^ *Parent window id: \(0x[0-9a-f]*\).*/\1/p')
grab "$work/before"
for _ in $(seq 50); do
  sleep 0.2
  grab "$work/now"
  cmp -s "$work/before" "$work/now" && break
  mv "$work/now" "$work/before"
done
mkdir -p "$(dirname "$out")"
import -window "$frame" "$work/shot.png"
convert "$work/shot.png" -strip -define png:exclude-chunks=date,time "$out"
identify "$out"
