/* The korvan UDF plugin for MariaDB and MySQL: EnText, DeText and GetPass as SQL functions over
 * korvan's C interface.
 *
 * The server hands a UDF the bytes of its arguments as they are, whatever their character set, and
 * takes a string result as binary: the texts are UTF-8 on both sides, and a text that is not UTF-8
 * is an error. A NULL argument gives NULL. A failure is an error the client sees, with the library's
 * sentence: the server's my_printf_error gives the message (the error flag alone only turns the
 * value into a silent NULL). The server calls the functions from many connection threads at once;
 * each call of a statement has its own UDF_INIT, whose ptr keeps the result of the last row, and
 * nothing else is kept, so the functions are as thread-safe as the library. */
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mysqld_error.h>

/* The server finds a function by its SQL name, and five of them are the names of the library's own
 * functions: those are renamed korvan_lib_... in the plugin's copy of the library (renames.txt), and
 * called by those names here, so that the names korvan_entext, ... are the plugin's. */
#define korvan_entext korvan_lib_entext
#define korvan_detext korvan_lib_detext
#define korvan_getpass korvan_lib_getpass
#define korvan_check_password korvan_lib_check_password
#define korvan_version korvan_lib_version
#include <korvan/korvan.h>

#include "udf.h"

/* The server's error call, from the server's program. Weak, so that a server that does not export it
 * (or another program loading the plugin) still loads it: the error flag alone is left then. */
extern void my_printf_error(unsigned int error, const char *format, unsigned long flags, ...)
    __attribute__((weak, format(printf, 2, 4)));

enum { kDefaultCodepage = 936 };

#define KORVAN_UDF __attribute__((visibility("default")))
/* The row function of a string or an integer function, named `symbol` for the server and `function`
 * here: the five whose names are the library's are written with their library names above. */
