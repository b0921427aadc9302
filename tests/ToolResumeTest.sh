#!/usr/bin/env bash
# A run stopped by a full disk and resumed with the command its message prints, run as printed
# from another directory and without the run's KORVAN_CODEPAGE, gives exactly the output of a run
# that never stopped: Windows text across two files (--crlf, a byte order mark, a last line
# without its terminator), NUL-terminated records read from standard input (-z), each stopped
# twice. Then the pipe case of docs/cli.md, its lines run as the page gives them.
#
# The disk is a small tmpfs in a mount namespace of the test's own; where none can be made, a file
# size limit (EFBIG where the disk gives ENOSPC) stops the writes instead.
# Usage: ToolResumeTest.sh TOOL CLI_MD
set -euo pipefail
tool=$(realpath "$1") docs=$(realpath "$2")
size=$((2 << 20))  # the disk
fail() { echo "FAIL: $*"; exit 1; }

if [ -z "${KORVAN_RESUME_DISK:-}" ]; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    mkdir "$work/disk"
    if unshare --user --map-root-user --mount true 2>/dev/null; then
        KORVAN_RESUME_DISK=$work unshare --user --map-root-user --mount bash "$0" "$@"
    else
        echo "no mount namespace here: the writes are stopped by a file size limit"
        KORVAN_RESUME_DISK=$work KORVAN_RESUME_LIMIT=1 bash "$0" "$@"
    fi
    exit
fi
work=$KORVAN_RESUME_DISK disk=$KORVAN_RESUME_DISK/disk
if [ -z "${KORVAN_RESUME_LIMIT:-}" ]; then
    mount -t tmpfs -o size=$size tmpfs "$disk"
    echo "a tmpfs of $size bytes"
fi

# capped BYTES COMMAND: runs the shell text COMMAND where a file on the disk can grow to BYTES.
capped() {
    if [ -z "${KORVAN_RESUME_LIMIT:-}" ]; then
        head -c $((size - $1)) /dev/zero > "$disk/filler" 2>/dev/null || true
        (eval "$2")
    else
        (trap '' XFSZ; ulimit -f $(($1 / 1024)); eval "$2")
    fi
}

# The inputs, beside the disk. Windows text: a byte order mark, CR LF and a lone LF, texts whose
# values differ between code pages 1252 and 936, and a last line without its line break.
in=$work/in
mkdir "$in"
first="$in/pass words's.txt" second=$in/second.txt
{
    printf '\357\273\277'
    for i in $(seq 1 20000); do
        if ((i % 7)); then printf 'user%d\r\n' "$i"; else printf 'caf\303\251 %d\n' "$i"; fi
    done
    printf 'last'
} > "$first"
for i in $(seq 1 3000); do printf 'second %d\r\n' "$i"; done > "$second"
# NUL-terminated records whose texts hold line breaks, the last without its NUL.
for i in $(seq 1 25000); do printf 'text %d\nwith a line break\0' "$i"; done | "$tool" -z entext > "$in/texts.b64"
printf 'dGFpbA==' >> "$in/texts.b64"

# check NAME COMMAND CAPACITY...: COMMAND (shell text, its output "$out") run once where the disk
# is larger than all its output, then on the disk at each capacity in turn and at last with the
# whole disk, each time with the command the failed run printed; the output must be the same.
check() {
    local name=$1 command=$2 next capacity status printed
    shift 2
    out=$work/expected eval "$command" || fail "$name: the uninterrupted run"
    rm -f "$disk/values.txt"
    next=$command
    for capacity in "$@" "$size"; do
        status=0
        out=$disk/values.txt capped "$capacity" "$next" 2> "$work/err" || status=$?
        [ "$capacity" != "$size" ] || break
        [ "$status" = 1 ] || fail "$name: a run on a disk of $capacity bytes: status $status, $(cat "$work/err")"
        printed=$(sed -n 's/^korvan: write error: .*; to go on, run: //p' "$work/err")
        [ -n "$printed" ] || fail "$name: $(cat "$work/err")"
        echo "$name: $printed"
        # As printed, from elsewhere and from a shell without the run's variables.
        next="cd / && env -u KORVAN_CODEPAGE bash -c $(printf %q "$printed")"
    done
    [ "$status" = 0 ] && [ ! -s "$work/err" ] || fail "$name: the last resume: status $status, $(cat "$work/err")"
    cmp "$work/expected" "$disk/values.txt" || fail "$name: the resumed output differs"
}

check crlf "KORVAN_CODEPAGE=1252 \"\$tool\" --crlf -f \"\$first\" -f \"\$second\" getpass > \"\$out\"" 200000 500000
check zero "\"\$tool\" -z detext < \"\$in/texts.b64\" > \"\$out\"" 200000 450000

# The pipe case: the lines of the two blocks that follow the heading, the first run stopped by a
# full disk as the reader, cat, writes into it, the others run as they stand.
block() {
    awk -v n="$1" '/^### When the program after korvan fails/ { on = 1 }
        on && /^```sh/ { k++; inside = 1; next } inside && /^```/ { inside = 0; next }
        on && inside && k == n' "$docs"
}
korvan() { "$tool" "$@"; }
mkdir "$work/ref"
for dir in "$disk" "$work/ref"; do ln -s "$first" "$dir/passwords.txt" && ln -s "$in/texts.b64" "$dir/texts.b64"; done
for n in 1 2; do
    lines=$(block $n)
    [ "$(wc -l <<< "$lines")" = 3 ] || fail "docs/cli.md: the pipe case's block $n: $lines"
    run=$(head -n 1 <<< "$lines") recovery=$(tail -n +2 <<< "$lines")
    (cd "$work/ref" && eval "$run") || fail "block $n uninterrupted"
    rm -f "$disk/values.txt"
    (cd "$disk" && capped 300000 "$run") 2> "$work/err" || true
    grep -q "cat: write error" "$work/err" || fail "block $n: the reader did not fail: $(cat "$work/err")"
    [ -n "$(tail -c 1 "$disk/values.txt" | tr -d '\n\0')" ] || fail "block $n: the reader left no partial record"
    rm -f "$disk/filler"
    (cd "$disk" && eval "$recovery") || fail "block $n: the recovery"
    cmp "$work/ref/values.txt" "$disk/values.txt" || fail "block $n: the recovered output differs"
    echo "pipe case $n: recovered"
done
echo "resumed as printed: the same output"
