/* The korvan extension: EnText, DeText and GetPass as SQL functions over korvan's C interface.
 *
 * Texts arrive in the database encoding and go to the library as UTF-8; results come back as
 * UTF-8 and leave in the database encoding. Every failure is an SQL error with its SQLSTATE,
 * raised only after the library's own allocations are released, so that no error leaks memory
 * outside PostgreSQL's contexts. For the same reason a cancel or a timeout is served only between
 * library calls: the library stops a call on a long text when the backend has an interrupt to
 * serve, and the interrupt is served once it has returned. */
#include "postgres.h"

#include <string.h>

#include "catalog/namespace.h"
#include "fmgr.h"
#include "lib/stringinfo.h"
#include "mb/pg_wchar.h"
#include "miscadmin.h"
#include "utils/builtins.h"
#include "utils/memutils.h"

#include <korvan/korvan.h>

PG_MODULE_MAGIC;

void		_PG_init(void);

/* The library's interrupt check: whether CHECK_FOR_INTERRUPTS would serve an interrupt now. It
 * only reads the backend's flags, so it may run inside the library; where interrupts are held off
 * it says no, and the call runs to its end, as any code there does. */
static int
interrupt_pending(void *context)
{
	(void) context;
	return INTERRUPTS_PENDING_CONDITION() && INTERRUPTS_CAN_BE_PROCESSED();
}

void
_PG_init(void)
{
	korvan_set_interrupt(interrupt_pending, NULL);
}

/* Sets `status` to the library call's. A call it stopped for an interrupt has released all it
 * held; the interrupt is served here, outside the library (no error may cross its C++ frames),
 * which raises the query's error for a cancel or a timeout. An interrupt that raises nothing
 * (a barrier, a message from a parallel worker) lets the call run again from the start. */
#define RUN_LIBRARY(status, call) \
	do \
	{ \
		(status) = (call); \
		while ((status) == KORVAN_E_INTERRUPTED) \
		{ \
			CHECK_FOR_INTERRUPTS(); \
			(status) = (call); \
		} \
	} while (0)

PG_FUNCTION_INFO_V1(korvan_pg_entext);
PG_FUNCTION_INFO_V1(korvan_pg_detext);
PG_FUNCTION_INFO_V1(korvan_pg_detext_bytes);
PG_FUNCTION_INFO_V1(korvan_pg_detext_problem);
PG_FUNCTION_INFO_V1(korvan_pg_try_detext);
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
	const char *error = korvan_codepage_error_no_default(codepage);

	if (error == NULL)
		return (unsigned) codepage;
	/* The library's sentence, the same in every binding. */
	ereport(ERROR,
			(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
			 errmsg("%s: %s", function, error)));
	return 0;					/* not reached */
}

/* Texts longer than this go through PostgreSQL's conversions, and results are copied, a piece at
 * a time, with the backend's interrupts served between pieces: a conversion of a whole text runs
 * to its end, 1.2 s for 200 MB of UTF-8 to EUC_CN. */
#define PIECE_BYTES (1024 * 1024)

/* The bytes of the next piece of the `left` bytes at `piece`, whose encoding is `encoding`: up to
 * PIECE_BYTES, ending at a character. */
static int
piece_length(int encoding, const char *piece, int left)
{
	int			n = pg_encoding_mbcliplen(encoding, piece, left, PIECE_BYTES);

	/* The clipping stops at a NUL, which no text holds, and may count a character cut short at
	 * the end in full: the rest is then one piece, which the conversion refuses as it refuses the
	 * whole text. */
	if (n == 0 || n > left)
		n = left;
	return n;
}

/* `convert` (pg_server_to_any or pg_any_to_server, to or from UTF-8) of the `size` bytes at `data`,
 * whose encoding is `from`, a piece at a time, each ending at a character: appended to `out`, or
 * only checked where `out` is NULL (the conversions of a SQL_ASCII database check and keep the
 * text). The conversions go character by character, so the pieces give what the whole text gives,
 * and a text they refuse is refused with the same error. */
static void
convert_in_pieces(const char *data, int size, int from, char *(*convert) (const char *, int, int),
				  StringInfo out)
{
	int			at = 0;

	while (at < size)
	{
		const char *piece = data + at;
		int			n = piece_length(from, piece, size - at);
		char	   *converted;

		if (at != 0)
			CHECK_FOR_INTERRUPTS();
		converted = convert(piece, n, PG_UTF8);
		if (out != NULL)
			appendBinaryStringInfo(out, converted, converted == piece ? n : (int) strlen(converted));
		if (converted != piece)
			pfree(converted);
		at += n;
	}
}

