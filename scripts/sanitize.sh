#!/usr/bin/env bash
# Builds and runs the tests under a sanitizer.
#   scripts/sanitize.sh asan   AddressSanitizer + UndefinedBehaviorSanitizer, every test
#   scripts/sanitize.sh tsan   ThreadSanitizer, the tests of the threaded parts
# Extra arguments go to ctest (for example -R Queue).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
kind="${1:-asan}"; shift || true
"$here/scripts/setup.sh"
build="$here/build-$kind"
BUILD_DIR="$build" BUILD_TYPE=Debug "$here/scripts/build.sh" -DLUMENO_SANITIZE="$kind" -DLUMENO_BUILD_BENCH=OFF
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# die_after_fork=0: lumenod starts its live sources' commands with QProcess,
# a fork and an exec from a threaded program; ThreadSanitizer's own guard for
# such a child ends it before the exec otherwise.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:die_after_fork=0"
export LSAN_OPTIONS="suppressions=$here/scripts/lsan.supp"
cd "$build"
if [ "$kind" = tsan ]; then
  QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 900 -L threaded "$@"
else
  # The web page's browser tests run once, in the normal pass: the browser
  # is not ours, and the service's side of them runs in the other tests here.
  QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)" --timeout 900 -LE web "$@"
fi
