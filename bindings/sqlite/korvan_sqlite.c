/* The korvan SQLite extension: EnText, DeText and GetPass as SQL functions over korvan's C
 * interface. Texts are UTF-8 on both sides; a NULL argument gives NULL; every failure is an SQL
 * error. The library's results are handed to SQLite as they are, with korvan_free to release them. */
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT1

#include <stdio.h>
#include <string.h>

#include <korvan/korvan.h>

enum { kDefaultCodepage = 936 };

typedef enum Operation { kEnText, kDeText, kDeTextBytes, kDeTextProblem, kTryDeText, kGetPass, kCheckPassword } Operation;

static const struct {
    const char *name;
    Operation operation;
    int texts; /* the text arguments before the optional code page */
} kFunctions[] = {
    {"korvan_entext", kEnText, 1},
    {"korvan_detext", kDeText, 1},
    {"korvan_detext_bytes", kDeTextBytes, 1},
    {"korvan_detext_problem", kDeTextProblem, 1},
    {"korvan_try_detext", kTryDeText, 1},
    {"korvan_getpass", kGetPass, 1},
    {"korvan_check_password", kCheckPassword, 2},
};

static void Fail(sqlite3_context *context, const char *function, korvan_status status) {
    char message[160];
    if (status == KORVAN_E_NOMEM) {
        sqlite3_result_error_nomem(context);
        return;
    }
    snprintf(message, sizeof message, "%s: %s", function, korvan_status_text(status));
    sqlite3_result_error(context, message, -1);
}

/* The code page argument, or the default. 0, the library's process default, is refused: it
 * depends on the environment, and the functions are registered deterministic. */
static int Codepage(sqlite3_context *context, const char *function, int argc, sqlite3_value **argv, int texts,
                    unsigned *codepage) {
    sqlite3_int64 number;
    const char *error;
    char message[256];
    if (argc == texts) {
        *codepage = kDefaultCodepage;
        return 1;
    }
    number = sqlite3_value_int64(argv[texts]);
    if (sqlite3_value_numeric_type(argv[texts]) == SQLITE_INTEGER) {
        error = korvan_codepage_error_no_default((long long)number);
        if (error == NULL) {
            *codepage = (unsigned)number;
            return 1;
        }
        /* The library's sentence, the same in every binding. */
        snprintf(message, sizeof message, "%s: %s", function, error);
    } else
        snprintf(message, sizeof message, "%s: the code page must be an integer", function);
    sqlite3_result_error(context, message, -1);
    return 0;
}

static void Call(sqlite3_context *context, int argc, sqlite3_value **argv) {
    const int index = (int)(size_t)sqlite3_user_data(context);
    const char *function = kFunctions[index].name;
    const char *text[2];
    size_t size[2];
    unsigned codepage;
    char *result = NULL;
    size_t result_size = 0;
    char pass[33];
    korvan_problem problem;
    int matches;
    korvan_status status = KORVAN_OK;
    int i;

    for (i = 0; i < argc; ++i)
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return; /* NULL in, NULL out */
    for (i = 0; i < kFunctions[index].texts; ++i) {
        text[i] = (const char *)sqlite3_value_text(argv[i]);
        if (text[i] == NULL) {
            sqlite3_result_error_nomem(context);
            return;
        }
        size[i] = (size_t)sqlite3_value_bytes(argv[i]);
    }
    if (!Codepage(context, function, argc, argv, kFunctions[index].texts, &codepage)) return;

    switch (kFunctions[index].operation) {
        case kEnText:
            status = korvan_entext(codepage, text[0], size[0], &result, &result_size);
            if (status == KORVAN_OK) sqlite3_result_text64(context, result, result_size, korvan_free, SQLITE_UTF8);
            break;
        case kDeText:
        case kDeTextBytes:
            status = korvan_detext(codepage, text[0], size[0], &result, &result_size);
            if (status != KORVAN_OK) break;
            /* The size is the truth: a decoded text may hold U+0000. */
            if (kFunctions[index].operation == kDeText)
                sqlite3_result_text64(context, result, result_size, korvan_free, SQLITE_UTF8);
            else
                sqlite3_result_blob64(context, result, result_size, korvan_free);
            break;
        case kDeTextProblem:
        case kTryDeText:
            /* The strict decode: a damaged text is a value here, not an error. korvan_detext_problem
             * gives NULL for a sound one and the library's sentence otherwise; korvan_try_detext the
             * text of a sound one, U+0000 kept as korvan_detext keeps it, and NULL otherwise. */
            status = korvan_detext_strict(codepage, text[0], size[0], &result, &result_size, &problem);
            if (status == KORVAN_E_DAMAGED) {
                if (kFunctions[index].operation == kDeTextProblem)
                    sqlite3_result_text(context, problem.message, -1, SQLITE_TRANSIENT);
                status = KORVAN_OK;
            } else if (status == KORVAN_OK) {
                if (kFunctions[index].operation == kTryDeText)
                    sqlite3_result_text64(context, result, result_size, korvan_free, SQLITE_UTF8);
                else
                    korvan_free(result);
            }
            break;
        case kGetPass:
            status = korvan_getpass(codepage, text[0], size[0], pass);
            if (status == KORVAN_OK) sqlite3_result_text(context, pass, 32, SQLITE_TRANSIENT);
            break;
        case kCheckPassword:
            status = korvan_check_password(codepage, text[0], size[0], text[1], size[1], &matches);
            if (status == KORVAN_OK) sqlite3_result_int(context, matches != 0);
            break;
    }
    if (status != KORVAN_OK) Fail(context, function, status);
}

static void Version(sqlite3_context *context, int argc, sqlite3_value **argv) {
    (void)argc;
    (void)argv;
    sqlite3_result_text(context, korvan_version(), -1, SQLITE_STATIC);
}

/* The entry point SQLite derives from the file name korvan_sqlite.so, so that .load and
 * load_extension find it without being told. */
int sqlite3_korvansqlite_init(sqlite3 *db, char **error, const sqlite3_api_routines *api) {
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    size_t i;
    int rc;
    (void)error;
    SQLITE_EXTENSION_INIT2(api);
    for (i = 0; i < sizeof kFunctions / sizeof kFunctions[0]; ++i) {
        /* Each with and without the code page. */
        rc = sqlite3_create_function(db, kFunctions[i].name, kFunctions[i].texts, flags, (void *)i, Call, NULL, NULL);
        if (rc == SQLITE_OK)
            rc = sqlite3_create_function(db, kFunctions[i].name, kFunctions[i].texts + 1, flags, (void *)i, Call,
                                         NULL, NULL);
        if (rc != SQLITE_OK) return rc;
    }
    return sqlite3_create_function(db, "korvan_version", 0, flags, NULL, Version, NULL, NULL);
}
