package korvan

import (
	"encoding/base64"
	"errors"
	"fmt"
	"math"
	"os"
	"os/exec"
	"reflect"
	"strings"
	"sync"
	"testing"
	"time"
)

const abc = "474D81672214616C54497CB60DFF1F76"

// The library's sentence for a number that names no code page.
func unsupported(number string) string {
	return "code page " + number + " is not supported; the supported code pages are 874, 932, 936, 949, 950 and 1250 to 1258"
}

func TestVectors(t *testing.T) {
	for _, v := range readVectors(t) {
		got, err := v.compute()
		if err != nil || got != v.output {
			t.Errorf("%v = %q, %v; want %q", v, got, err, v.output)
		}
	}
}

// The code units that the shared table cannot hold: U+0000 is a character like any other, in and
// out, and a lead byte before it still takes it.
func TestNul(t *testing.T) {
	for _, c := range []struct{ text, base64, pass string }{
		{"a\x00b", "YQBi", "09D7E3406FC8A70574F9D2B4DA8CE276"},
		{"\x00啊\x00", "ALChAA==", ""},
		{"\x00", "AA==", "D692F5380E7896E37E95111983B5B801"},
	} {
		if got, err := EnText(c.text, 936); got != c.base64 || err != nil {
			t.Errorf("EnText(%q) = %q, %v; want %q", c.text, got, err, c.base64)
		}
		if got, err := DeText(c.base64, 936); got != c.text || err != nil {
			t.Errorf("DeText(%q) = %q, %v; want %q", c.base64, got, err, c.text)
		}
		if got, err := DeTextStrict(c.base64, 936); got != c.text || err != nil {
			t.Errorf("DeTextStrict(%q) = %q, %v; want %q", c.base64, got, err, c.text)
		}
		if got, err := GetPass(c.text, 936); c.pass != "" && (got != c.pass || err != nil) {
			t.Errorf("GetPass(%q) = %q, %v; want %q", c.text, got, err, c.pass)
		}
	}
	if got, err := DeText("gQA=", 936); got != "?\x00" || err != nil {
		t.Errorf(`DeText of 81 00 = %q, %v; want "?\x00"`, got, err)
	}
}

func TestStrict(t *testing.T) {
	for _, c := range readStrict(t) {
		got, err := DeTextStrict(c.input, c.codepage)
		if c.problem == "" {
			if got != c.decoded || err != nil {
				t.Errorf("strict.tsv:%d: DeTextStrict(%q) = %q, %v; want %q", c.line, c.input, got, err, c.decoded)
			}
			continue
		}
		var damaged *DamagedError
		if got != "" || !errors.As(err, &damaged) || !errors.Is(err, ErrDamaged) || damaged.Message != c.problem ||
			err.Error() != c.problem {
			t.Errorf("strict.tsv:%d: DeTextStrict(%q) = %q, %v; want the problem %q", c.line, c.input, got, err, c.problem)
		}
	}
}

// Where a problem is, as a Go program indexes it: the text's byte, or the decoded text's.
func TestStrictOffsets(t *testing.T) {
	for _, c := range []struct {
		text    string
		offset  int
		inBytes bool
	}{
		{"YbCh\n", 4, false},
		{"Y bCh", 1, false},
		{"YWJ", 3, false},
		{"YR==", 1, false},
		{"YbA=", 1, true},
		{"gSA=", 0, true},
	} {
		_, err := DeTextStrict(c.text, 936)
		var damaged *DamagedError
		if !errors.As(err, &damaged) || damaged.Offset != c.offset || damaged.InBytes != c.inBytes {
			t.Errorf("DeTextStrict(%q): %#v; want offset %d, in bytes %v", c.text, err, c.offset, c.inBytes)
		}
	}
}

