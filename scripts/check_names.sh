#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the naming style in .clang-tidy on every source file a build compiles, and on the
# project headers they include. Usage: scripts/check_names.sh BUILD_DIR
# BUILD_DIR must have been configured (it holds compile_commands.json); files generated
# into it (Qt's moc and resources) are left out.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: check_names.sh BUILD_DIR}
[[ -f $build/compile_commands.json ]] || {
  echo "check_names: no compile_commands.json in $build" >&2
  exit 2
}
# The regexes match absolute paths; escape the characters of the checkout's own path.
escaped_root=$(printf '%s' "$root" | sed 's/[][\.*^$+?(){}|]/\\&/g')
ours="^$escaped_root/(quiz|sound|platform|ui|tests|bench|fuzz|tools)/"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
run-clang-tidy-14 -quiet -j"$(nproc)" -p "$build" -header-filter="$ours" "$ours" >"$log" 2>&1 ||
  status=1
# Each header's findings come once per file that includes it; show each once.
sed -r 's/\x1b\[[0-9;]*m//g' "$log" | grep -E '(warning|error):' | sort -u || true
if ((status != 0)); then
  echo "check_names: names out of the house style (see .clang-tidy)" >&2
  exit 1
fi
echo "check_names: $(grep -c '"file"' "$build/compile_commands.json") files, no findings"
