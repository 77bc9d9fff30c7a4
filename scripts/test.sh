#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds eumgam and runs every test.
#
#   scripts/test.sh --quick   builds what changed in build/ and runs the tests that need no X
#                             server and no sound server (ctest -L quick): about a minute.
#   scripts/test.sh           the whole run, each test where it finds most:
#     1. a normal build whose warnings are errors, and the libFuzzer build; the naming style
#        of .clang-tidy on everything both compile, in one pass,
#     2. every test once in the normal build, the end-to-end tests included,
#     3. every test that reaches program code built with AddressSanitizer +
#        UndefinedBehaviorSanitizer, but for the end-to-end tests, the checks of data and the
#        tests of the test tools (ctest -LE 'e2e|data|testtools'); of the end-to-end tests,
#        the one whose sound server goes away under the program (ctest -L serverloss),
#     4. the sanitizer build's program driven by random user actions under a private X server
#        and PulseAudio (SOAK_SECONDS, default 120),
#     5. the tests where threads of the program meet (ctest -L tsan) with ThreadSanitizer,
#     6. the libFuzzer targets for a bounded time (FUZZ_SECONDS, default 60 each),
#     7. the Debian package, built from a copy of the source and checked with lintian.
#   It ends with each stage's wall time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
quick=0
case "${1:-}" in
  --quick) quick=1 ;;
  "") ;;
  *)
    echo "usage: scripts/test.sh [--quick]" >&2
    exit 2
    ;;
esac

