#!/usr/bin/env bash
# Builds and runs the libFuzzer targets (clang, ASan + UBSan, coverage).
#   scripts/fuzz.sh TARGET SECONDS     one target: fuzz_codec, fuzz_packets,
#                                      fuzz_backup, fuzz_settings, fuzz_picture,
#                                      fuzz_telnet, fuzz_fleet
#   scripts/fuzz.sh all SECONDS        every target, one after the other
#   scripts/fuzz.sh all 10             a short smoke run
# With FUZZ_MERGE=1, inputs of the run that add coverage beyond the seeds are
# copied into fuzz/corpus/<target>, at most 8 per target and 4 KB each.
# Each target runs on a copy of its seed corpus (fuzz/corpus/<target>) in
# build-fuzz/corpus/<target>; findings go to build-fuzz/artifacts/<target>/.
# Prints executions, coverage and whether it crashed; exits non-zero when a
# target crashed, leaked, timed out or ran out of memory.
#
# The build folder is configured with:
#   cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
#     -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
#     -DLUMENO_BUILD_FUZZ=ON -DLUMENO_BUILD_TESTS=OFF -DLUMENO_BUILD_BENCH=OFF \
#     -DLUMENO_BUILD_GUI=OFF -DLUMENO_SANITIZE=asan \
#     "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -Wno-unknown-warning-option"
# (LUMENO_SANITIZE=asan puts ASan + UBSan on the project libraries,
# -fsanitize=fuzzer-no-link gives them the coverage the fuzzer steers by; the
# project's g++-only warning -Wshadow=local is unknown to clang, hence
# -Wno-unknown-warning-option, warnings otherwise stay errors.)
set -euo pipefail
# The whole script is one function, read before it runs, so that editing it
# does not disturb a long run in progress.
main() {
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${FUZZ_BUILD_DIR:-$here/build-fuzz}"
all_targets=(fuzz_codec fuzz_packets fuzz_backup fuzz_settings fuzz_picture fuzz_telnet fuzz_fleet)

usage() { echo "usage: $0 TARGET|all SECONDS" >&2; exit 2; }
[ $# -eq 2 ] || usage
what="$1"; seconds="$2"
[[ "$seconds" =~ ^[0-9]+$ ]] || usage
if [ "$what" = all ]; then
  targets=("${all_targets[@]}")
else
  case " ${all_targets[*]} " in *" $what "*) targets=("$what") ;; *) usage ;; esac
fi

"$here/scripts/setup.sh"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DLUMENO_BUILD_FUZZ=ON -DLUMENO_BUILD_TESTS=OFF -DLUMENO_BUILD_BENCH=OFF \
    -DLUMENO_BUILD_GUI=OFF -DLUMENO_SANITIZE=asan \
    "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -Wno-unknown-warning-option"
fi
cmake --build "$build" --target "${targets[@]}" -j2

# Extra options per target: input size caps and dictionaries.
options_for() {
  case "$1" in
    fuzz_codec) echo "-max_len=80000" ;;
    fuzz_packets) echo "-max_len=8192" ;;
    fuzz_backup) echo "-max_len=20000 -dict=$here/fuzz/dict/xml.dict" ;;
    fuzz_settings) echo "-max_len=4096" ;;
    fuzz_picture) echo "-max_len=65536" ;;
    fuzz_telnet) echo "-max_len=4096" ;;
    fuzz_fleet) echo "-max_len=4096" ;;
  esac
}

export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen
# The settings target rewrites its led.ini in the temporary folder several
# times per input; on a memory file system that runs about seven times faster.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi
failed=()
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  artifacts="$build/artifacts/$t"
  log="$build/logs/$t.log"
  mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
  cp -n "$here/fuzz/corpus/$t/"* "$corpus/" 2>/dev/null || true
  echo "== $t: ${seconds}s"
  rc=0
  # shellcheck disable=SC2046
  "$build/fuzz/$t" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" $(options_for "$t") \
    "$corpus" >"$log" 2>&1 || rc=$?
  runs=$(grep -ao 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -ao '[0-9]*$' || true)
  speed=$(grep -ao 'stat::average_exec_per_sec: *[0-9]*' "$log" | grep -ao '[0-9]*$' || true)
  last=$(grep -aE '^#[0-9]+.*cov:' "$log" | tail -1 || true)
  cov=$(echo "$last" | grep -ao 'cov: [0-9]*' | grep -ao '[0-9]*' || true)
  ft=$(echo "$last" | grep -ao 'ft: [0-9]*' | grep -ao '[0-9]*' || true)
  files=$(find "$corpus" -type f | wc -l)
  echo "   executions ${runs:-?}, ${speed:-?}/s, cov ${cov:-?}, ft ${ft:-?}, corpus $files files"
  if [ "$rc" -eq 0 ] && [ "${FUZZ_MERGE:-0}" = 1 ]; then
    merged="$build/merge/$t"
    rm -rf "$merged"; mkdir -p "$merged"
    cp "$here/fuzz/corpus/$t/"* "$merged/" 2>/dev/null || true
    before=$(ls "$merged" | sort)
    "$build/fuzz/$t" -merge=1 $(options_for "$t") "$merged" "$corpus" >"$log.merge" 2>&1 || true
    added=0
    for f in $(comm -13 <(echo "$before") <(ls "$merged" | sort)); do
      if [ "$added" -lt 8 ] && [ "$(stat -c %s "$merged/$f")" -le 4096 ]; then
        cp "$merged/$f" "$here/fuzz/corpus/$t/found-$f"
        added=$((added + 1))
      fi
    done
    echo "   merged $added new input(s) into fuzz/corpus/$t"
  fi
  if [ "$rc" -ne 0 ]; then
    echo "   FAILED (exit $rc): see $log"
    grep -aE '^(==[0-9]+==ERROR|SUMMARY|.*runtime error)' "$log" | head -5 | sed 's/^/   /' || true
    ls "$artifacts" | sed 's/^/   artifact: /' || true
    failed+=("$t")
  else
    echo "   no crash"
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "Crashed: ${failed[*]}"
  exit 1
fi
echo "All fuzz targets ran without a finding."
}
main "$@"; exit
