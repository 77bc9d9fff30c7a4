#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds eumgam and runs every test:
#   1. the whole suite (CTest) in a normal build whose warnings are errors, and the naming
#      style of .clang-tidy on everything that build compiles,
#   2. the same suite built with AddressSanitizer + UndefinedBehaviorSanitizer,
#   3. the sanitizer build's program driven by random user actions (SOAK_SECONDS, default 120),
#   4. the media, sound and window tests built with ThreadSanitizer,
#   5. the libFuzzer targets for a bounded time (FUZZ_SECONDS, default 60 each),
#   6. the Debian package, built from a copy of the source and checked with lintian.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$root/scripts/deps.sh"

# The end-to-end tests run the real program in real time against real X and sound servers;
# a machine busy elsewhere can starve a server's buffer. They get one more try, and the run
# ends by saying which tests needed it. Every other test must pass the first time.
run_suite() {
  local status=0 log
  ctest --output-on-failure -j"$jobs" -LE '^e2e$' "$@" || status=1
  log=$(mktemp)
  ctest --output-on-failure -j"$jobs" -L '^e2e$' --repeat until-pass:2 "$@" | tee "$log" ||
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

echo "== licence lines"
/usr/bin/python3 "$root/tools/add_spdx_headers.py" --check

echo "== normal build (warnings are errors)"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEUMGAM_WERROR=ON >/dev/null
cmake --build "$root/build" -j"$jobs"
echo "== names"
"$root/scripts/check_names.sh" "$root/build"
(cd "$root/build" && run_suite)

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
cmake -S "$root" -B "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DEUMGAM_SANITIZE=ON >/dev/null
cmake --build "$root/build-asan" -j"$jobs"
(cd "$root/build-asan" &&
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS=suppressions="$root/tests/lsan.supp" \
    run_suite)

# --- soak: the sanitizer build driven with random user actions for two minutes ---
echo "== soak"
# AddressSanitizer keeps freed memory in quarantine (with its default, the program passes
# 800 MiB within two minutes), so the quarantine is kept small and the memory bound only
# catches a runaway; leaks are LeakSanitizer's at exit.
ASAN_OPTIONS=quarantine_size_mb=32 \
  "$root/bench/soak.sh" "${SOAK_SECONDS:-120}" "$root/build-asan/eumgam" "$root/build" \
  --max-growth-mb 1024
# --- end of soak ---

# --- ThreadSanitizer: the tests where the audio thread, the decoding thread and the GUI thread
# meet. Any report fails the run (halt_on_error).
echo "== ThreadSanitizer build"
cmake -S "$root" -B "$root/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEUMGAM_TSAN=ON >/dev/null
cmake --build "$root/build-tsan" -j"$jobs" \
  --target test_media test_media_sdl test_sound test_sound_no_device gui_tests ui_tests
(cd "$root/build-tsan" &&
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp" \
    ctest --output-on-failure -j"$jobs" -L '^(media|sound|gui|ui)$')
# --- end of ThreadSanitizer

echo "== fuzzing"
cmake -S "$root" -B "$root/build-fuzz" -DEUMGAM_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build-fuzz" -j"$jobs"
"$root/scripts/check_names.sh" "$root/build-fuzz"
for fuzzer in "$root"/build-fuzz/fuzz_*; do
  [[ -x $fuzzer ]] || continue
  echo "-- $(basename "$fuzzer")"
  "$fuzzer" -max_total_time="${FUZZ_SECONDS:-60}" -print_final_stats=1 2>&1 | tail -n 12
done

# ---- Debian package: built from a copy of the source, checked with lintian and blhc.
echo "== Debian package"
"$root/scripts/package.sh"
# ---- end of Debian package

echo "All tests passed."
