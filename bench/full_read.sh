#!/usr/bin/env bash
# Full-read benchmark: times "lumeno-cli read" (the whole process, start-up
# included) against a virtual sign that paces its output at 57600 bit/s like
# a real line, and compares it with the floor that the protocol allows:
#
#   floor = every byte both ways (all command frames, the tool's acknowledges
#           and the sign's answer frames of one full read) x 10 bits / 57600
#           + 17 pauses of 100 ms kept by the command queue
#
# Usage: bench/full_read.sh [RUNS]   (default 7; BUILD_DIR selects the build
# folder, default build/). Builds lumeno-cli and lumeno-sign when needed.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$here/build}"
runs="${1:-7}"
baud=57600
pauses=17
pause_ms=100

if [[ ! -f "$build/build.ninja" && ! -f "$build/Makefile" ]]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
fi
cmake --build "$build" --target lumeno-cli lumeno-sign -j2 >/dev/null
cli="$build/bin/lumeno-cli"
sign="$build/bin/lumeno-sign"

work="$(mktemp -d /tmp/lumeno-full-read-XXXXXX)"
sign_pid=""
cleanup() {
  if [[ -n "$sign_pid" ]]; then kill "$sign_pid" 2>/dev/null || true; wait "$sign_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The sample sign (texts and pictures, the largest graphic in four pieces),
# logging every frame both ways so that the bytes can be counted.
export XDG_RUNTIME_DIR="$work"
"$sign" --sample --baud "$baud" --verbose >"$work/path" 2>"$work/frames" &
sign_pid=$!
for _ in $(seq 100); do [[ -s "$work/path" ]] && break; sleep 0.05; done
port="$(head -n1 "$work/path")"
[[ -n "$port" ]] || { echo "the virtual sign did not start" >&2; exit 1; }

# One read to count the bytes of a full read.
"$cli" read --port "$port" >/dev/null
bytes=$(grep -E '^lumeno-sign: (<<|>>) ' "$work/frames" |
        awk '{ n += NF - 2 } END { print n }')
frames=$(grep -cE '^lumeno-sign: (<<|>>) ' "$work/frames")

# Timed runs.
times=()
for _ in $(seq "$runs"); do
  t0=$(date +%s%N)
  "$cli" read --port "$port" >/dev/null
  t1=$(date +%s%N)
  times+=($(( (t1 - t0) / 1000 )))
done
sorted=($(printf '%s\n' "${times[@]}" | sort -n))
median_us=${sorted[$(( runs / 2 ))]}

awk -v bytes="$bytes" -v frames="$frames" -v baud="$baud" -v pauses="$pauses" -v pause_ms="$pause_ms" \
    -v med="$median_us" -v min="${sorted[0]}" -v max="${sorted[$(( runs - 1 ))]}" -v runs="$runs" 'BEGIN {
  wire = bytes * 10 / baud
  floor = wire + pauses * pause_ms / 1000
  printf "frames both ways:   %d (%d bytes)\n", frames, bytes
  printf "wire time:          %.3f s at %d bit/s\n", wire, baud
  printf "floor:              %.3f s (wire + %d x %d ms)\n", floor, pauses, pause_ms
  printf "lumeno-cli read:    median %.3f s, min %.3f s, max %.3f s (%d runs)\n", med / 1e6, min / 1e6, max / 1e6, runs
  printf "ratio:              %.2f (median / floor)\n", med / 1e6 / floor
}'
