-- The functions in a UTF8 database as PostgreSQL declares and calls them: errors with their
-- SQLSTATE, NULL, bytea, the password check and how they are declared. Their values, on every code
-- page and with the default one, are tests/vectors.tsv's, which the vectors suite checks.

SELECT korvan_version(), korvan_version() = (SELECT extversion FROM pg_extension WHERE extname = 'korvan') AS is_extension_version;

-- The code page is the argument named codepage.
SELECT korvan_entext('a啊', codepage => 950) = korvan_entext('a啊', 950) AS entext,
       korvan_detext('pEA=', codepage => 950) = korvan_detext('pEA=', 950) AS detext,
       korvan_getpass('密码', codepage => 950) = korvan_getpass('密码', 950) AS getpass;

-- U+0000 has no place in text; korvan_detext_bytes gives such a value as UTF-8 bytes.
SELECT korvan_detext('AGE=');
\echo :LAST_ERROR_SQLSTATE
SELECT korvan_detext_bytes('AGE='), korvan_detext_bytes('YbCh'), korvan_detext_bytes('YbCh', 936) = convert_to('a啊', 'UTF8') AS utf8;

-- Passwords: either case of the stored value matches; anything but its 32 hexadecimal digits is no match.
SELECT stored, password, korvan_check_password(password, value) AS matches
FROM (SELECT korvan_getpass('abc') AS pass) AS p,
     LATERAL (VALUES (1, 'as given', 'abc', pass), (2, 'lower case', 'abc', lower(pass)),
                     (3, 'as given', 'abd', pass), (4, '31 digits', 'abc', left(pass, 31)),
                     (5, 'a space after', 'abc', pass || ' '), (6, 'empty', 'abc', '')) AS t(n, stored, password, value)
ORDER BY n;
SELECT korvan_check_password('密码', korvan_getpass('密码')) AS chinese,
       korvan_check_password('密码', korvan_getpass('密码', 950), 950) AS chinese_950,
       korvan_check_password('密码', korvan_getpass('密码', 950)) AS chinese_other_codepage;

-- Unsupported code pages, 0 (the process default, which an immutable function cannot follow)
-- among them, and one that is 936 modulo 65536.
SELECT korvan_entext('a', 1);
\echo :LAST_ERROR_SQLSTATE
SELECT korvan_detext('YQ==', 0);
\echo :LAST_ERROR_SQLSTATE
SELECT korvan_getpass('a', -936);
\echo :LAST_ERROR_SQLSTATE
SELECT korvan_check_password('a', 'b', 66472);
\echo :LAST_ERROR_SQLSTATE
SELECT korvan_detext_bytes('YQ==', 65001);
\echo :LAST_ERROR_SQLSTATE

-- STRICT: NULL in, NULL out.
SELECT korvan_entext(NULL) IS NULL AS entext, korvan_detext('YQ==', NULL) IS NULL AS detext,
       korvan_getpass(NULL, 936) IS NULL AS getpass, korvan_check_password('a', NULL) IS NULL AS check_password,
       korvan_detext_bytes(NULL) IS NULL AS detext_bytes;

-- Every function IMMUTABLE, STRICT and PARALLEL SAFE.
SELECT oid::regprocedure AS function, provolatile, proisstrict, proparallel
FROM pg_proc WHERE proname LIKE 'korvan\_%' ORDER BY 1::text;

-- Immutable, so usable in an index and a generated column.
CREATE TABLE logins (name text PRIMARY KEY, stored text, plain text GENERATED ALWAYS AS (korvan_detext(stored)) STORED);
CREATE INDEX logins_plain ON logins (korvan_detext(stored));
INSERT INTO logins (name, stored) VALUES ('a', korvan_entext('用户甲')), ('b', korvan_entext('用户乙'));
SELECT name, plain FROM logins WHERE korvan_detext(stored) = '用户乙';
DROP TABLE logins;
