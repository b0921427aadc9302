-- The korvan functions, from korvan_mysql.so in the server's plugin folder. bindings/mysql/install
-- puts the file there and runs uninstall.sql then this: a plugin replaced on disk is loaded anew
-- only once no function holds the old one, and the install can be run again.
CREATE FUNCTION korvan_entext RETURNS STRING SONAME 'korvan_mysql.so';
CREATE FUNCTION korvan_detext RETURNS STRING SONAME 'korvan_mysql.so';
CREATE FUNCTION korvan_detext_problem RETURNS STRING SONAME 'korvan_mysql.so';
CREATE FUNCTION korvan_try_detext RETURNS STRING SONAME 'korvan_mysql.so';
CREATE FUNCTION korvan_getpass RETURNS STRING SONAME 'korvan_mysql.so';
CREATE FUNCTION korvan_check_password RETURNS INTEGER SONAME 'korvan_mysql.so';
CREATE FUNCTION korvan_version RETURNS STRING SONAME 'korvan_mysql.so';
