-- Databases in other server encodings: texts are converted from and to the database encoding,
-- so that each gives what the UTF8 database gives; a result the encoding cannot hold is an error.
\set utf8_db :DBNAME
SELECT korvan_entext('a啊中文') AS zh_stored, korvan_getpass('密码') AS zh_pass,
       korvan_entext('é', 1252) AS latin_stored, korvan_getpass('é', 1252) AS latin_pass \gset
-- And of texts of several MiB, which are converted a piece of 1 MiB at a time, each piece
-- ending at a character of its encoding.
SELECT md5(korvan_entext(repeat('a啊中文', 400000))) AS zh_long_stored,
       md5(korvan_entext(repeat('aé', 1000000), 1252)) AS latin_long_stored \gset
-- 丂 is in code page 936 but not in EUC_CN; the long one has it in its third piece.
SELECT korvan_entext('a丂') AS gbk_stored, korvan_entext(repeat('a啊中文', 400000) || '丂') AS gbk_long_stored \gset

-- EUC_CN, the server encoding of simplified Chinese.
CREATE DATABASE korvan_euc_cn TEMPLATE template0 ENCODING 'EUC_CN' LOCALE 'C';
\c korvan_euc_cn
\encoding UTF8
CREATE EXTENSION korvan;
SELECT current_setting('server_encoding') AS server, current_setting('client_encoding') AS client,
       korvan_entext('a啊中文') = :'zh_stored' AS entext, korvan_detext(:'zh_stored') AS detext,
       korvan_detext(:'zh_stored') = 'a啊中文' AS detext_matches, korvan_getpass('密码') = :'zh_pass' AS getpass,
       korvan_check_password('密码', :'zh_pass') AS check_password,
       korvan_detext_bytes(:'zh_stored') = convert_to('a啊中文', 'UTF8') AS detext_bytes_is_utf8;
SELECT md5(korvan_entext(repeat('a啊中文', 400000))) = :'zh_long_stored' AS long_entext,
       korvan_detext(korvan_entext(repeat('a啊中文', 400000))) = repeat('a啊中文', 400000) AS long_detext;
-- A sound value whose text EUC_CN cannot hold: an error for korvan_detext, NULL for
-- korvan_try_detext, which converts in pieces too.
SELECT korvan_detext(:'gbk_stored');
\echo :LAST_ERROR_SQLSTATE
SELECT korvan_try_detext(:'zh_stored') AS try_detext, korvan_try_detext(:'gbk_stored') IS NULL AS not_held,
       korvan_detext_problem(:'gbk_stored') IS NULL AS sound,
       korvan_try_detext(korvan_entext(repeat('a啊中文', 400000))) = repeat('a啊中文', 400000) AS long_try_detext,
       korvan_try_detext(:'gbk_long_stored') IS NULL AS long_not_held;

-- LATIN1: é goes both ways; a Chinese result has no LATIN1 form.
CREATE DATABASE korvan_latin1 TEMPLATE template0 ENCODING 'LATIN1' LOCALE 'C';
\c korvan_latin1
\encoding UTF8
CREATE EXTENSION korvan;
SELECT current_setting('server_encoding') AS server, korvan_entext('é', 1252) = :'latin_stored' AS entext,
       korvan_detext(:'latin_stored', 1252) AS detext, korvan_getpass('é', 1252) = :'latin_pass' AS getpass;
SELECT md5(korvan_entext(repeat('aé', 1000000), 1252)) = :'latin_long_stored' AS long_entext,
       korvan_detext(korvan_entext(repeat('aé', 1000000), 1252), 1252) = repeat('aé', 1000000) AS long_detext;
SELECT korvan_detext(:'zh_stored');
\echo :LAST_ERROR_SQLSTATE
SELECT korvan_try_detext(:'zh_stored') IS NULL AS try_not_held, korvan_try_detext(:'latin_stored', 1252) AS try_detext;
SELECT korvan_detext_bytes(:'zh_stored') = convert_to('a', 'UTF8') || '\xe5958ae4b8ade69687'::bytea AS detext_bytes_is_utf8;

-- SQL_ASCII holds bytes of no declared encoding: they are taken as UTF-8, and refused where they are not.
CREATE DATABASE korvan_sql_ascii TEMPLATE template0 ENCODING 'SQL_ASCII' LOCALE 'C';
\c korvan_sql_ascii
\encoding UTF8
CREATE EXTENSION korvan;
SELECT current_setting('server_encoding') AS server, korvan_entext('a啊中文') = :'zh_stored' AS entext,
       korvan_detext(:'zh_stored') = 'a啊中文' AS detext;
SELECT korvan_entext(E'a\xff');
\echo :LAST_ERROR_SQLSTATE
SELECT md5(korvan_entext(repeat('a啊中文', 400000))) = :'zh_long_stored' AS long_entext;
SELECT korvan_entext(repeat('a啊中文', 400000) || E'\xff');
\echo :LAST_ERROR_SQLSTATE

\c :utf8_db
DROP DATABASE korvan_euc_cn;
DROP DATABASE korvan_latin1;
DROP DATABASE korvan_sql_ascii;
