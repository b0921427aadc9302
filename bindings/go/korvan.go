// Package korvan gives EnText, DeText and GetPass of the KORVAN.URL component, bit for bit as
// the component gives them on Windows, over korvan's C interface (<korvan/korvan.h>). Every value,
// code page rule and message is the library's; this package only turns Go strings into the
// interface's texts and its statuses into errors.
//
// Texts are Go strings of UTF-8. A string that is not UTF-8 (a Go string may hold any bytes) is
// an error wrapping ErrUTF8. A code page is a Windows ANSI code page number (CodePages lists them);
// DefaultCodePage, 0, is the process default: the KORVAN_CODEPAGE environment variable, else 936,
// read once when the program starts, so a later os.Setenv has no effect.
//
// Every function may be called from any number of goroutines at once.
package korvan

/*
#cgo CFLAGS: -I${SRCDIR}/../../include
// The project's build of the static library, linked in with the C++ runtime, so that a program
// built with this package needs no korvan or libstdc++ shared library where it runs.
#cgo LDFLAGS: -L${SRCDIR}/../../build/linux -lkorvan++ -Wl,-Bstatic -lstdc++ -Wl,-Bdynamic -lm
#include <stdlib.h>
#include <string.h>
#include <korvan/korvan.h>

// A Go string is passed as it is, without a copy: the library reads it during the call only. The
// result comes back by value, so that no Go variable's address goes to C (which would move it to
// the heap, an allocation a call).
typedef struct {
	korvan_status status;
	char *text;
	size_t size;
} go_result;

enum go_conversion { GO_ENTEXT, GO_DETEXT };

static go_result go_convert(enum go_conversion conversion, unsigned cp, _GoString_ s) {
	go_result r;
	r.status = (conversion == GO_ENTEXT ? korvan_entext : korvan_detext)(cp, _GoStringPtr(s), _GoStringLen(s),
	                                                                     &r.text, &r.size);
	return r;
}

typedef struct {
	go_result result;
	korvan_problem problem;
} go_strict_result;

static go_strict_result go_detext_strict(unsigned cp, _GoString_ s) {
	go_strict_result r;
	r.result.status = korvan_detext_strict(cp, _GoStringPtr(s), _GoStringLen(s), &r.result.text, &r.result.size,
	                                       &r.problem);
	return r;
}

typedef struct {
	korvan_status status;
	char pass[33];
} go_pass;

static go_pass go_getpass(unsigned cp, _GoString_ s) {
	go_pass r;
	r.status = korvan_getpass(cp, _GoStringPtr(s), _GoStringLen(s), r.pass);
	return r;
}

typedef struct {
	korvan_status status;
	int matches;
} go_check;

static go_check go_check_password(unsigned cp, _GoString_ password, _GoString_ stored) {
	go_check r;
	r.status = korvan_check_password(cp, _GoStringPtr(password), _GoStringLen(password), _GoStringPtr(stored),
	                                 _GoStringLen(stored), &r.matches);
	return r;
}

// The sentence for a code page, copied in the same call: the library keeps it in a buffer of the
// calling thread, and once this call returns another goroutine may run on that thread and call
// again. NULL for a code page that can be used, or where the copy found no memory.
static char *go_codepage_error(long long cp) {
	const char *message = korvan_codepage_error(cp);
	return message == NULL ? NULL : strdup(message);
}
*/
import "C"

import (
	"math"
	"unsafe"
)

// DefaultCodePage names the process default: the KORVAN_CODEPAGE environment variable, else 936,
// as the C interface reads it once when the program starts.
const DefaultCodePage = 0

// Status is a status of the C interface. Its Error is the library's sentence for it, so that
// errors.Is(err, korvan.ErrCodePage) tells the kind of a failure.
type Status int

// The statuses a call may fail with.
const (
	ErrUTF8        Status = C.KORVAN_E_UTF8        // a text is not UTF-8
	ErrCodePage    Status = C.KORVAN_E_CODEPAGE    // the code page is not supported, or no default
	ErrNoMemory    Status = C.KORVAN_E_NOMEM       // memory ran out
	ErrArgument    Status = C.KORVAN_E_ARGUMENT    // the interface was given no place for a result
	ErrInterrupted Status = C.KORVAN_E_INTERRUPTED // a long call was stopped
	ErrDamaged     Status = C.KORVAN_E_DAMAGED     // a strict decode: not what EnText writes
)

func (s Status) Error() string {
	return C.GoString(C.korvan_status_text(C.korvan_status(s)))
}

// Error is a failed call: its status and the library's sentence, which for a code page is the
// one every front end gives ("code page 437 is not supported; the supported code pages are ...").
type Error struct {
	Status  Status
	Message string
}

func (e *Error) Error() string { return e.Message }

// Unwrap gives the status, for errors.Is.
func (e *Error) Unwrap() error { return e.Status }

// DamagedError is DeTextStrict's answer for a text that is not exactly what EnText writes for any
// text of the code page: the first problem found.
type DamagedError struct {
	// Offset counts from 0: a character of the text, the same as its byte (every character before
	// it is ASCII), or where InBytes is true a byte of what the text decodes to.
	Offset  int
	InBytes bool
	// Message is the library's English sentence, which counts from 1: "a line break at character 5".
	Message string
}

