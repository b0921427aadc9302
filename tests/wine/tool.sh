# korvan.exe beside the Linux tool, sourced by wine.sh (its step "tool"): every case runs through
# both, in the same folder with the same input, and must give the same bytes on standard output
# and on standard error and the same exit status. The host's ANSI code page is not the tool's
# default: ctest sets the locale C.UTF-8, whose ANSI code page under Wine is 1252 and whose
# characters are UTF-8 (Wine decodes the command line by it, and the locale is installed
# everywhere), so an exe that took the host's code page would differ.
# Set by ctest beside wine.sh's variables: KORVAN_EXE, KORVAN_LINUX_TOOL, KORVAN_VECTORS,
# KORVAN_STRICT, KORVAN_RELEASE.
[ -x "$KORVAN_LINUX_TOOL" ] || { echo "no Linux tool at $KORVAN_LINUX_TOOL: build the linux preset first" >&2; exit 1; }
work=$KORVAN_WORK/tool
rm -rf "$work"
mkdir -p "$work"
cd "$work"
failures=0
unset KORVAN_CODEPAGE

# same NAME INPUT ARGS...: INPUT is a file for standard input, "|FILE" the same through a pipe,
# or - for none.
same() {
    local name=$1 input=$2 want=0 got=0
    shift 2
    local in=${input#|}
    [ "$in" != - ] || in=/dev/null
    if [ "${input:0:1}" = "|" ]; then
        cat "$in" | "$KORVAN_LINUX_TOOL" "$@" > "$name.linux.out" 2> "$name.linux.err" || want=$?
        cat "$in" | run "$KORVAN_EXE" "$@" > "$name.exe.out" 2> "$name.exe.err" || got=$?
    else
        "$KORVAN_LINUX_TOOL" "$@" < "$in" > "$name.linux.out" 2> "$name.linux.err" || want=$?
        run "$KORVAN_EXE" "$@" < "$in" > "$name.exe.out" 2> "$name.exe.err" || got=$?
    fi
    if [ "$want" = "$got" ] && cmp -s "$name.linux.out" "$name.exe.out" && cmp -s "$name.linux.err" "$name.exe.err"; then
        echo "same: $name (exit $got, $(wc -c < "$name.exe.out") bytes out)"
    else
        echo "DIFFERENT: $name: exit $want on Linux, $got from korvan.exe"
        for stream in out err; do
            cmp -s "$name.linux.$stream" "$name.exe.$stream" ||
                diff <(od -An -c "$name.linux.$stream" | head -20) <(od -An -c "$name.exe.$stream" | head -20) | sed "s/^/  std$stream: /" || true
        done
        failures=$((failures + 1))
    fi
}
expect() {  # expect COMMAND: the shell command holds
    if eval "$1"; then echo "holds: $1"; else echo "FAILS: $1"; failures=$((failures + 1)); fi
}

# The shared vectors, a run per function and code page; the results are also the table's own.
awk -F '\t' '!/^#/ && n++ { run = "vectors-" $1 "-" $2; print $3 > (run ".in"); print $4 > (run ".want") }' "$KORVAN_VECTORS"
for in in vectors-*.in; do
    table=${in%.in}
    IFS=- read -r _ function codepage <<< "$table"
    same "$table" "$in" -c "$codepage" "$function"
    expect "cmp -s $table.exe.out $table.want"
done
# The strict decode's cases, each between two sound records, NUL-terminated.
# The table's \r, \n, \t and \\ are printf's %b escapes.
awk -F '\t' '!/^#/ && n++ { print $1 "\t" $2 }' "$KORVAN_STRICT" > strict.tsv
n=0
while IFS= read -r line; do
    n=$((n + 1))
    printf 'YWJj\0%b\0YWJj\0' "${line#*$'\t'}" > "strict-$n.in"
    same "strict-$n" "strict-$n.in" -z --strict -c "${line%%$'\t'*}" detext
done < strict.tsv

# 100,000 lines of every kind of character (ASCII, Latin, CJK, characters beyond the BMP), by
# -f, by standard input from a file and through a pipe, and back through detext.
/usr/bin/python3 -c '
import sys
words = ["abc", "Grüße", "中文密码", "パスワード", "한국어", "Ελληνικά", "ภาษาไทย", "😀 emoji", "", " spaced "]
with open(sys.argv[1], "w", encoding="utf-8", newline="\n") as f:
    for i in range(100000):
        f.write("%s %d\n" % (words[i % len(words)], i))
' lines.txt
same getpass-file - -f lines.txt getpass
same entext-stdin lines.txt entext
same entext-pipe '|lines.txt' -c 950 entext
"$KORVAN_LINUX_TOOL" entext < lines.txt > lines.b64
same detext-pipe '|lines.b64' detext
expect "[ \$(wc -l < getpass-file.exe.out) = 100000 ]"

# A file name outside any ANSI code page, named by -f, and one that does not exist.
name='données 中文 😀.txt'
printf 'abc\r\n中文\r\n' > "$name"
same non-ascii-name - -f "$name" -f lines.txt entext
same missing-name - -f "不存在 $name" getpass
mkdir -p folder
same folder - -f folder getpass
# Windows text: CRLF and a byte order mark, dropped with --crlf and warned about without it.
printf '\xEF\xBB\xBFabc\r\n中文\r\nlast' > windows.txt
same crlf windows.txt --crlf getpass
same crlf-warned windows.txt getpass
# UTF-16, as PowerShell (with a byte order mark) and bcp -w (without) write it: what the Linux
# tool does with the same bytes.
printf 'abc\r\n中文\r\n' | iconv -f UTF-8 -t UTF-16 > utf16-bom.txt
printf 'abc\r\n' | iconv -f UTF-8 -t UTF-16LE > utf16le.txt
same utf16-bom - --crlf -f utf16-bom.txt getpass
same utf16le - --crlf -f utf16le.txt getpass
# NUL-terminated records, whose result may hold a line break; without -z it stops the run.
printf 'abc\0YQpi\0\0' > zero.in
same zero zero.in -z detext
printf 'YWJj\nYQpi\nYWJj\n' > linebreak.in
same line-break linebreak.in detext
printf 'abc\n\xff\xfe\nabc\n' > bad-utf8.in
same bad-utf8 bad-utf8.in getpass
# Arguments, the code page from the environment, the options' errors.
same arguments - entext -- 中文 -abc 'Grüße' ''
same version-command - version
same help - --help
KORVAN_CODEPAGE=1251 same variable - entext 'Привет'
KORVAN_CODEPAGE=437 same variable-unsupported - entext abc
for args in "-c 437 getpass" "-c" "--codepage" "-x getpass" "--bogus getpass" "-j 0 getpass" "" "--crlf -z getpass" \
    "--strict getpass abc" "frobnicate" "--skip 1 version" "--codepage=1252 --skip=2 entext a b c"; do
    read -ra words <<< "$args"
    same "usage ${args//[^a-z0-9]/_}" - "${words[@]}"
done

# --version: the release first, as CMake has it, then the steps the Linux tool lists (which
# versions run can differ: the Windows build has other vector instructions).
"$KORVAN_LINUX_TOOL" --version > version.linux.out
run "$KORVAN_EXE" --version > version.exe.out
expect "[ \"\$(head -1 version.exe.out)\" = \"\$KORVAN_RELEASE\" ]"
expect "diff <(sed '1d; s/: .*//' version.linux.out) <(sed '1d; s/: .*//' version.exe.out)"

# On a console, the characters, whatever its code page: on a terminal (util-linux's script gives
# one) Wine gives the program a console, which shows what it is given in the locale's UTF-8;
# bytes written as they are would show in the console's code page (437).
b64=$("$KORVAN_LINUX_TOOL" entext '中文 ü')
shown=$(command script -qec "$(printf '%q ' env LC_ALL="$locale" "$loader" "$KORVAN_EXE" detext "$b64")" /dev/null)
expect "[[ \$shown == *'中文 ü'* ]]"

# A failed write: the same message up to the command that goes on, which names the program and
# the output each as its system does.
printf 'abc\n' > one.in
want=0 got=0
"$KORVAN_LINUX_TOOL" -f one.in getpass > /dev/full 2> full.linux.err || want=$?
run "$KORVAN_EXE" -f one.in getpass > /dev/full 2> full.exe.err || got=$?
cat full.exe.err
expect "[ $want = 1 ] && [ $got = 1 ]"
expect "[ \"\$(sed 's/; to go on.*//' full.linux.err)\" = \"\$(sed 's/; to go on.*//' full.exe.err)\" ]"
expect "grep -qF '; no result was written; to go on, run this with its output appended to the same output: ' full.exe.err"
# The command as cmd.exe takes it: the exe and the file by their full Windows paths.
exe=$(path "$KORVAN_EXE")
expect "grep -qxF 'korvan: write error: No space left on device; no result was written; to go on, run this with its output appended to the same output: $exe -c 936 -f $(path one.in) getpass' full.exe.err"

[ "$failures" = 0 ] || { echo "$failures cases differ" >&2; exit 1; }
echo "korvan.exe: every case as the Linux tool gives it"
