<?php
/*
 * The time of a call beside PHP's own nearest way, per call: korvan_entext beside
 * base64_encode(mb_convert_encoding(...)), korvan_getpass beside the md5() chain (which is not
 * GetPass past ASCII, see bench/exactness.php), on short passwords and on 64 KiB of text. Each of
 * 7 rounds times a batch of calls of ours and then of PHP's, so that a change in the machine's load
 * meets both; the best round of each is printed, and the ratio PHP's time / ours. Run it pinned to one core:
 * taskset -c 2 php -d extension=modules/korvan.so -d extension=mbstring bench/bench.php
 */
declare(strict_types=1);

function batch(callable $call, string $text, int $calls): float
{
    $start = hrtime(true);
    for ($i = 0; $i < $calls; ++$i) {
        $call($text);
    }
    return (hrtime(true) - $start) / $calls;
}

function processor(): string
{
    $info = @file_get_contents('/proc/cpuinfo');
    if ($info !== false && preg_match('/^model name\s*:\s*(.+)$/m', $info, $m)) {
        return trim($m[1]);
    }
    return php_uname('m');
}

$texts = [
    '"密码123"' => ['密码123', 200000],
    '"password"' => ['password', 200000],
    '64 KiB, "a啊中文é12" repeated' => [str_repeat("a啊中文é12", 64 * 1024 / 16), 400],
    '64 KiB of ASCII' => [str_repeat('abcdefgh', 64 * 1024 / 8), 400],
];
$pairs = [
    'EnText' => [
        fn (string $s) => korvan_entext($s, 936),
        fn (string $s) => base64_encode(mb_convert_encoding($s, 'CP936', 'UTF-8')),
    ],
    'GetPass' => [
        fn (string $s) => korvan_getpass($s, 936),
        fn (string $s) => strtoupper(md5(substr(md5(md5($s)), 8, 16))),
    ],
];
printf("PHP %s, korvan %s, %s; ns a call, the best of 7 rounds\n\n", PHP_VERSION, phpversion('korvan'), processor());
print("| text | `korvan_entext` | `base64_encode(mb_convert_encoding)` | ratio | `korvan_getpass` | `md5()` chain | ratio |\n");
print("|---|---|---|---|---|---|---|\n");
foreach ($texts as $name => [$text, $calls]) {
    $row = "| $name |";
    foreach ($pairs as [$ours, $theirs]) {
        $best = [INF, INF];
        for ($round = 0; $round < 7; ++$round) {
            $best[0] = min($best[0], batch($ours, $text, $calls));
            $best[1] = min($best[1], batch($theirs, $text, $calls));
        }
        $row .= sprintf(' %s | %s | %.2f |', number_format($best[0]), number_format($best[1]), $best[1] / $best[0]);
    }
    print("$row\n");
}
