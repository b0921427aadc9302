#!/usr/bin/env bash
# The tool as cmake --install puts it in place: the binary, the man page (rendered without a
# warning and naming every option --help shows) and the bash completion (commands, options, code
# page numbers, file names).
# Usage: ToolInstallTest.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
tool=$prefix/bin/korvan page=$prefix/share/man/man1/korvan.1.gz completion=$prefix/share/bash-completion/completions/korvan
fail() { echo "FAIL: $*"; exit 1; }
[ -x "$tool" ] && [ -f "$page" ] && [ -f "$completion" ] || fail "not installed: $(cd "$prefix" && find . -type f)"

if command -v groff >/dev/null; then
    warnings=$(zcat "$page" | groff -man -Tutf8 -ww -z 2>&1)
    [ -z "$warnings" ] || fail "groff: $warnings"
    text=$(zcat "$page" | groff -man -Tutf8 -P-cbou -rLL=300n -rHY=0 2>/dev/null | tr -s " ")
    for option in $("$tool" --help | grep -oE -- '--[a-z]+' | sort -u); do
        grep -qF -- "$option" <<<"$text" || fail "the man page lacks $option"
    done
    grep -qF -- "874, 932, 936, 949, 950 and 1250 to 1258" <<<"$text" || fail "the man page lacks the code pages"
fi
if command -v man >/dev/null; then
    MANPATH=$prefix/share/man man korvan 2>/dev/null | grep -q 'KORVAN(1)' || fail "man korvan"
fi

# What the completion offers for the words typed so far (the last one being completed).
offer() {
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMPREPLY=()
    _korvan
    echo "${COMPREPLY[*]}"
}
# shellcheck source=/dev/null
. "$completion"
cd "$prefix"
touch records.txt
check() {
    local want=$1
    shift
    local got
    got=$(offer "$@")
    [ "$got" = "$want" ] || fail "completing '$*': '$got', not '$want'"
}
check "entext detext getpass version" korvan ""
check "getpass" korvan -z ge
check "--codepage --crlf" korvan --c
check "1250 1251 1252 1253 1254 1255 1256 1257 1258" korvan -c 125
check "950" korvan --codepage = 95
check "records.txt" korvan -f rec
check "" korvan getpass ab
check "--strict" korvan detext --st
check "" korvan --skip ""
check "--strict --skip" korvan --s
echo "installed: $(cd "$prefix" && find bin share -type f | sort | xargs)"
