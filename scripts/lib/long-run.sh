# Sourced by the long-run scripts (soak.sh, service-soak.sh, service-month.sh,
# window-soak.sh): the build folder, and a run's own copies of its programs.
# Expects $here (the source tree) to be set.
build="${BUILD_DIR:-$here/build}"

# long_run_build TARGET...: configures $build when it is new and builds the targets.
long_run_build() {
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}"
  fi
  nice cmake --build "$build" --target "$@" --parallel "$(nproc)"
}

# long_run_copies PROGRAM...: copies the programs from $build/bin into a fresh
# folder ($bins), removed when the script ends, so a rebuild during a long run
# does not pull them away under it.
long_run_copies() {
  bins="$(mktemp -d /tmp/lumeno-long-run-XXXXXX)"
  trap 'rm -rf "$bins"' EXIT
  local p
  for p in "$@"; do cp "$build/bin/$p" "$bins/"; done
}
