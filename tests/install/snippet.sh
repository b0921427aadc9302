# The README's first fenced block of a language (cpp or c): `snippet cpp README.md`. Sourced by
# the tests that build the README's examples as a user would.
snippet() {
    awk -v fence='```'"$1" '$0 == fence { on = 1; next } on && $0 == "```" { exit } on' "$2"
}
