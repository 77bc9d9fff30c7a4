#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Drives the real program with random user actions for a bounded time (bench/soak.py), inside
# the private X session the end-to-end tests use (e2e_session), with a private sound server
# (SOAK_SOUND: pulseaudio, the default, or pipewire), which misbehaves every SOAK_FAULTS seconds
# (default 15; 0: never): it stops for 20 and 200 ms, its sink is suspended, it is restarted.
# Every note the soak's actions should make the program play is checked in the sink's monitor.
#
# Usage: bench/soak.sh SECONDS PROGRAM TOOLS_BUILD [soak.py options...]
#   PROGRAM      the eumgam binary to drive (scripts/test.sh: the sanitizer build's)
#   TOOLS_BUILD  a build folder holding e2e_session, e2e_layout, e2e_notes and bench_wm_ping (a
#                normal build)
# Example, a release build for 15 minutes, its memory watched over the second half:
#   bench/soak.sh 900 build/eumgam build --max-late-growth-mb 1
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
seconds=$1
program=$2
tools=$3
shift 3
faults=()
if [[ ${SOAK_FAULTS:-15} != 0 ]]; then faults=(--faults "${SOAK_FAULTS:-15}"); fi
exec "$tools/e2e_session" --sound "${SOAK_SOUND:-pulseaudio}" "${faults[@]}" -- \
  /usr/bin/python3 "$here/soak.py" --program "$program" --ping "$tools/bench_wm_ping" \
  --layout "$tools/e2e_layout" --notes "$tools/e2e_notes" --seconds "$seconds" \
  --lsan-suppressions "$here/../tests/lsan.supp" "$@"
