#!/usr/bin/env bash
# The long window soaks (tests/soak/window_soak.cpp), offscreen:
#   scripts/window-soak.sh [CYCLES] [SEED] [FIRST]   connect, read, edit and save, backup,
#                                                    restore, disconnect; faults and killed signs
#   scripts/window-soak.sh clock [READS]             the clock's auto refresh (default 86400 reads,
#                                                    a day of refreshes)
# A long run can go on in chunks: FIRST is the first cycle of the chunk, so
# "500 S 0" equals "250 S 0" followed by "250 S 250".
# Builds into build/ (or $BUILD_DIR) first.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
. "$here/scripts/lib/long-run.sh"
long_run_build lumeno-window-soak
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
if [ "${1:-}" = clock ]; then
  exec "$build/bin/lumeno-window-soak" --clock-reads "${2:-86400}"
fi
exec "$build/bin/lumeno-window-soak" --cycles "${1:-500}" --seed "${2:-20261213}" --first "${3:-0}"
