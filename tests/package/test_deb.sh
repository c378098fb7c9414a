#!/usr/bin/env bash
# The Debian package as a user gets it: built with scripts/package.sh (in its
# own folder, build-package/; a second run rebuilds only what changed), then
# inspected with dpkg-deb (control fields, every file in place, the conffiles
# and maintainer scripts of the service), checked with lintian (no errors),
# desktop-file-validate, appstreamcli and systemd-analyze (when it can run),
# extracted into a scratch folder whose programs run and whose manual pages
# render; as root also installed for real (install_deb_overlay.sh).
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
for dep in qt6-qpa-plugins fonts-unifont adduser libmicrohttpd12 libqt6core6 libqt6widgets6 libqt6serialport6 \
    libpugixml1v5 libc6; do
    [[ $depends == *"$dep"* ]] || fail "Depends lacks $dep: $depends"
done
[ "$(dpkg-deb -f "$deb" Description | wc -l)" -ge 5 ] || fail "no long description"
# (grep reads the whole text: with pipefail, grep -q leaving early would fail the
# pipeline on dpkg-deb's broken pipe.)
dpkg-deb -f "$deb" Description | grep -c 'lumenod' >/dev/null || fail "the description does not mention the service"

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
    /usr/bin/lumenod /lib/systemd/system/lumenod.service
    /usr/share/man/man8/lumenod.8.gz /usr/share/man/man5/lumenod.ini.5.gz /usr/share/doc/lumeno/docs/api.md
    /usr/share/doc/lumeno/docs/mqtt.md
    /etc/lumeno/lumenod.ini /etc/lumeno/fleet.ini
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

# The control archive: every file under /etc is a conffile and every conffile
# is in the package; the maintainer scripts are there, executable, valid
# shell, and act on the unit the package holds.
control="$scratch/control.d"
dpkg-deb -e "$deb" "$control" || fail "dpkg-deb -e"
[ "$(sort "$control/conffiles" 2>/dev/null)" = "$(grep '^/etc/.*[^/]$' "$scratch/files" | sort)" ] ||
    fail "conffiles [$(cat "$control/conffiles" 2>/dev/null)] are not the files under /etc"
for script in postinst prerm postrm; do
    f="$control/$script"
    if [ ! -f "$f" ]; then
        fail "no $script"
        continue
    fi
    [ "$(stat -c %a "$f")" = 755 ] || fail "$script is mode $(stat -c %a "$f")"
    sh -n "$f" || fail "$script is no valid shell script"
    grep -q "'lumenod.service'" "$f" || fail "$script does not handle lumenod.service"
done
grep -q 'adduser --system --group --home /var/lib/lumeno --no-create-home' "$control/postinst" ||
    fail "postinst does not make the system user lumeno"
grep -q 'adduser --quiet lumeno dialout' "$control/postinst" || fail "postinst does not put lumeno into dialout"
grep -q 'deb-systemd-helper enable' "$control/postinst" || fail "postinst does not enable the unit"
grep -q 'deb-systemd-invoke stop' "$control/prerm" || fail "prerm does not stop the unit"
grep -q 'deb-systemd-helper purge' "$control/postrm" || fail "postrm does not forget the unit on purge"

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
out="$("$root/usr/bin/lumenod" --version 2>&1)"
[ "$out" = "lumenod $version" ] || fail "extracted lumenod --version: $out"

# The service's unit and files are the sources as they are (the package's
# prefix /usr needs no change of their paths), and the unit holds what the
# package relies on.
unit="$root/lib/systemd/system/lumenod.service"
cmp -s "$unit" "$source_dir/contrib/systemd/lumenod.service" || fail "the packaged unit differs from its source"
for f in lumenod.ini fleet.ini; do
    cmp -s "$root/etc/lumeno/$f" "$source_dir/data/lumenod/$f" || fail "the packaged $f differs from its source"
done
for line in "User=lumeno" "Group=lumeno" "SupplementaryGroups=dialout" "StateDirectory=lumeno" \
    "ExecStart=/usr/bin/lumenod --config /etc/lumeno/lumenod.ini" 'ExecReload=/bin/kill -HUP $MAINPID' \
    "Restart=on-failure" "ProtectSystem=strict" "NoNewPrivileges=yes" "WantedBy=multi-user.target"; do
    grep -qxF "$line" "$unit" || fail "the unit lacks $line"
