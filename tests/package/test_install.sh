#!/usr/bin/env bash
# The installed tree: `cmake --install` of the build into a scratch prefix puts
# every file where the package and the desktop expect it, and the installed
# programs work from there: the virtual sign's sample, lumeno-cli against it,
# and the settings rule (an installed program reads and writes
# $XDG_CONFIG_HOME/lumeno/led.ini, ~/.config when unset, and never makes a
# folder beside itself; a conf/ folder that is already there is used). CI runs
# this as root, which is the case where writing beside the program would work.
# The installed lumenod starts with the installed lumenod.ini and fleet.ini
# (only their places changed: a free port, a scratch state folder), answers
# its health check over HTTP and stops cleanly on SIGTERM.
# Usage: test_install.sh BUILD_DIR
set -uo pipefail
build="$1"
scratch="$(mktemp -d)"
sign_pid=""
service_pid=""
cleanup()
{
    [ -n "$sign_pid" ] && kill "$sign_pid" 2>/dev/null && wait "$sign_pid" 2>/dev/null
    [ -n "$service_pid" ] && kill -KILL "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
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

# Every file in its place; nothing but the four programs in bin/.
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
# lumenod and its files, when it was built (with libmicrohttpd).
if [ -e "$build/bin/lumenod" ]; then
    expected+=(bin/lumenod share/man/man8/lumenod.8.gz share/man/man5/lumenod.ini.5.gz share/doc/lumeno/docs/api.md
        share/doc/lumeno/docs/mqtt.md
        etc/lumeno/lumenod.ini etc/lumeno/fleet.ini lib/systemd/system/lumenod.service)
fi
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
extra="$(ls "$prefix/bin" | grep -v -x -e lumeno -e lumeno-cli -e lumeno-sign -e lumenod)"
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

if [ -x "$prefix/bin/lumenod" ]; then
    # The unit and the file name this build's folders (the package's /usr
    # gives /usr/bin and /etc, as the sources say).
    configured="$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")"
    etc="$configured/etc"
    [ "$configured" = /usr ] && etc=/etc
    unit="$prefix/lib/systemd/system/lumenod.service"
    grep -qxF "ExecStart=$configured/bin/lumenod --config $etc/lumeno/lumenod.ini" "$unit" ||
        fail "the installed unit does not start $configured/bin/lumenod with $etc/lumeno/lumenod.ini: $(grep ExecStart= "$unit")"
    conf="$prefix/etc/lumeno"
    grep -qxF "fleet=$etc/lumeno/fleet.ini" "$conf/lumenod.ini" || fail "the installed lumenod.ini names another fleet file"

    sed -e "s|^fleet=.*|fleet=$conf/fleet.ini|" -e "s|^listen=127.0.0.1:8470$|listen=127.0.0.1:0|" \
        -e "s|^#state-dir=.*|state-dir=$scratch/state|" "$conf/lumenod.ini" >"$scratch/lumenod.ini"
    [ "$(diff "$conf/lumenod.ini" "$scratch/lumenod.ini" | grep -c '^>')" = 3 ] ||
        fail "the installed lumenod.ini does not have its fleet=, listen= and #state-dir= lines"
    "$prefix/bin/lumenod" --config "$scratch/lumenod.ini" 2>"$scratch/lumenod.log" &
    service_pid=$!
    port=""
    for _ in $(seq 1 300); do
        port="$(sed -n 's|^lumenod: listening on http://127.0.0.1:\([0-9]*\) .*|\1|p' "$scratch/lumenod.log")"
        [ -n "$port" ] && break
        kill -0 "$service_pid" 2>/dev/null || break
        sleep 0.05
    done
    if [ -z "$port" ]; then
        fail "the installed lumenod did not start with the installed files: $(cat "$scratch/lumenod.log")"
    else
        status="$(curl -s -o "$scratch/health" -w '%{http_code}' "http://127.0.0.1:$port/api/v1/health")"
        [ "$status" = 200 ] || fail "GET /api/v1/health: $status"
        grep -q '"version"' "$scratch/health" || fail "health: $(cat "$scratch/health")"
        signs="$(curl -s "http://127.0.0.1:$port/api/v1/signs")"
        [ "$signs" = '{"signs":[]}' ] || fail "the installed fleet.ini is not an empty fleet: $signs"
        [ -d "$scratch/state" ] || fail "no state folder made"
    fi
    # lumenod's stop is bounded at 20 s: it has ended (a zombie until
    # reaped) well before 30 s, or it is killed.
    kill -TERM "$service_pid" 2>/dev/null
    for _ in $(seq 1 600); do
        state="$(awk '{print $3}' "/proc/$service_pid/stat" 2>/dev/null)"
        [ -z "$state" ] || [ "$state" = Z ] && break
        sleep 0.05
    done
    [ -z "$state" ] || [ "$state" = Z ] || { fail "lumenod did not stop on SIGTERM"; kill -KILL "$service_pid"; }
    wait "$service_pid"
    status=$?
    service_pid=""
    [ "$status" -eq 0 ] || fail "lumenod ended with status $status on SIGTERM: $(cat "$scratch/lumenod.log")"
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
