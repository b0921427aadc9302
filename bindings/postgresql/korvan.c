/* The korvan extension: EnText, DeText and GetPass as SQL functions over korvan's C interface.
 *
 * Texts arrive in the database encoding and go to the library as UTF-8; results come back as
 * UTF-8 and leave in the database encoding. Every failure is an SQL error with its SQLSTATE,
 * raised only after the library's own allocations are released, so that no error leaks memory
 * outside PostgreSQL's contexts. */
#include "postgres.h"

#include <string.h>

#include "fmgr.h"
#include "lib/stringinfo.h"
#include "mb/pg_wchar.h"
#include "utils/builtins.h"
#include "utils/memutils.h"

#include "korvan/korvan.h"

PG_MODULE_MAGIC;

PG_FUNCTION_INFO_V1(korvan_pg_entext);
PG_FUNCTION_INFO_V1(korvan_pg_detext);
PG_FUNCTION_INFO_V1(korvan_pg_detext_bytes);
PG_FUNCTION_INFO_V1(korvan_pg_getpass);
PG_FUNCTION_INFO_V1(korvan_pg_check_password);
PG_FUNCTION_INFO_V1(korvan_pg_version);

typedef struct Utf8
{
	const char *data;
	size_t		size;
} Utf8;

static void
report_status(korvan_status status, const char *function)
{
	int			code;

	switch (status)
	{
		case KORVAN_OK:
			return;
		case KORVAN_E_UTF8:
			code = ERRCODE_CHARACTER_NOT_IN_REPERTOIRE;
			break;
		case KORVAN_E_CODEPAGE:
			code = ERRCODE_INVALID_PARAMETER_VALUE;
			break;
		case KORVAN_E_NOMEM:
			code = ERRCODE_OUT_OF_MEMORY;
			break;
		default:
			code = ERRCODE_INTERNAL_ERROR;
			break;
	}
	ereport(ERROR, (errcode(code), errmsg("%s: %s", function, korvan_status_text(status))));
}

/* The code page argument. 0, the library's process default, is refused: it depends on the server's
 * environment, and an immutable function's result may not. */
static unsigned
codepage_arg(FunctionCallInfo fcinfo, int arg, const char *function)
{
	int32		codepage = PG_GETARG_INT32(arg);
	StringInfoData supported;
	unsigned	numbers[64];
	size_t		count;
	size_t		i;

	if (codepage > 0 && korvan_codepage_supported((unsigned) codepage))
		return (unsigned) codepage;

	count = korvan_codepages(numbers, lengthof(numbers));
	initStringInfo(&supported);
	for (i = 0; i < count && i < lengthof(numbers); ++i)
		appendStringInfo(&supported, "%s%u", i == 0 ? "" : ", ", numbers[i]);
	ereport(ERROR,
			(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
			 errmsg("%s: code page %d is not supported", function, codepage),
			 errhint("The supported Windows ANSI code pages are %s.", supported.data)));
	return 0;					/* not reached */
}

/* A text argument as UTF-8: the argument itself in a UTF8 database, a converted copy otherwise.
 * In a SQL_ASCII database the bytes are taken as UTF-8, and checked to be. */
static Utf8
utf8_arg(FunctionCallInfo fcinfo, int arg)
{
	text	   *value = PG_GETARG_TEXT_PP(arg);
	const char *data = VARDATA_ANY(value);
	int			size = VARSIZE_ANY_EXHDR(value);
	const char *converted = pg_server_to_any(data, size, PG_UTF8);
	Utf8		result;

	result.data = converted;
	result.size = converted == data ? (size_t) size : strlen(converted);
	return result;
}

