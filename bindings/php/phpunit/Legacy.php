<?php

declare(strict_types=1);

namespace Korvan\Tests;

/** The legacy users of the tests: GetPass cases of tests/vectors.tsv, as a table of a site's rows. */
final class Legacy
{
    /** Argon2id at its least cost, so that the tests take milliseconds. */
    public const FAST_ARGON2ID = ['memory_cost' => 1024, 'time_cost' => 1, 'threads' => 1];

    /** @return array<string, array{string, string, int}> password, stored value, code page */
    public static function users(): array
    {
        $users = [];
        foreach (korvan_table('vectors.tsv') as $case) {
            if ($case['function'] === 'getpass' && $case['input'] !== '') {
                $users["line {$case['line']}"] = [$case['input'], $case['output'], (int) $case['codepage']];
            }
        }
        return $users;
    }

    /** A password one character off, which must not log the user in. */
    public static function wrong(string $password): string
    {
        return $password . 'x';
    }
}
