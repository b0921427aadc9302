-- A cancel or a statement timeout stops a call on a long text at once: the library asks between
-- the pieces of its text whether the backend has an interrupt to serve, and stops if so. Without
-- that, each of these statements on a 200 to 400 MB text runs to its end, past the timeout and the
-- bound checked here; with it, it ends soon after the timeout. (GetPass is the fastest of the
-- three: 200 MB of ASCII it finishes within the timeout, so its text is of two characters a
-- code, 'a啊', and twice as long. The timeout is well below what each call takes without being
-- stopped: DeText of its 200 MB once ended within a timeout of 600 ms.)
SET statement_timeout = '300ms';
SELECT clock_timestamp() AS started \gset
SELECT octet_length(korvan_entext(repeat(repeat('a啊', 1048576), 50)));
SELECT clock_timestamp() - :'started'::timestamptz < interval '1 s' AS entext_stopped;
SELECT clock_timestamp() AS started \gset
SELECT korvan_getpass(repeat(repeat('a啊', 1048576), 100));
SELECT clock_timestamp() - :'started'::timestamptz < interval '1 s' AS getpass_stopped;
SELECT clock_timestamp() AS started \gset
SELECT octet_length(korvan_detext(repeat(repeat('YWJj', 1048576), 50)));
SELECT clock_timestamp() - :'started'::timestamptz < interval '1 s' AS detext_stopped;
RESET statement_timeout;

-- An interrupt that raises no error lets the call run again, to the value it has without one: the
-- request to log this backend's memory contexts, which arrives as the subquery's row is made, just
-- before the call on a text of several pieces.
SELECT korvan_getpass(repeat('a', 3 * 1048576)) AS pass \gset
SELECT korvan_getpass(t) = :'pass' AS same_value
FROM (SELECT repeat('a', 3 * 1048576) AS t, pg_log_backend_memory_contexts(pg_backend_pid()) OFFSET 0) AS s;
