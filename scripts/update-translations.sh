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
# lumeno_en.ts holds only the English plural forms of texts with a count
# ("%n ports": "1 port", "3 ports"); the other catalogues hold every text.
for ts in translations/lumeno_*.ts; do
  only=()
  [ "$(basename "$ts")" = lumeno_en.ts ] && only=(-pluralonly)
  "$lupdate" -tr-function-alias translate+=TrText,translate+=TrCount -no-obsolete -locations none \
    "${only[@]}" -extensions cpp,h src tools -ts "$ts" "$@"
done
