/* The C interface from C: the table of values over every code page, each status, NUL inside a
 * DeText result, lone surrogates in the UTF-16 forms, threads calling at once, and long texts
 * stopped by the thread's interrupt check. */
#define _POSIX_C_SOURCE 200809L /* setenv, strdup */
#include <korvan/korvan.h>

#include <pthread.h>
#include <stdlib.h>
#include <stdio.h>
#include <string.h>

static int failures = 0;

#define CHECK(cond)                                                        \
    do {                                                                   \
        if (!(cond)) {                                                     \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                    \
        }                                                                  \
    } while (0)

/* The values of tests/vectors.tsv, whose path is the program's argument: EnText, DeText and
 * GetPass of UTF-8 texts on each code page. */
enum { kEnText, kDeText, kGetPass };
static const char *const kFunctions[] = {"entext", "detext", "getpass"};
static struct Vector {
    int function;
    unsigned codepage;
    char *input, *output;
    int line;
} *vectors = NULL;
static size_t vectorCount = 0;

/* Reads the table; 0, having said why, when the file cannot be read or a line is not a case, so
 * that a typing error in the table fails rather than drops a case. */
static int ReadVectors(const char *path) {
    FILE *file = fopen(path, "rb");
    char line[4096];
    int number = 0, header = 1, good = 1;
    if (file == NULL) {
        fprintf(stderr, "cannot read %s\n", path);
        return 0;
    }
    while (good && fgets(line, sizeof line, file) != NULL) {
        char *fields[4], *end;
        size_t length = strlen(line), n = 1;
        struct Vector v;
        ++number;
        good = 0;
        if (length > 0 && line[length - 1] == '\n')
            line[--length] = '\0';
        else if (!feof(file))
            break; /* longer than any case */
        if (length > 0 && line[length - 1] == '\r') line[--length] = '\0';
        good = 1;
        if (length == 0 || line[0] == '#') continue;
        fields[0] = line;
        for (end = line; *end != '\0' && n <= 4; ++end)
            if (*end == '\t') {
                *end = '\0';
                if (n < 4) fields[n] = end + 1;
                ++n;
            }
        good = n == 4;
        if (!good) break;
        if (header) {
            good = strcmp(fields[0], "function") == 0;
            header = 0;
            continue;
        }
        for (v.function = 0; v.function < 3 && strcmp(fields[0], kFunctions[v.function]) != 0; ++v.function) {
        }
        v.codepage = (unsigned)strtoul(fields[1], &end, 10);
        v.input = strdup(fields[2]);
        v.output = strdup(fields[3]);
        v.line = number;
        vectors = realloc(vectors, (vectorCount + 1) * sizeof *vectors);
        good = v.function < 3 && fields[1][0] >= '0' && fields[1][0] <= '9' && *end == '\0' && v.input != NULL &&
               v.output != NULL && vectors != NULL;
        if (good) vectors[vectorCount++] = v;
    }
    if (!good || ferror(file) || vectorCount == 0) {
        fprintf(stderr, "%s:%d: not a case of function, code page, input and output\n", path, number);
        good = 0;
    }
    fclose(file);
    return good;
}

/* Each case on its code page, and those of 936 on 0 as well: the default is 936 here. */
static void TestVectors(void) {
    size_t i;
    for (i = 0; i < vectorCount; ++i) {
        const struct Vector *v = &vectors[i];
        const size_t size = strlen(v->input);
        int round;
        for (round = 0; round < (v->codepage == 936 ? 2 : 1); ++round) {
            const unsigned codepage = round == 0 ? v->codepage : 0;
            char pass[33] = "", *out = NULL;
            const char *result = pass;
            size_t resultSize = 0;
            korvan_status status;
            if (v->function == kGetPass) {
                status = korvan_getpass(codepage, v->input, size, pass);
            } else {
                status = (v->function == kEnText ? korvan_entext : korvan_detext)(codepage, v->input, size, &out,
                                                                                 &resultSize);
                result = out;
                if (out != NULL && resultSize != strlen(out)) status = KORVAN_E_ARGUMENT;
            }
            /* The batch of this one text gives the same, unless the single call failed already. */
            if (status == KORVAN_OK && result != NULL && strcmp(result, v->output) == 0) {
                const korvan_text text = {v->input, size, KORVAN_FORM_UTF8};
                korvan_result r = {0, 0, KORVAN_OK};
                void *units = NULL;
                char batchPass[1][33];
                if (v->function == kGetPass) {
                    status = korvan_getpass_batch(codepage, &text, 1, 0, batchPass, NULL);
                    if (strcmp(batchPass[0], v->output) != 0) result = batchPass[0];
                } else {
                    status = (v->function == kEnText ? korvan_entext_batch : korvan_detext_batch)(
                        codepage, &text, 1, 0, KORVAN_FORM_UTF8, &units, &r);
                    if (units != NULL && (r.length != resultSize || memcmp((char *)units + r.offset, out, r.length + 1)))
                        result = "(the batch's result differs)";
                    korvan_free(units);
                }
            }
            if (status != KORVAN_OK || result == NULL || strcmp(result, v->output) != 0) {
                fprintf(stderr, "vectors.tsv:%d: %s on %u of \"%s\" gave status %d, \"%s\", not \"%s\"\n", v->line,
                        kFunctions[v->function], codepage, v->input, (int)status, result ? result : "", v->output);
                ++failures;
            }
            korvan_free(out);
        }
    }
}

