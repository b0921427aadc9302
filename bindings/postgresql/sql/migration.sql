-- The migration and login statements of the README and docs/postgresql.md, exactly as written
-- there (the blocks ```sql migration and ```sql login, taken out by tests/install/snippet.sh), on
-- a table holding every kind of damage a migrating team meets: the UPDATE runs to its end, the
-- report lists exactly the rows of damage_kinds with their reasons, and every other row has
-- korvan_detext's text.
\! sh -c '. ../../tests/install/snippet.sh && for doc in README docs/postgresql; do for block in migration login; do snippet "sql $block" ../../$doc.md >results/migration-${doc#docs/}-$block.sql || exit 1; done; done'

CREATE TABLE members_stored (id integer PRIMARY KEY, name text, nickname_stored text, password_stored text);
INSERT INTO members_stored VALUES
    (1, 'alice', korvan_entext('爱丽丝'), korvan_getpass('secret')), (2, 'bob', 'YbCh', korvan_getpass('hunter2')),
    (3, 'carol', '', korvan_getpass('x')), (4, 'dave', NULL, korvan_getpass('y')),
    (5, 'erin', korvan_entext(repeat('a啊', 1000)), korvan_getpass('z'));
CREATE TABLE damage_kinds (id integer PRIMARY KEY, kind text);
INSERT INTO damage_kinds VALUES
    (11, 'CR LF after it'), (12, 'a LF after it'), (13, 'a CHAR column''s padding'), (14, 'leading spaces'),
    (15, 'no Base64 at all'), (16, 'decodes to U+0000'), (17, 'a lone lead byte'), (18, 'a pair code page 936 lacks');
INSERT INTO members_stored (id, name, nickname_stored) VALUES
    (11, 'k', E'YbCh\r\n'), (12, 'l', E'YbCh\n'), (13, 'm', 'YbCh    '), (14, 'n', '  YbCh'),
    (15, 'o', '!!!!'), (16, 'p', 'AGE='), (17, 'q', 'YbA='), (18, 'r', 'gSA=');

-- After each migration: the rows left out are the damaged ones; every other row has korvan_detext's
-- text; no stored value changed. Its body is read at each call, on that migration's table.
SET check_function_bodies = off;
CREATE FUNCTION migration_check(OUT left_out_the_damaged boolean, OUT wrong_rows bigint) LANGUAGE sql AS $$
SELECT (SELECT array_agg(id ORDER BY id) FROM members WHERE nickname IS NULL AND nickname_stored IS NOT NULL)
       = (SELECT array_agg(id ORDER BY id) FROM damage_kinds),
       (SELECT count(*) FROM members m JOIN members_stored s USING (id)
        WHERE m.nickname_stored IS DISTINCT FROM s.nickname_stored
           OR (id NOT IN (SELECT id FROM damage_kinds) AND m.nickname IS DISTINCT FROM korvan_detext(s.nickname_stored)))
$$;
RESET check_function_bodies;

-- The README's statements.
CREATE TABLE members AS SELECT * FROM members_stored;
\i results/migration-README-migration.sql
SELECT * FROM migration_check();
-- The login, bound as the README says: $1 the name, $2 the password.
\set login_statement `cat results/migration-README-login.sql`
PREPARE readme_login(text, text) AS :login_statement
EXECUTE readme_login('alice', 'secret');
EXECUTE readme_login('alice', 'hunter2');
EXECUTE readme_login('secret', 'alice');
DEALLOCATE readme_login;
DROP TABLE members;

-- docs/postgresql.md's.
CREATE TABLE members AS SELECT * FROM members_stored;
\i results/migration-postgresql-migration.sql
SELECT * FROM migration_check();
\i results/migration-postgresql-login.sql
DEALLOCATE login;
DROP TABLE members;

-- The UPDATE that the README had, which the first of these rows stops, naming none.
CREATE TABLE members AS SELECT * FROM members_stored;
ALTER TABLE members ADD COLUMN nickname text;
UPDATE members SET nickname = korvan_detext(nickname_stored);
DROP FUNCTION migration_check();
DROP TABLE members, members_stored, damage_kinds;
