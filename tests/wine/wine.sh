#!/usr/bin/env bash
# One step of KORVAN.dll's tests under Wine, run by ctest in this build's own Wine prefix.
#   wine.sh prefix                      makes a fresh Wine prefix
#   wine.sh register | unregister       regsvr32 (/u) with the bitness of the DLL
#   wine.sh cscript SCRIPT              runs an automation script with the DLL's bitness
#   wine.sh vbscript SCRIPT             the same, after writing the script in GBK
#   wine.sh bench SCRIPT ARGS...        runs a timing script with the DLL's bitness; its output is all
#   wine.sh client ARGS...              runs korvan-client; DLL in ARGS stands for the DLL's path
#   wine.sh stress ARGS...              the same with korvan-stress
#   wine.sh crosscheck CODEPAGE LOCALE  the exhaustive cross-check on one host code page
#   wine.sh user                        per-user registration and unregistration
#   wine.sh both SCRIPT                 both builds registered, unregistered in either order
#   wine.sh tool                        korvan.exe beside the Linux tool (tool.sh)
#   wine.sh stop                        waits for the prefix's Wine server to end
# Set by ctest: KORVAN_PREFIX, KORVAN_DLL, KORVAN_BITS (32 or 64), KORVAN_CLIENTS (folder of
# the test clients), KORVAN_CROSSCHECK (the Linux build's korvan-crosscheck), KORVAN_WORK;
# KORVAN_LOCALE if set.
set -euo pipefail
exec </dev/null
export WINEPREFIX=$KORVAN_PREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# The host locale gives Wine its ANSI code page: zh_CN gives 936 (KORVAN_LOCALE another: hi_IN
# gives UTF-8, 65001). Wine reads the name itself, so the locale need not be installed; it is set
# for Wine's programs only.
locale=${KORVAN_LOCALE:-zh_CN.UTF-8}

# A 32-bit in-process server needs 32-bit clients: those of SysWOW64 in the 64-bit prefix, run
# by the 32-bit loader. A 64-bit one needs the 64-bit loader, for which System32 is the 64-bit
# folder (the 32-bit loader would redirect it to SysWOW64).
bitness() {
    if [ "$1" = 32 ]; then
        system='C:\windows\syswow64'
        loader=wine
    else
        system='C:\windows\system32'
        loader=$(command -v wine64 || echo /usr/lib/wine/wine64)
    fi
}
bitness "$KORVAN_BITS"
run() { env LC_ALL="$locale" "$loader" "$@"; }
path() { env LC_ALL="$locale" winepath -w "$1"; }

# cscript exits with 0 even when a script stops on an error, so a script passes only when its
# last line says that all its cases hold.
script() {
    local out
    out=$(run "$system\\cscript.exe" //nologo "$(path "$1")")
    out=${out//$'\r'/}
    printf '%s\n' "$out"
    [[ $out == *"client: all cases hold" ]]
}

make_prefix() {
    # A server left over from an interrupted run would hold on to the old prefix. On a loaded
    # machine the first start of a prefix now and then fails to load kernel32.dll: it is made
    # again from nothing.
    local try
    for try in 1 2 3; do
        [ ! -d "$WINEPREFIX" ] || wineserver -k 2>/dev/null || true
        rm -rf "$WINEPREFIX"
        if env LC_ALL="$locale" wineboot -i; then return 0; fi
        echo "wineboot failed (try $try)" >&2
        sleep 2
    done
    return 1
}

step=$1
shift
if [ "$step" = prefix ]; then
    make_prefix
    exit
fi
# The steps with both builds registered get a prefix of their own, so that they run beside
# the others.
[ "$step" != both ] || make_prefix >/dev/null 2>&1
# The Wine server and its services outlive the step by a few seconds: started here, away from
# the step's output, so that ctest need not wait for them to let go of the output pipe. A start
# that meets the server of the step before as it shuts down can fail: it is tried again.
# Its messages go to a file, which, unlike a pipe, nobody waits on.
mkdir -p "$KORVAN_WORK"
start=$KORVAN_WORK/wine-start-$$.log
for try in 1 2 3 4 5; do
    if run "$system\\cmd.exe" /c exit >/dev/null 2>"$start"; then break; fi
    [ "$try" -lt 5 ] || { echo "Wine does not start in $WINEPREFIX:" >&2; cat "$start" >&2; exit 1; }
    sleep 1
done
rm -f "$start"
dll=$(path "$KORVAN_DLL")

case $step in
register)
    run "$system\\regsvr32.exe" /s "$dll"
    ;;
unregister)
    run "$system\\regsvr32.exe" /s /u "$dll"
    ;;
