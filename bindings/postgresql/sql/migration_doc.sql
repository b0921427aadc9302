-- docs/migration.md's PostgreSQL way, its blocks as written there (taken out by
-- tests/install/snippet.sh): bcp's file of tests/migration/bcp-export turned into CSV by the guide's
-- converter, loaded with \copy, decoded, the rows left out reported, the padded one decoded without
-- its padding, the password values listed; then a login on the loaded values.
\! sh -c '../../tests/migration/bcp-export results/members.tsv && . ../../tests/install/snippet.sh && snippet "sh bcp-to-csv" ../../docs/migration.md >results/bcp-to-csv.sh && for block in postgresql-load postgresql-decode postgresql-padding postgresql-passwords; do snippet "sql $block" ../../docs/migration.md >results/migration_doc-${block#postgresql-}.sql || exit 1; done'
-- The guide's commands run in the folder of the files.
\cd results
\pset null (null)
\! sh bcp-to-csv.sh
\i migration_doc-load.sql
-- Every field as SQL Server held it: NULL and the empty text apart, quotes, a backslash, the padding, Chinese.
SELECT id, quote_nullable(name) AS name, quote_nullable(nickname_stored) AS nickname_stored,
       quote_nullable(password_stored) AS password_stored FROM members ORDER BY id;
\i migration_doc-decode.sql
\i migration_doc-padding.sql
-- Every row decoded has korvan_detext's text, the padded one's without its padding.
SELECT id, nickname, nickname IS NOT DISTINCT FROM korvan_detext(nickname_stored) AS as_detext FROM members ORDER BY id;
\i migration_doc-passwords.sql
SELECT id FROM members WHERE korvan_check_password('abc', password_stored) ORDER BY id;
\cd ..
DROP TABLE members;
