#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the naming style in .clang-tidy on every source file the builds compile, and on the
# project headers they include, in one pass. Usage: scripts/check_names.sh BUILD_DIR...
# Each BUILD_DIR must have been configured (it holds compile_commands.json); a file compiled
# by several builds is checked once, and files generated into them (Qt's moc and resources)
# are left out.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
(($# > 0)) || {
  echo "usage: check_names.sh BUILD_DIR..." >&2
  exit 2
}
for build in "$@"; do
  [[ -f $build/compile_commands.json ]] || {
    echo "check_names: no compile_commands.json in $build" >&2
    exit 2
  }
done
# The regexes match absolute paths; escape the characters of the checkout's own path.
escaped_root=$(printf '%s' "$root" | sed 's/[][\.*^$+?(){}|]/\\&/g')
ours="^$escaped_root/(quiz|sound|platform|ui|tests|bench|fuzz|tools)/"
log=$(mktemp)
union=$(mktemp -d)
trap 'rm -rf "$log" "$union"' EXIT
# One entry per file, the first build's; without the precompiled header, which clang cannot
# read from GCC and which every file's own includes make up for anyway.
/usr/bin/python3 - "$union/compile_commands.json" "$@" <<'PY'
import json, shlex, sys
out, builds = sys.argv[1], sys.argv[2:]
seen, merged = set(), []
for build in builds:
    for entry in json.load(open(f"{build}/compile_commands.json")):
        if entry["file"] in seen:
            continue
        seen.add(entry["file"])
        args = shlex.split(entry.pop("command")) if "command" in entry else entry["arguments"]
        kept = []
        for arg in args:
            if kept and kept[-1] == "-include" and arg.endswith("cmake_pch.hxx"):
                kept.pop()
            elif arg != "-Winvalid-pch":
                kept.append(arg)
        entry["arguments"] = kept
        merged.append(entry)
json.dump(merged, open(out, "w"), indent=1)
PY
status=0
run-clang-tidy-14 -quiet -j"$(nproc)" -p "$union" -header-filter="$ours" "$ours" >"$log" 2>&1 ||
  status=1
# Each header's findings come once per file that includes it; show each once.
sed -r 's/\x1b\[[0-9;]*m//g' "$log" | grep -E '(warning|error):' | sort -u || true
if ((status != 0)); then
  echo "check_names: names out of the house style (see .clang-tidy)" >&2
  exit 1
fi
echo "check_names: $(grep -c '"file"' "$union/compile_commands.json") files, no findings"