/* Stored values against GetPass("abc"): either case matches; anything but 32 hexadecimal
 * digits is no match, and no error. */
static const struct {
    const char *password;
    const char *stored;
    int matches;
} kStored[] = {
    {"abc", "474D81672214616C54497CB60DFF1F76", 1},
    {"abc", "474d81672214616c54497cb60dff1f76", 1},
    {"abd", "474D81672214616C54497CB60DFF1F76", 0},
    {"abc", "474D81672214616C54497CB60DFF1F7", 0},
    {"abc", "474D81672214616C54497CB60DFF1F76 ", 0},
    /* 0x16 is '6' without bit 5: folding case by that bit alone would take it for the digit. */
    {"abc", "474D81672214616C54497CB60DFF1F7\x16", 0},
    {"abc", "", 0},
};

static void TestGetPass(void) {
    size_t i;
    char pass[33];
    int matches = -1;
    const uint16_t abc[] = {'a', 'b', 'c'};
    /* The UTF-16 form gives the value of the table's UTF-8 one. */
    {
        char pass16[33];
        CHECK(korvan_getpass(936, "abc", 3, pass) == KORVAN_OK);
        CHECK(korvan_getpass16(936, abc, 3, pass16) == KORVAN_OK && strcmp(pass16, pass) == 0);
    }
    /* A NULL text of size 0 is the empty text. */
    {
        char empty[33];
        CHECK(korvan_getpass(936, NULL, 0, pass) == KORVAN_OK);
        CHECK(korvan_getpass(936, "", 0, empty) == KORVAN_OK && strcmp(pass, empty) == 0);
    }

    for (i = 0; i < sizeof kStored / sizeof kStored[0]; ++i) {
        matches = -1;
        CHECK(korvan_check_password(936, kStored[i].password, strlen(kStored[i].password), kStored[i].stored,
                                    strlen(kStored[i].stored), &matches) == KORVAN_OK);
        CHECK(matches == kStored[i].matches);
    }
    {
        const uint16_t lone[] = {0xD800};
        char question[33];
        CHECK(korvan_check_password16(936, abc, 3, "474d81672214616C54497CB60DFF1F76", 32, &matches) == KORVAN_OK);
        CHECK(matches == 1);
        /* A lone surrogate is "?" here as in GetPass. */
        CHECK(korvan_getpass(936, "?", 1, question) == KORVAN_OK);
        CHECK(korvan_check_password16(936, lone, 1, question, 32, &matches) == KORVAN_OK && matches == 1);
        CHECK(korvan_check_password16(936, abc, 3, "474D81672214616C54497CB60DFF1F7", 31, &matches) == KORVAN_OK);
        CHECK(matches == 0);
        CHECK(korvan_check_password16(437, abc, 3, question, 32, &matches) == KORVAN_E_CODEPAGE && matches == 0);
        CHECK(korvan_check_password16(936, NULL, 1, question, 32, &matches) == KORVAN_E_ARGUMENT);
    }
    /* A NULL stored value of size 0 is the empty one. */
    CHECK(korvan_check_password(936, "abc", 3, NULL, 0, &matches) == KORVAN_OK);
    CHECK(matches == 0);
}

static void TestErrors(void) {
    char *out = (char *)1;
    size_t size = 7;
    char pass[33];
    int matches = 1;
    uint16_t *out16 = NULL;

    CHECK(korvan_entext(936, "\xC0\x80", 2, &out, &size) == KORVAN_E_UTF8); /* overlong */
    CHECK(out == NULL && size == 0);
    CHECK(korvan_detext(936, "\xED\xA0\x80", 3, &out, &size) == KORVAN_E_UTF8); /* a surrogate */
    CHECK(korvan_getpass(936, "\xFF", 1, pass) == KORVAN_E_UTF8);
    CHECK(korvan_check_password(936, "\x80", 1, "474D81672214616C54497CB60DFF1F76", 32, &matches) == KORVAN_E_UTF8);
    CHECK(matches == 0);

    CHECK(korvan_entext(437, "a", 1, &out, &size) == KORVAN_E_CODEPAGE);
    CHECK(out == NULL);
    CHECK(korvan_detext16(65001, NULL, 0, &out16, NULL) == KORVAN_E_CODEPAGE);
    CHECK(korvan_getpass(1, "a", 1, pass) == KORVAN_E_CODEPAGE);

    CHECK(korvan_entext(936, "a", 1, NULL, &size) == KORVAN_E_ARGUMENT);
    CHECK(korvan_entext(936, NULL, 1, &out, &size) == KORVAN_E_ARGUMENT);
    CHECK(korvan_getpass(936, "a", 1, NULL) == KORVAN_E_ARGUMENT);
    CHECK(korvan_getpass16(936, NULL, 2, pass) == KORVAN_E_ARGUMENT);
    CHECK(korvan_check_password(936, "a", 1, "x", 1, NULL) == KORVAN_E_ARGUMENT);

    CHECK(strstr(korvan_status_text(KORVAN_E_UTF8), "UTF-8") != NULL);
    CHECK(strstr(korvan_status_text((korvan_status)99), "nknown") != NULL);
    korvan_free(NULL);
}

