// The library's one way in for its front ends: the URL class, the tool, the C interface and,
// through it, every language's binding. Each function reports a failure as a status, never as an
// exception or as an empty text that could pass for a value, and each rule that every front end
// must give alike is here once: which code page a number names and the words for one refused, a
// long text taken in pieces between the host's interrupt checks, a batch computed on several
// threads, and the versions the library runs.
#pragma once

#include <korvan/korvan.h>  // the status numbers, and a batch's texts and results
#include <korvan/codec/basBase64.hpp>
#include <korvan/codepage/CodePage.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

namespace korvan::facade {

enum class Status : int {
    Ok = KORVAN_OK,
    Utf8 = KORVAN_E_UTF8,
    CodePage = KORVAN_E_CODEPAGE,
    NoMemory = KORVAN_E_NOMEM,
    Argument = KORVAN_E_ARGUMENT,
    Interrupted = KORVAN_E_INTERRUPTED,
    Damaged = KORVAN_E_DAMAGED,
};

// A short English sentence for a status number; an unknown one gives a sentence that says so.
const char* StatusText(int status) noexcept;

// ---- code pages ----------------------------------------------------------------------------

// The code page a number names, 0 the process default; nullptr when it names none that can be used.
const CodePage* Find(unsigned number) noexcept;
// The number of the process default, or 0 when KORVAN_CODEPAGE names none supported.
unsigned DefaultNumber() noexcept;
// nullptr when the process default can be used, else why not (for the life of the process).
const char* DefaultError() noexcept;
// nullptr when `number` can be used, else the sentence every front end gives for it; 0 is the
// default's error where `zeroIsDefault`, else refused as any unsupported number is. The text lives
// until the calling thread's next call of this function or of UnsupportedError.
const char* CodePageError(long long number, bool zeroIsDefault) noexcept;
// The same sentence for a number a host holds beyond 64 bits, written as the host writes it.
const char* UnsupportedError(std::string_view number) noexcept;
// The code page a host's setting names (an option, a variable, a property, an INI entry: decimal
// digits and nothing else): nullptr with `number` set, or the sentence why not, which begins with
// `origin` and never repeats a setting that is not a number. The text lives as CodePageError's does.
const char* SettingError(std::string_view setting, std::string_view origin, unsigned& number) noexcept;
// Writes up to `capacity` supported code page numbers, ascending; gives how many there are.
std::size_t CodePages(unsigned* numbers, std::size_t capacity) noexcept;

// ---- results ------------------------------------------------------------------------------

// A result in memory of its own from std::malloc, with a NUL after it (the size, which excludes
// the NUL, is the truth), so that the C interface can hand it over for korvan_free.
template <class Unit>
class Result {
public:
    Result() = default;
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    ~Result() { std::free(data_); }

