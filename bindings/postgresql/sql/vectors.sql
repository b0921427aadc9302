-- The values of tests/vectors.tsv, the table that every suite reads, from the source tree (the
-- suite runs in bindings/postgresql): each case on its code page, and those of 936 without one.
-- Each line is read whole (no field of the file holds \x01 or \x02) and split here.
CREATE TEMP TABLE vector_lines (number serial, line text);
\copy vector_lines (line) FROM '../../tests/vectors.tsv' WITH (FORMAT csv, DELIMITER E'\x01', QUOTE E'\x02')
CREATE TEMP VIEW vectors AS
SELECT number, fields[1] AS function, fields[2] AS codepage, fields[3] AS input, fields[4] AS output,
       cardinality(fields) AS field_count
FROM (SELECT number, string_to_array(line, E'\t') AS fields FROM vector_lines
      WHERE line IS NOT NULL AND line NOT LIKE '#%' AND line NOT LIKE E'function\tcodepage\t%') AS t;

-- The table was read, and every line of it is a case.
SELECT function, count(*) > 0 AS read FROM vectors GROUP BY function ORDER BY function;
SELECT number, field_count, function, codepage FROM vectors
WHERE field_count <> 4 OR function NOT IN ('entext', 'detext', 'getpass') OR codepage !~ '^[0-9]+$';

-- The cases whose value is not the table's: none.
SELECT number, function, codepage, input, output, got, by_default
FROM (SELECT *, CASE function WHEN 'entext' THEN korvan_entext(input, codepage::integer)
                              WHEN 'detext' THEN korvan_detext(input, codepage::integer)
                              WHEN 'getpass' THEN korvan_getpass(input, codepage::integer) END AS got,
                CASE WHEN codepage = '936' THEN
                    CASE function WHEN 'entext' THEN korvan_entext(input) WHEN 'detext' THEN korvan_detext(input)
                                  WHEN 'getpass' THEN korvan_getpass(input) END END AS by_default
      FROM vectors WHERE field_count = 4 AND codepage ~ '^[0-9]+$') AS t
WHERE got IS DISTINCT FROM output OR (codepage = '936' AND by_default IS DISTINCT FROM output)
ORDER BY number;