static void TestNulAndSurrogates(void) {
    char *out = NULL;
    size_t size = 0;
    uint16_t *out16 = NULL;
    size_t length = 0;
    const uint16_t lone[] = {0xD800};
    const uint16_t pair[] = {0xD83D, 0xDE00};
    char pass[33], question[33];

    /* 61 00 62: a U+0000 inside the result, which the size tells. */
    CHECK(korvan_detext(936, "YQBi", 4, &out, &size) == KORVAN_OK);
    CHECK(size == 3 && memcmp(out, "a\0b", 4) == 0);
    korvan_free(out);
    CHECK(korvan_detext16(936, (const uint16_t *)u"YQBi", 4, &out16, &length) == KORVAN_OK);
    CHECK(length == 3 && out16[0] == 'a' && out16[1] == 0 && out16[2] == 'b' && out16[3] == 0);
    korvan_free(out16);

    /* A lone surrogate is a character the code page cannot write: "?". */
    CHECK(korvan_entext16(936, lone, 1, &out16, &length) == KORVAN_OK);
    CHECK(length == 4 && memcmp(out16, u"Pw==", 5 * sizeof(uint16_t)) == 0);
    korvan_free(out16);
    CHECK(korvan_getpass16(936, lone, 1, pass) == KORVAN_OK);
    CHECK(korvan_getpass(936, "?", 1, question) == KORVAN_OK && strcmp(pass, question) == 0);
    {
        int matches = -1;
        CHECK(korvan_check_password16(936, lone, 1, question, 32, &matches) == KORVAN_OK && matches == 1);
        CHECK(korvan_check_password16(936, pair, 2, question, 32, &matches) == KORVAN_OK && matches == 0);
        CHECK(korvan_check_password16(936, lone, 1, "474D81672214616C54497CB60DFF1F7G", 32, &matches) == KORVAN_OK);
        CHECK(matches == 0);
        CHECK(korvan_check_password16(437, lone, 1, question, 32, &matches) == KORVAN_E_CODEPAGE && matches == 0);
        CHECK(korvan_check_password16(936, NULL, 1, question, 32, &matches) == KORVAN_E_ARGUMENT);
    }
    /* A pair is two code units, so two "?", in both forms. */
    CHECK(korvan_entext16(936, pair, 2, &out16, &length) == KORVAN_OK);
    CHECK(length == 4 && memcmp(out16, u"Pz8=", 5 * sizeof(uint16_t)) == 0);
    korvan_free(out16);
    CHECK(korvan_entext(936, "\xF0\x9F\x98\x80", 4, &out, &size) == KORVAN_OK && strcmp(out, "Pz8=") == 0);
    korvan_free(out);
}

/* A batch across groups of texts: every length up to past two blocks, with U+554A among ASCII,
 * each value as the single call gives it; a text that fails gets "" and names the status. */
#define MANY 2100
static char many8[MANY][400];
static uint16_t many16[MANY][130];
static char manyResults[MANY][33];

static void TestGetPassMany(void) {
    static const char *texts[MANY];
    static const uint16_t *texts16[MANY];
    static size_t sizes[MANY], lengths[MANY];
    char pass[33];
    size_t i, k;
    for (i = 0; i < MANY; ++i) {
        size_t size = 0;
        lengths[i] = i % 130;
        for (k = 0; k < lengths[i]; ++k) {
            if ((i + k) % 5 == 0) {
                many16[i][k] = 0x554A;
                memcpy(many8[i] + size, "\xE5\x95\x8A", 3);
                size += 3;
            } else {
                many16[i][k] = (uint16_t)('a' + (i * 7 + k) % 26);
                many8[i][size++] = (char)many16[i][k];
            }
        }
        texts[i] = many8[i];
        texts16[i] = many16[i];
        sizes[i] = size;
    }
    texts[1500] = "\xFF";
    sizes[1500] = 1;
    texts[1700] = NULL;
    sizes[1700] = 3;
    texts[1800] = NULL;
    sizes[1800] = 0;
    CHECK(korvan_getpass_many(936, texts, sizes, MANY, manyResults) == KORVAN_E_UTF8);
    for (i = 0; i < MANY; ++i) {
        if (i == 1500 || i == 1700) {
            CHECK(manyResults[i][0] == '\0');
            continue;
        }
        CHECK(korvan_getpass(936, texts[i], sizes[i], pass) == KORVAN_OK);
        CHECK(strcmp(manyResults[i], pass) == 0);
    }
    texts16[1700] = NULL;
    CHECK(korvan_getpass_many16(936, texts16, lengths, MANY, manyResults) == KORVAN_E_ARGUMENT);
    for (i = 0; i < MANY; ++i) {
        if (i == 1700) {
            CHECK(manyResults[i][0] == '\0');
            continue;
        }
        CHECK(korvan_getpass16(936, texts16[i], lengths[i], pass) == KORVAN_OK);
        CHECK(strcmp(manyResults[i], pass) == 0);
    }
    CHECK(korvan_getpass_many(936, NULL, NULL, 0, NULL) == KORVAN_OK);
    CHECK(korvan_getpass_many(936, texts, sizes, 1, NULL) == KORVAN_E_ARGUMENT);
    CHECK(korvan_getpass_many16(936, NULL, lengths, 1, manyResults) == KORVAN_E_ARGUMENT);
    CHECK(korvan_getpass_many(1, texts, sizes, 2, manyResults) == KORVAN_E_CODEPAGE);
    CHECK(manyResults[0][0] == '\0' && manyResults[1][0] == '\0');
}

