/* korvan's C interface: EnText, DeText and GetPass with the component's exact values, for C and
 * for every language that reaches native code through C. Every function is thread-safe and none
 * lets a C++ exception through. Results are allocated by the library, NUL-terminated (the size,
 * which excludes the NUL, is the truth: a DeText result may hold U+0000) and freed with
 * korvan_free. */
#ifndef KORVAN_KORVAN_H
#define KORVAN_KORVAN_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define KORVAN_API
#elif defined(__GNUC__)
#define KORVAN_API __attribute__((visibility("default")))
#else
#define KORVAN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef enum korvan_status {
    KORVAN_OK = 0,
    KORVAN_E_UTF8 = 1,     /* a text given as UTF-8 is not UTF-8; nothing was allocated */
    KORVAN_E_CODEPAGE = 2, /* the code page is not one of the supported Windows ANSI code pages */
    KORVAN_E_NOMEM = 3,    /* memory ran out */
    KORVAN_E_ARGUMENT = 4, /* a required pointer is NULL, or a NULL text has a non-zero size */
    KORVAN_E_INTERRUPTED = 5, /* the thread's interrupt check asked the call to stop; nothing is kept */
    KORVAN_E_DAMAGED = 6      /* a strict decode: the text is not what EnText writes for any text */
} korvan_status;

/* A host's check for a request to stop a long call: non-zero to stop. It is called with the
 * context it was set with, on the calling thread, between the pieces of a text longer than 1 MiB
 * (512 Ki code units for the 16 forms), a few milliseconds of work apart; a shorter text is never
 * interrupted. It must return: it may not raise an exception, longjmp or call the library. */
typedef int (*korvan_interrupt_fn)(void *context);
/* Sets the calling thread's interrupt check for korvan_entext, korvan_detext, korvan_detext_strict,
 * korvan_getpass, korvan_check_password and their 16 forms; NULL clears it. A call that it stops frees all it
 * holds and returns KORVAN_E_INTERRUPTED, with no result, and may be made again. */
KORVAN_API void korvan_set_interrupt(korvan_interrupt_fn fn, void *context);

/* The component's version, "1.0". */
KORVAN_API const char *korvan_version(void);
/* The library's full version, such as "1.0.0.0". */
KORVAN_API const char *korvan_library_version(void);
/* The steps that have versions for the processor's vector instructions, numbered from 0: the
 * step's name ("base64-encode") and the version this processor runs ("avx2"); NULL past the last
 * step, so that a caller can list them all. */
KORVAN_API const char *korvan_step_name(int step);
KORVAN_API const char *korvan_step_version(int step);
/* A short English sentence for a status; an unknown value gives a sentence that says so. */
KORVAN_API const char *korvan_status_text(korvan_status status);
/* 1 when the code page can be named, else 0; 0 names the process default. */
KORVAN_API int korvan_codepage_supported(unsigned codepage);
/* The code page a host's own setting names (a system property, an INI entry, an option: decimal
 * digits and nothing else): NULL with *codepage set, or the sentence why not, beginning with
 * `origin` ("the system property korvan.codepage: not a code page number; the supported code
 * pages are ..."), which never repeats a setting that is not a number; it stays valid as
 * korvan_codepage_error's does. */
KORVAN_API const char *korvan_codepage_setting(const char *setting, const char *origin, unsigned *codepage);
/* Writes up to capacity code page numbers, ascending; returns how many there are. */
KORVAN_API size_t korvan_codepages(unsigned *codepages, size_t capacity);
/* The number of the code page that 0 names, or 0 when KORVAN_CODEPAGE names none supported. */
KORVAN_API unsigned korvan_default_codepage(void);
/* NULL when code page 0 can be used, else an English sentence saying why not, which names the
 * variable and lists the supported code pages; it stays valid for the life of the process. */
