--TEST--
Korvan\URL: the component's class, its code page fixed when it is made
--EXTENSIONS--
korvan
--FILE--
<?php
function attempt(callable $call): void
{
    try {
        var_dump($call());
    } catch (Throwable $e) {
        echo get_class($e), ': ', $e->getMessage(), "\n";
    }
}

$url = new Korvan\URL(936);
var_dump($url->EnText('a啊'), $url->DeText('YbCh'), $url->GetPass('abc'), $url->Version(), $url->codepage);
// The component's DeText has no strict form: a damaged value decodes as it always has.
var_dump($url->DeText('YR=='));
$copy = clone $url;
var_dump($copy->GetPass('a啊') === korvan_getpass('a啊', 936));
attempt(fn () => $url->codepage = 1252);
attempt(fn () => $url->__construct(1252));
attempt(fn () => $url->other = 1);
attempt(fn () => serialize($url));
attempt(fn () => unserialize('O:10:"Korvan\URL":0:{}'));
// An object made without its constructor has no code page, and says so rather than guess one.
$bare = (new ReflectionClass(Korvan\URL::class))->newInstanceWithoutConstructor();
attempt(fn () => $bare->GetPass('abc'));
attempt(fn () => $bare->EnText('abc'));
attempt(fn () => $bare->DeText('YWJj'));
var_dump($url->codepage, (new ReflectionClass(Korvan\URL::class))->isFinal());
?>
--EXPECT--
string(4) "YbCh"
string(4) "a啊"
string(32) "474D81672214616C54497CB60DFF1F76"
string(3) "1.0"
int(936)
string(1) "a"
bool(true)
Error: Cannot modify readonly property Korvan\URL::$codepage
Error: Cannot modify readonly property Korvan\URL::$codepage
Error: Cannot create dynamic property Korvan\URL::$other
Exception: Serialization of 'Korvan\URL' is not allowed
Exception: Unserialization of 'Korvan\URL' is not allowed
Error: Korvan\URL has no code page: its constructor has not run
Error: Korvan\URL has no code page: its constructor has not run
Error: Korvan\URL has no code page: its constructor has not run
int(936)
bool(true)
