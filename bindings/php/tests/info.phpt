--TEST--
phpinfo(): the library's version, its code pages and the vector instructions each step runs with
--EXTENSIONS--
korvan
--FILE--
<?php
ob_start();
phpinfo(INFO_MODULES);
$info = ob_get_clean();
var_dump(phpversion('korvan') === '1.0.0.0' || preg_match('/^\d+\.\d+\.\d+\.\d+$/', phpversion('korvan')) === 1);
var_dump(str_contains($info, 'library version => ' . phpversion('korvan')));
var_dump(str_contains($info, 'code pages => ' . implode(', ', korvan_codepages())));
preg_match_all('/^(text-to-bytes|bytes-to-text|base64-encode|base64-decode|getpass-many) => (\S+)$/m', $info, $steps);
var_dump(count($steps[1]), array_diff($steps[2], ['avx512vbmi', 'avx512', 'avx2', 'ssse3', 'sse2', 'plain', 'single', 'neon']));
var_dump(preg_match('/^korvan.codepage => 936 => 936$/m', $info));
?>
--ENV--
KORVAN_CODEPAGE=
--EXPECT--
bool(true)
bool(true)
bool(true)
int(5)
array(0) {
}
int(1)
