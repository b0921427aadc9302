#!/usr/bin/env bash
# Installs the build into a temporary prefix and builds the README's C++ and C snippets against it,
# as a user would: with find_package, and with plain c++/cc and pkg-config. Each program must print
# the EnText and GetPass values the README states, the snippet with the 1.0 name of the class's
# header too; and the installed headers are the public ones. docs/library.md's C++ program, built
# with that page's CMake lines and with pkg-config, must print what the comments after its calls
# give. Arguments: the build folder and the source folder.
set -euo pipefail
build=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null

. "$source/tests/install/snippet.sh"
snippet cpp "$source/README.md" > "$work/app.cpp"
snippet c "$source/README.md" > "$work/app.c"
for f in app.cpp app.c; do
    [ -s "$work/$f" ] || { echo "README.md has no snippet for $f" >&2; exit 1; }
done
snippet cpp "$source/docs/library.md" > "$work/library.cpp"
snippet cmake "$source/docs/library.md" > "$work/library.cmake"
for f in library.cpp library.cmake; do
    [ -s "$work/$f" ] || { echo "docs/library.md has no snippet for $f" >&2; exit 1; }
done
# What library.md says its program prints: the comment after each statement, in order.
library_expected=$(sed -n 's|^.*;[[:space:]]*// ||p' "$work/library.cpp")

expected='YbCh 474D81672214616C54497CB60DFF1F76'
fails=0
run() {  # run PROGRAM...: it must print $expected
    local out
    if ! out=$("$@" 2>&1) || [ "$out" != "$expected" ]; then
        echo "FAIL: $*: printed '$out', expected '$expected'" >&2
        fails=$((fails + 1))
    else
        echo "ok: $*"
    fi
}
needs() {  # needs FILE yes|no: whether FILE loads libkorvan.so.1
    if readelf -d "$1" | grep -q 'NEEDED.*\[libkorvan\.so\.1\]'; then has=yes; else has=no; fi
    [ "$has" = "$2" ] || { echo "FAIL: $1: loads libkorvan.so.1: $has, expected $2" >&2; fails=$((fails + 1)); }
}

echo "== find_package"
cmake -S "$source/tests/install/consumer" -B "$work/consumer" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$work/prefix" -DKORVAN_SNIPPETS="$work" >/dev/null
cmake --build "$work/consumer" >/dev/null
run "$work/consumer/app-cpp"
run "$work/consumer/app-c"
expected=$library_expected run "$work/consumer/library-app"
needs "$work/consumer/app-c" yes
needs "$work/consumer/app-cpp" no
needs "$work/consumer/library-app" no

echo "== the installed headers"
# Exactly the public headers, each complete on its own in C++17 (korvan.h in C too): no private
# header installed, none missing, none that needs another folder on the path.
headers='korvan/Facade.hpp korvan/URL.hpp korvan/automation/URL.hpp korvan/codec/basBase64.hpp korvan/codepage/CodePage.hpp korvan/digest/basMD5.hpp korvan/korvan.h'
installed=$(cd "$work/prefix/include" && find . -type f | sed 's|^\./||' | sort | tr '\n' ' ')
if [ "$installed" != "$(tr ' ' '\n' <<<"$headers" | sort | tr '\n' ' ')" ]; then
    echo "FAIL: installed headers: $installed; expected $headers" >&2
    fails=$((fails + 1))
fi
for header in $headers; do
    echo "#include <$header>" | c++ -std=c++17 -fsyntax-only -x c++ -I"$work/prefix/include" - ||
        { echo "FAIL: <$header> does not compile on its own" >&2; fails=$((fails + 1)); }
done
echo '#include <korvan/korvan.h>' | cc -std=c11 -fsyntax-only -x c -I"$work/prefix/include" - ||
    { echo "FAIL: <korvan/korvan.h> does not compile as C" >&2; fails=$((fails + 1)); }

echo "== pkg-config"
libdir=$(dirname "$(find "$work/prefix" -name korvan.pc -path '*/pkgconfig/*')")/..
export PKG_CONFIG_PATH=$libdir/pkgconfig
# shellcheck disable=SC2046  # the flags are words
c++ -o "$work/pc-app-cpp" "$work/app.cpp" $(pkg-config --cflags --libs korvan)
# shellcheck disable=SC2046
cc -o "$work/pc-app-c" "$work/app.c" $(pkg-config --cflags --libs korvan-c)
# shellcheck disable=SC2046
cc -o "$work/pc-app-c-static" "$work/app.c" $(pkg-config --cflags --libs korvan)
# shellcheck disable=SC2046
c++ -shared -fPIC -Wl,--no-undefined -o "$work/pc-app-module.so" "$work/app.cpp" $(pkg-config --cflags --libs korvan)
# Code written for the 1.0 install names the class's header by its old name, which still builds.
sed 's|^#include <korvan/URL.hpp>$|#include <korvan/automation/URL.hpp>|' "$work/app.cpp" > "$work/old-app.cpp"
grep -q '^#include <korvan/automation/URL.hpp>$' "$work/old-app.cpp" || { echo "README.md's snippet includes no <korvan/URL.hpp>" >&2; exit 1; }
# shellcheck disable=SC2046
c++ -o "$work/pc-old-app-cpp" "$work/old-app.cpp" $(pkg-config --cflags --libs korvan)
# shellcheck disable=SC2046
c++ -o "$work/pc-library-app" "$work/library.cpp" $(pkg-config --cflags --libs korvan)
run "$work/pc-app-cpp"
run "$work/pc-old-app-cpp"
expected=$library_expected run "$work/pc-library-app"
LD_LIBRARY_PATH=$libdir run "$work/pc-app-c"
run "$work/pc-app-c-static"
needs "$work/pc-app-c" yes
needs "$work/pc-app-c-static" no
[ -s "$work/pc-app-module.so" ] && echo "ok: the static library links into a shared object"

[ "$fails" -eq 0 ]
