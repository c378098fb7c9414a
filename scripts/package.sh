#!/usr/bin/env bash
# Builds the Debian package in one command, from a clean clone as well:
# installs what is missing, configures a Release build of the programs alone
# (no tests, no benchmarks) in build-package/ (or $PACKAGE_DIR) with Debian's
# hardening flags, builds it and runs CPack. Prints the path of the .deb as
# the last line. A second run rebuilds only what changed.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/setup.sh" >&2
build="$(realpath -m "${PACKAGE_DIR:-$here/build-package}")"
# dpkg-buildflags maps the current folder out of the debug paths: always the
# source tree, so that the flags (and the build) do not depend on the caller.
cd "$here"

# Debian's compiler and linker flags with every hardening feature (stack
# protector, fortify, relro, bind now); CMake reads CPPFLAGS nowhere, so they
# go with the C++ flags.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
# Given on every configure: the environment's flags count only on the first.
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS)"

# The prefix /usr also puts the service's files in /etc and its unit in
# /lib/systemd/system (cmake/Install.cmake).
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  -DLUMENO_BUILD_TESTS=OFF -DLUMENO_BUILD_BENCH=OFF -DLUMENO_BUILD_FUZZ=OFF >&2
cmake --build "$build" --parallel "$(nproc)" >&2
rm -f "$build"/lumeno_*.deb
(cd "$build" && cpack -G DEB >&2)
deb="$(ls "$build"/lumeno_*.deb)"
echo "$deb"
