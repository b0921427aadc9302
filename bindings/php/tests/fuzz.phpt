--TEST--
Bad inputs: every function gives a string or raises ValueError, and never crashes PHP; a long text goes through the library's pieces intact
--EXTENSIONS--
korvan
--FILE--
<?php
// Byte strings a form or a database column may hold: each kind of broken UTF-8, NULs, controls,
// every single byte, Base64 with damage of each kind, and random bytes.
$inputs = ['', "\0", "\0\0\0\0", "\xC0\x80", "\xE0\x80\x80", "\xF0\x80\x80\x80", "\xF4\x90\x80\x80",
    "\xF8\x88\x80\x80\x80", "\xED\xBF\xBF", "\xED\xA0\x80\xED\xB0\x80", "\xC2", "\xE5\x95", "\xF0\x9F\x98",
    "\x80", "\xBF\xBF", "a\xFFb", "\xEF\xBB\xBF", "\u{FFFD}\u{FFFF}\u{10FFFF}", "====", "=", "YQ", "YQ=",
    "Y===", "////", "++++", "A", "AAA=", "AA==AA==", "\r\n", str_repeat('=', 4096), "YbCh\0"];
for ($byte = 0; $byte < 256; ++$byte) {
    $inputs[] = chr($byte);
    $inputs[] = 'YW' . chr($byte) . '=';
}
mt_srand(23);
for ($i = 0; $i < 2000; ++$i) {
    $inputs[] = random_bytes_seeded(mt_rand(1, 40));
}
function random_bytes_seeded(int $n): string
{
    $s = '';
    for ($i = 0; $i < $n; ++$i) {
        $s .= chr(mt_rand(0, 255));
    }
    return $s;
}

$calls = [
    'entext' => fn ($s, $p) => korvan_entext($s, $p),
    'detext' => fn ($s, $p) => korvan_detext($s, $p),
    'strict' => fn ($s, $p) => korvan_detext($s, $p, true),
    'getpass' => fn ($s, $p) => korvan_getpass($s, $p),
    'check' => fn ($s, $p) => korvan_check_password($s, $s, $p) ? 'match' : 'no match',
    'URL' => fn ($s, $p) => (new Korvan\URL($p))->DeText($s) . (new Korvan\URL($p))->GetPass($s),
];
$outcomes = [];
foreach ($inputs as $input) {
    foreach ([936, 932, 949, 950, 874, 1252, 1258] as $page) {
        foreach ($calls as $name => $call) {
            try {
                $result = $call($input, $page);
                $outcome = is_string($result) ? 'string' : get_debug_type($result);
                // What comes out as text is UTF-8, whatever went in.
                if ($name === 'detext' || $name === 'strict') {
                    $outcome .= preg_match('//u', $result) === 1 ? '' : ', not UTF-8';
                }
            } catch (ValueError $e) {
                $outcome = 'ValueError';
            }
            $outcomes[$name][$outcome] = true;
        }
    }
}
ksort($outcomes);
foreach ($outcomes as $name => $seen) {
    ksort($seen);
    echo $name, ': ', implode(', ', array_keys($seen)), "\n";
}

// Longer than the library's 1 MiB pieces: the pieces end at characters and the value is the whole's.
$long = str_repeat("a啊中文é", 300000);
$base64 = korvan_entext($long);
var_dump(strlen($long) > 2 << 20, korvan_detext($base64) === $long, korvan_detext($base64, null, true) === $long,
    $base64 === base64_encode(base64_decode($base64)), korvan_check_password($long, korvan_getpass($long)));
?>
--EXPECT--
URL: ValueError, string
check: ValueError, string
detext: ValueError, string
entext: ValueError, string
getpass: ValueError, string
strict: ValueError, string
bool(true)
bool(true)
bool(true)
bool(true)
bool(true)
