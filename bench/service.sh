#!/usr/bin/env bash
# The sign service (lumenod) under load, in three parts:
#
#   idle   lumenod with 8, 32 and 64 idle virtual signs: its resident memory
#          once every sign is read, and its CPU time over a quiet window
#          between two probes (probe-interval=60), per sign and in all.
#          Targets: all 64 together < 0.05 % of one core; memory
#          < 60 MB + 0.2 MB per sign.
#   http   wrk, 64 connections for 10 s, against GET /api/v1/signs/NAME while
#          16 other signs are being read again and again (?fresh=1 in a loop).
#          Targets: >= 5000 requests/s, p99 < 20 ms.
#   message  POST .../message to a sign paced at 57600 bit/s like a real line:
#          the time until the answer (the message is on the sign and read
#          back) against the floor its frames allow (every byte both ways at
#          57600 bit/s + the command queue's 100 ms pause per command).
#          Target: within the floor + 100 ms.
#   live   64 signs, each with a live text from a file (every=5) whose value
#          does not change: after the first writes, lumenod's CPU time over a
#          30 s window between probes, and the frames on the lines then.
#          Targets: < 0.5 % of one core; no frame at all.
#   mqtt   with a local mosquitto broker: (1) 64 read signs, the broker
#          started after them: the time from the service's "online" status
#          to the last of the 64 x 35 discovery messages, as a subscriber
#          receives them (target < 2 s); (2) an urgent message published on
#          message/set to a sign paced at 57600 bit/s: the time until its
#          state topic carries the message, against the same floor as above
#          (target: within the floor + 100 ms).
#   threads  64 signs: lumenod's threads and file descriptors (besides its
#          listening sockets) once every sign is read and idle (targets:
#          <= 8 threads, <= 32 descriptors), the most seen while all 64 are
#          read at once (target: <= 2 threads per sign being read + 8), and
#          again when they are idle after that (back to the idle figures).
#
# Usage: bench/service.sh [idle|http|message|live|mqtt|threads|all]   (default all; BUILD_DIR
# selects the build folder, default build/). Needs wrk, mosquitto and
# mosquitto-clients (scripts/setup.sh).
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$here/build}"
what="${1:-all}"

if [[ ! -f "$build/build.ninja" && ! -f "$build/Makefile" ]]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
fi
cmake --build "$build" --target lumenod lumeno-sign -j2 >/dev/null
lumenod="${LUMENOD:-$build/bin/lumenod}" # LUMENOD: another build of it, to compare
sign="$build/bin/lumeno-sign"

work="$(mktemp -d /tmp/lumeno-service-XXXXXX)"
pids=()
service_pid=""
cleanup() {
  [[ -n "${broker_pid:-}" ]] && { kill "$broker_pid" 2>/dev/null || true; wait "$broker_pid" 2>/dev/null || true; }
  [[ -n "$service_pid" ]] && { kill "$service_pid" 2>/dev/null || true; wait "$service_pid" 2>/dev/null || true; }
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  [[ -n "${KEEP:-}" ]] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR="$work"

# start_signs N [sign options...]: N virtual signs, a fleet file for them.
start_signs() {
  local n=$1
  shift
  : >"$work/fleet.ini"
  for i in $(seq "$n"); do
    "$sign" --sample "$@" >"$work/path-$i" 2>"$work/sign-$i.log" &
    pids+=($!)
  done
  for i in $(seq "$n"); do
    for _ in $(seq 200); do [[ -s "$work/path-$i" ]] && break; sleep 0.05; done
    printf '[sign-%02d]\nport=%s\n' "$i" "$(head -n1 "$work/path-$i")" >>"$work/fleet.ini"
  done
}

broker_pid=""
stop_broker() {
  [[ -n "$broker_pid" ]] && { kill "$broker_pid" 2>/dev/null || true; wait "$broker_pid" 2>/dev/null || true; }
  broker_pid=""
}

stop_all() {
  stop_broker
  [[ -n "$service_pid" ]] && { kill "$service_pid" 2>/dev/null || true; wait "$service_pid" 2>/dev/null || true; }
  service_pid=""
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  pids=()
}

# start_service: lumenod on a free port; sets $port. $mqtt_section, when
# set, is appended to its file.
start_service() {
  printf '[service]\nfleet=%s\nstate-dir=%s\nprobe-interval=60\n[http]\nlisten=127.0.0.1:0\n%s' \
    "$work/fleet.ini" "$work/state" "${extra_sections:-}${mqtt_section:-}" >"$work/lumenod.ini"
  : >"$work/lumenod.log"
  "$lumenod" --config "$work/lumenod.ini" 2>"$work/lumenod.log" &
  service_pid=$!
  for _ in $(seq 200); do grep -q 'listening on' "$work/lumenod.log" && break; sleep 0.05; done
  port=$(sed -n 's/.*listening on http:\/\/127.0.0.1:\([0-9]*\).*/\1/p' "$work/lumenod.log")
  [[ -n "$port" ]] || { cat "$work/lumenod.log" >&2; exit 1; }
}

# wait_read N: until N signs have a complete read.
wait_read() {
  for _ in $(seq 1200); do
    local done
    done=$(grep -c ': read done' "$work/lumenod.log" || true)
    [[ $done -ge $1 ]] && return 0
    sleep 0.1
  done
  echo "not every sign was read" >&2
  exit 1
}

# CPU time of every thread of a process, in nanoseconds (schedstat: finer
# than the clock ticks of /proc/PID/stat).
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ n += $1 } END { printf "%d\n", n }'; }
rss_kib() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status"; }

