// The package's speed beside what a Go program would otherwise write: golang.org/x/text's GBK with
// encoding/base64 for EnText and DeText, and the three-call crypto/md5 chain for GetPass. Each pair
// is checked to give the same value on its inputs first, so that both sides do the same work; the
// inputs are texts that x/text converts as code page 936 does (ASCII for GetPass, whose digest of a
// double-byte character is not MD5 of its bytes).
package xtext_test

import (
	"crypto/md5"
	"encoding/base64"
	"encoding/hex"
	"strings"
	"testing"

	"golang.org/x/text/encoding/simplifiedchinese"
	"korvan.example/korvan"
)

var (
	// A login field and a long text, of characters both give the same bytes for.
	short = "二级域名a密码123"
	long  = strings.Repeat("中文的二级域名，密码123。", 64<<10/len("中文的二级域名，密码123。"))
	// Passwords of 8 to 32 characters.
	passwords = func() []string {
		var p []string
		for n := 8; n <= 32; n++ {
			p = append(p, strings.Repeat("pass", 8)[:n])
		}
		return p
	}()
)

func xtextEnText(text string) (string, error) {
	b, err := simplifiedchinese.GBK.NewEncoder().Bytes([]byte(text))
	return base64.StdEncoding.EncodeToString(b), err
}

func xtextDeText(text string) (string, error) {
	b, err := base64.StdEncoding.DecodeString(text)
	if err != nil {
		return "", err
	}
	b, err = simplifiedchinese.GBK.NewDecoder().Bytes(b)
	return string(b), err
}

// xtextGetPass is GetPass of an ASCII text: upper case of MD5 of digits 9 to 24 of MD5 of the
// lower-case digits of MD5 of the text.
func xtextGetPass(text string) string {
	first := md5.Sum([]byte(text))
	second := md5.Sum([]byte(hex.EncodeToString(first[:])))
	third := md5.Sum([]byte(hex.EncodeToString(second[:])[8:24]))
	return strings.ToUpper(hex.EncodeToString(third[:]))
}

// pair runs the korvan and x/text sides of one operation over the texts, after checking that they
// give the same values.
func pair(b *testing.B, texts []string, korvanSide func(string) (string, error), xtextSide func(string) (string, error)) {
	b.Helper()
	size := 0
	for _, text := range texts {
		k, kerr := korvanSide(text)
		x, xerr := xtextSide(text)
		if kerr != nil || xerr != nil || k != x {
			b.Fatalf("%.20q: korvan %.20q, %v; x/text %.20q, %v", text, k, kerr, x, xerr)
		}
		size += len(text)
	}
	for name, side := range map[string]func(string) (string, error){"korvan": korvanSide, "xtext": xtextSide} {
		b.Run(name, func(b *testing.B) {
			b.SetBytes(int64(size / len(texts)))
			for i := 0; i < b.N; i++ {
				if _, err := side(texts[i%len(texts)]); err != nil {
					b.Fatal(err)
				}
			}
		})
	}
}

func on936(f func(string, int) (string, error)) func(string) (string, error) {
	return func(text string) (string, error) { return f(text, 936) }
}

func encodedAll(b *testing.B, texts ...string) []string {
	var encoded []string
	for _, text := range texts {
		e, err := korvan.EnText(text, 936)
		if err != nil {
			b.Fatal(err)
		}
		encoded = append(encoded, e)
	}
	return encoded
}

func BenchmarkEnText(b *testing.B) {
	b.Run("short", func(b *testing.B) { pair(b, []string{short}, on936(korvan.EnText), xtextEnText) })
	b.Run("64KiB", func(b *testing.B) { pair(b, []string{long}, on936(korvan.EnText), xtextEnText) })
}

func BenchmarkDeText(b *testing.B) {
	b.Run("short", func(b *testing.B) { pair(b, encodedAll(b, short), on936(korvan.DeText), xtextDeText) })
	b.Run("64KiB", func(b *testing.B) { pair(b, encodedAll(b, long), on936(korvan.DeText), xtextDeText) })
}

func BenchmarkGetPass(b *testing.B) {
	pair(b, passwords, on936(korvan.GetPass), func(text string) (string, error) { return xtextGetPass(text), nil })
}
