<?php
/*
 * The time of a call beside PHP's own nearest way, per call, best of 7 rounds: korvan_entext beside
 * base64_encode(mb_convert_encoding(...)), korvan_getpass beside the md5() chain (which is not
 * GetPass past ASCII, see bench/exactness.php), on a short password and on 64 KiB of text.
 * php -d extension=modules/korvan.so bench/bench.php
 */
declare(strict_types=1);

function per_call(callable $call, string $text, int $calls): float
{
    $best = INF;
    for ($round = 0; $round < 7; ++$round) {
        $start = hrtime(true);
        for ($i = 0; $i < $calls; ++$i) {
            $call($text);
        }
        $best = min($best, (hrtime(true) - $start) / $calls);
    }
    return $best;
}

$texts = ['"密码123"' => ['密码123', 200000], '64 KiB' => [str_repeat("a啊中文é12", 64 * 1024 / 16), 400]];
$pairs = [
    'EnText' => [
        'korvan_entext' => fn (string $s) => korvan_entext($s, 936),
        'base64_encode(mb_convert_encoding)' => fn (string $s) => base64_encode(mb_convert_encoding($s, 'CP936', 'UTF-8')),
    ],
    'GetPass' => [
        'korvan_getpass' => fn (string $s) => korvan_getpass($s, 936),
        'md5() chain' => fn (string $s) => strtoupper(md5(substr(md5(md5($s)), 8, 16))),
    ],
];
printf("PHP %s, korvan %s\n\n| text | call | ns a call | beside PHP's |\n|---|---|---|---|\n", PHP_VERSION, phpversion('korvan'));
foreach ($texts as $name => [$text, $calls]) {
    foreach ($pairs as $calls_of => $pair) {
        $times = array_map(fn ($call) => per_call($call, $text, $calls), $pair);
        [$ours, $theirs] = array_values($times);
        [$oursName, $theirsName] = array_keys($times);
        printf("| %s | `%s` | %.0f | %.0f (`%s`): %.2f times as fast |\n", $name, $oursName, $ours, $theirs, $theirsName, $theirs / $ours);
    }
}