    const Unit* data() const { return data_; }
    std::size_t size() const { return size_; }
    std::basic_string_view<Unit> view() const { return {data_, size_}; }
    // Gives the memory to the caller, who frees it with std::free.
    Unit* Release() {
        Unit* d = data_;
        data_ = nullptr;
        size_ = 0;
        return d;
    }
    // Takes memory of `size` units and a NUL from std::malloc.
    void Take(Unit* data, std::size_t size) {
        std::free(data_);
        data_ = data;
        size_ = size;
    }

private:
    Unit* data_ = nullptr;
    std::size_t size_ = 0;
};

// ---- one text -----------------------------------------------------------------------------
// `codePage` is from Find (nullptr: not supported, reported after a fault of the text itself). The
// std::string_view forms take and give UTF-8 (Base64 is ASCII); the TextView forms take and give
// the component's UTF-16 code units, each a character. A text longer than 1 MiB (512 Ki code
// units) is taken in pieces, with the calling thread's interrupt check between them.

Status EnText(const CodePage* codePage, std::string_view text, Result<char>& base64) noexcept;
Status EnText(const CodePage* codePage, TextView text, Result<char16_t>& base64) noexcept;
Status DeText(const CodePage* codePage, std::string_view base64, Result<char>& text) noexcept;
Status DeText(const CodePage* codePage, TextView base64, Result<char16_t>& text) noexcept;
// The component's own forms, for URL: the result as a Text, computed in one step whatever the
// text's length (its hosts have no interrupt check), so that a long text's result is made once
// and not copied.
Status EnText(const CodePage* codePage, TextView text, Text& base64) noexcept;
Status DeText(const CodePage* codePage, TextView base64, Text& text) noexcept;
// The 32 upper-case hexadecimal digits and a NUL.
Status GetPass(const CodePage* codePage, std::string_view text, char* pass) noexcept;
Status GetPass(const CodePage* codePage, TextView text, char* pass) noexcept;
// Whether the password's GetPass is the stored value, in either case of its digits, compared in
// constant time; a stored value that is not 32 hexadecimal digits is no match.
Status CheckPassword(const CodePage* codePage, std::string_view password, std::string_view stored,
                     bool& matches) noexcept;
Status CheckPassword(const CodePage* codePage, TextView password, std::string_view stored, bool& matches) noexcept;

// The strict decode: DeText of a text that is exactly what EnText writes for some text of the code
// page, and Status::Damaged for any other, with the first problem found: where (a character of the
// text, or a byte of what it decodes to) and why, in English, counting from 1 as people do
// ("a line break at character 5", "bytes 0x81 0x20 at byte 3 are not a character of code page
// 936"). The component's DeText of such a text is the empty text or another text than was encoded.
struct Problem {
    std::size_t offset = 0;  // from 0: of the character, or where inBytes of the decoded byte
    bool inBytes = false;
    std::string message;
};
Status DeTextStrict(const CodePage* codePage, std::string_view base64, Result<char>& text, Problem& problem) noexcept;
Status DeTextStrict(const CodePage* codePage, TextView base64, Result<char16_t>& text, Problem& problem) noexcept;
// The strict rule itself: whether `decoded`, DeText of `base64`, is written back as `base64` by
// `encoder` (of the code page, kept by a caller that checks many texts, as `again` is, which gets
// the text written back); and, for a text that is not, its first problem.
bool IsStrict(TextView base64, const Text& decoded, basBase64::TextEncoder& encoder, ByteString& again);
Problem StrictProblem(TextView base64, const CodePage& codePage);

// The calling thread's check for a request to stop a long text (korvan_set_interrupt).
void SetInterrupt(korvan_interrupt_fn check, void* context) noexcept;

// ---- batches ------------------------------------------------------------------------------
// Many texts at once, in groups computed on up to `threads` threads, the calling one among them (0:
// every processor this process may run on; 1: the calling thread alone; at most 1024). The other
// threads are the process's pool, started as batches first need them and kept for the next (made
// afresh in a child of fork); a thread that cannot be started leaves its share to the others:
// slower, never a lost result. Each text has its own status; the batch's is that of the first text
// that failed, or of the batch itself (no code page, no memory). The batches never ask the
// interrupt check.

// The processors this process may run on: its affinity, as taskset or a container's cpuset sets it.
unsigned Processors() noexcept;

// GetPass of each text into passes[i], or the empty string where it failed; statuses may be null.
Status GetPassBatch(const CodePage* codePage, const korvan_text* texts, std::size_t count, unsigned threads,
                    char (*passes)[33], korvan_status* statuses) noexcept;
// The same for texts given as arrays of pointers and sizes, on the calling thread, with no
// statuses of their own.
Status GetPassMany(const CodePage* codePage, const char* const* texts, const std::size_t* sizes, std::size_t count,
                   char (*passes)[33]) noexcept;
Status GetPassMany(const CodePage* codePage, const std::uint16_t* const* texts, const std::size_t* lengths,
                   std::size_t count, char (*passes)[33]) noexcept;
// EnText and DeText of each text: results[i] locates its result in *units, all of them one after
// another in one block from std::malloc, each followed by a NUL, in code units of `form` (a
// korvan_form, taken as the int a C caller may have stored anything in).
Status EnTextBatch(const CodePage* codePage, const korvan_text* texts, std::size_t count, unsigned threads,
                   int form, void** units, korvan_result* results) noexcept;
Status DeTextBatch(const CodePage* codePage, const korvan_text* texts, std::size_t count, unsigned threads,
                   int form, void** units, korvan_result* results) noexcept;
// DeTextBatch by the strict rule: a text that fails it gets Status::Damaged and an empty result
// (DeTextStrict of that text says why).
Status DeTextStrictBatch(const CodePage* codePage, const korvan_text* texts, std::size_t count, unsigned threads,
                         int form, void** units, korvan_result* results) noexcept;

// Work computed by the pool's threads while its caller goes on with work of its own (the tool
// reads the next records), started by StartParts. Until Wait has returned, what the work reads and
// writes must stay as it is. The calling thread joins in at Wait, so `threads` counts it as ever.
class PendingBatch {
public:
    PendingBatch() noexcept;
    PendingBatch(const PendingBatch&) = delete;
    PendingBatch& operator=(const PendingBatch&) = delete;
    ~PendingBatch();  // waits

    // Computes what is left and gives the status; Ok when nothing was started.
    Status Wait() noexcept;
    bool Started() const noexcept { return state_ != nullptr; }

    struct State;

private:
    friend void Begin(PendingBatch&, State*, Status) noexcept;
    State* state_ = nullptr;
    Status status_ = Status::Ok;  // of a batch that failed as a whole before it started
};

// A front end's own work in `parts` parts on the batches' threads (the tool splits its records
// and computes each part with a batch on the thread alone): `part(i)` for each i, on up to
// `threads` threads, the calling one among them, as a batch is; `part` must not throw. Waits for
// what `pending` held first; its Wait gives Ok.
void StartParts(PendingBatch& pending, std::size_t parts, unsigned threads,
                std::function<void(std::size_t part)> part) noexcept;

// ---- versions -----------------------------------------------------------------------------

// The component's version, "1.0", and the library's full version, such as "1.0.0.0".
const char* Version() noexcept;
const char* LibraryVersion() noexcept;
// A step with versions for vector instructions: its name ("base64-encode"), and the name of the
// version this processor runs ("avx2"); nullptr for a step there is not.
const char* StepName(int step) noexcept;
const char* StepVersion(int step) noexcept;

}  // namespace korvan::facade
