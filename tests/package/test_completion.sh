#!/usr/bin/env bash
# lumeno-cli's bash completion, sourced into bash with bash-completion as an
# interactive shell loads it, on real files, folders and links in a scratch
# folder. Usage: test_completion.sh COMPLETION_SCRIPT
# Exits 77 (skipped) when bash-completion is not installed.
set -uo pipefail
script="$(realpath "$1")"
framework=/usr/share/bash-completion/bash_completion
[ -r "$framework" ] || { echo "bash-completion is not installed: skipped"; exit 77; }

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
mkdir -p run/lumeno backups
touch hall.xml notes.txt logo.png sign.bmp fleet.ini
ln -s /dev/null run/lumeno/sign-4242       # a running virtual sign's link
ln -s "$scratch/gone" run/lumeno/sign-99   # the link of a sign that ended
export XDG_RUNTIME_DIR="$scratch/run"

# shellcheck disable=SC1090
source "$framework"
source "$script"

failures=0
# complete "COMMAND LINE" EXPECTED... : the completions offered for the last
# word of the line (empty after a trailing space), in any order, must be
# exactly EXPECTED; with -c, must contain EXPECTED and none of the words
# after "--not".
complete_line()
{
    local mode=exact
    if [ "$1" = -c ]; then mode=contains; shift; fi
    local line="$1"; shift
    COMP_LINE="$line"
    COMP_POINT=${#line}
    read -r -a COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _lumeno_cli lumeno-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    local got sorted_want
    got="$(printf '%s\n' "${COMPREPLY[@]}" | sort -u | tr '\n' ' ')"
    if [ "$mode" = exact ]; then
        sorted_want="$(printf '%s\n' "$@" | sort -u | tr '\n' ' ')"
        if [ "$got" != "$sorted_want" ]; then
            echo "FAIL: '$line' gave [$got], expected [$sorted_want]"
            failures=$((failures + 1))
        fi
        return
    fi
    local w not=0
    for w in "$@"; do
        if [ "$w" = --not ]; then not=1; continue; fi
        if [[ " $got " == *" $w "* ]]; then
            [ $not = 1 ] && { echo "FAIL: '$line' offered $w: [$got]"; failures=$((failures + 1)); }
        else
            [ $not = 0 ] && { echo "FAIL: '$line' did not offer $w: [$got]"; failures=$((failures + 1)); }
        fi
    done
}

# Commands, and options (values of options are no command).
complete_line "lumeno-cli re" read read-clock render-text restore
complete_line "lumeno-cli --baud 9600 set-c" set-clock
complete_line "lumeno-cli --" --help --version
complete_line "lumeno-cli read --po" --port
complete_line "lumeno-cli read-clock --j" --json
complete_line -c "lumeno-cli set-text 3 Hello --" --speed --brightness --effect --show-time --in-list --port --not --json --frames
# Option values.
complete_line "lumeno-cli read --baud 96" 9600
complete_line "lumeno-cli set-text 1 x --in-list " yes no
complete_line "lumeno-cli render-text Hi a.png --align c" center
# Ports: running virtual signs (not ended ones) and the network forms.
complete_line -c "lumeno-cli read --port " "$scratch/run/lumeno/sign-4242" socket:// rfc2217:// tcp:// \
    --not "$scratch/run/lumeno/sign-99"
complete_line "lumeno-cli read --port rf" rfc2217://
complete_line -c "lumeno-cli find " "$scratch/run/lumeno/sign-4242"
# Files where a file is expected, and only the fitting kind.
complete_line "lumeno-cli restore " hall.xml backups run
complete_line "lumeno-cli diff h" hall.xml
complete_line "lumeno-cli set-graphic 2 " backups logo.png run sign.bmp
complete_line "lumeno-cli preview --backup " hall.xml backups run
complete_line "lumeno-cli preview --frames " backups run
complete_line "lumeno-cli fleet f" fleet.ini
complete_line "lumeno-cli fleet fleet.ini " backup diff read restore set-clock
complete_line "lumeno-cli fleet fleet.ini backup " backups run
complete_line "lumeno-cli set-graphic " 1 2 3 4

if [ "$failures" -ne 0 ]; then
    echo "$failures completion checks failed"
    exit 1
fi
echo "all completion checks passed"
