--TEST--
tests/strict.tsv: korvan_detext(..., strict: true) passes what EnText writes and raises the first problem of the rest
--EXTENSIONS--
korvan
--FILE--
<?php
require __DIR__ . '/tables.inc';

$failures = 0;
$damaged = 0;
foreach (korvan_table('strict.tsv') as $case) {
    $input = korvan_unescape($case['input']);
    $page = (int) $case['codepage'];
    try {
        $got = korvan_detext($input, $page, strict: true);
    } catch (ValueError $e) {
        $got = 'ValueError: ' . $e->getMessage();
    }
    if ($case['problem'] === '') {
        $expected = $case['decoded'];
        // A sound value decodes as the component decodes it.
        if (korvan_detext($input, $page) !== $expected) {
            ++$failures;
            echo "line {$case['line']}: the plain decode differs\n";
        }
    } else {
        $expected = 'ValueError: ' . $case['problem'];
        ++$damaged;
    }
    if ($got !== $expected) {
        ++$failures;
        echo "line {$case['line']}: ", json_encode($got), ', expected ', json_encode($expected), "\n";
    }
}
var_dump($damaged > 10);
// Strict is off by default: a damaged value decodes as the component decodes it, into another text.
var_dump(korvan_detext('gSA=', 936), korvan_detext('YR==', 936, false));
echo "$failures failures\n";
?>
--EXPECT--
bool(true)
string(1) "?"
string(1) "a"
0 failures