/* The batches over the texts of TestGetPassMany, UTF-8 and UTF-16 alternating: on one thread
 * and on several, each result is the single call's; a text that fails has its own status and an
 * empty result, and the batch gives the first. */
static korvan_text batch[MANY];
static korvan_status batchStatus[MANY];
static korvan_result batchResults[MANY];
static size_t batchSize8[MANY];

static void TestBatches(void) {
    static const unsigned kThreads[] = {1, 3, 0};
    size_t i, t;
    char pass[33];
    for (i = 0; i < MANY; ++i) {
        size_t k, size = 0;
        for (k = 0; k < i % 130; ++k) size += many16[i][k] == 0x554A ? 3 : 1;
        batchSize8[i] = size;
        batch[i].form = i % 2 ? KORVAN_FORM_UTF16 : KORVAN_FORM_UTF8;
        batch[i].units = i % 2 ? (const void *)many16[i] : (const void *)many8[i];
        batch[i].length = i % 2 ? i % 130 : size;
    }
    batch[1500].form = KORVAN_FORM_UTF8;
    batch[1500].units = "\xFF";
    batch[1500].length = 1;
    batch[1600].units = NULL; /* with a length */
    batch[1700].form = (korvan_form)7;
    /* Texts of one-byte characters as their bytes: all of them ASCII here but U+00E9 in one. */
    for (i = 0; i < MANY; i += 7) {
        size_t k, ascii = 1;
        for (k = 0; k < i % 130; ++k) ascii = ascii && many16[i][k] < 0x80;
        if (!ascii || i == 1500 || i == 1600 || i == 1700) continue;
        batch[i].form = KORVAN_FORM_LATIN1;
        batch[i].units = many8[i];
        batch[i].length = i % 130;
    }
    {
        /* U+00E9 among them: one byte in, two of UTF-8 in the reference. */
        static const char latin1[] = "abcdef\xE9";
        static const uint16_t e16[] = {'a', 'b', 'c', 'd', 'e', 'f', 0xE9};
        memcpy(many16[7], e16, sizeof e16);
        memcpy(many8[7], "abcdef\xC3\xA9", 8);
        batchSize8[7] = 8;
        batch[7].form = KORVAN_FORM_LATIN1;
        batch[7].units = latin1;
        batch[7].length = 7;
    }
    for (t = 0; t < sizeof kThreads / sizeof kThreads[0]; ++t) {
        void *units = NULL;
        int form;
        CHECK(korvan_getpass_batch(936, batch, MANY, kThreads[t], manyResults, batchStatus) == KORVAN_E_UTF8);
        for (i = 0; i < MANY; ++i) {
            const korvan_status expected = i == 1500 ? KORVAN_E_UTF8 : i == 1600 || i == 1700 ? KORVAN_E_ARGUMENT
                                                                                              : KORVAN_OK;
            CHECK(batchStatus[i] == expected);
            if (expected != KORVAN_OK) {
                CHECK(manyResults[i][0] == '\0');
                continue;
            }
            CHECK(korvan_getpass16(936, many16[i], i % 130, pass) == KORVAN_OK && strcmp(manyResults[i], pass) == 0);
        }
        for (form = KORVAN_FORM_UTF8; form <= KORVAN_FORM_UTF16; ++form) {
            int detext;
            for (detext = 0; detext < 2; ++detext) {
                korvan_status status = (detext ? korvan_detext_batch : korvan_entext_batch)(
                    936, batch, MANY, kThreads[t], (korvan_form)form, &units, batchResults);
                CHECK(status == KORVAN_E_UTF8 && units != NULL);
                for (i = 0; units != NULL && i < MANY; ++i) {
                    const korvan_result *r = &batchResults[i];
                    void *single = NULL;
                    size_t length = 0;
                    if (i == 1500 || i == 1600 || i == 1700) {
                        CHECK(r->status != KORVAN_OK && r->length == 0);
                        continue;
                    }
                    CHECK(r->status == KORVAN_OK);
                    if (form == KORVAN_FORM_UTF16)
                        CHECK((detext ? korvan_detext16 : korvan_entext16)(936, many16[i], i % 130,
                                                                           (uint16_t **)&single, &length) == KORVAN_OK);
                    else
                        CHECK((detext ? korvan_detext : korvan_entext)(936, many8[i], batchSize8[i], (char **)&single,
                                                                       &length) == KORVAN_OK);
                    {
                        const size_t unit = form == KORVAN_FORM_UTF16 ? 2 : 1;
                        const char *got = (const char *)units + r->offset * unit;
                        CHECK(single != NULL && r->length == length && memcmp(got, single, (length + 1) * unit) == 0);
                    }
                    korvan_free(single);
                }
                korvan_free(units);
                units = NULL;
            }
        }
    }
    {
        void *units = (void *)1;
        CHECK(korvan_entext_batch(1, batch, 2, 0, KORVAN_FORM_UTF8, &units, batchResults) == KORVAN_E_CODEPAGE);
        CHECK(units == NULL && batchResults[0].status == KORVAN_E_CODEPAGE && batchResults[1].length == 0);
        CHECK(korvan_getpass_batch(1, batch, 2, 0, manyResults, NULL) == KORVAN_E_CODEPAGE);
        CHECK(manyResults[0][0] == '\0' && manyResults[1][0] == '\0');
        CHECK(korvan_detext_batch(936, batch, 2, 0, (korvan_form)9, &units, batchResults) == KORVAN_E_ARGUMENT);
        CHECK(korvan_detext_batch(936, NULL, 0, 0, KORVAN_FORM_UTF8, &units, NULL) == KORVAN_OK);
        korvan_free(units);
        CHECK(korvan_detext_batch(936, batch, 1, 0, KORVAN_FORM_UTF8, NULL, batchResults) == KORVAN_E_ARGUMENT);
        CHECK(korvan_getpass_batch(936, NULL, 0, 0, NULL, NULL) == KORVAN_OK);
    }
}