bench_idle() {
  echo "== idle signs (quiet window of 30 s between probes)"
  for n in 8 32 64; do
    start_signs "$n"
    start_service
    wait_read "$n"
    sleep 3 # the last read's answer handled, the ports closed
    local c0 c1 rss
    c0=$(cpu_ns "$service_pid")
    sleep 30
    c1=$(cpu_ns "$service_pid")
    rss=$(rss_kib "$service_pid")
    awk -v n="$n" -v t=$((c1 - c0)) -v rss="$rss" 'BEGIN {
      share = t / 1e9 / 30 * 100
      printf "%2d signs: CPU %.4f %% of one core (%.5f %% per sign), resident %.1f MiB (target < %.1f MiB)\n",
             n, share, share / n, rss / 1024, 60 + 0.2 * n
    }'
    stop_all
  done
}

bench_http() {
  command -v wrk >/dev/null || { echo "wrk is not installed (scripts/setup.sh)" >&2; exit 1; }
  echo "== wrk -c64 -d10s on GET /api/v1/signs/sign-17 while 16 signs are read"
  start_signs 17
  start_service
  wait_read 17
  local readers=()
  # One client per sign, reading it again and again on one connection.
  for i in $(seq -w 1 16); do
    curl -s -o /dev/null "http://127.0.0.1:$port/api/v1/signs/sign-$i?fresh=1&n=[1-100000]" &
    readers+=($!)
  done
  wrk -t2 -c64 -d10s --latency "http://127.0.0.1:$port/api/v1/signs/sign-17" >"$work/wrk.txt"
  for r in "${readers[@]}"; do kill "$r" 2>/dev/null || true; wait "$r" 2>/dev/null || true; done
  local reads
  reads=$(grep -c 'sign-[0-9]*: read done' "$work/lumenod.log" || true)
  awk '/Requests\/sec/ { rps = $2 } / 99%/ { p99 = $2 } /Non-2xx/ { bad = $NF }
       END { printf "requests/s %s, p99 %s, non-2xx %s\n", rps, p99, bad == "" ? 0 : bad }' "$work/wrk.txt"
  echo "complete reads of the 16 signs during the run and before: $reads"
  stop_all
}

bench_message() {
  echo "== urgent message on a sign paced at 57600 bit/s"
  local baud=57600 pause_ms=100
  start_signs 1 --baud "$baud" --verbose
  start_service
  wait_read 1
  sleep 1
  local before after t0 t1 bytes commands
  for run in 1 2 3; do
    before=$(wc -l <"$work/sign-1.log")
    t0=$(date +%s%N)
    curl -s -o "$work/answer" -w '%{http_code}' -X POST -H 'Content-Type: application/json' \
      -d "{\"text\": \"Fire drill $run\", \"seconds\": 600}" "http://127.0.0.1:$port/api/v1/signs/sign-01/message" \
      >"$work/status"
    t1=$(date +%s%N)
    [[ $(cat "$work/status") == 200 ]] || { cat "$work/answer" >&2; exit 1; }
    after=$(wc -l <"$work/sign-1.log")
    sed -n "$((before + 1)),${after}p" "$work/sign-1.log" >"$work/frames"
    bytes=$(grep -E '^lumeno-sign: (<<|>>) ' "$work/frames" | awk '{ n += NF - 2 } END { print n + 0 }')
    # Commands, not the tool's acknowledges of answers (flag 3 or 4).
    commands=$(awk '$2 == "<<" && $9 != "03" && $9 != "04"' "$work/frames" | wc -l)
    awk -v ns=$((t1 - t0)) -v bytes="$bytes" -v cmds="$commands" -v baud="$baud" -v p="$pause_ms" 'BEGIN {
      floor = bytes * 10 / baud + cmds * p / 1000
      took = ns / 1e9
      printf "run: %.3f s, floor %.3f s (%d bytes, %d commands), over the floor %.0f ms (target <= 100 ms)\n",
             took, floor, bytes, cmds, (took - floor) * 1000
    }'
  done
  stop_all
}

