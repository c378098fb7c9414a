#!/usr/bin/env bash
# The installed tree: `cmake --install` of the build into a scratch prefix puts
# every file where the package and the desktop expect it, and the installed
# programs work from there: the virtual sign's sample, lumeno-cli against it,
# and the settings rule (an installed program reads and writes
# $XDG_CONFIG_HOME/lumeno/led.ini, ~/.config when unset, and never makes a
# folder beside itself; a conf/ folder that is already there is used). CI runs
# this as root, which is the case where writing beside the program would work.
# Usage: test_install.sh BUILD_DIR
set -uo pipefail
build="$1"
scratch="$(mktemp -d)"
sign_pid=""
cleanup()
{
    [ -n "$sign_pid" ] && kill "$sign_pid" 2>/dev/null && wait "$sign_pid" 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT
prefix="$scratch/usr"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 || {
    cat "$scratch/install.log"
    echo "FAIL: cmake --install"
    exit 1
}

# Every file in its place; nothing but the three programs in bin/.
expected=(
    bin/lumeno-cli bin/lumeno-sign
    share/applications/lumeno.desktop
    share/metainfo/io.github.lumeno.Lumeno.metainfo.xml
    share/icons/hicolor/scalable/apps/lumeno.svg
    share/man/man1/lumeno.1.gz share/man/man1/lumeno-cli.1.gz share/man/man1/lumeno-sign.1.gz
    share/bash-completion/completions/lumeno-cli
    share/doc/lumeno/copyright share/doc/lumeno/changelog.gz
)
[ -e "$build/bin/lumeno" ] && expected+=(bin/lumeno)
for f in "${expected[@]}"; do
    [ -f "$prefix/$f" ] || fail "$f is not installed"
done
for size in 48 64 128 256; do
    png="$prefix/share/icons/hicolor/${size}x${size}/apps/lumeno.png"
    if [ ! -f "$png" ]; then
        fail "the ${size} px icon is not installed"
        continue
    fi
    # PNG header: width and height as 32-bit big-endian numbers at 16 and 20.
    dims="$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3*256+$4 "x" $7*256+$8}')"
    [ "$dims" = "${size}x${size}" ] || fail "the ${size} px icon is $dims"
done
extra="$(ls "$prefix/bin" | grep -v -x -e lumeno -e lumeno-cli -e lumeno-sign)"
[ -z "$extra" ] || fail "unexpected programs in bin/: $extra"
for page in lumeno lumeno-cli lumeno-sign; do
    gzip -t "$prefix/share/man/man1/$page.1.gz" 2>/dev/null || fail "$page.1.gz is no gzip file"
done

# The settings rule, on the installed lumeno-cli (it names the file when no
# port is given and none is remembered).
export HOME="$scratch/home"
mkdir -p "$HOME"
unset XDG_CONFIG_HOME
out="$("$prefix/bin/lumeno-cli" read 2>&1)"
[ $? -eq 2 ] || fail "lumeno-cli read without a port: exit status not 2"
[[ $out == *"$HOME/.config/lumeno/led.ini"* ]] || fail "settings not in ~/.config: $out"
export XDG_CONFIG_HOME="$scratch/cfg"
out="$("$prefix/bin/lumeno-cli" read 2>&1)"
[[ $out == *"$scratch/cfg/lumeno/led.ini"* ]] || fail "settings not in \$XDG_CONFIG_HOME: $out"
[ ! -e "$prefix/bin/conf" ] || fail "a folder was made beside the installed program"
mkdir "$prefix/bin/conf"
out="$("$prefix/bin/lumeno-cli" read 2>&1)"
[[ $out == *"$prefix/bin/conf/led.ini"* ]] || fail "an existing conf/ beside the program is not used: $out"
rmdir "$prefix/bin/conf"

# The installed virtual sign with its sample, and the installed lumeno-cli
# against it through the port remembered in the user's settings file.
export XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
QT_QPA_PLATFORM=offscreen "$prefix/bin/lumeno-sign" --sample --snapshot 0 "$scratch/frame.png" ||
    fail "lumeno-sign --sample --snapshot from the installed prefix"
[ -s "$scratch/frame.png" ] || fail "no snapshot written"
"$prefix/bin/lumeno-sign" --sample >"$scratch/sign.out" 2>"$scratch/sign.err" &
sign_pid=$!
for _ in $(seq 1 200); do
    [ -s "$scratch/sign.out" ] && break
    sleep 0.05
done
pty="$(head -n 1 "$scratch/sign.out")"
if [ -z "$pty" ]; then
    fail "the installed lumeno-sign did not start: $(cat "$scratch/sign.err")"
else
    mkdir -p "$XDG_CONFIG_HOME/lumeno"
    printf '[Application]\nComPort=%s\n' "$pty" >"$XDG_CONFIG_HOME/lumeno/led.ini"
    out="$("$prefix/bin/lumeno-cli" read --timeout 3000 2>&1)"
    [[ $out == *"Welcome to Lumeno"* ]] || fail "lumeno-cli read of the sample sign: $out"
fi

if [ -x "$prefix/bin/lumeno" ]; then
    # Qt's command-line parser leaves by exit(); in a sanitizer build the leak
    # check at that exit is not what this looks at.
    export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
    out="$(QT_QPA_PLATFORM=offscreen "$prefix/bin/lumeno" --version 2>&1)"
    [[ $out == *"lumeno 1."* ]] || fail "lumeno --version: $out"
    QT_QPA_PLATFORM=offscreen "$prefix/bin/lumeno" --no-such-option >/dev/null 2>&1
    [ $? -eq 1 ] || fail "lumeno with an unknown option does not exit 1"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures install checks failed"
    exit 1
fi
echo "installed tree complete and working"
