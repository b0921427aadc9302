/* The korvan extension: EnText, DeText and GetPass over korvan's C interface, as PHP functions and
 * the class Korvan\URL.
 *
 * PHP strings are taken as UTF-8 and given to the library as they are; the library checks them.
 * Every value, message and code page rule is the library's: a failure is raised as PHP 8 raises
 * a bad argument's, ValueError with the library's sentence, after the library's result is freed. */
#ifdef HAVE_CONFIG_H
#include "config.h"
#endif

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include "php.h"
#include "php_ini.h"
#include "ext/standard/info.h"
#include "zend_exceptions.h"
#include "zend_smart_str.h"

#include <korvan/korvan.h>

#include "php_korvan.h"
#include "korvan_arginfo.h"

static zend_class_entry *korvan_url_ce;

/* The korvan.codepage setting. A value that names no code page is kept, not refused: a call that
 * relies on it raises the library's sentence, so that a mistyped php.ini is found at the first
 * call rather than read as another code page. */
ZEND_BEGIN_MODULE_GLOBALS(korvan)
	zend_long codepage;   /* the setting's number, where it is one */
	bool is_number;       /* the whole setting is a decimal number of zend_long's range */
	bool usable;          /* ... and one the library takes */
	zend_string *setting; /* the setting as written: the ini entry's own value */
ZEND_END_MODULE_GLOBALS(korvan)

ZEND_DECLARE_MODULE_GLOBALS(korvan)
#define KORVAN_G(v) ZEND_MODULE_GLOBALS_ACCESSOR(korvan, v)

static ZEND_INI_MH(on_update_codepage)
{
	const char *text = ZSTR_VAL(new_value);
	char *end = NULL;
	long long number;

	(void) entry, (void) mh_arg1, (void) mh_arg2, (void) mh_arg3, (void) stage;
	errno = 0;
	number = strtoll(text, &end, 10);
	KORVAN_G(setting) = new_value;
	KORVAN_G(is_number) = ZSTR_LEN(new_value) != 0 && *end == '\0' && errno == 0 && number >= ZEND_LONG_MIN
		&& number <= ZEND_LONG_MAX;
	KORVAN_G(codepage) = KORVAN_G(is_number) ? (zend_long) number : 0;
	KORVAN_G(usable) = KORVAN_G(is_number) && korvan_codepage_error(number) == NULL;
	return SUCCESS;
}

/* The setting's default is the library's process default, the number its code page 0 names
 * (KORVAN_CODEPAGE as the library read it when it was loaded, at PHP's start, else 936), so that
 * PHP follows every front end's rule and no request reads the environment. Written once, before
 * the entries are registered. */
static char default_codepage[24];
static zend_ini_entry_def ini_entries[] = {
	ZEND_INI_ENTRY("korvan.codepage", "", PHP_INI_ALL, on_update_codepage)
	{ NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, 0, 0 }
};

/* The code page a call names, into *out: the argument, or the korvan.codepage setting where it is
 * null. 0 is the library's process default, as in every front end. false, with ValueError raised,
 * where the library refuses it. */
static bool codepage_arg(bool is_null, zend_long codepage, unsigned *out)
{
	const char *error;

	if (!is_null) {
		error = korvan_codepage_error((long long) codepage);
		if (error != NULL) {
			zend_value_error("%s", error);
			return false;
		}
		*out = (unsigned) codepage;
		return true;
	}
	if (EXPECTED(KORVAN_G(usable))) {
		*out = (unsigned) KORVAN_G(codepage);
		return true;
	}
	error = KORVAN_G(is_number) ? korvan_codepage_error((long long) KORVAN_G(codepage))
		: korvan_codepage_error_named(ZSTR_VAL(KORVAN_G(setting)));
	zend_value_error("korvan.codepage: %s", error);
	return false;
}

/* A failed call's status as PHP raises it: the text's fault is ValueError, the rest Error. */
static void raise_status(korvan_status status)
{
	if (status == KORVAN_E_UTF8 || status == KORVAN_E_CODEPAGE)
		zend_value_error("%s", korvan_status_text(status));
	else
		zend_throw_error(NULL, "%s", korvan_status_text(status));
}

typedef korvan_status (*text_call)(unsigned, const char *, size_t, char **, size_t *);

/* The library's UTF-8 result as the return value, its buffer freed. */
static void return_text(zval *return_value, korvan_status status, char *result, size_t size)
{
	if (status != KORVAN_OK) {
		korvan_free(result);
		raise_status(status);
		return;
	}
	RETVAL_STRINGL_FAST(result, size);
	korvan_free(result);
}

static void text_result(zval *return_value, text_call call, unsigned codepage, const zend_string *text)
{
	char *result = NULL;
	size_t size = 0;
	korvan_status status = call(codepage, ZSTR_VAL(text), ZSTR_LEN(text), &result, &size);

	return_text(return_value, status, result, size);
}

