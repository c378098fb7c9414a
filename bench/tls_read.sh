#!/usr/bin/env bash
# TLS read benchmark: times "lumeno-cli read" (the whole process) through the
# real ser2net to a virtual sign paced at 57600 bit/s, over rfc2217:// and
# over rfc2217+tls:// with a client certificate (ssl(clientauth)), the two
# forms taking turns in the same run, and prints the medians and their ratio
# (the goal: rfc2217+tls at most 1.05 times rfc2217). The CA, server and
# client certificates are made here with openssl.
#
# Usage: bench/tls_read.sh [RUNS]   (default 7 of each form; BUILD_DIR selects
# the build folder, default build/). Needs ser2net and openssl.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$here/build}"
runs="${1:-7}"
command -v ser2net >/dev/null || { echo "ser2net is not installed" >&2; exit 1; }
cmake --build "$build" --target lumeno-cli lumeno-sign -j2 >/dev/null
cli="$build/bin/lumeno-cli"
sign="$build/bin/lumeno-sign"

work="$(mktemp -d /tmp/lumeno-tls-read-XXXXXX)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

# A small site CA, the server's certificate for 127.0.0.1, a client's.
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1.key" 2>/dev/null; chmod 600 "$1.key"; }
key ca
openssl req -x509 -new -key ca.key -out ca.crt -days 2 -subj /CN=bench-ca 2>/dev/null
for leaf in server client; do
  key "$leaf"
  openssl req -new -key "$leaf.key" -out "$leaf.csr" -subj "/CN=$leaf" 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1\n' >"$leaf.ext"
  openssl x509 -req -in "$leaf.csr" -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 -out "$leaf.crt" \
    -extfile "$leaf.ext" 2>/dev/null
done
mkdir -p auth/client/allowed_certs
cp client.crt ca.crt auth/client/allowed_certs/
openssl rehash auth/client/allowed_certs 2>/dev/null

export XDG_RUNTIME_DIR="$work"
"$sign" --sample --baud 57600 >"$work/path" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [[ -s "$work/path" ]] && break; sleep 0.05; done
device="$(head -n1 "$work/path")"
[[ -n "$device" ]] || { echo "the virtual sign did not start" >&2; exit 1; }

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
plain=$(free_port)
secure=$(free_port)
cat >ser2net.yaml <<YAML
connection: &plain
  accepter: telnet(rfc2217),tcp,127.0.0.1,$plain
  connector: serialdev,$device,57600n81,local
connection: &secure
  accepter: telnet(rfc2217),ssl(key=$work/server.key,cert=$work/server.crt,CA=$work/ca.crt,clientauth),tcp,127.0.0.1,$secure
  connector: serialdev,$device,57600n81,local
  options:
    authdir: $work/auth
YAML
ser2net -n -u -c ser2net.yaml -P "$work/ser2net.pid" >ser2net.log 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  if grep -q "$(printf ':%04X ' "$secure")" /proc/net/tcp && grep -q "$(printf ':%04X ' "$plain")" /proc/net/tcp; then break; fi
  sleep 0.05
done

tls=(--ca ca.crt --cert client.crt --key client.key)
"$cli" read --port "rfc2217://127.0.0.1:$plain" >/dev/null
"$cli" read --port "rfc2217+tls://127.0.0.1:$secure" "${tls[@]}" >/dev/null

plain_us=()
secure_us=()
for _ in $(seq "$runs"); do
  t0=$(date +%s%N)
  "$cli" read --port "rfc2217://127.0.0.1:$plain" >/dev/null
  t1=$(date +%s%N)
  "$cli" read --port "rfc2217+tls://127.0.0.1:$secure" "${tls[@]}" >/dev/null
  t2=$(date +%s%N)
  plain_us+=($(( (t1 - t0) / 1000 )))
  secure_us+=($(( (t2 - t1) / 1000 )))
done
median() { printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
mp=$(median "${plain_us[@]}")
ms=$(median "${secure_us[@]}")
awk -v p="$mp" -v s="$ms" -v runs="$runs" 'BEGIN {
  printf "rfc2217://      median %.3f s (%d runs)\n", p / 1e6, runs
  printf "rfc2217+tls://  median %.3f s (%d runs, client certificate)\n", s / 1e6, runs
  printf "ratio:          %.3f (goal <= 1.05)\n", s / p
}'
