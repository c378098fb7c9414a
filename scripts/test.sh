#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: first the
# normal build (build/), then the same tests under AddressSanitizer +
# UndefinedBehaviorSanitizer (build-asan/). Set LUMENO_QUICK=1 to skip the
# sanitizer pass when iterating locally.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/setup.sh"
"$here/scripts/build.sh"
build="${BUILD_DIR:-$here/build}"
(cd "$build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)" --timeout 600)
if [ "${LUMENO_QUICK:-0}" != 1 ]; then
  "$here/scripts/sanitize.sh" asan
fi