#define STRING_UDF(function, symbol)                                                                    \
    KORVAN_UDF char *function(UDF_INIT *initid, UDF_ARGS *args, char *result, unsigned long *length,    \
                              char *is_null, char *error) __asm__(#symbol);                             \
    char *function(UDF_INIT *initid, UDF_ARGS *args, char *result, unsigned long *length, char *is_null, \
                   char *error)
#define INTEGER_UDF(function, symbol)                                                                         \
    KORVAN_UDF long long function(UDF_INIT *initid, UDF_ARGS *args, char *is_null, char *error) __asm__(#symbol); \
    long long function(UDF_INIT *initid, UDF_ARGS *args, char *is_null, char *error)

/* The server's own NULL: every function gives NULL for a NULL argument and for an error. */
static void Raise(char *error, unsigned int number, const char *function, const char *message) {
    if (my_printf_error != NULL) my_printf_error(number, "%s: %s", 0, function, message);
    *error = 1;
}

static void RaiseStatus(char *error, const char *function, korvan_status status) {
    unsigned int number = ER_UNKNOWN_ERROR;
    if (status == KORVAN_E_UTF8) number = ER_INVALID_CHARACTER_STRING;
    if (status == KORVAN_E_NOMEM) number = ER_OUTOFMEMORY;
    Raise(error, number, function, korvan_status_text(status));
}

/* A string result of the library, kept until the next row or the statement's end. */
static void Keep(UDF_INIT *initid, char *result) {
    korvan_free(initid->ptr);
    initid->ptr = result;
}

/* The arguments of a function of `texts` texts and an optional code page, checked and typed once per
 * statement: the texts are taken as strings (a number as its digits, as the server's own string
 * functions take it), the code page as an integer where it is one, else as the string the server
 * writes for it, which Codepage reads. `max_length` is the most bytes a result can have. */
static korvan_udf_bool Init(UDF_INIT *initid, UDF_ARGS *args, char *message, const char *function, unsigned texts,
                            unsigned long long max_length) {
    unsigned i;
    if (args->arg_count != texts && args->arg_count != texts + 1) {
        /* The buffer holds MYSQL_ERRMSG_SIZE (512) bytes, of which the server shows 80. */
        snprintf(message, 80, "%s takes %u or %u arguments: %s [, codepage]", function, texts, texts + 1,
                 texts == 1 ? "text" : "password, stored");
        return 1;
    }
    for (i = 0; i < texts; ++i) args->arg_type[i] = STRING_RESULT;
    if (args->arg_count > texts && args->arg_type[texts] != INT_RESULT) args->arg_type[texts] = STRING_RESULT;
    initid->maybe_null = 1;
    initid->ptr = NULL;
    /* LONGBLOB's limit, the most the server types a result by. */
    initid->max_length = (unsigned long)(max_length < UINT32_MAX ? max_length : UINT32_MAX);
    return 0;
}

/* The code page argument, or the default; 0 where it is NULL or not a code page, the error raised for
 * the latter. 0, the library's process default, is refused: it depends on the server's environment,
 * and a function's value may depend on its arguments only. */
static unsigned Codepage(UDF_ARGS *args, unsigned texts, const char *function, char *is_null, char *error) {
    const char *value;
    const char *problem;
    char number[32];
    size_t size;
    size_t i;
    if (args->arg_count == texts) return kDefaultCodepage;
    value = args->args[texts];
    if (value == NULL) {
        *is_null = 1;
        return 0;
    }
    if (args->arg_type[texts] == INT_RESULT) {
        long long codepage = *(const long long *)value;
        problem = korvan_codepage_error_no_default(codepage);
        if (problem == NULL) return (unsigned)codepage;
    } else {
        /* A decimal or real number, or a string, as the server writes it: an integer only where it is
         * digits, with a sign, as the number 936.0 is not. */
        size = args->lengths[texts];
        i = size > 0 && (value[0] == '-' || value[0] == '+');
        if (i == size) i = 0;
        for (; i < size && value[i] >= '0' && value[i] <= '9'; ++i) {
        }
        if (size == 0 || i < size) {
            Raise(error, ER_WRONG_ARGUMENTS, function, "the code page must be an integer");
            return 0;
        }
        if (size < sizeof number) {
            long long codepage;
            memcpy(number, value, size);
            number[size] = '\0';
            errno = 0;
            codepage = strtoll(number, NULL, 10);
            if (errno == 0) {
                problem = korvan_codepage_error_no_default(codepage);
                if (problem == NULL) return (unsigned)codepage;
            } else
                problem = korvan_codepage_error_named(number);
        } else {
            /* The library repeats a number beyond 64 bits as it is given, so it is given in full. */
            char *copy = malloc(size + 1);
            if (copy == NULL) {
                RaiseStatus(error, function, KORVAN_E_NOMEM);
                return 0;
            }
            memcpy(copy, value, size);
            copy[size] = '\0';
            problem = korvan_codepage_error_named(copy);
            free(copy);
        }
    }
    Raise(error, ER_WRONG_ARGUMENTS, function, problem);
    return 0;
}

/* Whether a text argument is NULL, which gives NULL. */
static int AnyNull(const UDF_ARGS *args, unsigned texts, char *is_null) {
    unsigned i;
    for (i = 0; i < texts; ++i)
        if (args->args[i] == NULL) {
            *is_null = 1;
            return 1;
        }
    return 0;
}

/* A string function of one text: its init, which bounds the result's bytes by those of the text, and
 * its deinit, which frees the last result. */
#define TEXT_FUNCTION_INIT(name, bound)                                                                   \
    KORVAN_UDF korvan_udf_bool name##_init(UDF_INIT *initid, UDF_ARGS *args, char *message) {             \
        unsigned long long n = args->arg_count > 0 ? args->lengths[0] : 0;                                \
        return Init(initid, args, message, #name, 1, (bound));                                           \
    }                                                                                                     \
    KORVAN_UDF void name##_deinit(UDF_INIT *initid) { korvan_free(initid->ptr); }

/* Each character of UTF-8 is at most two ANSI bytes and no fewer bytes of UTF-8 (a character beyond
 * the BMP, four bytes, becomes two "?"), and Base64 writes 4 characters for each 3 bytes. */
TEXT_FUNCTION_INIT(korvan_entext, (n + 2) / 3 * 4)
/* The text decodes to at most 3 bytes for each 4 characters, and each byte or pair of bytes of a
 * code page is at most 3 bytes of UTF-8 (all are in the BMP). */
TEXT_FUNCTION_INIT(korvan_detext, (n / 4 + 1) * 9)
TEXT_FUNCTION_INIT(korvan_try_detext, (n / 4 + 1) * 9)

typedef korvan_status (*TextCall)(unsigned, const char *, size_t, char **, size_t *);

static char *Text(TextCall call, const char *function, UDF_INIT *initid, UDF_ARGS *args, unsigned long *length,
                  char *is_null, char *error) {
    unsigned codepage;
    char *result = NULL;
    size_t size = 0;
    korvan_status status;
    if (AnyNull(args, 1, is_null)) return NULL;
    codepage = Codepage(args, 1, function, is_null, error);
    if (codepage == 0) return NULL;
    status = call(codepage, args->args[0], args->lengths[0], &result, &size);
    if (status != KORVAN_OK) {
        RaiseStatus(error, function, status);
        return NULL;
    }
    Keep(initid, result);
    /* The size is the truth: a decoded text may hold U+0000. */
    *length = (unsigned long)size;
    return result;
}

STRING_UDF(Entext, korvan_entext) {
    (void)result;
    return Text(korvan_entext, "korvan_entext", initid, args, length, is_null, error);
}

STRING_UDF(Detext, korvan_detext) {
    (void)result;
    return Text(korvan_detext, "korvan_detext", initid, args, length, is_null, error);
}

/* The strict decode of a row: KORVAN_OK with the decoded text kept, KORVAN_E_DAMAGED with the
 * problem, or KORVAN_E_ARGUMENT where the value is NULL or an error was raised. */
static korvan_status Strict(const char *function, UDF_INIT *initid, UDF_ARGS *args, unsigned long *length,
                            char *is_null, char *error, korvan_problem *problem) {
    unsigned codepage;
    char *result = NULL;
    size_t size = 0;
    korvan_status status;
    if (AnyNull(args, 1, is_null)) return KORVAN_E_ARGUMENT;
    codepage = Codepage(args, 1, function, is_null, error);
    if (codepage == 0) return KORVAN_E_ARGUMENT;
    status = korvan_detext_strict(codepage, args->args[0], args->lengths[0], &result, &size, problem);
    if (status == KORVAN_OK) {
        Keep(initid, result);
        *length = (unsigned long)size;
    } else if (status != KORVAN_E_DAMAGED) {
        RaiseStatus(error, function, status);
        return KORVAN_E_ARGUMENT;
    }
    return status;
}

/* The text of a sound value, U+0000 kept as korvan_detext keeps it (a string of the server may hold
 * it); NULL, not an error, for a damaged one, so that a statement over many rows runs to its end. */
STRING_UDF(TryDetext, korvan_try_detext) {
    korvan_problem problem;
    korvan_status status = Strict("korvan_try_detext", initid, args, length, is_null, error, &problem);
    (void)result;
    if (status == KORVAN_OK) return initid->ptr;
    if (status == KORVAN_E_DAMAGED) *is_null = 1;
    return NULL;
}

KORVAN_UDF korvan_udf_bool korvan_detext_problem_init(UDF_INIT *initid, UDF_ARGS *args, char *message) {
    return Init(initid, args, message, "korvan_detext_problem", 1, sizeof ((korvan_problem *)0)->message - 1);
}

KORVAN_UDF void korvan_detext_problem_deinit(UDF_INIT *initid) { korvan_free(initid->ptr); }

/* NULL for a sound value, else its first problem in the library's words, an ASCII sentence. */
STRING_UDF(DetextProblem, korvan_detext_problem) {
    korvan_problem problem;
    korvan_status status = Strict("korvan_detext_problem", initid, args, length, is_null, error, &problem);
    if (status == KORVAN_OK) *is_null = 1;
    if (status != KORVAN_E_DAMAGED) return NULL;
    /* The server's buffer holds 255 bytes (766 in MariaDB); the message fewer than 160. */
    *length = (unsigned long)strlen(problem.message);
    memcpy(result, problem.message, *length);
    return result;
}

KORVAN_UDF korvan_udf_bool korvan_getpass_init(UDF_INIT *initid, UDF_ARGS *args, char *message) {
    return Init(initid, args, message, "korvan_getpass", 1, 32);
}

STRING_UDF(Getpass, korvan_getpass) {
    char pass[33];
    unsigned codepage;
    korvan_status status;
    (void)initid;
    if (AnyNull(args, 1, is_null)) return NULL;
    codepage = Codepage(args, 1, "korvan_getpass", is_null, error);
    if (codepage == 0) return NULL;
    status = korvan_getpass(codepage, args->args[0], args->lengths[0], pass);
    if (status != KORVAN_OK) {
        RaiseStatus(error, "korvan_getpass", status);
        return NULL;
    }
    memcpy(result, pass, 32);
    *length = 32;
    return result;
}

KORVAN_UDF korvan_udf_bool korvan_check_password_init(UDF_INIT *initid, UDF_ARGS *args, char *message) {
    return Init(initid, args, message, "korvan_check_password", 2, 1);
}

/* 1 when GetPass of the password is the stored value, in either case, compared in constant time. */
INTEGER_UDF(CheckPassword, korvan_check_password) {
    unsigned codepage;
    int matches = 0;
    korvan_status status;
    (void)initid;
    if (AnyNull(args, 2, is_null)) return 0;
    codepage = Codepage(args, 2, "korvan_check_password", is_null, error);
    if (codepage == 0) return 0;
    status = korvan_check_password(codepage, args->args[0], args->lengths[0], args->args[1], args->lengths[1],
                                   &matches);
    if (status != KORVAN_OK) {
        RaiseStatus(error, "korvan_check_password", status);
        return 0;
    }
    return matches != 0;
}

KORVAN_UDF korvan_udf_bool korvan_version_init(UDF_INIT *initid, UDF_ARGS *args, char *message) {
    if (args->arg_count != 0) {
        snprintf(message, 80, "korvan_version takes no arguments");
        return 1;
    }
    initid->maybe_null = 0;
    initid->const_item = 1;
    initid->max_length = (unsigned long)strlen(korvan_version());
    return 0;
}

STRING_UDF(Version, korvan_version) {
    (void)initid;
    (void)args;
    (void)result;
    (void)is_null;
    (void)error;
    *length = (unsigned long)strlen(korvan_version());
    return (char *)korvan_version();
}