// Each function, its text and its code page as arguments, for the cases that every one must refuse.
var functions = map[string]func(text string, codepage int) (string, error){
	"EnText":       EnText,
	"DeText":       DeText,
	"DeTextStrict": DeTextStrict,
	"GetPass":      GetPass,
	"CheckPassword": func(text string, codepage int) (string, error) {
		matches, err := CheckPassword(text, abc, codepage)
		return fmt.Sprint(matches), err
	},
}

// A Go string may hold any bytes; the library refuses what is not UTF-8, with its sentence.
func TestNotUTF8(t *testing.T) {
	for name, function := range functions {
		for _, text := range []string{"\xff", "a\xc0\xaf", "\xed\xa0\x80", "\xe5\x95", "YWJj\x80"} {
			got, err := function(text, 936)
			var e *Error
			if !errors.As(err, &e) || !errors.Is(err, ErrUTF8) || err.Error() != "The text is not valid UTF-8." ||
				(got != "" && got != "false") {
				t.Errorf("%s(%q) = %q, %v; want ErrUTF8", name, text, got, err)
			}
		}
	}
}

// Every number that names no code page is refused with the library's sentence, which repeats it:
// beyond the interface's 32 bits too, where a conversion would name 936.
func TestUnsupportedCodePage(t *testing.T) {
	for _, codepage := range []int{437, 65001, -936, 1<<16 + 936, 1<<32 + 936, math.MaxInt64, math.MinInt64} {
		want := unsupported(fmt.Sprint(codepage))
		for name, function := range functions {
			got, err := function("abc", codepage)
			if !errors.Is(err, ErrCodePage) || err.Error() != want || (got != "" && got != "false") {
				t.Errorf("%s(\"abc\", %d) = %q, %v; want %q", name, codepage, got, err, want)
			}
		}
		if got, err := ResolveCodePage(codepage); !errors.Is(err, ErrCodePage) || err.Error() != want || got != 0 {
			t.Errorf("ResolveCodePage(%d) = %d, %v; want %q", codepage, got, err, want)
		}
	}
}

func TestCheckPassword(t *testing.T) {
	for _, c := range []struct {
		password, stored string
		codepage         int
		matches          bool
	}{
		{"abc", abc, 936, true},
		{"abc", strings.ToLower(abc), 936, true},
		{"abc", abc, 1252, true},
		{"abd", abc, 936, false},
		{"a啊", "4CA136953003B8C606D47DFF8351CB3A", 936, true},
		{"a啊", "4CA136953003B8C606D47DFF8351CB3A", 1252, false},
		{"abc", abc[:31], 936, false},
		{"abc", abc + "0", 936, false},
		{"abc", "", 936, false},
		{"abc", strings.Repeat("G", 32), 936, false},
		{"abc", "\xff" + abc[1:], 936, false}, // the stored value is compared, not read as a text
	} {
		if got, err := CheckPassword(c.password, c.stored, c.codepage); got != c.matches || err != nil {
			t.Errorf("CheckPassword(%q, %q, %d) = %v, %v; want %v", c.password, c.stored, c.codepage, got, err, c.matches)
		}
	}
}

func TestCodePagesAndVersions(t *testing.T) {
	want := []int{874, 932, 936, 949, 950, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258}
	if got := CodePages(); !reflect.DeepEqual(got, want) {
		t.Errorf("CodePages() = %v; want %v", got, want)
	}
	for _, codepage := range want {
		if got, err := ResolveCodePage(codepage); got != codepage || err != nil {
			t.Errorf("ResolveCodePage(%d) = %d, %v", codepage, got, err)
		}
	}
	if got := Version(); got != "1.0" {
		t.Errorf("Version() = %q", got)
	}
	if got := LibraryVersion(); !strings.HasPrefix(got, "1.0.") {
		t.Errorf("LibraryVersion() = %q", got)
	}
}

