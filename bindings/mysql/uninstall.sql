-- Removes the korvan functions (bindings/mysql/uninstall runs this, then deletes the plugin file).
DROP FUNCTION IF EXISTS korvan_entext;
DROP FUNCTION IF EXISTS korvan_detext;
DROP FUNCTION IF EXISTS korvan_detext_problem;
DROP FUNCTION IF EXISTS korvan_try_detext;
DROP FUNCTION IF EXISTS korvan_getpass;
DROP FUNCTION IF EXISTS korvan_check_password;
DROP FUNCTION IF EXISTS korvan_version;