static void getpass_result(zval *return_value, unsigned codepage, const zend_string *text)
{
	char pass[33];
	korvan_status status = korvan_getpass(codepage, ZSTR_VAL(text), ZSTR_LEN(text), pass);

	if (status != KORVAN_OK) {
		raise_status(status);
		return;
	}
	RETVAL_STRINGL(pass, 32);
}

/* The strict decode: the decoded text, or ValueError with the first problem's sentence. */
static void strict_result(zval *return_value, unsigned codepage, const zend_string *base64)
{
	char *result = NULL;
	size_t size = 0;
	korvan_problem problem;
	korvan_status status =
		korvan_detext_strict(codepage, ZSTR_VAL(base64), ZSTR_LEN(base64), &result, &size, &problem);

	if (status == KORVAN_E_DAMAGED) {
		zend_value_error("%s", problem.message);
		return;
	}
	return_text(return_value, status, result, size);
}

#define TEXT_AND_CODEPAGE(text) \
	zend_string *text; \
	zend_long codepage = 0; \
	bool codepage_is_null = true; \
	unsigned page; \
	ZEND_PARSE_PARAMETERS_START(1, 2) \
		Z_PARAM_STR(text) \
		Z_PARAM_OPTIONAL \
		Z_PARAM_LONG_OR_NULL(codepage, codepage_is_null) \
	ZEND_PARSE_PARAMETERS_END(); \
	if (!codepage_arg(codepage_is_null, codepage, &page)) \
		RETURN_THROWS()

PHP_FUNCTION(korvan_entext)
{
	TEXT_AND_CODEPAGE(text);
	text_result(return_value, korvan_entext, page, text);
}

PHP_FUNCTION(korvan_detext)
{
	zend_string *base64;
	zend_long codepage = 0;
	bool codepage_is_null = true;
	bool strict = false;
	unsigned page;

	ZEND_PARSE_PARAMETERS_START(1, 3)
		Z_PARAM_STR(base64)
		Z_PARAM_OPTIONAL
		Z_PARAM_LONG_OR_NULL(codepage, codepage_is_null)
		Z_PARAM_BOOL(strict)
	ZEND_PARSE_PARAMETERS_END();
	if (!codepage_arg(codepage_is_null, codepage, &page))
		RETURN_THROWS();
	if (strict)
		strict_result(return_value, page, base64);
	else
		text_result(return_value, korvan_detext, page, base64);
}

PHP_FUNCTION(korvan_getpass)
{
	TEXT_AND_CODEPAGE(text);
	getpass_result(return_value, page, text);
}

PHP_FUNCTION(korvan_check_password)
{
	zend_string *password;
	zend_string *stored;
	zend_long codepage = 0;
	bool codepage_is_null = true;
	unsigned page;
	int matches = 0;
	korvan_status status;

	ZEND_PARSE_PARAMETERS_START(2, 3)
		Z_PARAM_STR(password)
		Z_PARAM_STR(stored)
		Z_PARAM_OPTIONAL
		Z_PARAM_LONG_OR_NULL(codepage, codepage_is_null)
	ZEND_PARSE_PARAMETERS_END();
	if (!codepage_arg(codepage_is_null, codepage, &page))
		RETURN_THROWS();
	status = korvan_check_password(page, ZSTR_VAL(password), ZSTR_LEN(password), ZSTR_VAL(stored),
		ZSTR_LEN(stored), &matches);
	if (status != KORVAN_OK) {
		raise_status(status);
		RETURN_THROWS();
	}
	RETURN_BOOL(matches != 0);
}

PHP_FUNCTION(korvan_version)
{
	ZEND_PARSE_PARAMETERS_NONE();
	RETURN_STRING(korvan_version());
}

PHP_FUNCTION(korvan_codepages)
{
	unsigned numbers[64];
	size_t count;
	size_t i;

	ZEND_PARSE_PARAMETERS_NONE();
	count = korvan_codepages(numbers, sizeof numbers / sizeof numbers[0]);
	if (count > sizeof numbers / sizeof numbers[0])
		count = sizeof numbers / sizeof numbers[0];
	array_init_size(return_value, (uint32_t) count);
	for (i = 0; i < count; ++i)
		add_next_index_long(return_value, (zend_long) numbers[i]);
}

/* ---- Korvan\URL: the component's class, its code page fixed when it is made ---- */

/* The object's code page, the property `codepage`; NULL, with Error raised, for an object whose
 * constructor has not run. */
static zval *url_codepage(zval *self)
{
	zval *codepage = OBJ_PROP_NUM(Z_OBJ_P(self), 0);

	if (UNEXPECTED(Z_TYPE_P(codepage) != IS_LONG)) {
		zend_throw_error(NULL, "Korvan\\URL has no code page: its constructor has not run");
		return NULL;
	}
	return codepage;
}

#define URL_TEXT(text) \
	zend_string *text; \
	zval *codepage; \
	ZEND_PARSE_PARAMETERS_START(1, 1) \
		Z_PARAM_STR(text) \
	ZEND_PARSE_PARAMETERS_END(); \
	if ((codepage = url_codepage(ZEND_THIS)) == NULL) \
		RETURN_THROWS()

