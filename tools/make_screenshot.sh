#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Retakes the screenshot the README and the AppStream metainfo show,
# data/screenshots/main-window.png: the main window, frame included, after a quiz of five notes
# has been answered. The built program runs without sound in the end-to-end tests' private X
# session (e2e_session); tools/screenshot_steps.sh drives it there.
#
# Usage: tools/make_screenshot.sh [BUILD]
#   BUILD  a build folder holding eumgam, e2e_session, e2e_layout and bench_wm_ping (default:
#          build, as scripts/test.sh leaves it)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
for tool in eumgam e2e_session e2e_layout bench_wm_ping; do
  [[ -x $build/$tool ]] || {
    echo "no $tool in $build; build it first: cmake --build $build --target $tool" >&2
    exit 1
  }
done
SDL_AUDIODRIVER=dummy LANG=C.UTF-8 exec "$build/e2e_session" -- \
  "$root/tools/screenshot_steps.sh" "$build" "$root/data/screenshots/main-window.png"
