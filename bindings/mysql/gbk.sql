-- MariaDB's own GBK beside Windows' code page 936, which korvan's functions give: every double-byte
-- code (lead byte 0x81 to 0xFE, trail byte 0x40 to 0xFE but 0x7F) decoded, and every UTF-16 code unit
-- a text holds (U+0001 to U+FFFF but the surrogates) encoded. Prints the rows of the README's table:
--   mariadb [OPTION]... --batch --skip-column-names < bindings/mysql/gbk.sql
-- in a server with the korvan functions, as the user of a database it may create tables in (it makes
-- and drops korvan_gbk). The SEQUENCE engine (built in since MariaDB 10.1) gives the numbers.
CREATE DATABASE IF NOT EXISTS korvan_gbk;
USE korvan_gbk;
SET NAMES utf8mb4;

-- The codes: Windows' text is korvan_detext's, MariaDB's the same bytes read as gbk.
CREATE OR REPLACE TABLE codes ENGINE=MEMORY AS
SELECT code,
       korvan_detext(TO_BASE64(code), 936) AS windows,
       CAST(CONVERT(CONVERT(CAST(FROM_BASE64(TO_BASE64(code)) AS BINARY) USING gbk) USING utf8mb4) AS BINARY) AS mariadb
FROM (SELECT UNHEX(LPAD(HEX(lead.seq * 256 + trail.seq), 4, '0')) AS code
      FROM seq_129_to_254 AS lead, seq_64_to_254 AS trail WHERE trail.seq <> 127) AS pairs;

-- The code units: Windows' bytes are korvan_entext's, which gives an exact mapping (its DeText gives
-- the character back), a best-fit one (another character's bytes) or the default "?".
CREATE OR REPLACE TABLE units ENGINE=MEMORY AS
SELECT unit, text,
       CAST(FROM_BASE64(korvan_entext(text, 936)) AS BINARY) AS windows,
       CAST(CONVERT(text USING gbk) AS BINARY) AS mariadb
FROM (SELECT seq AS unit, CONVERT(CHAR(seq USING ucs2) USING utf8mb4) AS text
      FROM seq_1_to_65535 WHERE seq NOT BETWEEN 0xD800 AND 0xDFFF) AS bmp;
ALTER TABLE units ADD COLUMN kind VARCHAR(8);
UPDATE units SET kind = CASE
    WHEN CAST(korvan_detext(TO_BASE64(windows), 936) AS BINARY) = CAST(text AS BINARY) THEN 'exact'
    WHEN windows = '?' THEN 'default'
    ELSE 'best fit' END;

-- The same text stored into a gbk column, as a migration does: refused in strict mode, a warning
-- and "?" with INSERT IGNORE, whose warnings are counted.
CREATE OR REPLACE TABLE gbk_column (unit INT, c VARCHAR(4) CHARACTER SET gbk) ENGINE=MEMORY;
INSERT IGNORE INTO gbk_column SELECT unit, text FROM units;
SET @refused = @@warning_count;

SELECT CONCAT('| double-byte codes, `CONVERT(CAST(FROM_BASE64(x) AS BINARY) USING gbk)` | ', COUNT(*),
              ' | ', SUM(mariadb = windows),
              ' | ', SUM(mariadb <> windows AND mariadb = '?'),
              ' | ', SUM(mariadb <> windows AND mariadb <> '?'),
              ' | ', SUM(mariadb IS NULL), ' | |')
FROM codes;
SELECT CONCAT('| UTF-16 code units, `CONVERT(text USING gbk)` | ', COUNT(*),
              ' | ', SUM(mariadb = windows),
              ' | ', SUM(mariadb <> windows AND mariadb = '?'),
              ' | ', SUM(mariadb <> windows AND mariadb <> '?'),
              ' | ', SUM(mariadb IS NULL),
              ' | ', @refused, ' |')
FROM units;
-- The code units that differ, by what Windows gives.
SELECT CONCAT('| ', kind, ' | ', COUNT(*), ' | ', SUM(mariadb <> windows), ' | ',
              SUM(mariadb <> windows AND mariadb = '?'), ' | ',
              COALESCE(GROUP_CONCAT(CASE WHEN mariadb <> windows THEN CONCAT('U+', LPAD(HEX(unit), 4, '0')) END
                                    ORDER BY unit SEPARATOR ' ' LIMIT 3), ''), ' |')
FROM units GROUP BY kind ORDER BY FIELD(kind, 'exact', 'best fit', 'default');
-- Where the double-byte codes that MariaDB reads as "?" lie in Windows' text.
SELECT CONCAT('| codes MariaDB reads as "?" | ', COUNT(*), ' | ', SUM(CONVERT(windows USING utf8mb4) BETWEEN _utf8mb4 0xEE8080 AND _utf8mb4 0xEFA3BF
                                                                      COLLATE utf8mb4_bin), ' |')
FROM codes WHERE mariadb <> windows AND mariadb = '?';
DROP DATABASE korvan_gbk;
