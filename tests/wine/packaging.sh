#!/usr/bin/env bash
# The MSI package and registration-free use under Wine, each step in a fresh prefix of its own:
#   packaging.sh msi        msiexec /i installs, scripts of each installed bitness create
#                           KORVAN.URL, the registry holds what regsvr32 of the same DLLs writes
#                           (key for key, in both views), msiexec /x leaves it as it was
#   packaging.sh upgrade    a later package installed over this one leaves one product
#   packaging.sh regfree    a client with an application manifest and no registration
#   packaging.sh check      korvan-check.vbs with the cscript of each installed bitness, after the
#                           MSI and after regsvr32: all values right; then on a host of another
#                           code page, and with a registration whose DLL is gone, it names what
#                           is wrong
# Set by ctest: KORVAN_PREFIX, KORVAN_MSI, KORVAN_WXS, KORVAN_WIXL, KORVAN_PLATFORM (x86 or x64),
# KORVAN_DLL, KORVAN_MANIFEST (its KORVAN.X.manifest), KORVAN_X86_DLL, KORVAN_CLIENTS, KORVAN_SOURCE, KORVAN_WORK,
# KORVAN_FILES (the files the package installs beside its own DLL, separated by ":"),
# KORVAN_VERSION and KORVAN_RELEASE (the project's version and the release text of this build),
# KORVAN_CHECK (the build's korvan-check.vbs).
set -euo pipefail
exec </dev/null
export WINEPREFIX=$KORVAN_PREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
locale=zh_CN.UTF-8
wine64=$(command -v wine64 || echo /usr/lib/wine/wine64)
run32() { env LC_ALL="$locale" wine "$@"; }
run64() { env LC_ALL="$locale" "$wine64" "$@"; }
winpath() { env LC_ALL="$locale" winepath -w "$1"; }
fail() { echo "FAILED: $*" >&2; exit 1; }

# The x64 package is for 64-bit Windows, the x86 one for 32-bit Windows: a 32-bit prefix,
# which has one registry view and one Program Files.
if [ "$KORVAN_PLATFORM" = x86 ]; then
    export WINEARCH=win32
    wine64=wine
fi

# Made again from nothing when its first start fails, as it now and then does on a loaded machine.
fresh_prefix() {
    local try
    rm -rf "$KORVAN_WORK"
    mkdir -p "$KORVAN_WORK"
    for try in 1 2 3; do
        [ ! -d "$WINEPREFIX" ] || wineserver -k 2>/dev/null || true
        rm -rf "$WINEPREFIX"
        if env LC_ALL="$locale" wineboot -i >/dev/null 2>&1; then wineserver -w; return; fi
        sleep 2
    done
    fail "Wine does not start in $WINEPREFIX"
}