KORVAN_API const char *korvan_default_codepage_error(void);
/* NULL when the code page can be used, else the English sentence every front end gives for it:
 * "code page 437 is not supported; the supported code pages are 874, 932, 936, 949, 950 and 1250
 * to 1258"; for 0, the text of korvan_default_codepage_error. The number is signed, as a host's
 * may be negative. The text stays valid until the calling thread's next call of this function or
 * of korvan_codepage_error_no_default. */
KORVAN_API const char *korvan_codepage_error(long long codepage);
/* As korvan_codepage_error, for a host whose functions may not depend on the process (a database's
 * immutable functions): 0 is refused with the same sentence as any number not supported. */
KORVAN_API const char *korvan_codepage_error_no_default(long long codepage);
/* The same sentence for a number beyond 64 bits, given as the host writes it ("1e+30"), which
 * the sentence repeats; it stays valid as korvan_codepage_error's does. */
KORVAN_API const char *korvan_codepage_error_named(const char *number);

/* Code page 0 is the process default: the KORVAN_CODEPAGE environment variable, else 936, read
 * once, when the library is loaded; a later change of the variable has no effect. A NULL
 * text with size 0 is the empty text. The plain forms take and give UTF-8; the 16 forms take and
 * give UTF-16 code units, each a character as in the component (a lone surrogate becomes "?"). */
KORVAN_API korvan_status korvan_entext(unsigned codepage, const char *text, size_t size, char **result,
                                       size_t *result_size);
KORVAN_API korvan_status korvan_detext(unsigned codepage, const char *text, size_t size, char **result,
                                       size_t *result_size);
/* The 32 upper-case hexadecimal digits and a NUL. */
KORVAN_API korvan_status korvan_getpass(unsigned codepage, const char *text, size_t size, char result[33]);
/* GetPass of count texts at once, much faster per text than one call each: results[i] gets the
 * value of texts[i] (sizes[i] bytes), or the empty string where that text fails (not UTF-8, or
 * NULL with a non-zero size). Returns KORVAN_OK when every text has its value, else the status of
 * the first that failed. A NULL array with count 0 is allowed. */
KORVAN_API korvan_status korvan_getpass_many(unsigned codepage, const char *const *texts, const size_t *sizes,
                                             size_t count, char (*results)[33]);
/* *matches is 1 when GetPass of the password equals the stored value, compared in constant time
 * and in either case of the hexadecimal digits; a stored value that is not 32 hexadecimal digits
 * is no match. */
KORVAN_API korvan_status korvan_check_password(unsigned codepage, const char *password, size_t size,
                                               const char *stored, size_t stored_size, int *matches);

KORVAN_API korvan_status korvan_entext16(unsigned codepage, const uint16_t *text, size_t length,
                                         uint16_t **result, size_t *result_length);
KORVAN_API korvan_status korvan_detext16(unsigned codepage, const uint16_t *text, size_t length,
                                         uint16_t **result, size_t *result_length);
KORVAN_API korvan_status korvan_getpass16(unsigned codepage, const uint16_t *text, size_t length,
                                          char result[33]);
/* korvan_check_password of a UTF-16 password. */
KORVAN_API korvan_status korvan_check_password16(unsigned codepage, const uint16_t *password, size_t length,
                                                 const char *stored, size_t stored_size, int *matches);
KORVAN_API korvan_status korvan_getpass_many16(unsigned codepage, const uint16_t *const *texts,
                                               const size_t *lengths, size_t count, char (*results)[33]);

/* ---- batches: many texts at once, on several threads ----
 * A batch computes its texts in groups on up to `threads` threads, the calling one among them: 0
 * means every processor this process may run on (its affinity), 1 the calling thread alone, and
 * at most 1024. The other threads are the process's pool, started when a batch first needs them
 * and kept for the next (a child of fork starts its own); any number of threads may call batches
 * at once. A thread that cannot be started leaves its share to the others. Every text has its own status;
 * a batch returns the status of the first text that failed, or of the batch itself (the code page,
 * memory). A batch never asks the interrupt check. A NULL array with count 0 is allowed. */

