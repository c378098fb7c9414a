#!/usr/bin/env bash
# A shop's month of schedules on the real lumenod, its wall clock stepped
# through libfaketime and restarted every day (tests/soak/service_month.cpp):
# two shops of 8 signs, Europe/Berlin (the clocks go forward on 2027-03-28)
# and Australia/Sydney (they go back on 2027-04-04), 2027-03-10 to 2027-04-08.
#   scripts/service-month.sh [DAYS] [SEED] [extra options, e.g. --start 2027-10-20 --stretch 180 --verbose]
# Builds the soak and the three programs into build/ (or $BUILD_DIR) first.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
. "$here/scripts/lib/long-run.sh"
days="${1:-30}"
seed="${2:-20261214}"
shift $(( $# < 2 ? $# : 2 ))
long_run_build lumeno-service-month
long_run_copies lumeno-service-month lumenod lumeno-cli lumeno-sign
"$bins/lumeno-service-month" --days "$days" --seed "$seed" --signs 8 --zones Europe/Berlin,Australia/Sydney \
  --lumenod "$bins/lumenod" --cli "$bins/lumeno-cli" --sign "$bins/lumeno-sign" "$@"