# The registry keys whose text matches a pattern, one line a key with its values, sorted; key
# names in lower case (the registry ignores case: Wine writes "Typelib" where others "TypeLib").
keys() {
    wineserver -w
    pattern=$1 awk 'BEGIN { RS = ""; pattern = ENVIRON["pattern"] }
        tolower($0) ~ pattern {
            n = split($0, line, "\n"); out = ""
            for (i = 1; i <= n; i++) {
                if (line[i] ~ /^#time=/) continue
                if (line[i] ~ /^\[/) { sub(/\] [0-9]+$/, "]", line[i]); line[i] = tolower(line[i]) }
                out = out (out == "" ? "" : "\t") line[i]
            }
            print out
        }' "$WINEPREFIX/system.reg" "$WINEPREFIX/user.reg" | LC_ALL=C sort
}
ours() { keys '0d51efa1|1971a441|f5ea047b|korvan\.url'; }
# Windows Installer's own records (Classes\Installer) stay, as on Windows, empty once the
# package is gone.
classes() { keys '^\[software\\\\classes\\\\' | grep -v '^\[software\\\\classes\\\\installer\\\\'; }

# What the package installs: the 64-bit DLL and the 32-bit one, or the 32-bit one alone.
if [ "$KORVAN_PLATFORM" = x64 ]; then
    dlls=("C:\\Program Files\\KORVAN\\KORVAN.dll|$KORVAN_DLL|64" "C:\\Program Files (x86)\\KORVAN\\KORVAN.dll|$KORVAN_X86_DLL|32")
else
    dlls=("C:\\Program Files\\KORVAN\\KORVAN.dll|$KORVAN_DLL|32")
fi
# The script client of one bitness: SysWOW64's in the 64-bit prefix for 32 bits.
wow64=C:\\windows\\syswow64
[ "$KORVAN_PLATFORM" = x64 ] || wow64=C:\\windows\\system32
cscript() {
    local out system=C:\\windows\\system32 runner=run64
    [ "$1" = 64 ] || { system=$wow64; runner=run32; }
    out=$($runner "$system\\cscript.exe" //nologo "$(winpath "$KORVAN_SOURCE/tests/wine/Client.js")")
    out=${out//$'\r'/}
    [[ $out == *"client: all cases hold" ]] || { printf '%s\n' "$out"; echo "FAILED: cscript ($1-bit)" >&2; return 1; }
}
msiexec() { run64 msiexec "$@" /qn || fail "msiexec $*"; wineserver -w; }
# korvan-check.vbs with the cscript of one bitness, on a host of the locale given or the usual one:
# its output in $check_out, its exit code in $check_rc.
run_check() {
    local system=C:\\windows\\system32 runner=run64
    [ "$1" = 64 ] || { system=$wow64; runner=run32; }
    check_rc=0
    check_out=$(locale=${3:-$locale}; $runner "$system\\cscript.exe" //nologo "$2") || check_rc=$?
    check_out=${check_out//$'\r'/}
}
# All values right, and the DLL named the one registered in that view, with this build's release.
check_right() {
    local target=$1 bits=$2 script=$3
    run_check "$bits" "$script"
    [ "$check_rc" = 0 ] && [[ $check_out == *"ok     InprocServer32: $target (ThreadingModel Apartment)"* ]] &&
        [[ $check_out == *"note   release: $KORVAN_RELEASE, $bits-bit"* ]] &&
        [[ $check_out == *'ok     EnText("a[B0A1]"): "YbCh"'* ]] && [[ $check_out == *'ok     DeText("YbCh"): "a[B0A1]"'* ]] &&
        [[ $check_out == *"korvan-check: all values are right" ]] ||
        { printf '%s\n' "$check_out"; fail "korvan-check.vbs with the $bits-bit cscript (exit $check_rc), $target"; }
    echo "korvan-check ($bits-bit): $target, all values right"
}
# The lines that must be there, "WRONG" ones among them, and the exit code.
check_wrong() {
    local rc=$1 line
    shift
    [ "$check_rc" = "$rc" ] || { printf '%s\n' "$check_out"; fail "korvan-check.vbs exits $check_rc, not $rc"; }
    for line in "$@"; do
        [[ $check_out == *"$line"* ]] || { printf '%s\n' "$check_out"; fail "korvan-check.vbs does not say: $line"; }
    done
}

case $1 in
msi)
    # The package's version is the release's, whose text (also in the DLLs' version blocks) it
    # shows in Programs and Features.
    property() { msiinfo export "$KORVAN_MSI" Property | tr -d '\r' | awk -F '\t' -v name="$1" '$1 == name { print $2 }'; }
    [ "$(property ProductVersion)" = "$KORVAN_VERSION" ] || fail "ProductVersion '$(property ProductVersion)', not $KORVAN_VERSION"
    [ "$(property ARPCOMMENTS)" = "$KORVAN_RELEASE" ] || fail "ARPCOMMENTS '$(property ARPCOMMENTS)', not '$KORVAN_RELEASE'"
    fresh_prefix
    # The script hosts register their own type library when they first run: that is done before
    # the registry is read, so that only the package's keys can differ.
    for entry in "${dlls[@]}"; do cscript "${entry##*|}" >/dev/null 2>&1 || true; done
    classes > "$KORVAN_WORK/before.txt"
    [ "$(wc -l < "$KORVAN_WORK/before.txt")" -gt 1000 ] || fail "the registry's classes were not read"
    msiexec /i "$(winpath "$KORVAN_MSI")"
    ours > "$KORVAN_WORK/msi.txt"
    installed=$(env LC_ALL="$locale" winepath -u "C:\\Program Files\\KORVAN")
    IFS=: read -r -a files <<< "$KORVAN_FILES"
    for file in "${files[@]}"; do
        cmp "$file" "$installed/$(basename "$file")" || fail "the package does not install $(basename "$file")"
    done
    for entry in "${dlls[@]}"; do cscript "${entry##*|}"; done
    msiexec /x "$(winpath "$KORVAN_MSI")"
    classes > "$KORVAN_WORK/after.txt"
    diff "$KORVAN_WORK/before.txt" "$KORVAN_WORK/after.txt" || fail "msiexec /x left the registry changed"

    # regsvr32 of the same DLLs in the same folders; the 64-bit one first, whose folder is then
    # the type library's HELPDIR, as in the package.
    for entry in "${dlls[@]}"; do
        IFS='|' read -r target source bits <<< "$entry"
        unix=$(env LC_ALL="$locale" winepath -u "$target")
        mkdir -p "$(dirname "$unix")"
        cp "$source" "$unix"
        if [ "$bits" = 64 ]; then run64 regsvr32 /s "$target"; else run32 "$wow64\\regsvr32.exe" /s "$target"; fi
    done
    # Two values differ by design: Wine's RegisterTypeLib writes FLAGS 8 (the has-disk-image
    # flag) where Windows writes the library's flags, 0; and an MSI folder property ends in a
    # backslash, which HELPDIR then keeps.
    ours | sed 's/\(\\\\flags\]\t@="\)8"/\10"/' > "$KORVAN_WORK/regsvr32.txt"
    sed 's/\(\\\\helpdir\]\t@=".*\)\\\\"$/\1"/' "$KORVAN_WORK/msi.txt" > "$KORVAN_WORK/msi-normalized.txt"
    diff "$KORVAN_WORK/regsvr32.txt" "$KORVAN_WORK/msi-normalized.txt" || fail "the package writes other keys than regsvr32"
    [ "$(wc -l < "$KORVAN_WORK/msi.txt")" -ge 10 ] || fail "too few keys after the install"
    echo "packaging: the package's $(wc -l < "$KORVAN_WORK/msi.txt") keys are regsvr32's; msiexec /x restores the registry"
    ;;
upgrade)
    fresh_prefix
    msiexec /i "$(winpath "$KORVAN_MSI")"
    # A later build: the same package with a higher version and its own product code.
    later_wxs=$KORVAN_WORK/later.wxs later=$KORVAN_WORK/later.msi
    sed -e 's/\(<Product Id="{\)[0-9A-F]\{8\}/\1ABCDEF01/' -e 's/\(Version="[0-9]*\.[0-9]*\.\)\([0-9]*\)/\1999/' "$KORVAN_WXS" > "$later_wxs"
    defines=()
    for entry in "${dlls[@]}"; do
        IFS='|' read -r target source bits <<< "$entry"
        mkdir -p "$KORVAN_WORK/stage/$bits"
        cp "$source" "$KORVAN_WORK/stage/$bits/KORVAN.dll"
        defines+=(-D "KORVAN$bits=$bits/KORVAN.dll")
    done
    IFS=: read -r -a files <<< "$KORVAN_FILES"
    cp "${files[@]}" "$KORVAN_WORK/stage/"
    (cd "$KORVAN_WORK/stage" && "$KORVAN_WIXL" -a "$KORVAN_PLATFORM" "${defines[@]}" -o "$later" "$later_wxs")
    msiexec /i "$(winpath "$later")"
    uninstall='^\[software\\\\microsoft\\\\windows\\\\currentversion\\\\uninstall\\\\.*"displayname"="korvan"'
    products=$(keys "$uninstall" | grep -c . || true)
    [ "$products" = 1 ] || { keys "$uninstall"; fail "$products products after the upgrade, not 1"; }
    keys "$uninstall" | grep -q '"DisplayVersion"="[0-9]*\.[0-9]*\.999' || fail "the product left is not the later one"
    for entry in "${dlls[@]}"; do cscript "${entry##*|}"; done
    msiexec /x "$(winpath "$later")"
    [ -z "$(ours)" ] || fail "keys left after removing the upgraded product"
    echo "packaging: a later package replaces this one in place"
    ;;
check)
    fresh_prefix
    # Registered by the MSI: the script it installs beside the package's own DLL.
    msiexec /i "$(winpath "$KORVAN_MSI")"
    for entry in "${dlls[@]}"; do
        IFS='|' read -r target source bits <<< "$entry"
        check_right "$target" "$bits" "C:\\Program Files\\KORVAN\\korvan-check.vbs"
    done
    msiexec /x "$(winpath "$KORVAN_MSI")"
    # Registered by regsvr32, from the folders the zip's README uses, with the script of the zip.
    script=$(winpath "$KORVAN_CHECK")
    for entry in "${dlls[@]}"; do
        IFS='|' read -r target source bits <<< "$entry"
        [ "$bits" = 64 ] && target=C:\\korvan\\x64\\KORVAN.dll || target=C:\\korvan\\x86\\KORVAN.dll
        unix=$(env LC_ALL="$locale" winepath -u "$target")
        mkdir -p "$(dirname "$unix")"
        cp "$source" "$unix"
        if [ "$bits" = 64 ]; then run64 regsvr32 /s "$target"; else run32 "$wow64\\regsvr32.exe" /s "$target"; fi
        check_right "$target" "$bits" "$script"
    done
    # A host of another ANSI code page (1252): the code page is what is wrong; the Chinese text
    # cannot even be made there.
    run_check "$bits" "$script" en_US.UTF-8
    check_wrong 1 "WRONG  ANSI code page: 1252, not 936" 'ok     GetPass("abc"): "474D81672214616C54497CB60DFF1F76"' \
        "note   EnText, DeText: not tried" "korvan-check: 1 wrong: ANSI code page"
    echo "korvan-check ($bits-bit): on a code-page-1252 host, the code page is named wrong"
    # The DLL of the last registration gone: the script names the missing file; the view of the
    # other bitness, if any, is still right.
    rm "$unix"
    run_check "$bits" "$script"
    check_wrong 2 "WRONG  InprocServer32: $target does not exist" "WRONG  CreateObject: error" \
        "korvan-check: 2 wrong: InprocServer32, CreateObject"
    echo "korvan-check ($bits-bit): a registration of a missing DLL is named"
    if [ "${#dlls[@]}" = 2 ]; then check_right 'C:\korvan\x64\KORVAN.dll' 64 "$script"; fi
    ;;
regfree)
    fresh_prefix
    app=$KORVAN_WORK/app bare=$KORVAN_WORK/bare
    mkdir -p "$app" "$bare"
    cp "$KORVAN_DLL" "$KORVAN_MANIFEST" "$app/"
    cp "$KORVAN_CLIENTS/korvan-regfree-client.exe" "$KORVAN_CLIENTS/korvan-regfree-client.exe.manifest" "$app/"
    cp "$KORVAN_DLL" "$KORVAN_MANIFEST" "$KORVAN_CLIENTS/korvan-regfree-client.exe" "$bare/"
    runner=run64
    [ "$KORVAN_PLATFORM" = x64 ] || runner=run32
    $runner "$app/korvan-regfree-client.exe" manifest
    $runner "$bare/korvan-regfree-client.exe" unregistered
    [ -z "$(ours)" ] || fail "registration-free use wrote to the registry"
    ;;
*)
    echo "unknown step $1" >&2
    exit 2
    ;;
esac
wineserver -w
