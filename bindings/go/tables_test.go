package korvan

import (
	"bufio"
	"fmt"
	"os"
	"path/filepath"
	"strconv"
	"strings"
	"testing"
)

// The tables every suite reads, in the source tree's tests folder.
var tablesDir = filepath.Join("..", "..", "tests")

// tableRow is one case of a table: its fields and its line, for the failure message.
type tableRow struct {
	fields []string
	line   int
}

// readTable gives the cases of a table of four tab-separated fields after its header, whose first
// two fields it checks. A line that is not a case fails the test, so that a typing error in the
// table is a failure and not a case skipped.
func readTable(t *testing.T, name string, header ...string) []tableRow {
	t.Helper()
	path := filepath.Join(tablesDir, name)
	file, err := os.Open(path)
	if err != nil {
		t.Fatal(err)
	}
	defer file.Close()
	var rows []tableRow
	seenHeader := false
	scanner := bufio.NewScanner(file)
	for number := 1; scanner.Scan(); number++ {
		line := strings.TrimSuffix(scanner.Text(), "\r")
		if line == "" || strings.HasPrefix(line, "#") {
			continue
		}
		fields := strings.Split(line, "\t")
		if len(fields) != 4 {
			t.Fatalf("%s:%d: not four fields", path, number)
		}
		if !seenHeader {
			if fields[0] != header[0] || fields[1] != header[1] {
				t.Fatalf("%s:%d: not the header", path, number)
			}
			seenHeader = true
			continue
		}
		rows = append(rows, tableRow{fields, number})
	}
	if err := scanner.Err(); err != nil {
		t.Fatal(err)
	}
	if len(rows) == 0 {
		t.Fatalf("%s: no cases", path)
	}
	return rows
}

func codepageField(t *testing.T, row tableRow, field string) int {
	t.Helper()
	codepage, err := strconv.Atoi(field)
	if err != nil || codepage < 0 {
		t.Fatalf("line %d: %q is not a code page", row.line, field)
	}
	return codepage
}

// vector is a case of tests/vectors.tsv.
type vector struct {
	function, input, output string
	codepage, line          int
}

func (v vector) String() string {
	return fmt.Sprintf("vectors.tsv:%d %s(%q, %d)", v.line, v.function, v.input, v.codepage)
}

// compute is the package's function that the case names.
func (v vector) compute() (string, error) {
	switch v.function {
	case "entext":
		return EnText(v.input, v.codepage)
	case "detext":
		return DeText(v.input, v.codepage)
	default:
		return GetPass(v.input, v.codepage)
	}
}

func readVectors(t *testing.T) []vector {
	t.Helper()
	var vectors []vector
	for _, row := range readTable(t, "vectors.tsv", "function", "codepage") {
		f := row.fields
		switch f[0] {
		case "entext", "detext", "getpass":
		default:
			t.Fatalf("vectors.tsv:%d: no function %q", row.line, f[0])
		}
		vectors = append(vectors, vector{f[0], f[2], f[3], codepageField(t, row, f[1]), row.line})
	}
	return vectors
}

// strictCase is a case of tests/strict.tsv: a text that decodes, or the problem it has.
type strictCase struct {
	input, decoded, problem string
	codepage, line          int
}

// The escapes strict.tsv writes in its input field.
var strictEscapes = strings.NewReplacer(`\r`, "\r", `\n`, "\n", `\t`, "\t", `\\`, `\`)

func readStrict(t *testing.T) []strictCase {
	t.Helper()
	var cases []strictCase
	for _, row := range readTable(t, "strict.tsv", "codepage", "input") {
		f := row.fields
		cases = append(cases, strictCase{strictEscapes.Replace(f[1]), f[2], f[3], codepageField(t, row, f[0]), row.line})
	}
	return cases
}
