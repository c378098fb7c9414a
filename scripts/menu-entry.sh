#!/usr/bin/env bash
# Draws docs/screenshots/menu-entry.png: the application menu entry as a
# desktop shows it, from the desktop file itself (Name, GenericName, Comment)
# and the icon it names, next to a neighbouring entry for scale. The icon is
# the scalable SVG drawn at 48 px (and 256 px at the side) with rsvg-convert
# (librsvg2-bin); no display needed.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
desktop="$here/data/lumeno.desktop"
icon="$here/data/icons/lumeno.svg"
out="${1:-$here/docs/screenshots/menu-entry.png}"
key() { sed -n "s/^$1=//p" "$desktop" | head -n 1 | sed 's/&/\&amp;/g; s/</\&lt;/g'; }
name="$(key Name)"
generic="$(key GenericName)"
comment="$(key Comment)"
[ "$(key Icon)" = lumeno ] || { echo "the desktop file names another icon" >&2; exit 1; }

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
cp "$icon" "$tmp/lumeno.svg"
cat >"$tmp/menu.svg" <<SVG
<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"
     width="760" height="300" viewBox="0 0 760 300">
  <rect width="760" height="300" fill="#f6f5f4"/>
  <rect x="20" y="20" width="440" height="260" rx="10" fill="#ffffff" stroke="#d8d4d0"/>
  <text x="40" y="52" font-family="DejaVu Sans" font-size="13" fill="#77767b">Utilities</text>
  <rect x="28" y="66" width="424" height="68" rx="6" fill="#dbe7f7"/>
  <image x="40" y="76" width="48" height="48" xlink:href="lumeno.svg"/>
  <text x="102" y="98" font-family="DejaVu Sans" font-size="16" font-weight="bold" fill="#241f31">$name</text>
  <text x="102" y="120" font-family="DejaVu Sans" font-size="13" fill="#5e5c64">$generic</text>
  <rect x="40" y="150" width="48" height="48" rx="8" fill="#c0bfbc"/>
  <text x="102" y="172" font-family="DejaVu Sans" font-size="16" fill="#241f31">Text Editor</text>
  <text x="102" y="194" font-family="DejaVu Sans" font-size="13" fill="#5e5c64">Edit text files</text>
  <text x="40" y="250" font-family="DejaVu Sans" font-size="11" fill="#77767b">$(echo "$comment" | cut -c1-70)…</text>
  <image x="484" y="22" width="256" height="256" xlink:href="lumeno.svg"/>
</svg>
SVG
mkdir -p "$(dirname "$out")"
(cd "$tmp" && rsvg-convert --output "$out" menu.svg)
echo "$out"
