#!/usr/bin/env bash
# The page as a release file: web/release.sh DIR writes DIR/korvan-web-VERSION.zip, the built page
# (web/build/page) under korvan-web-VERSION/, with fixed times and order so that the same sources
# give the same bytes. Unzipped anywhere, its index.html opens from the file with no network.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$(mkdir -p "${1:?usage: release.sh DIR}" && cd "$1" && pwd)
version=$(sed -n 's/^ *VERSION \([0-9.]*\)$/\1/p' "$here/../CMakeLists.txt" | head -1)
name=korvan-web-$version
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp -r "$here/build/page" "$stage/$name"
find "$stage/$name" -exec touch -h -d '2000-01-01 00:00:00 UTC' {} +
rm -f "$out/$name.zip"
(cd "$stage" && find "$name" -print | LC_ALL=C sort | TZ=UTC zip -X -q -D "$out/$name.zip" -@)
echo "$out/$name.zip"
