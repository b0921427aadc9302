-- How PostgreSQL's own GBK conversion differs from code page 936 as Windows converts it (the
-- korvan extension's EnText and DeText): every UTF-16 code unit a text value can hold, through
-- convert_to(text, 'GBK') beside EnText's bytes, and every double-byte code (lead 0x81 to 0xFE,
-- trail 0x40 to 0xFE but 0x7F) through convert_from(bytes, 'GBK') beside DeText. A conversion
-- PostgreSQL refuses counts as a difference. Run in a UTF8 database with the extension:
--   psql -f bench/postgresql/gbk.sql
CREATE TEMPORARY TABLE units AS
SELECT u, decode(korvan_entext(chr(u)), 'base64') AS windows FROM generate_series(1, 65535) AS u
WHERE u NOT BETWEEN 55296 AND 57343;  -- surrogates and U+0000 have no place in a text value
CREATE TEMPORARY TABLE pairs AS
SELECT code, korvan_detext(encode(code, 'base64')) AS windows
FROM generate_series(129, 254) AS lead, generate_series(64, 254) AS trail,
     LATERAL (SELECT set_byte(set_byte('\x0000'::bytea, 0, lead), 1, trail) AS code) AS c
WHERE trail <> 127;

-- PostgreSQL's conversions, NULL where it refuses one.
CREATE FUNCTION pg_temp.to_gbk(u integer) RETURNS bytea LANGUAGE plpgsql AS $$
BEGIN
    RETURN convert_to(chr(u), 'GBK');
EXCEPTION WHEN untranslatable_character OR character_not_in_repertoire THEN
    RETURN NULL;
END $$;
CREATE FUNCTION pg_temp.from_gbk(code bytea) RETURNS text LANGUAGE plpgsql AS $$
BEGIN
    RETURN convert_from(code, 'GBK');
EXCEPTION WHEN untranslatable_character OR character_not_in_repertoire THEN
    RETURN NULL;
END $$;

-- Per kind: the values that cannot be asked (no text value holds them), those Windows maps (to
-- something other than "?", its default character) and those it gives "?"; then what
-- PostgreSQL gets wrong among the mapped ones: refused, or converted otherwise; and how many of
-- the unmapped ones it refuses where Windows gives "?".
SELECT what, total, total - count(*) AS not_a_text,
       count(*) FILTER (WHERE mapped) AS windows_maps, count(*) FILTER (WHERE NOT mapped) AS windows_gives_default,
       count(*) FILTER (WHERE mapped AND postgresql IS NULL) AS mapped_refused,
       count(*) FILTER (WHERE mapped AND postgresql <> windows) AS mapped_different,
       count(*) FILTER (WHERE NOT mapped AND postgresql IS NULL) AS unmapped_refused
FROM (SELECT 'code units' AS what, 65536 AS total, windows::text AS windows, pg_temp.to_gbk(u)::text AS postgresql,
             windows <> '?' OR u = 63 AS mapped
      FROM units
      UNION ALL
      SELECT 'double-byte codes', 23940, windows, pg_temp.from_gbk(code), windows <> '?'
      FROM pairs) AS t
GROUP BY what, total ORDER BY what;
