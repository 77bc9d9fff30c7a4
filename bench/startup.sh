#!/usr/bin/env bash
# Whole-process start-up figures of eumgam against a bare Qt Widgets window (bench_bare_window),
# both measured in this run on a private Xvfb with openbox:
#   - spawn to the first viewable window, and for eumgam to its main window (RUNS launches each,
#     alternating, after one unmeasured warm-up each): median, min, max, quartiles;
#   - VmRSS and VmHWM one second after the window appeared;
#   - CPU time (utime + stime) over IDLE_S idle seconds after that (IDLE_RUNS launches each).
# Goals: start-up <= 1.3x the bare window, memory <= 15 MiB more, idle CPU <= 100 ms per 10 s.
#
# Usage: bench/startup.sh [build-dir]      (default: build-bench next to this folder)
# Environment: RUNS (11), IDLE_RUNS (3), IDLE_S (10), DISPLAY_FROM (120), JOBS (2)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:-$root/build-bench}
runs=${RUNS:-11}
idle_runs=${IDLE_RUNS:-3}
idle_s=${IDLE_S:-10}

"$root/scripts/deps.sh" "$here/packages.txt"
"$root/scripts/deps.sh" "$root/scripts/packages.txt"
if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
fi
cmake --build "$build" --target eumgam bench_bare_window bench_startup_probe -j"${JOBS:-2}" \
  >/dev/null

work=$(mktemp -d)
xvfb_pid=""
wm_pid=""
cleanup() {
  [[ -n $wm_pid ]] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A free display number from DISPLAY_FROM upwards.
n=${DISPLAY_FROM:-120}
while [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=":$n"
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
xdpyinfo >/dev/null 2>&1 || { echo "Xvfb on :$n did not start" >&2; exit 1; }
openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.05
done

# Both programs see the same platform, audio driver and fonts.
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
export QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=dummy XDG_RUNTIME_DIR="$work"
probe="$build/bench_startup_probe"
main_title="음감 · 절대음감 연습"
prog() { "$probe" --name "$main_title" "$@" -- "$build/eumgam"; }
bare() { "$probe" --name "bare window" "$@" -- "$build/bench_bare_window"; }
# measure LABEL prog|bare [probe options]: one launch, its figures appended to the results.
measure() {
  local label=$1 out
  shift
  out=$("$@") || { echo "launch for $label failed" >&2; exit 1; }
  echo "$label $out" >>"$work/results"
}

echo "display :$n, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
prog --settle-ms 0 >/dev/null
bare --settle-ms 0 >/dev/null
for i in $(seq "$runs"); do
  # Alternating order, so neither always starts right after the other.
  if ((i % 2)); then
    measure prog prog
    measure bare bare
  else
    measure bare bare
    measure prog prog
  fi
done
for i in $(seq "$idle_runs"); do
  measure prog-idle prog --idle-s "$idle_s"
  measure bare-idle bare --idle-s "$idle_s"
done

python3 - "$work/results" "$idle_s" <<'EOF'
import statistics, sys

rows = {}
for line in open(sys.argv[1]):
    who, *pairs = line.split()
    row = {}
    for k, v in (p.split("=", 1) for p in pairs):
        row[k] = v if k == "idle_threads" else float(v)
    rows.setdefault(who, []).append(row)
idle_s = float(sys.argv[2])

def col(who, key):
    return [r[key] for r in rows.get(who, [])]

def summary(values, unit):
    q = statistics.quantiles(values, n=4) if len(values) > 1 else [values[0]] * 3
    return (f"median {statistics.median(values):8.1f} {unit}  min {min(values):8.1f}  "
            f"max {max(values):8.1f}  quartiles {q[0]:.1f}..{q[2]:.1f}  (n={len(values)})")

print("\nstart-up, spawn to first viewable window")
for who, key, label in [("prog", "first_ms", "eumgam, first window"),
                        ("prog", "named_ms", "eumgam, main window "),
                        ("bare", "first_ms", "bare Qt window      ")]:
    print(f"  {label} {summary(col(who, key), 'ms')}")
bare_ms = statistics.median(col("bare", "first_ms"))
for key, label in [("first_ms", "first window"), ("named_ms", "main window ")]:
    m = statistics.median(col("prog", key))
    print(f"  ratio eumgam {label} / bare: {m / bare_ms:.2f}  (+{m - bare_ms:.1f} ms)"
          f"   goal <= 1.30")

print("\nresident memory, 1 s after the window")
for key in ["rss_kib", "hwm_kib"]:
    p = statistics.median(col("prog", key) + col("prog-idle", key)) / 1024
    b = statistics.median(col("bare", key) + col("bare-idle", key)) / 1024
    name = "VmRSS" if key == "rss_kib" else "VmHWM"
    print(f"  {name}: eumgam {p:6.1f} MiB, bare {b:6.1f} MiB, difference {p - b:+5.1f} MiB,"
          f" ratio {p / b:.2f}   goal difference <= 15 MiB")

print(f"\nCPU time over {idle_s:.0f} idle seconds: utime+stime (10 ms steps) and the scheduler's"
      " ns counters")
per10 = 10 / idle_s
for who, label in [("prog-idle", "eumgam"), ("bare-idle", "bare  ")]:
    ticks = col(who, "idle_ms")
    sched = col(who, "idle_sched_ms")
    print(f"  {label}: utime+stime median {statistics.median(ticks):6.1f} ms (max {max(ticks):.1f});"
          f" scheduler median {statistics.median(sched):7.2f} ms (max {max(sched):.2f})"
          f"  -> {statistics.median(sched) * per10:.1f} ms per 10 s")
    threads = {}
    for r in rows.get(who, []):
        for item in r["idle_threads"].split(","):
            if ":" in item:
                name, ms = item.rsplit(":", 1)
                threads.setdefault(name, []).append(float(ms))
    busy = sorted(((statistics.median(v), n) for n, v in threads.items()), reverse=True)
    print("          by thread (median ms): " +
          ", ".join(f"{n} {m:.2f}" for m, n in busy if m >= 0.01))
p = statistics.median(col("prog-idle", "idle_sched_ms")) * per10
b = statistics.median(col("bare-idle", "idle_sched_ms")) * per10
print(f"  per 10 s: eumgam {p:.1f} ms, bare {b:.1f} ms, difference {p - b:+.1f} ms;"
      f" goal eumgam <= 100 ms")
EOF