# start_broker: mosquitto on loopback port $bport, anonymous clients allowed.
start_broker() {
  printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\nlog_dest none\n%s' "$bport" \
    "$([[ $(id -u) == 0 ]] && echo 'user root')" >"$work/mosquitto.conf"
  /usr/sbin/mosquitto -c "$work/mosquitto.conf" &
  broker_pid=$!
  for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$bport") 2>/dev/null && return 0; sleep 0.05; done
  echo "mosquitto did not start" >&2
  exit 1
}

bench_mqtt() {
  command -v mosquitto_sub >/dev/null || { echo "mosquitto-clients is not installed (scripts/setup.sh)" >&2; exit 1; }
  bport=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  mqtt_section=$(printf '[mqtt]\nbroker=mqtt://127.0.0.1:%s\nnode-id=bench\n' "$bport")

  echo "== 64 signs announced to Home Assistant after the broker comes up"
  start_signs 64
  start_service # the broker is away: the service tries again after 1, 2, 4 ... s
  wait_read 64
  start_broker
  mosquitto_sub -h 127.0.0.1 -p "$bport" -t lumeno/bench/status -t 'homeassistant/#' -F '%U %t' >"$work/announce" &
  local sub=$!
  local want=$((64 * 35 + 1))
  for _ in $(seq 1200); do
    [[ $(awk '$2 ~ /^homeassistant\// { print $2 }' "$work/announce" | sort -u | wc -l) -ge $want ]] && break
    sleep 0.1
  done
  kill "$sub" 2>/dev/null || true; wait "$sub" 2>/dev/null || true
  awk -v want="$want" '
    $2 == "lumeno/bench/status" && !online { online = $1 }
    $2 ~ /^homeassistant\// && !seen[$2]++ { n++; if (n == want) last = $1 }
    END {
      if (!online || !last) { printf "not announced: %d of %d discovery messages\n", n, want; exit 1 }
      printf "%d discovery messages, the last %.3f s after the status (target < 2 s)\n", want, last - online
    }' "$work/announce"
  stop_all

  echo "== urgent message over MQTT on a sign paced at 57600 bit/s"
  local baud=57600 pause_ms=100
  start_broker
  start_signs 1 --baud "$baud" --verbose
  start_service
  wait_read 1
  for _ in $(seq 100); do grep -q 'MQTT: connected' "$work/lumenod.log" && break; sleep 0.1; done
  sleep 1
  mosquitto_sub -h 127.0.0.1 -p "$bport" -t lumeno/bench/sign_01/state -F '%U %p' >"$work/state-topic" &
  local sub=$!
  sleep 0.5
  local before after t0 t1 ts closed bytes commands
  for run in 1 2 3; do
    before=$(wc -l <"$work/sign-1.log")
    closed=$(grep -c 'the tool closed the port' "$work/sign-1.log" || true)
    t0=$(date +%s.%N)
    mosquitto_pub -h 127.0.0.1 -p "$bport" -t lumeno/bench/sign_01/message/set \
      -m "{\"text\": \"Fire drill $run\", \"seconds\": 600}"
    # The operation has ended when the service lets the port go (polled
    # every 10 ms: the figures carry that much jitter).
    t1=""
    for _ in $(seq 1000); do
      if [[ $(grep -c 'the tool closed the port' "$work/sign-1.log" || true) -gt $closed ]]; then
        t1=$(date +%s.%N)
        break
      fi
      sleep 0.01
    done
    [[ -n "$t1" ]] || { echo "the message did not reach the sign" >&2; cat "$work/lumenod.log" >&2; exit 1; }
    ts=""
    for _ in $(seq 100); do
      ts=$(awk -v m="Fire drill $run" 'index($0, m) { print $1; exit }' "$work/state-topic")
      [[ -n "$ts" ]] && break
      sleep 0.05
    done
    after=$(wc -l <"$work/sign-1.log")
    sed -n "$((before + 1)),${after}p" "$work/sign-1.log" >"$work/frames"
    bytes=$(grep -E '^lumeno-sign: (<<|>>) ' "$work/frames" | awk '{ n += NF - 2 } END { print n + 0 }')
    commands=$(awk '$2 == "<<" && $9 != "03" && $9 != "04"' "$work/frames" | wc -l)
    awk -v t0="$t0" -v t1="$t1" -v ts="${ts:-0}" -v bytes="$bytes" -v cmds="$commands" -v baud="$baud" -v p="$pause_ms" 'BEGIN {
      floor = bytes * 10 / baud + cmds * p / 1000
      took = t1 - t0
      printf "run: %.3f s to the end of the operation, floor %.3f s (%d bytes, %d commands), over the floor %.0f ms (target <= 100 ms); state on the broker after %.3f s\n",
             took, floor, bytes, cmds, (took - floor) * 1000, ts - t0
    }'
  done
  kill "$sub" 2>/dev/null || true; wait "$sub" 2>/dev/null || true
  mqtt_section=""
  stop_all
}