/* The strict decode in C's terms (its rule is over tests/strict.tsv in the library's tests): the
 * problem's place and words, no result, the problem emptied for a sound text, NULL allowed. */
static void TestStrict(void) {
    korvan_problem problem;
    char *out = (char *)1;
    uint16_t *out16 = (uint16_t *)1;
    size_t size = 9;
    const uint16_t crlf[] = {'Y', 'b', 'C', 'h', '\r', '\n'};
    korvan_text texts[2] = {{"YbCh", 4, KORVAN_FORM_UTF8}, {crlf, 6, KORVAN_FORM_UTF16}};
    korvan_result results[2];
    void *units = NULL;
    CHECK(korvan_detext_strict(936, "YbCh\r\n", 6, &out, &size, &problem) == KORVAN_E_DAMAGED);
    CHECK(out == NULL && size == 0 && problem.offset == 4 && problem.in_bytes == 0);
    CHECK(strcmp(problem.message, "a line break at character 5") == 0);
    CHECK(korvan_detext_strict16(936, crlf, 6, &out16, &size, &problem) == KORVAN_E_DAMAGED && out16 == NULL);
    CHECK(strcmp(problem.message, "a line break at character 5") == 0);
    CHECK(korvan_detext_strict(936, "gSA=", 4, &out, &size, &problem) == KORVAN_E_DAMAGED);
    CHECK(problem.offset == 0 && problem.in_bytes == 1);
    CHECK(korvan_detext_strict(936, "YQBi", 4, &out, &size, &problem) == KORVAN_OK);
    CHECK(size == 3 && memcmp(out, "a\0b", 4) == 0 && problem.message[0] == '\0' && problem.offset == 0);
    korvan_free(out);
    CHECK(korvan_detext_strict(936, "YQ==", 4, &out, NULL, NULL) == KORVAN_OK && strcmp(out, "a") == 0);
    korvan_free(out);
    CHECK(korvan_detext_strict(1, "YQ==", 4, &out, &size, &problem) == KORVAN_E_CODEPAGE && out == NULL);
    CHECK(korvan_detext_strict(936, "\xFF", 1, &out, &size, &problem) == KORVAN_E_UTF8);
    CHECK(korvan_detext_strict_batch(936, texts, 2, 0, KORVAN_FORM_UTF8, &units, results) == KORVAN_E_DAMAGED);
    CHECK(units != NULL && results[0].status == KORVAN_OK && results[1].status == KORVAN_E_DAMAGED);
    CHECK(units != NULL && strcmp((char *)units + results[0].offset, "a\xE5\x95\x8A") == 0 && results[1].length == 0);
    korvan_free(units);
}

