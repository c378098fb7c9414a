#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the tools need.
# Only packages that are missing are installed, so a second run is quick.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-serialport-dev libgl-dev
  qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
  libpugixml-dev
  libmicrohttpd-dev  # the service's HTTP server (src/http)
  libssl-dev  # TLS to serial device servers (src/link)
  libmosquitto-dev mosquitto mosquitto-clients  # the service's MQTT bridge and its broker tests
  faketime  # the service's schedule tests run it at chosen wall times
  chromium chromium-driver  # the web page's tests drive a real browser (WebDriver)
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb xauth
  fonts-unifont
  ser2net
  wrk   # the service benchmarks (bench/service.sh, bench/web.py stress)
  python3-selenium  # bench/web.py drives the page in Chromium through chromedriver
  curl openssl  # the HTTP server's tests: a real client and a throwaway TLS certificate
  time  # /usr/bin/time: the CPU seconds of fuzz runs
  # the Debian package and its checks (scripts/package.sh, ctest -L package),
  # the icon's PNG sizes (rsvg-convert) and the completion test
  dpkg-dev lintian desktop-file-utils appstream man-db librsvg2-bin bash-completion
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
