#!/usr/bin/env bash
# Installs what is missing, builds, starts a virtual sign with sample texts and
# pictures in the background, and opens the Lumeno window. The virtual sign
# stops when the window closes. Its state is kept in
# ~/.local/share/lumeno/demo-sign.state, so what you write to it survives.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/setup.sh"
"$here/scripts/build.sh"
build="${BUILD_DIR:-$here/build}"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found (DISPLAY / WAYLAND_DISPLAY are not set): run this from a desktop session," >&2
  echo "or under a virtual display:  xvfb-run -a $0" >&2
  exit 1
fi

state_dir="${XDG_DATA_HOME:-$HOME/.local/share}/lumeno"
mkdir -p "$state_dir"
out="$(mktemp)"
"$build/bin/lumeno-sign" --sample --state "$state_dir/demo-sign.state" >"$out" &
sign_pid=$!
cleanup() { kill "$sign_pid" 2>/dev/null || true; wait "$sign_pid" 2>/dev/null || true; rm -f "$out"; }
trap cleanup EXIT INT TERM

# The sign prints the path of its terminal as its first line once it is ready.
for _ in $(seq 1 100); do
  [ -s "$out" ] && break
  kill -0 "$sign_pid" 2>/dev/null || { echo "The virtual sign did not start." >&2; exit 1; }
  sleep 0.05
done
pty="$(head -n 1 "$out")"
# Every virtual sign publishes a link in this folder, which the port list shows.
link="${XDG_RUNTIME_DIR:+$XDG_RUNTIME_DIR/lumeno}"
link="${link:-/tmp/lumeno-$(id -u)}/sign-$sign_pid"
[ -e "$link" ] || link="$pty"
echo "Virtual sign running on $pty (listed in the port list as $link)."
echo "Unless the settings remember another port, it is selected in the port list: press Connect."

"$build/bin/lumeno" --port "$link"
