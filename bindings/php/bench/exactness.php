<?php
/*
 * How far PHP's own conversions are from the code page's, counted against korvan on code page 936:
 * every BMP code unit that is not a surrogate, one at a time, encoded; and every double-byte pair
 * that the code page maps (those korvan's strict decode passes), decoded. Prints the README's
 * table. php -d extension=modules/korvan.so bench/exactness.php [codepage]
 */
declare(strict_types=1);

$page = (int) ($argv[1] ?? 936);
$charset = "CP$page";
$units = 0;
$mbEncode = $iconvFails = $translit = 0;
$example = null;
for ($unit = 0; $unit <= 0xFFFF; ++$unit) {
    if ($unit >= 0xD800 && $unit <= 0xDFFF) {
        continue;
    }
    ++$units;
    $text = mb_chr($unit, 'UTF-8');
    $bytes = base64_decode(korvan_entext($text, $page));
    if (mb_convert_encoding($text, $charset, 'UTF-8') !== $bytes) {
        ++$mbEncode;
        $example ??= sprintf('U+%04X is %s on Windows and %s in mbstring', $unit, strtoupper(bin2hex($bytes)),
            json_encode(mb_convert_encoding($text, $charset, 'UTF-8')));
    }
    $iconv = @iconv('UTF-8', $charset, $text);
    $iconvFails += $iconv === false || $iconv !== $bytes ? 1 : 0;
    $translit += @iconv('UTF-8', "$charset//TRANSLIT", $text) !== $bytes ? 1 : 0;
}
$pairs = $mbDecode = $iconvDecode = 0;
for ($lead = 0x81; $lead <= 0xFE; ++$lead) {
    for ($trail = 0x40; $trail <= 0xFE; ++$trail) {
        $bytes = chr($lead) . chr($trail);
        try {
            $text = korvan_detext(base64_encode($bytes), $page, strict: true);
        } catch (ValueError) {
            continue; // not a character of the code page
        }
        ++$pairs;
        $mbDecode += mb_convert_encoding($bytes, 'UTF-8', $charset) !== $text ? 1 : 0;
        $iconvDecode += @iconv($charset, 'UTF-8', $bytes) !== $text ? 1 : 0;
    }
}
// A whole text with one character iconv cannot convert.
$whole = @iconv('UTF-8', $charset, "密码\u{20AC}\u{A2}");

printf("Code page %d, PHP %s, against korvan %s:\n\n", $page, PHP_VERSION, phpversion('korvan'));
printf("| conversion | wrong of %d code units encoded | wrong of %d mapped pairs decoded |\n|---|---|---|\n", $units, $pairs);
printf("| `mb_convert_encoding(\$s, '%s', 'UTF-8')` and back | %d | %d |\n", $charset, $mbEncode, $mbDecode);
printf("| `iconv('UTF-8', '%s', \$s)` and back (glibc) | %d | %d |\n", $charset, $iconvFails, $iconvDecode);
printf("| `iconv('UTF-8', '%s//TRANSLIT', \$s)` | %d | |\n\n", $charset, $translit);
printf("For example %s. iconv of a whole text with one such character gives %s.\n", $example ?? 'none',
    var_export($whole, true));
