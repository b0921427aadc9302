--TEST--
Errors: text that is not UTF-8 and code pages the library refuses raise ValueError with its sentence, wrong types TypeError
--EXTENSIONS--
korvan
--FILE--
<?php
declare(strict_types=1);

function attempt(callable $call): void
{
    try {
        var_dump($call());
    } catch (Throwable $e) {
        echo get_class($e), ': ', $e->getMessage(), "\n";
    }
}

// Not UTF-8: a byte that starts nothing, a truncated sequence, an overlong form, a surrogate.
foreach (["\xFF", "a\xE5\x95", "\xC0\xAF", "\xED\xA0\x80"] as $bad) {
    attempt(fn () => korvan_entext($bad));
}
attempt(fn () => korvan_getpass("\xFF", 1252));
attempt(fn () => korvan_check_password("\xFF", '474D81672214616C54497CB60DFF1F76'));
attempt(fn () => (new Korvan\URL(936))->EnText("\x80"));
// Code pages: not supported, negative, beyond any, in every function and the constructor.
attempt(fn () => korvan_entext('a', 437));
attempt(fn () => korvan_detext('YQ==', -1));
attempt(fn () => korvan_detext('YQ==', PHP_INT_MAX, true));
attempt(fn () => korvan_getpass('a', 65536));
attempt(fn () => korvan_check_password('a', 'b', 1));
attempt(fn () => new Korvan\URL(20127));
// Types.
attempt(fn () => korvan_entext(['a']));
attempt(fn () => korvan_getpass('a', '936'));
attempt(fn () => korvan_detext('YQ==', 936, 'yes'));
attempt(fn () => korvan_check_password('abc'));
// Not an error: a stored value that is not 32 hexadecimal digits is no match.
attempt(fn () => korvan_check_password('abc', ''));
attempt(fn () => korvan_check_password('abc', '474D81672214616C54497CB60DFF1F7'));
attempt(fn () => korvan_check_password('abc', '474D81672214616C54497CB60DFF1F76 '));
// U+0000 is a character like any other, both ways.
attempt(fn () => korvan_entext("a\0b"));
attempt(fn () => korvan_detext('YQBi') === "a\0b");
?>
--EXPECT--
ValueError: The text is not valid UTF-8.
ValueError: The text is not valid UTF-8.
ValueError: The text is not valid UTF-8.
ValueError: The text is not valid UTF-8.
ValueError: The text is not valid UTF-8.
ValueError: The text is not valid UTF-8.
ValueError: The text is not valid UTF-8.
ValueError: code page 437 is not supported; the supported code pages are 874, 932, 936, 949, 950 and 1250 to 1258
ValueError: code page -1 is not supported; the supported code pages are 874, 932, 936, 949, 950 and 1250 to 1258
ValueError: code page 9223372036854775807 is not supported; the supported code pages are 874, 932, 936, 949, 950 and 1250 to 1258
ValueError: code page 65536 is not supported; the supported code pages are 874, 932, 936, 949, 950 and 1250 to 1258
ValueError: code page 1 is not supported; the supported code pages are 874, 932, 936, 949, 950 and 1250 to 1258
ValueError: code page 20127 is not supported; the supported code pages are 874, 932, 936, 949, 950 and 1250 to 1258
TypeError: korvan_entext(): Argument #1 ($text) must be of type string, array given
TypeError: korvan_getpass(): Argument #2 ($codepage) must be of type ?int, string given
TypeError: korvan_detext(): Argument #3 ($strict) must be of type bool, string given
ArgumentCountError: korvan_check_password() expects at least 2 arguments, 1 given
bool(false)
bool(false)
bool(false)
string(4) "YQBi"
bool(true)
