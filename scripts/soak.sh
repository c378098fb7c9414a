#!/usr/bin/env bash
# The long fault soak: lumeno-cli against lumeno-sign with injected line
# faults, cycle after cycle (tests/soak/soak.cpp).
#   scripts/soak.sh [CYCLES] [SEED] [extra lumeno-soak options, e.g. --mix drop,noise --verbose]
# A long run in chunks: scripts/soak.sh 2500 SEED --first 2500 runs the cycles 2500-4999 of the same run.
# Runs 4 signs side by side unless --jobs says otherwise. Builds the soak and the two programs into build/ (or $BUILD_DIR) first.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
. "$here/scripts/lib/long-run.sh"
cycles="${1:-400}"
seed="${2:-20261213}"
shift $(( $# < 2 ? $# : 2 ))
long_run_build lumeno-soak
long_run_copies lumeno-soak lumeno-cli lumeno-sign
"$bins/lumeno-soak" --cycles "$cycles" --seed "$seed" --jobs 4 --cli "$bins/lumeno-cli" --sign "$bins/lumeno-sign" "$@"
