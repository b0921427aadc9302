-- The functions in a UTF8 database: values, the component's quirks, errors with their SQLSTATE,
-- and how they are declared.

SELECT korvan_getpass('abc'), korvan_version(),
       korvan_version() = (SELECT extversion FROM pg_extension WHERE extname = 'korvan') AS is_extension_version;

-- EnText and DeText on several code pages, with the default (936) and the code page named.
SELECT codepage, plain, korvan_entext(plain, codepage) AS stored,
       korvan_detext(korvan_entext(plain, codepage), codepage) = plain AS round_trip
FROM (VALUES (936, ''), (936, 'abc'), (936, 'a啊'), (1252, '€a'), (932, 'あ'), (949, '가'), (950, '一'),
             (1251, 'Ж')) AS t(codepage, plain);
SELECT korvan_entext('a啊') = korvan_entext('a啊', codepage => 936) AS default_is_936,
       korvan_getpass('密码') = korvan_getpass('密码', 936) AS getpass_default_is_936,
       korvan_getpass('密码', 936) <> korvan_getpass('密码', 950) AS getpass_depends_on_codepage;

-- Where PostgreSQL's own GBK conversion and Base64 agree with the component: common Chinese text.
SELECT korvan_entext(plain) = encode(convert_to(plain, 'GBK'), 'base64') AS entext_is_gbk_base64,
       korvan_detext(encode(convert_to(plain, 'GBK'), 'base64')) = plain AS detext_of_gbk_base64
FROM (VALUES ('中文'), ('汉字测试abc123'), ('用户名')) AS t(plain);

-- The component's quirks: every byte above 127 pairs with the next, so a lead byte at the end
-- gives the default character and 0x80, which is no lead byte, the characters of its two bytes;
-- a Base64 text whose length is not a multiple of four decodes to the empty text, without an error.
SELECT korvan_detext(encode('\x61b0'::bytea, 'base64')) AS lead_byte_at_the_end,
       korvan_detext('YWJ') AS not_four, korvan_detext('') AS empty,
       korvan_detext(encode('\x8041'::bytea, 'base64')) AS not_a_lead_byte;

-- U+0000 has no place in text; korvan_detext_bytes gives such a value as UTF-8 bytes.
SELECT korvan_detext('AGE=');
\echo :LAST_ERROR_SQLSTATE
SELECT korvan_detext_bytes('AGE='), korvan_detext_bytes('YbCh'), korvan_detext_bytes('YbCh', 936) = convert_to('a啊', 'UTF8') AS utf8;

-- Passwords: either case of the stored value matches; anything but 32 hexadecimal digits is no match.
SELECT password, stored, korvan_check_password(password, stored) AS matches
FROM (VALUES ('abc', '474D81672214616C54497CB60DFF1F76'), ('abc', '474d81672214616c54497cb60dff1f76'),
             ('abd', '474D81672214616C54497CB60DFF1F76'), ('abc', '474D81672214616C54497CB60DFF1F7'),
             ('abc', '474D81672214616C54497CB60DFF1F76 '), ('abc', '')) AS t(password, stored);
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
