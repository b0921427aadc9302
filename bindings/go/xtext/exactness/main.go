// Command exactness measures golang.org/x/text's GBK against code page 936 as korvan gives it
// (a Windows host's values): every code unit of the Basic Multilingual Plane but the surrogates
// encoded, and every double-byte code that 936 maps decoded. It prints the README's figures, which
// bindings/go/test compares with the README, so that they cannot drift from what x/text does.
package main

import (
	"encoding/base64"
	"fmt"
	"log"
	"runtime/debug"
	"strings"
	"unicode/utf8"

	"golang.org/x/text/encoding/simplifiedchinese"
	"korvan.example/korvan"
)

// How many examples of each kind of difference are shown.
const shown = 4

// tally counts the differences of one kind and keeps the first examples.
type tally struct {
	count    int
	examples []string
}

func (t *tally) add(example string) {
	if t.count++; len(t.examples) < shown {
		t.examples = append(t.examples, example)
	}
}

func (t *tally) String() string {
	return fmt.Sprintf("%s (%s)", thousands(t.count), strings.Join(t.examples, "; "))
}

func thousands(n int) string {
	s := fmt.Sprint(n)
	for i := len(s) - 3; i > 0; i -= 3 {
		s = s[:i] + "," + s[i:]
	}
	return s
}

func hex(b []byte) string {
	if len(b) == 0 {
		return "nothing"
	}
	parts := make([]string, len(b))
	for i, c := range b {
		parts[i] = fmt.Sprintf("%02X", c)
	}
	return strings.Join(parts, " ")
}

func xtextVersion() string {
	if info, ok := debug.ReadBuildInfo(); ok {
		for _, m := range info.Deps {
			if m.Path == "golang.org/x/text" {
				return m.Version
			}
		}
	}
	return "(version unknown)"
}

// bytes936 are the bytes korvan writes for a text on 936: its EnText, Base64-decoded.
func bytes936(text string) []byte {
	encoded, err := korvan.EnText(text, 936)
	if err != nil {
		log.Fatal(err)
	}
	b, err := base64.StdEncoding.DecodeString(encoded)
	if err != nil {
		log.Fatal(err)
	}
	return b
}

func main() {
	encoder := simplifiedchinese.GBK.NewEncoder()
	decoder := simplifiedchinese.GBK.NewDecoder()

	// Encoding: U+0001 to U+FFFF but the surrogates, each a text of its own.
	var units int
	var refusedBestFit, refusedDefault, otherBytes tally
	for r := rune(1); r <= 0xFFFF; r++ {
		if !utf8.ValidRune(r) {
			continue
		}
		units++
		text := string(r)
		want := bytes936(text)
		got, err := encoder.Bytes([]byte(text))
		switch {
		case err != nil && string(want) == "?":
			refusedDefault.add(fmt.Sprintf("U+%04X", r))
		case err != nil:
			refusedBestFit.add(fmt.Sprintf("U+%04X, korvan %s", r, hex(want)))
		case string(got) != string(want):
			otherBytes.add(fmt.Sprintf("U+%04X, korvan %s, x/text %s", r, hex(want), hex(got)))
		}
	}

	// Decoding: every pair of a lead byte and a trail byte that 936 maps, as korvan's strict
	// decode tells (it passes a pair only where the code page holds it).
	var pairs int
	var replaced, otherChar tally
	for lead := 0x81; lead <= 0xFE; lead++ {
		for trail := 0x40; trail <= 0xFE; trail++ {
			pair := []byte{byte(lead), byte(trail)}
			want, err := korvan.DeTextStrict(base64.StdEncoding.EncodeToString(pair), 936)
			if err != nil {
				continue
			}
			pairs++
			got, err := decoder.Bytes(pair)
			switch {
			case err != nil || strings.ContainsRune(string(got), utf8.RuneError):
				replaced.add(fmt.Sprintf("%s, korvan U+%04X", hex(pair), []rune(want)[0]))
			case string(got) != want:
				otherChar.add(fmt.Sprintf("%s, korvan U+%04X, x/text U+%04X", hex(pair), []rune(want)[0], []rune(string(got))[0]))
			}
		}
	}

	fmt.Printf("golang.org/x/text %s `simplifiedchinese.GBK` beside code page 936 as korvan gives it:\n\n", xtextVersion())
	fmt.Printf("- encoding %s code units (U+0001 to U+FFFF, no surrogates, one at a time): %s fail or differ\n",
		thousands(units), thousands(refusedBestFit.count+refusedDefault.count+otherBytes.count))
	fmt.Printf("  - refused by x/text, a best fit in korvan: %v\n", &refusedBestFit)
	fmt.Printf("  - refused by x/text, \"?\" in korvan: %v\n", &refusedDefault)
	fmt.Printf("  - other bytes: %v\n", &otherBytes)
	fmt.Printf("- decoding the %s double-byte codes that 936 maps: %s give U+FFFD or another character\n",
		thousands(pairs), thousands(replaced.count+otherChar.count))
	fmt.Printf("  - U+FFFD: %v\n", &replaced)
	fmt.Printf("  - another character: %v\n", &otherChar)
}
