-- The extension through the sqlite3 shell: .load finds the entry point from the file name. The
-- values of tests/vectors.tsv are test_sqlite.py's.
.bail off
.headers on
.mode list
SELECT korvan_getpass('abc') AS getpass, korvan_version() AS version;
-- U+0000 inside a DeText result: the text keeps its length.
SELECT hex(korvan_detext('AGE=')) AS hex, length(CAST(korvan_detext('AGE=') AS BLOB)) AS bytes,
       typeof(korvan_detext('AGE=')) AS type, hex(korvan_detext_bytes('YbCh')) AS utf8, typeof(korvan_detext_bytes('YbCh')) AS bytes_type;
SELECT korvan_check_password('abc', '474d81672214616c54497cb60dff1f76') AS lower, korvan_check_password('abd', korvan_getpass('abc')) AS other;
SELECT korvan_entext(NULL) IS NULL AS null_in, korvan_entext('a', NULL) IS NULL AS null_codepage;
SELECT korvan_entext('a', 1);
SELECT korvan_entext('a', 0);
SELECT korvan_entext('a', 'x');
SELECT korvan_detext(CAST(X'FF' AS TEXT));
