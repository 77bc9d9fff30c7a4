#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Rebuilds assets/PianoSound.mp3 from Debian packages only, then checks it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" "$root/tools/packages.txt"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$root/tools/make_recording.py" --work "$work" --out "$root/assets/PianoSound.mp3"
/usr/bin/python3 "$root/tools/check_recording.py" --controls "$root/assets/PianoSound.mp3"