# Each stage's wall time, printed at the end however the run ends.
stage_names=()
stage_seconds=()
stage_name=""
stage_start=0
stage() {
  end_stage
  stage_name=$1
  stage_start=$SECONDS
  echo "== $1"
}
end_stage() {
  if [[ -n $stage_name ]]; then
    stage_names+=("$stage_name")
    stage_seconds+=($((SECONDS - stage_start)))
  fi
  stage_name=""
}
print_times() {
  end_stage
  ((${#stage_names[@]} > 0)) || return 0
  echo
  printf '%-44s %8s\n' "stage" "wall"
  local i
  for i in "${!stage_names[@]}"; do
    printf '%-44s %5d:%02d\n' "${stage_names[$i]}" $((stage_seconds[i] / 60)) \
      $((stage_seconds[i] % 60))
  done
  printf '%-44s %5d:%02d\n' "total" $((SECONDS / 60)) $((SECONDS % 60))
}
trap print_times EXIT

# The end-to-end tests run the real program in real time against real X and sound servers;
# a machine busy elsewhere can starve a server's buffer. They get one more try, and the run
# ends by saying which tests needed it. Every other test must pass the first time.
# Usage: run_e2e LABEL
run_e2e() {
  local status=0 log
  log=$(mktemp)
  ctest --output-on-failure -j"$jobs" -L "^$1\$" --repeat until-pass:2 | tee "$log" ||
    status=1
  report_retries "$log"
  rm -f "$log"
  return "$status"
}

# "e2e retries: N (names)" from ctest's output, where every try of a test ends in a line
# "Test #K: NAME .... RESULT": a test named twice had a second try.
report_retries() {
  awk '
    match($0, /Test +#[0-9]+: [^ ]+ /) {
      split(substr($0, RSTART, RLENGTH), field, " ")
      name = field[3]
      if (!(name in tries)) order[++names] = name
      tries[name]++
      passed[name] = $0 ~ / Passed /
    }
    END {
      for (i = 1; i <= names; ++i) {
        name = order[i]
        if (tries[name] < 2) continue
        list = list (retried++ ? ", " : "") name (passed[name] ? "" : " (failed again)")
      }
      printf "e2e retries: %d%s\n", retried, retried ? " (" list ")" : ""
    }' "$1"
}

normal_build() {
  cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEUMGAM_WERROR=ON \
    >/dev/null
  cmake --build "$root/build" -j"$jobs"
}

stage "packages"
"$root/scripts/deps.sh"

if ((quick)); then
  stage "licence lines"
  /usr/bin/python3 "$root/tools/add_spdx_headers.py" --check
  stage "normal build"
  normal_build
  stage "quick tests (no X server, no sound server)"
  (cd "$root/build" && ctest --output-on-failure -j"$jobs" -L '^quick$')
  echo "Quick tests passed."
  exit 0
fi

stage "licence lines"
/usr/bin/python3 "$root/tools/add_spdx_headers.py" --check

stage "normal build (warnings are errors)"
normal_build

stage "fuzzing build"
cmake -S "$root" -B "$root/build-fuzz" -DEUMGAM_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build-fuzz" -j"$jobs"

stage "names (both builds, one pass)"
"$root/scripts/check_names.sh" "$root/build" "$root/build-fuzz"

stage "normal: tests but end-to-end"
(cd "$root/build" && ctest --output-on-failure -j"$jobs" -LE '^e2e$')
stage "normal: end-to-end"
(cd "$root/build" && run_e2e e2e)

stage "AddressSanitizer + UBSan build"
cmake -S "$root" -B "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DEUMGAM_SANITIZE=ON >/dev/null
cmake --build "$root/build-asan" -j"$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions="$root/tests/lsan.supp"
stage "AddressSanitizer + UBSan: tests"
(cd "$root/build-asan" && ctest --output-on-failure -j"$jobs" -LE '^(e2e|data|testtools)$')
stage "AddressSanitizer + UBSan: a sound server going away"
(cd "$root/build-asan" && run_e2e serverloss)
unset ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS

# --- soak: the sanitizer build driven with random user actions for two minutes ---
stage "soak (AddressSanitizer build)"
# AddressSanitizer keeps freed memory in quarantine (with its default, the program passes
# 800 MiB within two minutes), so the quarantine is kept small and the memory bound only
# catches a runaway; leaks are LeakSanitizer's at exit. Its allocator keeps memory by size class
# too: a 5000-character count typed key by key lays the box's growing text out after each key, and
# takes the sanitizer build's own memory from about 40 to 270 MiB, where the release build's
# peak grows by 1 MiB.
# A note the check could not place (exit code 3: the program lived, answered, leaked nothing)
# gets one more run with another draw, as an end-to-end test gets a second try; the first
# failure stays in the log.
soak_once() {
  ASAN_OPTIONS=quarantine_size_mb=32 \
    "$root/bench/soak.sh" "${SOAK_SECONDS:-120}" "$root/build-asan/eumgam" "$root/build" \
    --max-growth-mb 1024
}
soak_status=0
soak_once || soak_status=$?
if [[ $soak_status == 3 ]]; then
  echo "soak retries: 1 (the note check failed; once more with another draw)"
  soak_once
elif [[ $soak_status != 0 ]]; then
  exit "$soak_status"
fi
# --- end of soak ---

# --- ThreadSanitizer: the tests labelled tsan, where the audio thread, the decoding thread and
# the GUI thread meet. Their targets are read from the normal build's test list, so a label is
# all a test needs to join. Any report fails the run (halt_on_error).
stage "ThreadSanitizer build"
mapfile -t tsan_targets < <(cd "$root/build" && ctest -N -L '^tsan$' --show-only=json-v1 |
  /usr/bin/python3 -c '
import json, os, sys
names = {os.path.basename(t["command"][0]) for t in json.load(sys.stdin)["tests"]}
print("\n".join(sorted(names)))')
((${#tsan_targets[@]} > 0)) || {
  echo "no test is labelled tsan" >&2
  exit 1
}
cmake -S "$root" -B "$root/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEUMGAM_TSAN=ON >/dev/null
cmake --build "$root/build-tsan" -j"$jobs" --target "${tsan_targets[@]}"
stage "ThreadSanitizer: tests"
(cd "$root/build-tsan" &&
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp" \
    ctest --output-on-failure -j"$jobs" -L '^tsan$')
# --- end of ThreadSanitizer

stage "fuzzing"
for fuzzer in "$root"/build-fuzz/fuzz_*; do
  [[ -x $fuzzer ]] || continue
  echo "-- $(basename "$fuzzer")"
  "$fuzzer" -max_total_time="${FUZZ_SECONDS:-60}" -print_final_stats=1 2>&1 | tail -n 12
done

# ---- Debian package: built from a copy of the source, checked with lintian and blhc.
stage "Debian package"
"$root/scripts/package.sh"
# ---- end of Debian package

echo "All tests passed."
