-- A query over 1,000,000 rows runs in parallel workers and gives what it gives without them.
CREATE TABLE accounts AS
SELECT i AS id, plain, korvan_entext(plain) AS stored, korvan_getpass(plain) AS pass
FROM (SELECT i, 'user' || i || chr(19968 + i % 20902) AS plain FROM generate_series(1, 1000000) AS i) AS t;
ANALYZE accounts;

CREATE VIEW totals AS
SELECT count(*) AS rows,
       count(*) FILTER (WHERE korvan_detext(stored) = plain) AS decoded,
       count(*) FILTER (WHERE korvan_check_password(plain, pass)) AS matched,
       count(*) FILTER (WHERE korvan_check_password(plain || 'x', pass)) AS wrongly_matched,
       sum(hashtext(korvan_detext(stored))) AS decoded_hash,
       sum(hashtext(korvan_getpass(stored))) AS getpass_hash
FROM accounts;

-- The workers the query's plan launched: EXPLAIN ANALYZE of the view, a fixed statement.
CREATE FUNCTION launched_workers() RETURNS integer LANGUAGE plpgsql AS $$
DECLARE
    plan jsonb;
BEGIN
    EXECUTE 'EXPLAIN (ANALYZE, FORMAT JSON) SELECT * FROM totals' INTO plan;
    RETURN coalesce(jsonb_path_query_first(plan, 'strict $.**."Workers Launched"')::integer, 0);
END
$$;

SET parallel_setup_cost = 0;
SET parallel_tuple_cost = 0;
SET min_parallel_table_scan_size = 0;
SET max_parallel_workers_per_gather = 2;
EXPLAIN (COSTS OFF) SELECT * FROM totals;
SELECT launched_workers();
SELECT * FROM totals \gset parallel_

SET max_parallel_workers_per_gather = 0;
EXPLAIN (COSTS OFF) SELECT * FROM totals;
SELECT * FROM totals;
SELECT * FROM totals \gset serial_

SELECT :'parallel_rows' = :'serial_rows' AND :'parallel_decoded' = :'serial_decoded'
       AND :'parallel_matched' = :'serial_matched' AND :'parallel_wrongly_matched' = :'serial_wrongly_matched'
       AND :'parallel_decoded_hash' = :'serial_decoded_hash' AND :'parallel_getpass_hash' = :'serial_getpass_hash'
       AS parallel_equals_serial;

DROP FUNCTION launched_workers();
DROP VIEW totals;
DROP TABLE accounts;