static void TestCodePages(void) {
    unsigned pages[32];
    const size_t n = korvan_codepages(pages, 32);
    size_t i;
    CHECK(n == 14);
    CHECK(korvan_codepages(NULL, 0) == n);
    for (i = 0; i < n && i < 32; ++i) CHECK(korvan_codepage_supported(pages[i]) == 1);
    for (i = 1; i < n && i < 32; ++i) CHECK(pages[i - 1] < pages[i]);
    CHECK(korvan_codepage_supported(0) == 1);
    CHECK(korvan_codepage_supported(437) == 0);
    CHECK(korvan_default_codepage() == 936); /* the test runs with KORVAN_CODEPAGE empty */
    CHECK(strcmp(korvan_version(), "1.0") == 0);
}

/* The library names itself and each step's version; the list of steps ends with NULL. */
static void TestVersions(void) {
    int step;
    CHECK(strncmp(korvan_library_version(), "1.0", 3) == 0);
    for (step = 0; korvan_step_name(step) != NULL; ++step) {
        const char *version = korvan_step_version(step);
        CHECK(version != NULL && version[0] != '\0');
    }
    CHECK(step >= 5 && korvan_step_version(step) == NULL && korvan_step_name(-1) == NULL);
    /* KORVAN_SIMD=plain (a run of its own) limits every step to its plain version, and the values,
     * which this run checks too, stay the same. */
    if (getenv("KORVAN_SIMD") != NULL && strcmp(getenv("KORVAN_SIMD"), "plain") == 0)
        for (step = 0; korvan_step_name(step) != NULL; ++step) {
            const char *version = korvan_step_version(step);
            CHECK(version != NULL && (strcmp(version, "plain") == 0 || strcmp(version, "single") == 0));
        }
}

#define SUPPORTED "; the supported code pages are 874, 932, 936, 949, 950 and 1250 to 1258"

static void *OtherCodePageError(void *arg) {
    (void)arg;
    return (void *)korvan_codepage_error(2);
}

/* The one sentence for a code page that cannot be used; a number beyond 16 or 32 bits is not
 * taken for the supported one it would wrap to. */
static void TestCodePageError(void) {
    static const struct {
        long long number;
        int noDefault;
        const char *error; /* NULL: usable */
    } cases[] = {
        {936, 0, NULL},
        {1258, 1, NULL},
        {0, 0, NULL}, /* the default, 936 */
        {0, 1, "code page 0 is not supported" SUPPORTED},
        {437, 0, "code page 437 is not supported" SUPPORTED},
        {-936, 1, "code page -936 is not supported" SUPPORTED},
        {66472, 0, "code page 66472 is not supported" SUPPORTED},
        {4294968232LL, 0, "code page 4294968232 is not supported" SUPPORTED},
    };
    size_t i;
    const char *first;
    pthread_t other;
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const char *error = cases[i].noDefault ? korvan_codepage_error_no_default(cases[i].number)
                                               : korvan_codepage_error(cases[i].number);
        CHECK(cases[i].error == NULL ? error == NULL : error != NULL && strcmp(error, cases[i].error) == 0);
    }
    /* A host's setting: the number it names, or why not, beginning with where it came from. */
    {
        unsigned number = 1;
        CHECK(korvan_codepage_setting("1252", "the property", &number) == NULL && number == 1252);
        CHECK(strcmp(korvan_codepage_setting("437", "the property", &number), "the property: code page 437 is not supported" SUPPORTED) == 0 && number == 0);
        CHECK(strcmp(korvan_codepage_setting(" 936", "the property", &number), "the property: not a code page number" SUPPORTED) == 0);
        CHECK(strcmp(korvan_codepage_setting("", "the property", NULL), "the property: not a code page number" SUPPORTED) == 0);
    }
    /* A number beyond 64 bits, as its host writes it. */
    CHECK(strcmp(korvan_codepage_error_named("1e+30"), "code page 1e+30 is not supported" SUPPORTED) == 0);
    /* Each thread has its own text: another thread's call leaves this one's as it was. */
    first = korvan_codepage_error(1);
    CHECK(pthread_create(&other, NULL, OtherCodePageError, NULL) == 0);
    CHECK(pthread_join(other, NULL) == 0);
    CHECK(strcmp(first, "code page 1 is not supported" SUPPORTED) == 0);
}

/* Threads on different code pages at once, each checking its own EnText case of the table: the
 * eight threads take cases spread over the table's EnText cases, which run through the code pages. */
static void *Worker(void *arg) {
    size_t entexts = 0, which, k;
    int bad = 0, round;
    for (which = 0; which < vectorCount; ++which) entexts += vectors[which].function == kEnText;
    k = (size_t)arg * entexts / 9;
    for (which = 0; vectors[which].function != kEnText || k-- > 0; ++which) {
    }
    for (round = 0; round < 2000; ++round) {
        const struct Vector *v = &vectors[which];
        char *out = NULL;
        size_t size = 0;
        if (korvan_entext(v->codepage, v->input, strlen(v->input), &out, &size) != KORVAN_OK || strcmp(out, v->output) != 0)
            bad = 1;
        korvan_free(out);
    }
    return bad ? (void *)1 : NULL;
}

