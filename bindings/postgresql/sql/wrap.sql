-- Wrapping stored GetPass values in pgcrypto's bcrypt, with the statements of docs/postgresql.md
-- and the README as they are written there (the blocks ```sql wrap, wrap-batches, wrap-report,
-- wrapped-login and unknown-login), but with bcrypt's cost 4 instead of 10 and batches of 3 rows
-- instead of 100, so that the suite takes seconds; each substitution must find its text.
\! sh -c '. ../../tests/install/snippet.sh && for doc in README docs/postgresql; do for block in wrap wrapped-login; do snippet "sql $block" ../../$doc.md >results/wrap-${doc#docs/}-$block.sql && test -s results/wrap-${doc#docs/}-$block.sql || echo "no block $block in $doc.md"; done; done'
\! sh -c '. ../../tests/install/snippet.sh && for block in wrap-batches wrap-report unknown-login; do snippet "sql $block" ../../docs/postgresql.md >results/$block.sql && test -s results/$block.sql || echo "no block $block"; done'
\! sh -c 'cd results && sed -n "/^DO/,\$ { s/LIMIT 100)/LIMIT 8)/; p; }" wrap-batches.sql >wrap-batches-lock.sql && for f in wrap-README-wrap.sql wrap-postgresql-wrap.sql wrap-batches.sql; do grep -q "gen_salt(.bf., 10)" $f && sed -i "s/gen_salt(\(.bf.\), 10)/gen_salt(\1, 4)/" $f || echo "no cost 10 in $f"; done; grep -q "LIMIT 100)" wrap-batches.sql && sed -i "s/LIMIT 100)/LIMIT 3)/" wrap-batches.sql || echo "no LIMIT 100 in wrap-batches.sql"'
CREATE EXTENSION pgcrypto;

-- The accounts and their passwords: plain GetPass values of either case, a value wrapped before,
-- NULL, values that are neither, and a run of plain values for the batches.
CREATE TABLE passwords (id integer PRIMARY KEY, name text, password text, stored text);
INSERT INTO passwords VALUES
    (1, 'alice', 'secret', korvan_getpass('secret')), (2, 'bob', 'hunter2', lower(korvan_getpass('hunter2'))),
    (3, 'carol', 'x', crypt(korvan_getpass('x'), gen_salt('bf', 4))), (4, 'dave', NULL, NULL),
    (5, 'erin', 'z', 'not a value'), (6, 'frank', '密码', korvan_getpass('密码')),
    (7, 'gina', 'w', substr(korvan_getpass('w'), 2)), (8, 'hal', 'v', '$2b$04$' || repeat('a', 53));
INSERT INTO passwords SELECT i, 'user' || i, 'pw' || i, korvan_getpass('pw' || i) FROM generate_series(9, 20) i;
CREATE TABLE plain_ids AS SELECT id FROM passwords WHERE stored ~ '^[0-9A-Fa-f]{32}$';

-- After each wrap: how many rows are still plain, how many plain values are not wrapped exactly
-- once (crypt of their upper-case value with the new value as salt is the new value), how many
-- other values changed, and how many accounts' right passwords fail or wrong ones pass. Its body
-- is read at each call, on that wrap's table.
SET check_function_bodies = off;
CREATE FUNCTION wrap_check(OUT still_plain bigint, OUT not_wrapped_once bigint, OUT others_changed bigint,
                           OUT right_refused bigint, OUT wrong_accepted bigint) LANGUAGE sql AS $$
SELECT count(*) FILTER (WHERE m.password_stored ~ '^[0-9A-Fa-f]{32}$'),
       count(*) FILTER (WHERE p.id IN (SELECT id FROM plain_ids)
                        AND (m.password_stored !~ '^\$2a\$04\$' OR crypt(upper(p.stored), m.password_stored) <> m.password_stored)),
       count(*) FILTER (WHERE p.id NOT IN (SELECT id FROM plain_ids) AND m.password_stored IS DISTINCT FROM p.stored),
       count(*) FILTER (WHERE (p.id IN (SELECT id FROM plain_ids) OR p.id = 3)
                        AND NOT korvan_check_wrapped(p.password, m.password_stored, legacy_cost => 4)),
       count(*) FILTER (WHERE korvan_check_wrapped(p.password || '!', m.password_stored, legacy_cost => 4)
                           OR (p.id NOT IN (SELECT id FROM plain_ids) AND p.id <> 3
                               AND korvan_check_wrapped(p.password, m.password_stored, legacy_cost => 4)))
FROM passwords p JOIN members m USING (id)
$$;
RESET check_function_bodies;
CREATE FUNCTION fresh_members() RETURNS void LANGUAGE plpgsql AS $$
BEGIN
    DROP TABLE IF EXISTS members;
    CREATE TABLE members (id integer PRIMARY KEY, name text, password_stored text);
    INSERT INTO members SELECT id, name, stored FROM passwords;
END
$$;

-- Before any wrap, korvan_check_wrapped checks the plain values, of either case.
SELECT fresh_members();
SELECT * FROM wrap_check();

-- The one statement of the README and of docs/postgresql.md; a second run changes nothing.
SELECT fresh_members();
\i results/wrap-README-wrap.sql
SELECT * FROM wrap_check();
SELECT fresh_members();
\i results/wrap-postgresql-wrap.sql
SELECT * FROM wrap_check();
CREATE TABLE wrapped_once AS SELECT * FROM members;
\i results/wrap-postgresql-wrap.sql
SELECT count(*) AS changed_by_second_run FROM members JOIN wrapped_once w USING (id)
WHERE members.password_stored IS DISTINCT FROM w.password_stored;
DROP TABLE wrapped_once;
-- The values left, which are neither.
\i results/wrap-report.sql

-- The logins, bound as the docs say: $1 the name, $2 the password. Plain, lower-case, wrapped
-- before, a code page 936 password; a NULL and values that are neither are no match; no row for an
-- unknown name; the form for unknown names gives false.
\set login_statement `cat results/wrap-README-wrapped-login.sql`
CREATE FUNCTION readme_login(text, text) RETURNS SETOF boolean LANGUAGE sql AS :'login_statement';
\set login_statement `cat results/wrap-postgresql-wrapped-login.sql`
CREATE FUNCTION login(text, text) RETURNS SETOF boolean LANGUAGE sql AS :'login_statement';
\set login_statement `cat results/unknown-login.sql`
CREATE FUNCTION unknown_login(text, text) RETURNS SETOF boolean LANGUAGE sql AS :'login_statement';
SELECT name, password, array(SELECT readme_login(name, password)) AS readme,
       array(SELECT login(name, password)) AS docs, array(SELECT unknown_login(name, password)) AS unknown_names
FROM (VALUES ('alice', 'secret'), ('alice', 'Secret'), ('bob', 'hunter2'), ('carol', 'x'), ('frank', '密码'),
             ('frank', '??'), ('dave', ''), ('erin', 'z'), ('gina', 'w'), ('hal', 'v'), ('nobody', 'x')) AS cases (name, password);
DROP FUNCTION readme_login(text, text), login(text, text), unknown_login(text, text);

-- In batches, stopped half-way by an error at row 12 and run again: what was committed stays, and
-- every plain value is wrapped exactly once.
SELECT fresh_members();
-- A sequence, which an error does not roll back, counts the stops.
CREATE SEQUENCE stops;
CREATE FUNCTION stop_once() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    IF NEW.id = 12 AND nextval('stops') = 1 THEN
        RAISE EXCEPTION 'stopped at row %', NEW.id;
    END IF;
    RETURN NEW;
END
$$;
CREATE TRIGGER stop_once BEFORE UPDATE ON members FOR EACH ROW EXECUTE FUNCTION stop_once();
\set VERBOSITY terse
\i results/wrap-batches.sql
\set VERBOSITY default
SELECT array_agg(id ORDER BY id) AS wrapped_before_the_stop FROM members WHERE password_stored ~ '^\$2a\$04\$'
    AND id IN (SELECT id FROM plain_ids);
\i results/wrap-batches.sql
SELECT * FROM wrap_check();
DROP FUNCTION stop_once() CASCADE;
DROP SEQUENCE stops;

-- No long lock: while another session wraps in batches of 8 at cost 10 (about half a second of
-- hashing each; the DO block alone, as COMMIT needs), every UPDATE of a row being wrapped gets its
-- lock within 200 ms. The one-statement
-- form, or batches hashed by their UPDATE, hold each row's lock until the batch commits.
CREATE EXTENSION dblink;
SELECT fresh_members();
INSERT INTO members SELECT i, 'user' || i, korvan_getpass('pw' || i) FROM generate_series(21, 32) i;
SELECT dblink_connect('wrapper', format('host=%s port=%s dbname=%s', current_setting('unix_socket_directories'),
                                        current_setting('port'), current_database()));
\set batches `cat results/wrap-batches-lock.sql`
SELECT dblink_send_query('wrapper', :'batches');
CREATE TABLE lock_waits (attempts integer, timed_out integer);
SET lock_timeout = '200ms';
DO $$
DECLARE
    attempts integer := 0;
    timed_out integer := 0;
    row_id integer;
BEGIN
    WHILE dblink_is_busy('wrapper') = 1 LOOP
        FOR row_id IN SELECT id FROM members WHERE id > 8 ORDER BY id LOOP
            BEGIN
                UPDATE members SET name = name WHERE id = row_id;
            EXCEPTION WHEN lock_not_available THEN
                timed_out := timed_out + 1;
            END;
            attempts := attempts + 1;
            COMMIT;
        END LOOP;
    END LOOP;
    INSERT INTO lock_waits VALUES (attempts, timed_out);
END
$$;
RESET lock_timeout;
SELECT * FROM dblink_get_result('wrapper') AS t(status text);
SELECT dblink_disconnect('wrapper');
SELECT attempts > 2 * 24 AS overlapped, timed_out FROM lock_waits;
SELECT count(*) AS still_plain FROM members WHERE password_stored ~ '^[0-9A-Fa-f]{32}$';
DROP TABLE lock_waits;

-- A wrong password takes the time of one bcrypt for a plain value, a wrapped one and one that is
-- neither (cost 8 for all, medians of 15 logins taken in turns): within a factor of 2, where a
-- plain check alone is thousands of times faster than a bcrypt.
CREATE TABLE login_times (kind text, seconds float8);
DO $$
DECLARE
    kinds text[] := ARRAY['plain', 'wrapped', 'neither'];
    stored text[] := ARRAY[korvan_getpass('secret'), crypt(korvan_getpass('secret'), gen_salt('bf', 8)), 'not a value'];
    started timestamptz;
    matched boolean;
BEGIN
    FOR round IN 1..15 LOOP
        FOR k IN 1..3 LOOP
            started := clock_timestamp();
            matched := korvan_check_wrapped('wrong', stored[k], legacy_cost => 8);
            INSERT INTO login_times VALUES (kinds[k], extract(epoch FROM clock_timestamp() - started));
            IF matched THEN
                RAISE EXCEPTION 'a wrong password matched';
            END IF;
        END LOOP;
    END LOOP;
END
$$;
SELECT max(median) / min(median) < 2 AS within_a_factor_of_2
FROM (SELECT percentile_cont(0.5) WITHIN GROUP (ORDER BY seconds) AS median FROM login_times GROUP BY kind) AS medians;

DROP TABLE members, passwords, plain_ids, login_times;
DROP FUNCTION wrap_check(), fresh_members();
DROP EXTENSION dblink;
DROP EXTENSION pgcrypto;
