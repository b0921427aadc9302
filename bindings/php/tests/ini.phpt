--TEST--
korvan.codepage: the default code page of every call and of Korvan\URL, set at run time; a value that names none raises at the call
--EXTENSIONS--
korvan
--ENV--
KORVAN_CODEPAGE=
--FILE--
<?php
function attempt(callable $call): void
{
    try {
        var_dump($call());
    } catch (ValueError $e) {
        echo 'ValueError: ', $e->getMessage(), "\n";
    }
}

// The library's default, 936, where KORVAN_CODEPAGE is not set.
var_dump(ini_get('korvan.codepage'), korvan_entext('é'), (new Korvan\URL())->codepage);
$at936 = new Korvan\URL();
var_dump(ini_set('korvan.codepage', '1252'));
// null takes the setting; a number given wins; 0 is the library's default; an object keeps the
// code page it was made with.
var_dump(korvan_entext('é'), korvan_entext('é', null), korvan_entext('é', 936), korvan_entext('é', 0));
var_dump(korvan_getpass('é') === korvan_getpass('é', 1252), korvan_detext('6Q=='), korvan_check_password('é', korvan_getpass('é', 1252)));
var_dump($at936->EnText('é'), (new Korvan\URL())->codepage, (new Korvan\URL(0))->codepage);
// Values that name no code page are kept, and every call that relies on them says so; a number
// given still works.
foreach (['437', 'abc', '', '99999999999999999999', '0x3a8'] as $value) {
    ini_set('korvan.codepage', $value);
    attempt(fn () => korvan_entext('a'));
}
attempt(fn () => new Korvan\URL());
attempt(fn () => korvan_entext('é', 1252));
ini_restore('korvan.codepage');
var_dump(korvan_entext('é'));
?>
--EXPECT--
string(3) "936"
string(4) "qKY="
int(936)
string(3) "936"
string(4) "6Q=="
string(4) "6Q=="
string(4) "qKY="
string(4) "qKY="
bool(true)
string(2) "é"
bool(true)
string(4) "qKY="
int(1252)
int(936)
ValueError: korvan.codepage: code page 437 is not supported; the supported code pages are 874, 932, 936, 949, 950 and 1250 to 1258
ValueError: korvan.codepage: code page abc is not supported; the supported code pages are 874, 932, 936, 949, 950 and 1250 to 1258
ValueError: korvan.codepage: code page  is not supported; the supported code pages are 874, 932, 936, 949, 950 and 1250 to 1258
ValueError: korvan.codepage: code page 99999999999999999999 is not supported; the supported code pages are 874, 932, 936, 949, 950 and 1250 to 1258
ValueError: korvan.codepage: code page 0x3a8 is not supported; the supported code pages are 874, 932, 936, 949, 950 and 1250 to 1258
ValueError: korvan.codepage: code page 0x3a8 is not supported; the supported code pages are 874, 932, 936, 949, 950 and 1250 to 1258
string(4) "6Q=="
string(4) "qKY="