cscript)
    script "$1"
    ;;
vbscript)
    mkdir -p "$KORVAN_WORK"
    gbk=$KORVAN_WORK/$(basename "$1")
    iconv -f UTF-8 -t GBK "$1" > "$gbk"
    script "$gbk"
    ;;
bench)
    run "$system\\cscript.exe" //nologo "$(path "$1")" "${@:2}"
    ;;
client | stress)
    args=()
    for a in "$@"; do [ "$a" = DLL ] && args+=("$dll") || args+=("$a"); done
    run "$KORVAN_CLIENTS/korvan-$step.exe" "${args[@]}"
    ;;
crosscheck)
    codepage=$1 locale=$2
    if [ ! -x "$KORVAN_CROSSCHECK" ]; then
        echo "no Linux build at $KORVAN_CROSSCHECK: build the linux preset first" >&2
        exit 1
    fi
    mkdir -p "$KORVAN_WORK"
    cases=$KORVAN_WORK/cases-$codepage.bin results=$KORVAN_WORK/results-$codepage.bin
    rm -f "$results"
    "$KORVAN_CROSSCHECK" cases "$cases"
    run "$KORVAN_CLIENTS/korvan-crosscheck-client.exe" "$(path "$cases")" "$(path "$results")" "$codepage"
    "$KORVAN_CROSSCHECK" compare "$codepage" "$results"
    ;;
user)
    # Per-user registration where nothing is registered machine-wide. Wine's COM reads only the
    # machine's classes, so no script can create the class here: korvan-stress checks the keys
    # and makes the class by them. Every Windows profile has
    # HKEY_CURRENT_USER\Software\Classes; a fresh Wine prefix lacks it until something writes it.
    run "$system\\reg.exe" add 'HKCU\Software\Classes' /f >/dev/null
    mkdir -p "$KORVAN_WORK"
    before=$(path "$KORVAN_WORK/user-before.txt")
    stress() { run "$KORVAN_CLIENTS/korvan-stress.exe" "$@"; }
    stress snapshot "$before"
    run "$system\\regsvr32.exe" /s /n /i:user "$dll"
    stress peruser "$before"
    run "$system\\regsvr32.exe" /s /u /n /i:user "$dll"
    stress same "$before"
    echo "per-user registration and unregistration: HKEY_CURRENT_USER is as before"
    ;;
both)
    # KORVAN_OTHER_DLL and KORVAN_OTHER_CLIENTS: the 32-bit build beside this 64-bit one. Both
    # are registered; unregistering one leaves the other working (its registry, its calls, also
    # from another apartment, and cscript of its bitness), and unregistering that one too leaves
    # the class registry as it was, key for key. In both orders.
    [ -f "$KORVAN_OTHER_DLL" ] || { echo "no 32-bit build at $KORVAN_OTHER_DLL: build windows-x86 first" >&2; exit 1; }
    mkdir -p "$KORVAN_WORK"
    start=$(path "$KORVAN_WORK/both-start.txt")
    declare -A dlls=([32]=$(path "$KORVAN_OTHER_DLL") [64]=$dll) clients=([32]=$KORVAN_OTHER_CLIENTS [64]=$KORVAN_CLIENTS)
    regsvr() { bitness "$1"; shift; run "$system\\regsvr32.exe" /s "$@"; }
    # cscript registers Wine's own script libraries on its first run: that is done before the
    # registry's first picture is taken.
    for bits in 32 64; do
        bitness "$bits"
        run "$system\\cscript.exe" //nologo "$(path "$1")" >/dev/null 2>&1 || true
    done
    bitness 64
    run "$KORVAN_CLIENTS/korvan-stress.exe" snapshot "$start"
    for first in 32 64; do
        last=$((96 - first))
        echo "== both registered; the $first-bit build unregistered first"
        regsvr 32 "${dlls[32]}"
        regsvr 64 "${dlls[64]}"
        regsvr "$first" /u "${dlls[$first]}"
        bitness "$last"
        script "$1"
        run "${clients[$last]}/korvan-client.exe" check "${dlls[$last]}"
        regsvr "$last" /u "${dlls[$last]}"
        bitness 64
        run "$KORVAN_CLIENTS/korvan-stress.exe" same "$start"
    done
    echo "both orders: the build left works, and the last unregistration leaves the class registry as it was"
    ;;
tool)
    . "$(dirname "$0")/tool.sh"
    ;;
stop)
    wineserver -w
    ;;
*)
    echo "unknown step $step" >&2
    exit 2
    ;;
esac
