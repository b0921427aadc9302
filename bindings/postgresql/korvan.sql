-- The korvan functions. Each is a pure function of its arguments: IMMUTABLE, so that it may serve
-- in indexes and generated columns, and PARALLEL SAFE, so that parallel workers run it.
\echo Use "CREATE EXTENSION korvan" to load this file. \quit

CREATE FUNCTION korvan_entext(text, codepage integer DEFAULT 936) RETURNS text
    AS 'MODULE_PATHNAME', 'korvan_pg_entext' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION korvan_entext(text, integer) IS 'EnText: Base64 of the text''s bytes in a Windows ANSI code page';

CREATE FUNCTION korvan_detext(text, codepage integer DEFAULT 936) RETURNS text
    AS 'MODULE_PATHNAME', 'korvan_pg_detext' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION korvan_detext(text, integer) IS 'DeText: the text whose ANSI bytes a Base64 text encodes';

CREATE FUNCTION korvan_detext_bytes(text, codepage integer DEFAULT 936) RETURNS bytea
    AS 'MODULE_PATHNAME', 'korvan_pg_detext_bytes' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION korvan_detext_bytes(text, integer) IS 'DeText as UTF-8 bytes, for results that hold U+0000';

-- The strict decode, for finding damaged stored values without stopping at them.
CREATE FUNCTION korvan_detext_problem(text, codepage integer DEFAULT 936) RETURNS text
    AS 'MODULE_PATHNAME', 'korvan_pg_detext_problem' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION korvan_detext_problem(text, integer) IS
    'NULL when the text is exactly what EnText writes for some text, else its first problem, where and why';

CREATE FUNCTION korvan_try_detext(text, codepage integer DEFAULT 936) RETURNS text
    AS 'MODULE_PATHNAME', 'korvan_pg_try_detext' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION korvan_try_detext(text, integer) IS
    'DeText of a sound text; NULL where korvan_detext_problem names a problem or a text value cannot hold the result';

CREATE FUNCTION korvan_getpass(text, codepage integer DEFAULT 936) RETURNS text
    AS 'MODULE_PATHNAME', 'korvan_pg_getpass' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION korvan_getpass(text, integer) IS 'GetPass: the 32-digit password value';

CREATE FUNCTION korvan_check_password(password text, stored text, codepage integer DEFAULT 936) RETURNS boolean
    AS 'MODULE_PATHNAME', 'korvan_pg_check_password' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION korvan_check_password(text, text, integer) IS
    'Whether GetPass of the password is the stored value (either case), compared in constant time';

CREATE FUNCTION korvan_version() RETURNS text
    AS 'MODULE_PATHNAME', 'korvan_pg_version' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION korvan_version() IS 'The component''s version';