/* A text argument as UTF-8: the argument itself in a UTF8 database, a converted copy otherwise.
 * In a SQL_ASCII database the bytes are taken as UTF-8, and checked to be. */
static Utf8
utf8_arg(FunctionCallInfo fcinfo, int arg)
{
	text	   *value = PG_GETARG_TEXT_PP(arg);
	const char *data = VARDATA_ANY(value);
	int			size = VARSIZE_ANY_EXHDR(value);
	int			encoding = GetDatabaseEncoding();
	Utf8		result;
	StringInfoData converted;

	result.data = data;
	result.size = (size_t) size;
	if (encoding == PG_UTF8)
		return result;
	if (encoding == PG_SQL_ASCII)
	{
		convert_in_pieces(data, size, PG_UTF8, pg_server_to_any, NULL);
		return result;
	}
	initStringInfo(&converted);
	enlargeStringInfo(&converted, size);
	convert_in_pieces(data, size, encoding, pg_server_to_any, &converted);
	result.data = converted.data;
	result.size = (size_t) converted.len;
	return result;
}

/* The library's result as a varlena in PostgreSQL's memory; the library's buffer is freed first.
 * NULL, with both freed, where an interrupt is to be served between the pieces of the copy: the
 * caller serves it and calls the library again. */
static struct varlena *
take_result(char *result, size_t size, const char *function)
{
	struct varlena *value;
	size_t		at;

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
	for (at = 0; at < size; at += PIECE_BYTES)
	{
		if (at != 0 && interrupt_pending(NULL))
		{
			pfree(value);
			korvan_free(result);
			return NULL;
		}
		memcpy(VARDATA(value) + at, result + at, Min(PIECE_BYTES, size - at));
	}
	korvan_free(result);
	return value;
}

/* korvan_entext or korvan_detext of a text as a varlena of its UTF-8 result, run to the end as
 * RUN_LIBRARY runs a call, the copy of the result included. */
static struct varlena *
text_result(korvan_status (*call) (unsigned, const char *, size_t, char **, size_t *), unsigned codepage,
			Utf8 in, const char *function)
{
	for (;;)
	{
		char	   *result;
		size_t		size;
		korvan_status status;
		struct varlena *value;

		RUN_LIBRARY(status, call(codepage, in.data, in.size, &result, &size));
		report_status(status, function);
		value = take_result(result, size, function);
		if (value != NULL)
			return value;
		CHECK_FOR_INTERRUPTS();
	}
}

/* A UTF-8 result as text in the database encoding. The library's UTF-8 is valid by its contract,
 * so a UTF8 or SQL_ASCII database takes it as it is. */
static text *
server_text(struct varlena *utf8)
{
	int			encoding = GetDatabaseEncoding();
	StringInfoData converted;

	if (encoding == PG_UTF8 || encoding == PG_SQL_ASCII)
		return (text *) utf8;
	initStringInfo(&converted);
	/* Room for the header, set at the end, and the text, which is no longer in the database's
	 * encodings than in UTF-8. */
	enlargeStringInfo(&converted, VARSIZE(utf8));
	converted.len = VARHDRSZ;
	convert_in_pieces(VARDATA(utf8), VARSIZE(utf8) - VARHDRSZ, PG_UTF8, pg_any_to_server, &converted);
	pfree(utf8);
	SET_VARSIZE(converted.data, converted.len);
	return (text *) converted.data;
}

/* As server_text, or NULL, with the value freed, where the database encoding has no form for a
 * character of it: the conversion is asked not to raise, and then stops short of its piece. */
static text *
server_text_or_null(struct varlena *utf8)
{
	int			encoding = GetDatabaseEncoding();
	const char *data = VARDATA(utf8);
	int			size = VARSIZE(utf8) - VARHDRSZ;
	int			at = 0;
	Oid			proc;
	StringInfoData converted;

	if (encoding == PG_UTF8 || encoding == PG_SQL_ASCII)
		return (text *) utf8;
	proc = FindDefaultConversionProc(PG_UTF8, encoding);
	if (!OidIsValid(proc))
		/* What pg_any_to_server says for the same lack. */
		ereport(ERROR,
				(errcode(ERRCODE_UNDEFINED_FUNCTION),
				 errmsg("default conversion function for encoding \"%s\" to \"%s\" does not exist",
						pg_encoding_to_char(PG_UTF8), pg_encoding_to_char(encoding))));
	initStringInfo(&converted);
	converted.len = VARHDRSZ;
	while (at < size)
	{
		int			n = piece_length(PG_UTF8, data + at, size - at);
		int			room = n * MAX_CONVERSION_GROWTH + 1;

		if (at != 0)
			CHECK_FOR_INTERRUPTS();
		enlargeStringInfo(&converted, room);
		if (pg_do_encoding_conversion_buf(proc, PG_UTF8, encoding, (unsigned char *) data + at, n,
										  (unsigned char *) converted.data + converted.len, room, true) < n)
		{
			pfree(converted.data);
			pfree(utf8);
			return NULL;
		}
		converted.len += strlen(converted.data + converted.len);
		at += n;
	}
	pfree(utf8);
	SET_VARSIZE(converted.data, converted.len);
	return (text *) converted.data;
}