done
stop="$(sed -n 's/^TimeoutStopSec=\([0-9]*\)s\?$/\1/p' "$unit")"
[ -n "$stop" ] && [ "$stop" -gt 20 ] || fail "TimeoutStopSec=${stop:-?} is not above lumenod's 20 s stop bound"
if command -v systemd-analyze >/dev/null; then
    # ExecStart's program taken from the extracted tree (the package is not
    # installed); the manual pages of Documentation= are checked below.
    # systemd ignores a setting it cannot parse with a message and still
    # exits 0, so any message fails.
    mkdir -p "$scratch/units"
    sed "s|/usr/bin/lumenod|$root/usr/bin/lumenod|" "$unit" >"$scratch/units/lumenod.service"
    systemd-analyze verify --man=no "$scratch/units/lumenod.service" >"$scratch/verify" 2>&1
    status=$?
    if [ $status -eq 0 ] && [ ! -s "$scratch/verify" ]; then
        echo "systemd-analyze verify: passed"
    else
        cat "$scratch/verify"
        fail "systemd-analyze verify lumenod.service (exit $status)"
    fi
else
    echo "systemd-analyze is not installed: the unit is not verified by systemd"
fi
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

# lumenod's pages: every option of its help in lumenod(8); every key the
# program takes (its own lists, from the message that refuses an unknown key)
# in lumenod.ini(5) and in the packaged lumenod.ini.
for page in man8/lumenod.8 man5/lumenod.ini.5; do
    text="$(MANPAGER=cat MANWIDTH=80 man -l "$root/usr/share/man/$page.gz" 2>"$scratch/man.err")"
    [ -s "$scratch/man.err" ] && fail "man $page: $(cat "$scratch/man.err")"
    headings=(NAME DESCRIPTION FILES "SEE ALSO")
    [ "$page" = man8/lumenod.8 ] && headings+=(SYNOPSIS OPTIONS SIGNALS "EXIT STATUS" ENVIRONMENT)
    for heading in "${headings[@]}"; do
        grep -q "^$heading" <<<"$text" || fail "man $page has no $heading section"
    done
done
text="$(MANPAGER=cat MANWIDTH=200 man -l "$root/usr/share/man/man8/lumenod.8.gz")"
for opt in $("$root/usr/bin/lumenod" --help | grep -o -- '--[a-z-]*' | sort -u); do
    grep -q -- "$opt" <<<"$text" || fail "lumenod(8) does not describe $opt"
done
for word in CREDENTIALS_DIRECTORY QT_QPA_PLATFORM SIGHUP SIGTERM /usr/share/doc/lumeno/docs/api.md; do
    grep -q -- "$word" <<<"$text" || fail "lumenod(8) does not mention $word"
done
text="$(MANPAGER=cat MANWIDTH=200 man -l "$root/usr/share/man/man5/lumenod.ini.5.gz")"
for section in service http mqtt "schedule a" "live a"; do
    # A section is given once: the unknown key goes into [service] itself.
    if [ "$section" = service ]; then
        printf '[service]\nfleet=f.ini\nno-such-key=1\n' >"$scratch/keys.ini"
    else
        printf '[service]\nfleet=f.ini\n[%s]\nno-such-key=1\n' "$section" >"$scratch/keys.ini"
    fi
    keys="$("$root/usr/bin/lumenod" --config "$scratch/keys.ini" 2>&1 |
        sed -n 's/.*unknown key no-such-key in \[[a-z ]*\] (\(.*\))$/\1/p' | tr -d ,)"
    [ -n "$keys" ] || fail "lumenod names no keys of [$section]"
    for key in $keys; do
        grep -q -- "^ *$key=" <<<"$text" || fail "lumenod.ini(5) does not describe $key= of [$section]"
        grep -q -- "^#\?$key=" "$root/etc/lumeno/lumenod.ini" || fail "the packaged lumenod.ini does not name $key="
    done
done

# Installed, run, removed and purged for real, in an overlay of / that goes
# away afterwards (as root; skipped with a message otherwise).
bash "$(dirname "$0")/install_deb_overlay.sh" "$deb"
case $? in
0 | 77) ;;
*) fail "the package installed for real (see above)" ;;
esac

if [ "$failures" -ne 0 ]; then
    echo "$failures package checks failed"
    exit 1
fi
echo "package complete, lintian clean of errors, validators passed"
