#!/usr/bin/env bash
# One step of KORVAN.dll's tests under Wine, run by ctest in this build's own Wine prefix.
#   wine.sh prefix                      makes a fresh Wine prefix
#   wine.sh register | unregister       regsvr32 (/u) with the bitness of the DLL
#   wine.sh cscript SCRIPT              runs an automation script with the DLL's bitness
#   wine.sh vbscript SCRIPT             the same, after writing the script in GBK
#   wine.sh client ARGS...              runs korvan-client; DLL in ARGS stands for the DLL's path
#   wine.sh crosscheck CODEPAGE LOCALE  the exhaustive cross-check on one host code page
#   wine.sh stop                        waits for the Wine server to end
# Set by ctest: KORVAN_PREFIX, KORVAN_DLL, KORVAN_BITS (32 or 64), KORVAN_CLIENTS (folder of
# the test clients), KORVAN_CROSSCHECK (the Linux build's korvan-crosscheck), KORVAN_WORK.
set -euo pipefail
export WINEPREFIX=$KORVAN_PREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=${LC_ALL:-zh_CN.UTF-8}
# A 32-bit in-process server needs 32-bit clients: those of SysWOW64 in the 64-bit prefix.
if [ "$KORVAN_BITS" = 32 ]; then system='C:\windows\syswow64'; else system='C:\windows\system32'; fi
dll=$(winepath -w "$KORVAN_DLL")

step=$1
shift
case $step in
prefix)
    rm -rf "$WINEPREFIX"
    wineboot -i
    ;;
register)
    wine "$system\\regsvr32.exe" /s "$dll"
    ;;
unregister)
    wine "$system\\regsvr32.exe" /s /u "$dll"
    ;;
cscript)
    wine "$system\\cscript.exe" //nologo "$(winepath -w "$1")"
    ;;
vbscript)
    mkdir -p "$KORVAN_WORK"
    gbk=$KORVAN_WORK/$(basename "$1")
    iconv -f UTF-8 -t GBK "$1" > "$gbk"
    wine "$system\\cscript.exe" //nologo "$(winepath -w "$gbk")"
    ;;
client)
    args=()
    for a in "$@"; do [ "$a" = DLL ] && args+=("$dll") || args+=("$a"); done
    wine "$KORVAN_CLIENTS/korvan-client.exe" "${args[@]}"
    ;;
crosscheck)
    codepage=$1
    export LC_ALL=$2
    if [ ! -x "$KORVAN_CROSSCHECK" ]; then
        echo "no Linux build at $KORVAN_CROSSCHECK: build the linux preset first" >&2
        exit 1
    fi
    mkdir -p "$KORVAN_WORK"
    cases=$KORVAN_WORK/cases-$codepage.bin results=$KORVAN_WORK/results-$codepage.bin
    rm -f "$results"
    "$KORVAN_CROSSCHECK" cases "$cases"
    wine "$KORVAN_CLIENTS/korvan-crosscheck-client.exe" "$(winepath -w "$cases")" "$(winepath -w "$results")" "$codepage"
    "$KORVAN_CROSSCHECK" compare "$codepage" "$results"
    ;;
stop)
    wineserver -w
    ;;
*)
    echo "unknown step $step" >&2
    exit 2
    ;;
esac
