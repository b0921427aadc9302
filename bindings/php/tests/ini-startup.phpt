--TEST--
korvan.codepage from php.ini, and its default taken from KORVAN_CODEPAGE as the library read it at PHP's start
--EXTENSIONS--
korvan
--ENV--
KORVAN_CODEPAGE=1251
--INI--
korvan.codepage=932
--FILE--
<?php
// The php.ini value is the setting; its default, which ini_restore cannot reach past php.ini,
// is shown by phpinfo's master value and by korvan_entext(..., 0).
var_dump(ini_get('korvan.codepage'), korvan_entext('あ'), korvan_entext('Ж', 0));
putenv('KORVAN_CODEPAGE=1252');
// The environment is read once, at load: a later change has no effect.
var_dump(korvan_entext('Ж', 0));
?>
--EXPECT--
string(3) "932"
string(4) "gqA="
string(4) "xg=="
string(4) "xg=="
