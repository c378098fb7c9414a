#!/usr/bin/env bash
# Fleet backup benchmark: 16 sample virtual signs that pace their output at
# 57600 bit/s like the line (lumeno-sign --baud 57600), each on its own
# pseudo-terminal, in one fleet file. Times, in the same run:
#
#   single: "lumeno-cli backup" of one of the signs (the whole process)
#   fleet:  "lumeno-cli fleet FILE backup DIR --jobs 16" of all sixteen,
#           with the tool's CPU time (user + system) over its wall time
#
# Targets: fleet <= 1.25 x single (the signs really run side by side, the
# line's pace being the limit, not the tool), and the tool's CPU time / wall
# time < 1.0 (it stays under one core while it drives sixteen lines).
#
# Usage: bench/fleet.sh [RUNS]   (default 3; median of RUNS of each; a run
# takes about 2 x 2 s; BUILD_DIR selects the build folder, default build/).
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$here/build}"
runs="${1:-3}"
signs=16
baud=57600

if [[ ! -f "$build/build.ninja" && ! -f "$build/Makefile" ]]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
fi
cmake --build "$build" --target lumeno-cli lumeno-sign -j2 >/dev/null
cli="$build/bin/lumeno-cli"
sign="$build/bin/lumeno-sign"

work="$(mktemp -d /tmp/lumeno-fleet-XXXXXX)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR="$work"
export XDG_CONFIG_HOME="$work/config"

fleet="$work/fleet.ini"
: >"$fleet"
for n in $(seq "$signs"); do
  "$sign" --sample --baud "$baud" >"$work/path-$n" 2>/dev/null &
  pids+=($!)
done
for n in $(seq "$signs"); do
  for _ in $(seq 100); do [[ -s "$work/path-$n" ]] && break; sleep 0.05; done
  port=$(head -n1 "$work/path-$n")
  [[ -n "$port" ]] || { echo "virtual sign $n did not start" >&2; exit 1; }
  printf '[sign-%02d]\nport=%s\nbaud=%s\n' "$n" "$port" "$baud" >>"$fleet"
done
first=$(head -n1 "$work/path-1")

# One timed run of the command: "wall user sys" in seconds on standard output.
timed() {
  local TIMEFORMAT='%R %U %S' rc=0
  { time "$@" >"$work/out" 2>"$work/err" || rc=$?; } 2>&1
  [[ $rc -eq 0 ]] || { echo "$* ended with $rc:" >&2; cat "$work/out" "$work/err" >&2; exit 1; }
}

median() { sort -n | sed -n "$(( (runs + 1) / 2 ))p"; }

single_walls=() fleet_walls=() fleet_cpu=()
for _ in $(seq "$runs"); do
  rm -rf "$work/backups" && mkdir "$work/backups"
  read -r wall _ _ < <(timed "$cli" backup "$work/single.xml" --port "$first" --baud "$baud")
  single_walls+=("$wall")
  read -r wall user sys < <(timed "$cli" fleet "$fleet" backup "$work/backups" --jobs "$signs")
  written=$(ls "$work/backups" | grep -c '\.xml$' || true)
  [[ $written -eq $signs ]] || { echo "fleet backup wrote $written of $signs files" >&2; exit 1; }
  fleet_walls+=("$wall")
  fleet_cpu+=("$(awk -v w="$wall" -v u="$user" -v s="$sys" 'BEGIN { printf "%.3f", (u + s) / w }')")
done
single=$(printf '%s\n' "${single_walls[@]}" | median)
both=$(printf '%s\n' "${fleet_walls[@]}" | median)
cpu=$(printf '%s\n' "${fleet_cpu[@]}" | median)

awk -v single="$single" -v fleet="$both" -v cpu="$cpu" -v n="$signs" -v runs="$runs" -v baud="$baud" 'BEGIN {
  printf "one sign backup:      %.3f s (%d bit/s, median of %d)\n", single, baud, runs
  printf "fleet of %d backup:   %.3f s (--jobs %d, median of %d)\n", n, fleet, n, runs
  printf "fleet ratio:          %.2f (fleet / one sign; target <= 1.25)\n", fleet / single
  printf "fleet cpu/wall:       %.3f (user + system over wall; target < 1.0)\n", cpu
}'