static struct varlena *
detext(FunctionCallInfo fcinfo, const char *function)
{
	Utf8		in = utf8_arg(fcinfo, 0);
	unsigned	codepage = codepage_arg(fcinfo, 1, function);

	return text_result(korvan_detext, codepage, in, function);
}

Datum
korvan_pg_entext(PG_FUNCTION_ARGS)
{
	Utf8		in = utf8_arg(fcinfo, 0);
	unsigned	codepage = codepage_arg(fcinfo, 1, "korvan_entext");

	/* Base64 is ASCII, the same bytes in every server encoding. */
	PG_RETURN_TEXT_P(text_result(korvan_entext, codepage, in, "korvan_entext"));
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

/* The strict decode of argument 0 on the code page of argument 1: KORVAN_OK with the decoded
 * text in *value, or KORVAN_E_DAMAGED with the library's problem. The library takes the text in
 * one step, without the interrupt check; only the copy of its result is served in pieces. */
static korvan_status
detext_strict(FunctionCallInfo fcinfo, const char *function, struct varlena **value, korvan_problem *problem)
{
	Utf8		in = utf8_arg(fcinfo, 0);
	unsigned	codepage = codepage_arg(fcinfo, 1, function);

	for (;;)
	{
		char	   *result;
		size_t		size;
		korvan_status status = korvan_detext_strict(codepage, in.data, in.size, &result, &size, problem);

		if (status == KORVAN_E_DAMAGED)
			return status;
		report_status(status, function);
		*value = take_result(result, size, function);
		if (*value != NULL)
			return KORVAN_OK;
		CHECK_FOR_INTERRUPTS();
	}
}

Datum
korvan_pg_detext_problem(PG_FUNCTION_ARGS)
{
	struct varlena *value;
	korvan_problem problem;

	if (detext_strict(fcinfo, "korvan_detext_problem", &value, &problem) == KORVAN_OK)
	{
		pfree(value);
		PG_RETURN_NULL();
	}
	/* The library's sentence, in ASCII: the same bytes in every server encoding. */
	PG_RETURN_TEXT_P(cstring_to_text(problem.message));
}

/* NULL, not an error, for every value that korvan_detext_problem names and for every sound value
 * whose text no text value of this database can hold: one holding U+0000, or a character the
 * database encoding lacks. So a statement over many rows runs to its end. */
Datum
korvan_pg_try_detext(PG_FUNCTION_ARGS)
{
	struct varlena *utf8;
	korvan_problem problem;
	text	   *value;

	if (detext_strict(fcinfo, "korvan_try_detext", &utf8, &problem) != KORVAN_OK)
		PG_RETURN_NULL();
	if (memchr(VARDATA(utf8), '\0', VARSIZE(utf8) - VARHDRSZ) != NULL)
	{
		pfree(utf8);
		PG_RETURN_NULL();
	}
	value = server_text_or_null(utf8);
	if (value == NULL)
		PG_RETURN_NULL();
	PG_RETURN_TEXT_P(value);
}

Datum
korvan_pg_getpass(PG_FUNCTION_ARGS)
{
	Utf8		in = utf8_arg(fcinfo, 0);
	unsigned	codepage = codepage_arg(fcinfo, 1, "korvan_getpass");
	char		pass[33];
	korvan_status status;

	RUN_LIBRARY(status, korvan_getpass(codepage, in.data, in.size, pass));
	report_status(status, "korvan_getpass");
	PG_RETURN_TEXT_P(cstring_to_text_with_len(pass, 32));
}

Datum
korvan_pg_check_password(PG_FUNCTION_ARGS)
{
	Utf8		password = utf8_arg(fcinfo, 0);
	Utf8		stored = utf8_arg(fcinfo, 1);
	unsigned	codepage = codepage_arg(fcinfo, 2, "korvan_check_password");
	int			matches;
	korvan_status status;

	RUN_LIBRARY(status,
				korvan_check_password(codepage, password.data, password.size, stored.data, stored.size, &matches));
	report_status(status, "korvan_check_password");
	PG_RETURN_BOOL(matches != 0);
}

Datum
korvan_pg_version(PG_FUNCTION_ARGS)
{
	PG_RETURN_TEXT_P(cstring_to_text(korvan_version()));
}
