#!/usr/bin/env bash
# The long service soak: lumenod in front of 16 virtual signs (on their
# terminals, through ser2net, through ser2net's TLS accepters) on a local
# mosquitto broker, with HTTP and MQTT clients, faults and SIGKILLs of the
# service, cycle after cycle (tests/soak/service_soak.cpp).
#   scripts/service-soak.sh [CYCLES] [SEED] [extra lumenod-soak options, e.g. --first N --verbose]
# A long run in chunks: scripts/service-soak.sh 40 SEED --first 40 runs the cycles 40-79 of the same run.
# Builds the soak and the programs it runs into build/ (or $BUILD_DIR) first.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
. "$here/scripts/lib/long-run.sh"
cycles="${1:-40}"
seed="${2:-20261214}"
shift $(( $# < 2 ? $# : 2 ))
long_run_build lumenod-soak
long_run_copies lumenod-soak lumenod lumeno-sign
"$bins/lumenod-soak" --cycles "$cycles" --seed "$seed" --lumenod "$bins/lumenod" --sign "$bins/lumeno-sign" "$@"