/* The code units of a batch's texts and results. */
typedef enum korvan_form {
    KORVAN_FORM_UTF8 = 0,  /* bytes of UTF-8 */
    KORVAN_FORM_UTF16 = 1, /* UTF-16 code units (uint16_t), each a character as in the component */
    KORVAN_FORM_LATIN1 = 2 /* texts only: bytes, each the character U+0000 to U+00FF of its value
                              (as hosts keep strings of such characters: Python, V8, the JVM) */
} korvan_form;

/* One text of a batch: `length` code units of `form` at `units` (NULL only with length 0). The
 * texts of one batch may be of either form. */
typedef struct korvan_text {
    const void *units;
    size_t length;
    korvan_form form;
} korvan_text;

/* Where a batch put one text's result: `length` code units from code unit `offset` of the
 * batch's units, followed by a NUL; the length is 0 where `status` is not KORVAN_OK. */
typedef struct korvan_result {
    size_t offset;
    size_t length;
    korvan_status status;
} korvan_result;

/* GetPass of each text into passes[i], or the empty string where that text failed; statuses[i]
 * gets its status unless statuses is NULL. */
KORVAN_API korvan_status korvan_getpass_batch(unsigned codepage, const korvan_text *texts, size_t count,
                                              unsigned threads, char (*passes)[33], korvan_status *statuses);
/* EnText and DeText of each text, the results in code units of `form` (UTF-8 or UTF-16): all of them in one block,
 * *units, freed with korvan_free, and results[i] saying where text i's is. Where the batch itself
 * fails, *units is NULL and every result empty. */
KORVAN_API korvan_status korvan_entext_batch(unsigned codepage, const korvan_text *texts, size_t count,
                                             unsigned threads, korvan_form form, void **units,
                                             korvan_result *results);
KORVAN_API korvan_status korvan_detext_batch(unsigned codepage, const korvan_text *texts, size_t count,
                                             unsigned threads, korvan_form form, void **units,
                                             korvan_result *results);

/* ---- the strict decode: a damaged stored value found, not decoded into something else ----
 * A text passes when it is exactly what EnText writes for some text of the code page: characters
 * of the Base64 alphabet, "=" only as the last group's padding, a length that is a multiple of 4,
 * the bits past the last byte zero, and bytes that the code page reads without a substitution (no
 * byte above 127 left without the byte it pairs with, no pair the code page does not hold). Any
 * other text gives KORVAN_E_DAMAGED, no result, and its first problem. */
typedef struct korvan_problem {
    size_t offset;     /* from 0: of the text's character, or where in_bytes of the decoded byte */
    int in_bytes;      /* 0: offset counts characters of the text (all ASCII before it); 1: bytes */
    char message[160]; /* English, counting from 1: "a line break at character 5" */
} korvan_problem;
/* DeText by the strict rule; *problem (which may be NULL) is set for KORVAN_E_DAMAGED and emptied
 * otherwise. A long text is taken in pieces with the interrupt check between them, as korvan_detext
 * takes it. */
KORVAN_API korvan_status korvan_detext_strict(unsigned codepage, const char *text, size_t size, char **result,
                                              size_t *result_size, korvan_problem *problem);
KORVAN_API korvan_status korvan_detext_strict16(unsigned codepage, const uint16_t *text, size_t length,
                                                uint16_t **result, size_t *result_length,
                                                korvan_problem *problem);
/* korvan_detext_batch by the strict rule: a text that fails it has KORVAN_E_DAMAGED and an empty
 * result; korvan_detext_strict of that text gives its problem. */
KORVAN_API korvan_status korvan_detext_strict_batch(unsigned codepage, const korvan_text *texts, size_t count,
                                                    unsigned threads, korvan_form form, void **units,
                                                    korvan_result *results);

/* Frees a result; NULL is allowed. */
KORVAN_API void korvan_free(void *result);

#ifdef __cplusplus
}
#endif

#endif /* KORVAN_KORVAN_H */
