-- The strict decode: the cases of tests/strict.tsv, read as the vectors suite reads its table, each
-- on its code page and those of 936 without one; then NULL, code pages, U+0000 and long texts.
CREATE TEMP TABLE strict_lines (number serial, line text);
\copy strict_lines (line) FROM '../../tests/strict.tsv' WITH (FORMAT csv, DELIMITER E'\x01', QUOTE E'\x02')
-- The input's escapes: "\\" first, kept aside as \x01 (which no line holds), so that "\\r" is a
-- backslash and an r.
CREATE TEMP VIEW strict_cases AS
SELECT number, fields[1] AS codepage, fields[2] AS escaped,
       replace(replace(replace(replace(replace(fields[2], '\\', E'\x01'), '\r', E'\r'), '\n', E'\n'), '\t', E'\t'),
               E'\x01', '\') AS input,
       fields[3] AS decoded, nullif(fields[4], '') AS problem, cardinality(fields) AS field_count
FROM (SELECT number, string_to_array(line, E'\t') AS fields FROM strict_lines
      WHERE line IS NOT NULL AND line NOT LIKE '#%' AND line NOT LIKE E'codepage\tinput\t%') AS t;

-- The table was read, and every line of it is a case: four fields, a code page, known escapes,
-- a decoded text or a problem but not both.
SELECT problem IS NULL AS sound, count(*) > 0 AS read FROM strict_cases GROUP BY 1 ORDER BY 1;
SELECT number, field_count, codepage, escaped FROM strict_cases
WHERE field_count <> 4 OR codepage !~ '^[0-9]+$' OR replace(escaped, '\\', '') ~ '\\([^rnt]|$)'
      OR (decoded <> '' AND problem IS NOT NULL);

-- The cases whose problem or decoded text is not the table's, or whose sound text korvan_detext
-- decodes otherwise: none.
SELECT number, codepage, escaped, decoded, problem, got_problem, got, by_default_problem, by_default
FROM (SELECT *, korvan_detext_problem(input, codepage::integer) AS got_problem,
                korvan_try_detext(input, codepage::integer) AS got,
                CASE WHEN codepage = '936' THEN korvan_detext_problem(input) END AS by_default_problem,
                CASE WHEN codepage = '936' THEN korvan_try_detext(input) END AS by_default
      FROM strict_cases WHERE field_count = 4 AND codepage ~ '^[0-9]+$') AS t
WHERE got_problem IS DISTINCT FROM problem
   OR got IS DISTINCT FROM CASE WHEN problem IS NULL THEN decoded END
   OR (problem IS NULL AND got IS DISTINCT FROM korvan_detext(input, codepage::integer))
   OR (codepage = '936' AND (by_default_problem IS DISTINCT FROM problem OR by_default IS DISTINCT FROM got))
ORDER BY number;

-- STRICT: NULL in, NULL out.
SELECT korvan_detext_problem(NULL) IS NULL AS problem, korvan_try_detext(NULL) IS NULL AS try,
       korvan_detext_problem('!!!!', NULL) IS NULL AS problem_codepage, korvan_try_detext('YQ==', NULL) IS NULL AS try_codepage;

-- The code page as for every function: named by codepage; 0 and unsupported ones refused.
SELECT korvan_try_detext('pEA=', codepage => 950) = korvan_detext('pEA=', 950) AS try,
       korvan_detext_problem('pA==', codepage => 950) AS problem;
SELECT korvan_detext_problem('YQ==', 0);
\echo :LAST_ERROR_SQLSTATE
SELECT korvan_try_detext('YQ==', 437);
\echo :LAST_ERROR_SQLSTATE

-- U+0000 is a character like any other, so the value is sound; no text value holds it, so
-- korvan_try_detext gives NULL, where korvan_detext stops the statement.
SELECT korvan_detext_problem('AGE=') IS NULL AS sound, korvan_try_detext('AGE=') IS NULL AS no_text,
       korvan_try_detext('YQBi') IS NULL AS no_text_inside, korvan_detext_bytes('AGE=') AS bytes;

-- Long texts, of several MiB (2,700,000 bytes, no padding): a sound one decodes to korvan_detext's text, copied in pieces; the
-- problem of a damaged one counts from the start of the whole text.
SELECT korvan_entext(repeat('a啊中文bc', 300000)) AS long_stored \gset
SELECT korvan_try_detext(:'long_stored') = repeat('a啊中文bc', 300000) AS long_try,
       korvan_detext_problem(:'long_stored') IS NULL AS long_sound,
       korvan_detext_problem(:'long_stored' || E'\r\n') AS long_line_break,
       korvan_try_detext(:'long_stored' || E'\r\n') IS NULL AS long_damaged,
       korvan_detext_problem(:'long_stored' || 'sA==') AS long_lead_byte;