bench_live() {
  echo "== 64 signs, each with an unchanging live text from a file every 5 s"
  local n=64
  start_signs "$n" --verbose
  echo "Today's offer: apples" >"$work/offer.txt"
  extra_sections=""
  for i in $(seq -w 1 "$n"); do
    extra_sections+=$(printf '[live offer-%s]\nsign=sign-%s\ntarget=text 2\nevery=5\nfile=%s\n' "$i" "$i" "$work/offer.txt")
    extra_sections+=$'\n'
  done
  start_service
  wait_read "$n"
  for _ in $(seq 1200); do
    [[ $(grep -c ': change done' "$work/lumenod.log" || true) -ge $n ]] && break
    sleep 0.1
  done
  sleep 3
  local c0 c1 f0 f1
  f0=$(cat "$work"/sign-*.log | grep -c '^lumeno-sign: <<' || true)
  c0=$(cpu_ns "$service_pid")
  sleep 30
  c1=$(cpu_ns "$service_pid")
  f1=$(cat "$work"/sign-*.log | grep -c '^lumeno-sign: <<' || true)
  awk -v t=$((c1 - c0)) -v frames=$((f1 - f0)) 'BEGIN {
    printf "CPU %.4f %% of one core (target < 0.5 %%), frames on the lines during the window: %d (target 0)\n",
           t / 1e9 / 30 * 100, frames
  }'
  extra_sections=""
  stop_all
}

# threads_of PID, fds_of PID: threads, and descriptors that are not
# listening sockets.
threads_of() { ls /proc/"$1"/task | wc -l; }
fds_of() {
  local listening inode n=0 link
  listening=$(awk 'NR > 1 && $4 == "0A" { print $10 }' /proc/net/tcp /proc/net/tcp6 | sort -u)
  for link in /proc/"$1"/fd/*; do
    inode=$(readlink "$link" 2>/dev/null | sed -n 's/^socket:\[\([0-9]*\)\]$/\1/p')
    if [[ -n "$inode" ]] && grep -qx "$inode" <<<"$listening"; then continue; fi
    n=$((n + 1))
  done
  echo "$n"
}

bench_threads() {
  echo "== threads and descriptors of lumenod with 64 signs"
  local n=64
  start_signs "$n"
  start_service
  wait_read "$n"
  sleep 3
  local t0 f0 tmax=0 fmax=0 t f readers=()
  t0=$(threads_of "$service_pid")
  f0=$(fds_of "$service_pid")
  echo "idle: $t0 threads (target <= 8), $f0 descriptors besides listening sockets (target <= 32)"
  for i in $(seq -w 1 "$n"); do
    curl -s -o /dev/null "http://127.0.0.1:$port/api/v1/signs/sign-$i?fresh=1&n=[1-3]" &
    readers+=($!)
  done
  local running=1
  while [[ $running == 1 ]]; do
    running=0
    for r in "${readers[@]}"; do kill -0 "$r" 2>/dev/null && { running=1; break; }; done
    t=$(threads_of "$service_pid"); f=$(fds_of "$service_pid")
    ((t > tmax)) && tmax=$t
    ((f > fmax)) && fmax=$f
    sleep 0.2
  done
  for r in "${readers[@]}"; do wait "$r" 2>/dev/null || true; done
  echo "64 signs read at once (3 reads each, one HTTP connection per sign): at most $tmax threads" \
       "(target <= $((2 * n + 8)): 2 per sign being read + 8), at most $fmax descriptors"
  sleep 3
  echo "idle again: $(threads_of "$service_pid") threads, $(fds_of "$service_pid") descriptors" \
       "(before: $t0 and $f0)"
  stop_all
}

case "$what" in
  idle) bench_idle ;;
  http) bench_http ;;
  message) bench_message ;;
  live) bench_live ;;
  mqtt) bench_mqtt ;;
  threads) bench_threads ;;
  all) bench_idle; bench_http; bench_message; bench_live; bench_mqtt; bench_threads ;;
  *) echo "usage: bench/service.sh [idle|http|message|live|mqtt|threads|all]" >&2; exit 2 ;;
esac
