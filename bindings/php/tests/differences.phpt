--TEST--
What PHP's own tools give on the README's examples, beside korvan: mb_convert_encoding's "?" for a best-fit character, and the md5() chain, on UTF-8 or on the code page's bytes
--EXTENSIONS--
korvan
mbstring
--FILE--
<?php
// GetPass by hand: the digest of the text, of its 32 lower-case digits, of their 16 middle ones.
// It matches on ASCII only: GetPass digests each character's code, not the bytes of any encoding.
$chain = fn (string $s) => strtoupper(md5(substr(md5(md5($s)), 8, 16)));
foreach (['abc', 'a啊', '密码123'] as $password) {
    echo $password, ': md5 chain ', $chain($password) === korvan_getpass($password, 936) ? 'matches' : 'differs',
        ', on the code page bytes ', $chain(mb_convert_encoding($password, 'CP936', 'UTF-8')) === korvan_getpass($password, 936) ? 'matches' : 'differs', "\n";
}
// U+00A2: Windows writes A1E9 (best fit), mbstring "?".
echo 'U+00A2: korvan ', bin2hex(base64_decode(korvan_entext("\u{A2}", 936))),
    ', mb_convert_encoding ', bin2hex(mb_convert_encoding("\u{A2}", 'CP936', 'UTF-8')), "\n";
?>
--EXPECT--
abc: md5 chain matches, on the code page bytes matches
a啊: md5 chain differs, on the code page bytes differs
密码123: md5 chain differs, on the code page bytes differs
U+00A2: korvan a1e9, mb_convert_encoding 3f
