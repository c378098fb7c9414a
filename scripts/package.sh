#!/usr/bin/env bash
# Builds the Debian package in one command, from a clean clone as well:
# installs what is missing, configures a Release build of the programs alone
# (no tests, no benchmarks) in build-package/ (or $PACKAGE_DIR) with Debian's
# hardening flags, builds it and runs CPack. Prints the path of the .deb as
# the last line. A second run rebuilds only what changed.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/setup.sh" >&2
build="${PACKAGE_DIR:-$here/build-package}"

# Debian's compiler and linker flags (stack protector, fortify, relro, now);
# CMake reads CPPFLAGS nowhere, so they go with the C++ flags.
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CXXFLAGS LDFLAGS

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DLUMENO_BUILD_TESTS=OFF -DLUMENO_BUILD_BENCH=OFF -DLUMENO_BUILD_FUZZ=OFF >&2
cmake --build "$build" --parallel "$(nproc)" >&2
rm -f "$build"/lumeno_*.deb
(cd "$build" && cpack -G DEB >&2)
deb="$(ls "$build"/lumeno_*.deb)"
echo "$deb"
