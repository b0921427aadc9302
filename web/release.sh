#!/usr/bin/env bash
# The page as a release file: web/release.sh DIR [PAGE] writes DIR/korvan-web-VERSION.zip, the
# built page (PAGE, by default web/build/page) under korvan-web-VERSION/. As the release's other
# zips: files in name order, every time stamp SOURCE_DATE_EPOCH (by default the last commit's
# time), every file rw-r--r-- and folder rwxr-xr-x whatever the umask, no owners or extra fields,
# so that the same page gives the same bytes. Unzipped anywhere, its index.html opens from the
# file with no network; the WebAssembly module is inside its korvan.js (a page opened from a file
# may fetch nothing).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$(mkdir -p "${1:?usage: release.sh DIR [PAGE]}" && cd "$1" && pwd)
page=${2:-$here/build/page}
version=$(sed -n 's/^ *VERSION \([0-9.]*\)$/\1/p' "$here/../CMakeLists.txt" | head -1)
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$here" log -1 --format=%ct 2>/dev/null || echo 946684800)}
name=korvan-web-$version
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp -r "$page" "$stage/$name"
find "$stage/$name" -type d -exec chmod 0755 {} +
find "$stage/$name" -type f -exec chmod 0644 {} +
find "$stage/$name" -exec touch -h -d "@$epoch" {} +
rm -f "$out/$name.zip"
(cd "$stage" && find "$name" -print | LC_ALL=C sort | TZ=UTC zip -X -q -D "$out/$name.zip" -@)
echo "$out/$name.zip"