func (e *DamagedError) Error() string { return e.Message }

// Unwrap gives ErrDamaged, for errors.Is.
func (e *DamagedError) Unwrap() error { return ErrDamaged }

// codepageArg is the code page as the interface takes it, or the error for a number that the
// interface's unsigned cannot hold: converted, it would name another code page (936 + 1<<32 is 936).
func codepageArg(codepage int) (C.uint, error) {
	if codepage < 0 || codepage > math.MaxUint32 {
		return 0, codepageError(codepage)
	}
	return C.uint(codepage), nil
}

func codepageError(codepage int) error {
	message := C.go_codepage_error(C.longlong(codepage))
	if message == nil {
		return &Error{ErrCodePage, ErrCodePage.Error()}
	}
	defer C.free(unsafe.Pointer(message))
	return &Error{ErrCodePage, C.GoString(message)}
}

func failure(status C.korvan_status, codepage int) error {
	if status == C.KORVAN_E_CODEPAGE {
		return codepageError(codepage)
	}
	s := Status(status)
	return &Error{s, s.Error()}
}

// taken is a result of the library as a Go string, the library's memory freed. The size is taken
// whole: C.GoStringN's C.int would cut a result of 2 GiB or more.
func taken(r C.go_result, codepage int) (string, error) {
	if r.status != C.KORVAN_OK {
		return "", failure(r.status, codepage)
	}
	defer C.korvan_free(unsafe.Pointer(r.text))
	return string(unsafe.Slice((*byte)(unsafe.Pointer(r.text)), r.size)), nil
}

func converted(conversion C.enum_go_conversion, text string, codepage int) (string, error) {
	cp, err := codepageArg(codepage)
	if err != nil {
		return "", err
	}
	return taken(C.go_convert(conversion, cp, text), codepage)
}

// EnText is the component's EnText: Base64 of the text's bytes in the ANSI code page, where a
// character the code page lacks becomes its best fit or "?".
func EnText(text string, codepage int) (string, error) {
	return converted(C.GO_ENTEXT, text, codepage)
}

// DeText is the component's DeText: the text whose ANSI bytes the Base64 text encodes. Like the
// component it reads any text: one that is not Base64 gives the empty text, a damaged one may give
// another text than was stored (DeTextStrict finds those). The result may hold U+0000.
func DeText(text string, codepage int) (string, error) {
	return converted(C.GO_DETEXT, text, codepage)
}

// DeTextStrict is DeText for a text that is exactly what EnText writes for some text of the code
// page; any other gives a *DamagedError with the first problem, and no text.
func DeTextStrict(text string, codepage int) (string, error) {
	cp, err := codepageArg(codepage)
	if err != nil {
		return "", err
	}
	r := C.go_detext_strict(cp, text)
	if r.result.status == C.KORVAN_E_DAMAGED {
		return "", &DamagedError{
			Offset:  int(r.problem.offset),
			InBytes: r.problem.in_bytes != 0,
			Message: C.GoString(&r.problem.message[0]),
		}
	}
	return taken(r.result, codepage)
}

// GetPass is the component's GetPass: 32 upper-case hexadecimal digits. It is not a password
// hash; it is kept so that stored values still match.
func GetPass(text string, codepage int) (string, error) {
	cp, err := codepageArg(codepage)
	if err != nil {
		return "", err
	}
	r := C.go_getpass(cp, text)
	if r.status != C.KORVAN_OK {
		return "", failure(r.status, codepage)
	}
	return C.GoStringN(&r.pass[0], 32), nil
}

// CheckPassword tells whether GetPass of the password is the stored value, compared in constant
// time and in either case of the digits. A stored value that is not 32 hexadecimal digits is no
// match, not an error.
func CheckPassword(password, stored string, codepage int) (bool, error) {
	cp, err := codepageArg(codepage)
	if err != nil {
		return false, err
	}
	r := C.go_check_password(cp, password, stored)
	if r.status != C.KORVAN_OK {
		return false, failure(r.status, codepage)
	}
	return r.matches != 0, nil
}

// ResolveCodePage is the number a code page argument names: the process default's for
// DefaultCodePage, else the number itself; an error where calls with it would fail, so that a
// program can check its setting once when it starts.
func ResolveCodePage(codepage int) (int, error) {
	cp, err := codepageArg(codepage)
	if err != nil {
		return 0, err
	}
	if C.korvan_codepage_supported(cp) == 0 {
		return 0, codepageError(codepage)
	}
	if codepage == DefaultCodePage {
		return int(C.korvan_default_codepage()), nil
	}
	return codepage, nil
}

// Version is the component's Version, "1.0".
func Version() string { return C.GoString(C.korvan_version()) }

// LibraryVersion is the full version of the library linked in, such as "1.0.0.0".
func LibraryVersion() string { return C.GoString(C.korvan_library_version()) }

// CodePages are the code page numbers that can be passed, ascending.
func CodePages() []int {
	count := C.korvan_codepages(nil, 0)
	numbers := make([]C.uint, count)
	if count > 0 {
		count = C.korvan_codepages(&numbers[0], count)
	}
	pages := make([]int, 0, count)
	for _, n := range numbers[:count] {
		pages = append(pages, int(n))
	}
	return pages
}
