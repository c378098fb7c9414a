#!/usr/bin/env bash
# Builds and runs the libFuzzer targets (clang, ASan + UBSan, coverage).
#   scripts/fuzz.sh TARGET SECONDS     one target: fuzz_codec, fuzz_packets,
#                                      fuzz_backup, fuzz_settings, fuzz_picture,
#                                      fuzz_telnet, fuzz_fleet, fuzz_preview,
#                                      fuzz_render, fuzz_api, fuzz_service_file,
#                                      fuzz_mqtt, fuzz_tls
#   scripts/fuzz.sh all SECONDS        every target, one after the other
#   scripts/fuzz.sh all 10             a short smoke run
#   scripts/fuzz.sh ledger             CPU seconds and executions per target so far
# With FUZZ_MERGE=1, inputs of the run that add coverage beyond the seeds are
# copied into fuzz/corpus/<target>, at most 8 per target and 4 KB each.
# Each target runs on a copy of its seed corpus (fuzz/corpus/<target>) in
# build-fuzz/corpus/<target>; findings go to build-fuzz/artifacts/<target>/.
# Prints executions, coverage, the processor time the run used and whether it
# crashed; exits non-zero when a target crashed, leaked, timed out or ran out
# of memory.
#
# Long campaigns run in chunks that add up: FUZZ_SEED=N fixes the run's seed
# (default: derived from the clock, printed either way), and each finished
# run appends one line to build-fuzz/logs/ledger.tsv (date, target, seed,
# wall seconds, CPU seconds, executions, cov, ft, result), so a target's time
# is the sum of its lines. A run continues from the corpus the previous chunks
# left in build-fuzz/corpus/<target>. With FUZZ_UNTIL_CPU=N the target runs
# chunk after chunk of SECONDS until its ledger lines hold N CPU seconds, the
# last chunk only as long as the goal still needs (a stopped campaign goes on
# where it was). With FUZZ_NICE=1 the fuzzer runs at the
# lowest priority, so it only takes what builds and tests leave; its CPU
# seconds are the figure that counts then, not its wall time.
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
all_targets=(fuzz_codec fuzz_packets fuzz_backup fuzz_settings fuzz_picture fuzz_telnet fuzz_fleet fuzz_preview
             fuzz_render fuzz_api fuzz_service_file fuzz_mqtt fuzz_tls)

usage() { echo "usage: $0 TARGET|all SECONDS   or   $0 ledger" >&2; exit 2; }
if [ "${1:-}" = ledger ] && [ $# -eq 1 ]; then
  # Per target: the CPU seconds of its finished runs as "a + b + ... = sum",
  # their executions and the last coverage figures.
  awk -F'\t' '$9 == "ok" {
      cpu[$2] = (cpu[$2] == "" ? "" : cpu[$2] " + ") $5; sum[$2] += $5; runs[$2] += $6
      cov[$2] = $7; ft[$2] = $8; n[$2]++ }
    END { for (t in sum) printf "%s: %s = %d CPU s (%.2f h) in %d run(s), %d executions, cov %s, ft %s\n",
            t, cpu[t], sum[t], sum[t] / 3600, n[t], runs[t], cov[t], ft[t] }' "$build/logs/ledger.tsv" | sort
  exit 0
fi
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
    fuzz_preview) echo "-max_len=4096" ;;
    fuzz_render) echo "-max_len=1024" ;;
    fuzz_api) echo "-max_len=8192" ;;
    fuzz_service_file) echo "-max_len=8192" ;;
    fuzz_mqtt) echo "-max_len=8192" ;;
    fuzz_tls) echo "-max_len=8192" ;;
  esac
}

export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Fontconfig's caches live as long as the process (the text targets); the
# fuzzer's memory limit still stops a cache that grows without end.
export LSAN_OPTIONS="suppressions=$here/scripts/lsan.supp"
export QT_QPA_PLATFORM=offscreen
# The settings target rewrites its led.ini in the temporary folder several
# times per input; on a memory file system that runs about seven times faster.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi
failed=()
# CPU seconds of a target's finished runs in the ledger.
cpu_spent() {
  awk -F'\t' -v t="$1" '$2 == t && $9 == "ok" && $5 ~ /^[0-9]+$/ { s += $5 } END { print s + 0 }' \
    "$build/logs/ledger.tsv" 2>/dev/null || echo 0
}
for t in "${targets[@]}"; do
  while :; do
    if [ -n "${FUZZ_UNTIL_CPU:-}" ]; then
      spent=$(cpu_spent "$t")
      if [ "$spent" -ge "$FUZZ_UNTIL_CPU" ]; then
        echo "== $t: ${spent} CPU seconds in the ledger, goal ${FUZZ_UNTIL_CPU} reached"
        break
      fi
      # The last chunk runs only about as long as the goal still needs (the
      # fuzzer gets a little less than the whole core at the lowest priority).
      chunk=$(( (FUZZ_UNTIL_CPU - spent) * 115 / 100 + 30 ))
      [ "$chunk" -lt "$seconds" ] || chunk=$seconds
    else
      chunk=$seconds
    fi
    corpus="$build/corpus/$t"
    artifacts="$build/artifacts/$t"
    log="$build/logs/$t.log"
    mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
    cp -n "$here/fuzz/corpus/$t/"* "$corpus/" 2>/dev/null || true
    seed="${FUZZ_SEED:-$(( $(date +%s) % 2000000000 + 1 ))}"
    echo "== $t: ${chunk}s, seed $seed"
    rc=0
    nice_cmd=()
    if [ "${FUZZ_NICE:-0}" = 1 ]; then nice_cmd=(nice -n 19); fi
    started=$(date +%s)
    # shellcheck disable=SC2046
    /usr/bin/time -f '%U %S' -o "$log.time" "${nice_cmd[@]}" "$build/fuzz/$t" -max_total_time="$chunk" \
      -seed="$seed" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 -artifact_prefix="$artifacts/" \
      $(options_for "$t") "$corpus" >"$log" 2>&1 || rc=$?
    wall=$(( $(date +%s) - started ))
    cpu=$(awk 'END { if (NF >= 2) printf "%.0f", $1 + $2 }' "$log.time" 2>/dev/null || true)
    runs=$(grep -ao 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -ao '[0-9]*$' | tail -1 || true)
    speed=$(grep -ao 'stat::average_exec_per_sec: *[0-9]*' "$log" | grep -ao '[0-9]*$' | tail -1 || true)
    last=$(grep -aE '^#[0-9]+.*cov:' "$log" | tail -1 || true)
    cov=$(echo "$last" | grep -ao 'cov: [0-9]*' | grep -ao '[0-9]*' || true)
    ft=$(echo "$last" | grep -ao 'ft: [0-9]*' | grep -ao '[0-9]*' || true)
    files=$(find "$corpus" -type f | wc -l)
    echo "   executions ${runs:-?}, ${speed:-?}/s, cov ${cov:-?}, ft ${ft:-?}, corpus $files files"
    echo "   ${wall}s wall, ${cpu:-?} CPU seconds"
    result=ok; [ "$rc" -eq 0 ] || result="exit-$rc"
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$(date -u +%FT%TZ)" "$t" "$seed" "$wall" "${cpu:-?}" \
      "${runs:-?}" "${cov:-?}" "${ft:-?}" "$result" >>"$build/logs/ledger.tsv"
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
    if [ -z "${FUZZ_UNTIL_CPU:-}" ] || [ "$rc" -ne 0 ]; then break; fi
  done
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "Crashed: ${failed[*]}"
  exit 1
fi
echo "All fuzz targets ran without a finding."
}
main "$@"; exit
