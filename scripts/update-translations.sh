#!/usr/bin/env bash
# Refreshes translations/lumeno_*.ts from the texts in src/ and tools/:
# new texts are added as unfinished, texts no longer used are dropped.
# Translate them with Qt Linguist (linguist6) or any .ts editor afterwards.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
lupdate="${LUPDATE:-}"
if [ -z "$lupdate" ]; then
  for c in /usr/lib/qt6/bin/lupdate lupdate6 lupdate; do
    if command -v "$c" >/dev/null 2>&1; then lupdate="$c"; break; fi
  done
fi
if [ -z "$lupdate" ]; then
  echo "lupdate not found (Debian: qt6-l10n-tools; run scripts/setup.sh)" >&2
  exit 1
fi
cd "$here"
"$lupdate" -tr-function-alias translate+=TrText -no-obsolete -locations none -extensions cpp,h src tools -ts translations/lumeno_*.ts "$@"
