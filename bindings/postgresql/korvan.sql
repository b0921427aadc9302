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

-- A stored GetPass value wrapped in a slow salted hash, crypt(GetPass value, gen_salt('bf', N)) of
-- pgcrypto (see docs/postgresql.md), checked against a typed password. pgcrypto is the slow hash;
-- its crypt() is taken from the caller's search_path at each call, so this extension does not
-- need pgcrypto to be installed, only the logins that call this function. A stored value that is
-- still a plain GetPass value (a table being wrapped in batches) is checked as
-- korvan_check_password checks it, after a bcrypt of cost legacy_cost that it throws away: so
-- both kinds take the time of one bcrypt, and a login's time does not tell which kind an account
-- holds. The two values are compared as their SHA-256 digests, so the comparison's time says
-- nothing about how much of the stored value the computed one matches.
CREATE FUNCTION korvan_check_wrapped(password text, stored text, codepage integer DEFAULT 936,
                                     legacy_cost integer DEFAULT 10) RETURNS boolean
    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$
SELECT CASE
    -- What gen_salt('bf', N) and crypt() write: $2a$, the cost, and 22 + 31 characters.
    WHEN stored ~ '^\$2a\$(0[4-9]|[12][0-9]|3[01])\$[./A-Za-z0-9]{53}$'
    THEN sha256(convert_to(crypt(korvan_getpass(password, codepage), stored), 'UTF8'))
         = sha256(convert_to(stored, 'UTF8'))
    -- The bcrypt first: AND stops at a false left side. A cost outside 4 to 31 is crypt()'s error.
    ELSE crypt(korvan_getpass(password, codepage), '$2a$' || to_char(legacy_cost, 'FM00') || '$KorvanLegacyGetPassVal')
             IS NOT NULL
         AND korvan_check_password(password, stored, codepage)
END
$$;
COMMENT ON FUNCTION korvan_check_wrapped(text, text, integer, integer) IS
    'Whether pgcrypto''s crypt() of GetPass of the password is the stored value; a plain GetPass value is checked too, in the time of a bcrypt of legacy_cost';
