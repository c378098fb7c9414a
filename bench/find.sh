#!/usr/bin/env bash
# Sign search benchmark: times "lumeno-cli find" (the whole process, start-up
# included) at the default time-outs over silent lines (virtual signs that
# read everything and never answer, so every port goes through the whole
# speed table):
#
#   single:   one silent port
#   parallel: four silent ports, searched at the same time
#
# Targets: parallel <= 1.5 x single (the ports are really searched side by
# side), and single < 12 s (a silent port's whole table at the default
# time-outs, where the slow rates dominate).
#
# The signs are found as discovery lists them (their published links); any
# serial port of the machine that discovery lists is searched in both runs as
# well and is named in the output.
#
# Usage: bench/find.sh [RUNS]   (default 1; each run takes about 11 s per
# case; BUILD_DIR selects the build folder, default build/).
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$here/build}"
runs="${1:-1}"

if [[ ! -f "$build/build.ninja" && ! -f "$build/Makefile" ]]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
fi
cmake --build "$build" --target lumeno-cli lumeno-sign -j2 >/dev/null
cli="$build/bin/lumeno-cli"
sign="$build/bin/lumeno-sign"

work="$(mktemp -d /tmp/lumeno-find-XXXXXX)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR="$work"

start_silent_sign() {
  local n=$1
  "$sign" --silent-after 0 >"$work/path-$n" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 100); do [[ -s "$work/path-$n" ]] && break; sleep 0.05; done
  [[ -s "$work/path-$n" ]] || { echo "virtual sign $n did not start" >&2; exit 1; }
}

# Median wall time of `runs` searches, in microseconds; the last output is
# kept in $work/out.
time_find() {
  local times=() t0 t1 rc
  for _ in $(seq "$runs"); do
    t0=$(date +%s%N)
    rc=0
    "$cli" find >"$work/out" 2>/dev/null || rc=$?
    t1=$(date +%s%N)
    [[ $rc -eq 1 ]] || { echo "lumeno-cli find ended with $rc (expected 1: no sign)" >&2; exit 1; }
    times+=($(( (t1 - t0) / 1000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p"
}

start_silent_sign 1
single=$(time_find)
single_ports=$(wc -l <"$work/out")
others=$(grep -v "^$work/" "$work/out" | cut -d: -f1 | paste -sd, - || true)
for n in 2 3 4; do start_silent_sign "$n"; done
parallel=$(time_find)
parallel_ports=$(wc -l <"$work/out")
silent_lines=$(grep -c "^$work/lumeno/sign-[0-9]*: no sign at any speed$" "$work/out" || true)
[[ $silent_lines -eq 4 ]] || { echo "expected 4 silent signs in the output, got $silent_lines" >&2; exit 1; }

awk -v single="$single" -v parallel="$parallel" -v sp="$single_ports" -v pp="$parallel_ports" \
    -v others="${others:-none}" -v runs="$runs" 'BEGIN {
  printf "other ports searched: %s\n", others
  printf "single silent port:   %.3f s (%d port(s) in all, median of %d)\n", single / 1e6, sp, runs
  printf "four silent ports:    %.3f s (%d port(s) in all, median of %d)\n", parallel / 1e6, pp, runs
  printf "parallel ratio:       %.2f (four / single)\n", parallel / single
}'