static void TestThreads(void) {
    pthread_t threads[8];
    size_t i;
    for (i = 0; i < 8; ++i) CHECK(pthread_create(&threads[i], NULL, Worker, (void *)(i + 1)) == 0);
    for (i = 0; i < 8; ++i) {
        void *bad = (void *)1;
        CHECK(pthread_join(threads[i], &bad) == 0);
        CHECK(bad == NULL);
    }
}

/* Code page 0 while the environment changes under it: the library read KORVAN_CODEPAGE when it
 * was loaded, so the calls keep 936 and never read the environment as it is being rewritten. */
static volatile int writing = 1;

static void *DefaultWorker(void *arg) {
    int bad = 0;
    (void)arg;
    while (writing) {
        char *out = NULL;
        size_t size = 0;
        /* U+00E9 is A8 A6 on 936 and E9 on 1252. */
        if (korvan_entext(0, "\xC3\xA9", 2, &out, &size) != KORVAN_OK || strcmp(out, "qKY=") != 0) bad = 1;
        korvan_free(out);
    }
    return bad ? (void *)1 : NULL;
}

static void TestDefaultReadOnce(void) {
    pthread_t threads[4];
    char name[32];
    size_t i;
    int round;
    CHECK(setenv("KORVAN_CODEPAGE", "1252", 1) == 0);
    CHECK(korvan_default_codepage() == 936);
    CHECK(korvan_default_codepage_error() == NULL);
    for (i = 0; i < 4; ++i) CHECK(pthread_create(&threads[i], NULL, DefaultWorker, NULL) == 0);
    /* New names grow the environment, which moves it; removing them lets it be moved again. */
    for (round = 0; round < 200; ++round) {
        for (i = 0; i < 64; ++i) {
            snprintf(name, sizeof name, "KORVAN_TEST_%d_%u", round, (unsigned)i);
            setenv(name, "x", 1);
        }
        setenv("KORVAN_CODEPAGE", round % 2 ? "1252" : "123", 1);
        for (i = 0; i < 64; ++i) {
            snprintf(name, sizeof name, "KORVAN_TEST_%d_%u", round, (unsigned)i);
            unsetenv(name);
        }
    }
    writing = 0;
    for (i = 0; i < 4; ++i) {
        void *bad = (void *)1;
        CHECK(pthread_join(threads[i], &bad) == 0);
        CHECK(bad == NULL);
    }
    unsetenv("KORVAN_CODEPAGE");
}

/* Run with KORVAN_CODEPAGE naming no code page: 0 fails with the reason, and keeps failing. */
static int TestBadDefault(void) {
    const char *error = korvan_default_codepage_error();
    char *out = NULL;
    size_t size = 0;
    CHECK(korvan_default_codepage() == 0);
    CHECK(korvan_codepage_supported(0) == 0);
    CHECK(error != NULL && strcmp(error, "the variable KORVAN_CODEPAGE: code page 123 is not supported" SUPPORTED) == 0);
    CHECK(korvan_codepage_error(0) == error);
    CHECK(strcmp(korvan_codepage_error_no_default(0), "code page 0 is not supported" SUPPORTED) == 0);
    CHECK(korvan_entext(0, "a", 1, &out, &size) == KORVAN_E_CODEPAGE && out == NULL);
    CHECK(setenv("KORVAN_CODEPAGE", "936", 1) == 0);
    CHECK(korvan_entext(0, "a", 1, &out, &size) == KORVAN_E_CODEPAGE && out == NULL);
    CHECK(korvan_entext(936, "a", 1, &out, &size) == KORVAN_OK && strcmp(out, "YQ==") == 0);
    korvan_free(out);
    if (failures != 0) fprintf(stderr, "%d checks failed\n", failures);
    return failures == 0 ? 0 : 1;
}

/* Long texts, taken in pieces of 1 MiB with the thread's interrupt check between them. */
#define LONG_SIZE (3 * 1048576 + 5) /* 4 pieces of bytes */
#define LONG_LENGTH (LONG_SIZE / 2) /* 4 pieces of code units */
static char longText[LONG_SIZE];
static uint16_t longText16[LONG_LENGTH];

typedef struct Interrupt {
    int calls;
    int stopAt; /* the call that asks to stop; 0: none */
} Interrupt;

static int CountCalls(void *context) {
    Interrupt *interrupt = (Interrupt *)context;
    return ++interrupt->calls == interrupt->stopAt;
}

/* Function `which` of the eight that take a long text: korvan_entext, korvan_detext, korvan_getpass
 * and korvan_check_password, each in its UTF-8 form (even) and its 16 form (odd), on `size` bytes
 * or code units of the text. A failure that leaves a result or a match behind gives 99. */
