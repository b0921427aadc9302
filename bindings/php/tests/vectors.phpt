--TEST--
tests/vectors.tsv: every case through the functions and Korvan\URL, and GetPass through korvan_check_password
--EXTENSIONS--
korvan
--FILE--
<?php
require __DIR__ . '/tables.inc';

$failures = 0;
$pages = [];
foreach (korvan_table('vectors.tsv') as $case) {
    ['function' => $function, 'codepage' => $page, 'input' => $input, 'output' => $expected] = $case;
    $page = (int) $page;
    $pages[$page] = true;
    $url = new Korvan\URL($page);
    $got = [
        "korvan_$function" => ("korvan_$function")($input, $page),
        'Korvan\URL' => match ($function) {
            'entext' => $url->EnText($input),
            'detext' => $url->DeText($input),
            'getpass' => $url->GetPass($input),
        },
    ];
    if ($function === 'getpass') {
        // Either case of the stored digits matches; one digit changed does not.
        $wrong = substr($expected, 0, -1) . ($expected[31] === '0' ? '1' : '0');
        $got['check_password'] = korvan_check_password($input, $expected, $page)
            && korvan_check_password($input, strtolower($expected), $page)
            && !korvan_check_password($input, $wrong, $page) ? $expected : 'no match';
    }
    foreach ($got as $how => $value) {
        if ($value !== $expected) {
            ++$failures;
            echo "line {$case['line']}: $how(", json_encode($input), ", $page) = ", json_encode($value),
                ', expected ', json_encode($expected), "\n";
        }
    }
}
// The table covers more than one code page; each is listed by korvan_codepages().
var_dump(count($pages) > 5, array_diff(array_keys($pages), korvan_codepages()));
echo "$failures failures\n";
?>
--EXPECT--
bool(true)
array(0) {
}
0 failures
