#!/usr/bin/env bash
# Builds the page into web/build/page (or the folder given): the library compiled with Debian's
# Emscripten, and the page's files around it. Needs emscripten, cmake, ninja-build and nodejs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$here/build/wasm
# Debian's Emscripten runs its tools with the node on PATH and finds their modules (acorn) in
# Debian's own folder, which a node from elsewhere does not search.
export NODE_PATH=${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs
toolchain=$(em-config EMSCRIPTEN_ROOT)/cmake/Modules/Platform/Emscripten.cmake
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain" -Wno-dev >/dev/null
cmake --build "$build" --parallel "$(nproc)"
out=${1:-$here/build/page}
if [ "$out" != "$build/page" ]; then
    rm -rf "$out" && mkdir -p "$out" && cp -r "$build/page/." "$out/"
fi
echo "page: $out ($(du -cb "$out"/* | tail -1 | cut -f1) bytes)"