#define LONG_CALLS 8
static korvan_status CallLong(int which, size_t size) {
    static char unset[1];
    static uint16_t unset16[1];
    const char *stored = "474D81672214616C54497CB60DFF1F76";
    char *out = unset;
    uint16_t *out16 = unset16;
    size_t length = 7;
    char pass[33];
    int matches = 1, left = 0;
    korvan_status s = (korvan_status)99;
    switch (which) {
        case 0: s = korvan_entext(936, longText, size, &out, &length); break;
        case 1: s = korvan_entext16(936, longText16, size, &out16, &length); break;
        case 2: s = korvan_detext(936, longText, size, &out, &length); break;
        case 3: s = korvan_detext16(936, longText16, size, &out16, &length); break;
        case 4: s = korvan_getpass(936, longText, size, pass); break;
        case 5: s = korvan_getpass16(936, longText16, size, pass); break;
        case 6: s = korvan_check_password(936, longText, size, stored, 32, &matches); break;
        case 7: s = korvan_check_password16(936, longText16, size, stored, 32, &matches); break;
    }
    if (which < 4) left = (which % 2 ? out16 != NULL : out != NULL) || length != 0;
    if (which >= 6) left = matches != 0;
    if (out != unset) korvan_free(out);
    if (out16 != unset16) korvan_free(out16);
    return s != KORVAN_OK && left ? (korvan_status)99 : s;
}

static size_t LongSize(int which) { return which % 2 ? LONG_LENGTH : LONG_SIZE; }
static size_t PieceSize(int which) { return which % 2 ? 524288 : 1048576; }

static void *CallAllLong(void *arg) {
    int which, bad = 0;
    (void)arg;
    for (which = 0; which < LONG_CALLS; ++which)
        if (CallLong(which, LongSize(which)) != KORVAN_OK) bad = 1;
    return bad ? (void *)1 : NULL;
}

static void TestInterrupt(void) {
    size_t i;
    int which;
    Interrupt interrupt;
    pthread_t other;
    void *bad = (void *)1;
    /* Base64 with a character of two ANSI bytes: pieces whose bytes end inside a group. */
    for (i = 0; i < LONG_SIZE; ++i) longText[i] = "YWJj"[i % 4];
    memcpy(longText + 1048573, "\xE5\x95\x8A", 3);
    for (i = 0; i < LONG_LENGTH; ++i) longText16[i] = (uint16_t)(i % 7 == 0 ? 0x554A : "YWJj"[i % 4]);
    for (which = 0; which < LONG_CALLS; ++which) {
        /* A text of one piece is never interrupted; a longer one is asked between its pieces. */
        interrupt.calls = 0;
        interrupt.stopAt = 1;
        korvan_set_interrupt(CountCalls, &interrupt);
        CHECK(CallLong(which, PieceSize(which)) == KORVAN_OK && interrupt.calls == 0);
        interrupt.stopAt = 0;
        CHECK(CallLong(which, LongSize(which)) == KORVAN_OK && interrupt.calls == 3);
        /* Stopped, it keeps nothing (the sanitized build finds any leak) and can be made again. */
        interrupt.calls = 0;
        interrupt.stopAt = 2;
        CHECK(CallLong(which, LongSize(which)) == KORVAN_E_INTERRUPTED && interrupt.calls == 2);
        korvan_set_interrupt(NULL, &interrupt);
        CHECK(CallLong(which, LongSize(which)) == KORVAN_OK && interrupt.calls == 2);
    }
    /* The check is the calling thread's own. */
    interrupt.calls = 0;
    interrupt.stopAt = 1;
    korvan_set_interrupt(CountCalls, &interrupt);
    CHECK(pthread_create(&other, NULL, CallAllLong, NULL) == 0);
    CHECK(pthread_join(other, &bad) == 0 && bad == NULL && interrupt.calls == 0);
    korvan_set_interrupt(NULL, NULL);
    CHECK(strstr(korvan_status_text(KORVAN_E_INTERRUPTED), "interrupt") != NULL);

    /* A long text is still checked to be UTF-8 before its code page is looked at, as a short one. */
    longText[LONG_SIZE - 1] = '\xFF';
    CHECK(CallLong(0, LONG_SIZE) == KORVAN_E_UTF8);
    {
        char pass[33];
        CHECK(korvan_getpass(437, longText, LONG_SIZE, pass) == KORVAN_E_UTF8);
        CHECK(korvan_getpass(437, longText, LONG_SIZE - 1, pass) == KORVAN_E_CODEPAGE);
        CHECK(korvan_getpass(936, NULL, LONG_SIZE, pass) == KORVAN_E_ARGUMENT);
        CHECK(korvan_getpass16(437, longText16, LONG_LENGTH, pass) == KORVAN_E_CODEPAGE);
    }
}

int main(int argc, char **argv) {
    if (argc == 2 && strcmp(argv[1], "--bad-default") == 0) return TestBadDefault();
    if (argc != 2) {
        fprintf(stderr, "usage: %s VECTORS.tsv | --bad-default\n", argv[0]);
        return 1;
    }
    if (!ReadVectors(argv[1])) return 1;
    TestVectors();
    TestGetPass();
    TestGetPassMany();
    TestBatches();
    TestVersions();
    TestStrict();
    TestErrors();
    TestNulAndSurrogates();
    TestCodePages();
    TestCodePageError();
    TestThreads();
    TestDefaultReadOnce();
    TestInterrupt();
    if (failures != 0) fprintf(stderr, "%d checks failed\n", failures);
    return failures == 0 ? 0 : 1;
}
