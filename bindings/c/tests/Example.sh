#!/usr/bin/env bash
# Builds the example of docs/c-api.md against the C library and checks what it prints.
# Arguments: the document, the include folder, the folder of libkorvan.so, a C compiler.
set -euo pipefail
document=$1 include=$2 libdir=$3 cc=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
awk '/^## Example/ { section = 1 } section && $0 == "```c" { on = 1; next } on && $0 == "```" { exit } on' \
    "$document" > "$work/example.c"
[ -s "$work/example.c" ] || { echo "$document has no example" >&2; exit 1; }
"$cc" -std=c11 -Wall -Wextra -pedantic -Werror -I"$include" -o "$work/example" "$work/example.c" -L"$libdir" -lkorvan
out=$(LD_LIBRARY_PATH=$libdir "$work/example")
expected=$'3 bytes\nmatch\nYWJj sKE='
[ "$out" = "$expected" ] || { printf 'the example printed:\n%s\nnot:\n%s\n' "$out" "$expected" >&2; exit 1; }
echo "ok: the example of $document"
