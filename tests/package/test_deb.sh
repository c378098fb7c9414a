#!/usr/bin/env bash
# The Debian package as a user gets it: built with scripts/package.sh (in its
# own folder, build-package/; a second run rebuilds only what changed), then
# inspected with dpkg-deb (control fields, every file in place), checked with
# lintian (no errors), desktop-file-validate and appstreamcli, extracted into
# a scratch folder whose lumeno-cli runs and whose manual page renders.
# Usage: test_deb.sh SOURCE_DIR   (LUMENO_DEB=path skips the build)
set -uo pipefail
source_dir="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

deb="${LUMENO_DEB:-}"
if [ -z "$deb" ]; then
    deb="$("$source_dir/scripts/package.sh" 2>"$scratch/package.log" | tail -n 1)"
    if [ ! -f "$deb" ]; then
        tail -n 40 "$scratch/package.log"
        echo "FAIL: scripts/package.sh made no package"
        exit 1
    fi
fi
echo "package: $deb"
version="$(sed -n 's/^project(Lumeno VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")"
[[ $(basename "$deb") == lumeno_${version}_$(dpkg --print-architecture).deb ]] ||
    fail "file name $(basename "$deb") is not the Debian default for version $version"

# Control fields.
dpkg-deb -f "$deb" >"$scratch/control" || fail "dpkg-deb -f"
field() { sed -n "s/^$1: //p" "$scratch/control"; }
[ "$(field Package)" = lumeno ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Section)" = electronics ] || fail "Section: $(field Section)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
depends="$(field Depends)"
for dep in qt6-qpa-plugins fonts-unifont libqt6core6 libqt6widgets6 libqt6serialport6 libpugixml1v5 libc6; do
    [[ $depends == *"$dep"* ]] || fail "Depends lacks $dep: $depends"
done
[ "$(dpkg-deb -f "$deb" Description | wc -l)" -ge 5 ] || fail "no long description"

# Contents.
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$scratch/files"
required=(
    /usr/bin/lumeno /usr/bin/lumeno-cli /usr/bin/lumeno-sign
    /usr/share/applications/lumeno.desktop
    /usr/share/metainfo/io.github.lumeno.Lumeno.metainfo.xml
    /usr/share/icons/hicolor/48x48/apps/lumeno.png /usr/share/icons/hicolor/64x64/apps/lumeno.png
    /usr/share/icons/hicolor/128x128/apps/lumeno.png /usr/share/icons/hicolor/256x256/apps/lumeno.png
    /usr/share/icons/hicolor/scalable/apps/lumeno.svg
    /usr/share/man/man1/lumeno.1.gz /usr/share/man/man1/lumeno-cli.1.gz /usr/share/man/man1/lumeno-sign.1.gz
    /usr/share/bash-completion/completions/lumeno-cli
    /usr/share/doc/lumeno/copyright /usr/share/doc/lumeno/changelog.gz
    /usr/share/doc/lumeno/README.md /usr/share/doc/lumeno/docs/screenshots/menu-sign.png
)
# Each shipped translation catalogue of the source tree is in the package.
for ts in "$source_dir"/translations/lumeno_*.ts; do
    [ -e "$ts" ] || continue
    required+=("/usr/share/lumeno/translations/$(basename "${ts%.ts}").qm")
done
for f in "${required[@]}"; do
    grep -qx "$f" "$scratch/files" || fail "$f is not in the package"
done
grep -q '^/usr/local\|/build' "$scratch/files" && fail "stray paths: $(grep '^/usr/local\|/build' "$scratch/files")"

# lintian: no errors (warnings are listed; deliberate ones are overridden).
lintian --fail-on error --display-info "$deb" >"$scratch/lintian" 2>&1
status=$?
cat "$scratch/lintian"
[ $status -eq 0 ] || fail "lintian reports errors (exit $status)"
grep -q '^E: ' "$scratch/lintian" && fail "lintian: $(grep '^E: ' "$scratch/lintian" | head -n 5)"

# The extracted tree.
root="$scratch/root"
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x"
desktop-file-validate "$root/usr/share/applications/lumeno.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$root/usr/share/metainfo/io.github.lumeno.Lumeno.metainfo.xml" ||
    fail "appstreamcli validate --no-net"
out="$("$root/usr/bin/lumeno-cli" --version 2>&1)"
[ "$out" = "lumeno-cli $version" ] || fail "extracted lumeno-cli --version: $out"
for page in lumeno lumeno-cli lumeno-sign; do
    text="$(MANPAGER=cat MANWIDTH=80 man -l "$root/usr/share/man/man1/$page.1.gz" 2>"$scratch/man.err")"
    [ -s "$scratch/man.err" ] && fail "man $page: $(cat "$scratch/man.err")"
    for heading in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES; do
        grep -q "^$heading" <<<"$text" || fail "man $page has no $heading section"
    done
done
grep -q dialout <<<"$(MANPAGER=cat man -l "$root/usr/share/man/man1/lumeno.1.gz")" || fail "lumeno(1) does not explain dialout"
# Every command of lumeno-cli's help is in its manual page.
text="$(MANPAGER=cat MANWIDTH=200 man -l "$root/usr/share/man/man1/lumeno-cli.1.gz")"
for cmd in $("$root/usr/bin/lumeno-cli" --help | sed -n '/^Commands:/,/^$/p' | awk 'NR > 1 && /^  [a-z]/ {print $1}' | sort -u); do
    grep -q "^ *$cmd\b" <<<"$text" || fail "lumeno-cli(1) does not describe $cmd"
done
cli="$root/usr/bin/lumeno-cli"
commands="$("$cli" --help | sed -n '/^Commands:/,/^$/p' | awk 'NR > 1 && /^  [a-z]/ {print $1}' | sort -u)"
for opt in $( ("$cli" --help; for cmd in $commands; do "$cli" "$cmd" --help; done) | grep -o -- '--[a-z-]*' | sort -u); do
    grep -q -- "$opt" <<<"$text" || fail "lumeno-cli(1) does not describe $opt"
done
text="$(MANPAGER=cat MANWIDTH=200 man -l "$root/usr/share/man/man1/lumeno-sign.1.gz")"
for opt in $("$root/usr/bin/lumeno-sign" --help | grep -o -- '--[a-z-]*' | sort -u); do
    grep -q -- "$opt" <<<"$text" || fail "lumeno-sign(1) does not describe $opt"
done

if [ "$failures" -ne 0 ]; then
    echo "$failures package checks failed"
    exit 1
fi
echo "package complete, lintian clean of errors, validators passed"