// A text of more than 1 MiB, which the library takes in pieces, gives the value of the whole.
func TestLongText(t *testing.T) {
	text := strings.Repeat("korvan.", 3<<20/7) + "end"
	want := base64.StdEncoding.EncodeToString([]byte(text)) // ASCII: the code page's bytes are the text's
	encoded, err := EnText(text, 936)
	if encoded != want || err != nil {
		t.Fatalf("EnText of %d bytes: %d characters, %v; want %d", len(text), len(encoded), err, len(want))
	}
	for name, decode := range map[string]func(string, int) (string, error){"DeText": DeText, "DeTextStrict": DeTextStrict} {
		if got, err := decode(encoded, 936); got != text || err != nil {
			t.Errorf("%s of %d characters: %d bytes, %v; want the text", name, len(encoded), len(got), err)
		}
	}
}

// The same values and messages from many goroutines at once. The library keeps a code page's
// sentence in a buffer of the calling thread, and goroutines share threads, so each must name its
// own number; run for a while, so that goroutines are preempted and moved between threads.
func TestConcurrent(t *testing.T) {
	vectors := readVectors(t)
	deadline := time.Now().Add(time.Second)
	var wg sync.WaitGroup
	failures := make(chan string, 16)
	for g := 0; g < 16; g++ {
		wg.Add(1)
		go func(g int) {
			defer wg.Done()
			codepage := 10000 + g
			want := unsupported(fmt.Sprint(codepage))
			for round := 0; time.Now().Before(deadline); round++ {
				v := vectors[(g+round)%len(vectors)]
				if got, err := v.compute(); got != v.output || err != nil {
					failures <- fmt.Sprintf("%v = %q, %v; want %q", v, got, err, v.output)
					return
				}
				if _, err := GetPass("abc", codepage); err == nil || err.Error() != want {
					failures <- fmt.Sprintf("goroutine %d, round %d: %v; want %q", g, round, err, want)
					return
				}
			}
		}(g)
	}
	wg.Wait()
	close(failures)
	for failure := range failures {
		t.Error(failure)
	}
}

// The process default is read once, when the program starts: the test binary runs itself with
// KORVAN_CODEPAGE set, and the child reports what code page 0 gives before and after os.Setenv.
func TestDefaultCodePage(t *testing.T) {
	badDefault := "the variable KORVAN_CODEPAGE: " + unsupported("123")
	for _, c := range []struct{ setting, want string }{
		{"", "936 <nil> qKY= <nil> qKY="},
		{"1252", "1252 <nil> 6Q== <nil> 6Q=="},
		{"932", "932 <nil> gqA= <nil> gqA="},
		{"123", fmt.Sprintf("0 %s  %s ", badDefault, badDefault)},
	} {
		cmd := exec.Command(os.Args[0], "-test.run=^TestDefaultCodePageChild$")
		cmd.Env = append(os.Environ(), "KORVAN_CODEPAGE="+c.setting, "KORVAN_GO_TEST_CHILD=1")
		out, err := cmd.Output()
		got, _, _ := strings.Cut(string(out), "\n")
		if err != nil || got != c.want {
			t.Errorf("KORVAN_CODEPAGE=%s: %q, %v; want %q", c.setting, got, err, c.want)
		}
	}
}

func TestDefaultCodePageChild(t *testing.T) {
	if os.Getenv("KORVAN_GO_TEST_CHILD") == "" {
		t.Skip("run by TestDefaultCodePage")
	}
	// é in the code page that 0 names: qKY= on 936, 6Q== on 1252, and あ gqA= on 932.
	text := "é"
	if os.Getenv("KORVAN_CODEPAGE") == "932" {
		text = "あ"
	}
	number, resolveErr := ResolveCodePage(DefaultCodePage)
	before, err := EnText(text, DefaultCodePage)
	// A later change of the variable has no effect: the library read it when the program started.
	os.Setenv("KORVAN_CODEPAGE", "1251")
	after, _ := EnText(text, DefaultCodePage)
	fmt.Printf("%d %v %s %v %s\n", number, resolveErr, before, err, after)
	// An explicit code page works whatever the default.
	if got, err := EnText("é", 1252); got != "6Q==" || err != nil {
		t.Errorf("EnText(é, 1252) = %q, %v", got, err)
	}
}