PHP_METHOD(Korvan_URL, __construct)
{
	zend_long codepage = 0;
	bool codepage_is_null = true;
	unsigned page;

	ZEND_PARSE_PARAMETERS_START(0, 1)
		Z_PARAM_OPTIONAL
		Z_PARAM_LONG_OR_NULL(codepage, codepage_is_null)
	ZEND_PARSE_PARAMETERS_END();
	if (!codepage_arg(codepage_is_null, codepage, &page))
		RETURN_THROWS();
	/* 0 is kept as the number it names, so that the property says which code page is used. */
	if (page == 0)
		page = korvan_default_codepage();
	zend_update_property_long(korvan_url_ce, Z_OBJ_P(ZEND_THIS), "codepage", sizeof "codepage" - 1, (zend_long) page);
}

PHP_METHOD(Korvan_URL, EnText)
{
	URL_TEXT(text);
	text_result(return_value, korvan_entext, (unsigned) Z_LVAL_P(codepage), text);
}

PHP_METHOD(Korvan_URL, DeText)
{
	URL_TEXT(base64);
	text_result(return_value, korvan_detext, (unsigned) Z_LVAL_P(codepage), base64);
}

PHP_METHOD(Korvan_URL, GetPass)
{
	URL_TEXT(text);
	getpass_result(return_value, (unsigned) Z_LVAL_P(codepage), text);
}

PHP_METHOD(Korvan_URL, Version)
{
	ZEND_PARSE_PARAMETERS_NONE();
	RETURN_STRING(korvan_version());
}

/* ---- the module ---- */

static PHP_GINIT_FUNCTION(korvan)
{
#if defined(COMPILE_DL_KORVAN) && defined(ZTS)
	ZEND_TSRMLS_CACHE_UPDATE();
#endif
	memset(korvan_globals, 0, sizeof *korvan_globals);
}

static PHP_MINIT_FUNCTION(korvan)
{
	unsigned number = korvan_default_codepage();

	snprintf(default_codepage, sizeof default_codepage, "%u", number);
	ini_entries[0].value = default_codepage;
	ini_entries[0].value_length = (uint32_t) strlen(default_codepage);
	if (zend_register_ini_entries(ini_entries, module_number) == FAILURE)
		return FAILURE;
	korvan_url_ce = register_class_Korvan_URL();
	return SUCCESS;
}

static PHP_MSHUTDOWN_FUNCTION(korvan)
{
	UNREGISTER_INI_ENTRIES();
	return SUCCESS;
}

/* phpinfo(): the versions, the code pages, and the vector instructions each step runs with here. */
static PHP_MINFO_FUNCTION(korvan)
{
	unsigned numbers[64];
	size_t count = korvan_codepages(numbers, sizeof numbers / sizeof numbers[0]);
	smart_str list = {0};
	size_t i;
	int step;

	if (count > sizeof numbers / sizeof numbers[0])
		count = sizeof numbers / sizeof numbers[0];
	for (i = 0; i < count; ++i) {
		if (i != 0)
			smart_str_appends(&list, ", ");
		smart_str_append_unsigned(&list, numbers[i]);
	}
	smart_str_0(&list);
	php_info_print_table_start();
	php_info_print_table_row(2, "korvan support", "enabled");
	php_info_print_table_row(2, "library version", korvan_library_version());
	php_info_print_table_row(2, "component version", korvan_version());
	php_info_print_table_row(2, "code pages", list.s != NULL ? ZSTR_VAL(list.s) : "");
	php_info_print_table_end();
	smart_str_free(&list);

	php_info_print_table_start();
	php_info_print_table_header(2, "step", "vector instructions in use");
	for (step = 0; korvan_step_name(step) != NULL; ++step)
		php_info_print_table_row(2, korvan_step_name(step), korvan_step_version(step));
	php_info_print_table_end();

	DISPLAY_INI_ENTRIES();
}

zend_module_entry korvan_module_entry = {
	STANDARD_MODULE_HEADER,
	"korvan",
	ext_functions,
	PHP_MINIT(korvan),
	PHP_MSHUTDOWN(korvan),
	NULL,
	NULL,
	PHP_MINFO(korvan),
	NULL, /* the version, the library's, set by get_module */
	PHP_MODULE_GLOBALS(korvan),
	PHP_GINIT(korvan),
	NULL,
	NULL,
	STANDARD_MODULE_PROPERTIES_EX
};

#ifdef COMPILE_DL_KORVAN
#ifdef ZTS
ZEND_TSRMLS_CACHE_DEFINE()
#endif
/* ZEND_GET_MODULE's, with the library's version as the extension's: phpversion('korvan'). */
BEGIN_EXTERN_C()
ZEND_DLEXPORT zend_module_entry *get_module(void)
{
	korvan_module_entry.version = korvan_library_version();
	return &korvan_module_entry;
}
END_EXTERN_C()
#endif