/* The library's result as a varlena in PostgreSQL's memory; the library's buffer is freed first. */
static struct varlena *
take_result(char *result, size_t size, const char *function)
{
	struct varlena *value;

	if (size > MaxAllocSize - VARHDRSZ)
	{
		korvan_free(result);
		ereport(ERROR,
				(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
				 errmsg("%s: the result of %zu bytes is longer than a value can be", function, size)));
	}
	value = palloc_extended(VARHDRSZ + size, MCXT_ALLOC_NO_OOM);
	if (value == NULL)
	{
		korvan_free(result);
		ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("%s: out of memory", function)));
	}
	SET_VARSIZE(value, VARHDRSZ + size);
	memcpy(VARDATA(value), result, size);
	korvan_free(result);
	return value;
}

/* A UTF-8 result as text in the database encoding. The library's UTF-8 is valid by its contract,
 * so a UTF8 database takes it as it is. */
static text *
server_text(struct varlena *utf8)
{
	const char *data = VARDATA(utf8);
	int			size = VARSIZE(utf8) - VARHDRSZ;
	const char *converted;

	if (GetDatabaseEncoding() == PG_UTF8)
		return (text *) utf8;
	converted = pg_any_to_server(data, size, PG_UTF8);

	return converted == data ? (text *) utf8 : cstring_to_text(converted);
}

static struct varlena *
detext(FunctionCallInfo fcinfo, const char *function)
{
	Utf8		in = utf8_arg(fcinfo, 0);
	unsigned	codepage = codepage_arg(fcinfo, 1, function);
	char	   *result;
	size_t		size;

	report_status(korvan_detext(codepage, in.data, in.size, &result, &size), function);
	return take_result(result, size, function);
}

Datum
korvan_pg_entext(PG_FUNCTION_ARGS)
{
	Utf8		in = utf8_arg(fcinfo, 0);
	unsigned	codepage = codepage_arg(fcinfo, 1, "korvan_entext");
	char	   *result;
	size_t		size;

	report_status(korvan_entext(codepage, in.data, in.size, &result, &size), "korvan_entext");
	/* Base64 is ASCII, the same bytes in every server encoding. */
	PG_RETURN_TEXT_P(take_result(result, size, "korvan_entext"));
}

Datum
korvan_pg_detext(PG_FUNCTION_ARGS)
{
	struct varlena *utf8 = detext(fcinfo, "korvan_detext");

	if (memchr(VARDATA(utf8), '\0', VARSIZE(utf8) - VARHDRSZ) != NULL)
		ereport(ERROR,
				(errcode(ERRCODE_CHARACTER_NOT_IN_REPERTOIRE),
				 errmsg("korvan_detext: the decoded text holds the character U+0000, which a text value cannot hold"),
				 errhint("korvan_detext_bytes gives such a value as its UTF-8 bytes.")));
	PG_RETURN_TEXT_P(server_text(utf8));
}

Datum
korvan_pg_detext_bytes(PG_FUNCTION_ARGS)
{
	PG_RETURN_BYTEA_P(detext(fcinfo, "korvan_detext_bytes"));
}

Datum
korvan_pg_getpass(PG_FUNCTION_ARGS)
{
	Utf8		in = utf8_arg(fcinfo, 0);
	unsigned	codepage = codepage_arg(fcinfo, 1, "korvan_getpass");
	char		pass[33];

	report_status(korvan_getpass(codepage, in.data, in.size, pass), "korvan_getpass");
	PG_RETURN_TEXT_P(cstring_to_text_with_len(pass, 32));
}

Datum
korvan_pg_check_password(PG_FUNCTION_ARGS)
{
	Utf8		password = utf8_arg(fcinfo, 0);
	Utf8		stored = utf8_arg(fcinfo, 1);
	unsigned	codepage = codepage_arg(fcinfo, 2, "korvan_check_password");
	int			matches;

	report_status(korvan_check_password(codepage, password.data, password.size, stored.data, stored.size, &matches),
				  "korvan_check_password");
	PG_RETURN_BOOL(matches != 0);
}

Datum
korvan_pg_version(PG_FUNCTION_ARGS)
{
	PG_RETURN_TEXT_P(cstring_to_text(korvan_version()));
}
