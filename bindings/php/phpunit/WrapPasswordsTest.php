<?php

declare(strict_types=1);

namespace Korvan\Tests;

use Korvan\LegacyPassword;
use Korvan\Symfony\WrappedGetPassHasher;
use PHPUnit\Framework\TestCase;

/** bin/korvan-wrap-passwords on an SQLite table through PDO, run as a user runs it. */
final class WrapPasswordsTest extends TestCase
{
    private string $file;

    protected function setUp(): void
    {
        $this->file = tempnam(sys_get_temp_dir(), 'korvan-wrap');
    }

    protected function tearDown(): void
    {
        unlink($this->file);
    }

    /** Runs the script with the korvan extension of this process; its exit code and output. */
    private function wrap(array $options): array
    {
        $options += ['dsn' => "sqlite:$this->file", 'table' => 'members', 'column' => 'pass', 'key' => 'member_id',
            'batch' => '2', 'algorithm' => 'bcrypt', 'codepage' => '936'];
        $arguments = array_map(fn ($name, $value) => "--$name=$value", array_keys($options), $options);
        $php = [PHP_BINARY, '-n', '-d', 'extension=pdo', '-d', 'extension=pdo_sqlite', '-d', 'extension=' . getenv('KORVAN_EXTENSION')];
        $command = array_merge($php, [__DIR__ . '/../bin/korvan-wrap-passwords'], $arguments);
        exec(implode(' ', array_map('escapeshellarg', $command)) . ' 2>&1', $output, $status);
        return [$status, implode("\n", $output)];
    }

    public function testEveryGetPassValueIsWrappedInBatchesAndTheRestIsLeft(): void
    {
        $users = array_values(array_filter(Legacy::users(), fn ($user) => $user[2] === 936));
        $db = new \PDO("sqlite:$this->file");
        $db->exec('CREATE TABLE members (member_id INTEGER PRIMARY KEY, pass TEXT)');
        $insert = $db->prepare('INSERT INTO members (pass) VALUES (?)');
        foreach ($users as [, $stored]) {
            $insert->execute([$stored]);
        }
        // Rows a login already moved to the site's hasher, and one that is not a value at all.
        $site = password_hash('other', PASSWORD_BCRYPT, ['cost' => 4]);
        foreach ([$site, 'not a value', null] as $value) {
            $insert->execute([$value]);
        }

        [$status, $output] = $this->wrap([]);
        $this->assertSame(0, $status, $output);
        $this->assertSame(\count($users) . ' wrapped, 3 left as they were (not GetPass values), 0 changed during the run', $output);
        $rows = $db->query('SELECT pass FROM members ORDER BY member_id')->fetchAll(\PDO::FETCH_COLUMN);
        $hasher = new WrappedGetPassHasher(936);
        foreach ($users as $i => [$password, $stored]) {
            $this->assertFalse(LegacyPassword::isGetPass($rows[$i]));
            $this->assertTrue($hasher->verify($rows[$i], $password), $password);
            $this->assertFalse($hasher->verify($rows[$i], Legacy::wrong($password)));
        }
        $this->assertSame([$site, 'not a value', null], \array_slice($rows, \count($users)));

        // Run again, nothing is left to wrap and nothing is wrapped twice.
        [$status, $output] = $this->wrap([]);
        $this->assertSame(0, $status, $output);
        $this->assertStringStartsWith('0 wrapped, ' . (\count($users) + 3) . ' left', $output);
        $this->assertSame($rows, $db->query('SELECT pass FROM members ORDER BY member_id')->fetchAll(\PDO::FETCH_COLUMN));
    }

    public function testNamesThatAreNotPlainAreRefused(): void
    {
        [$status, $output] = $this->wrap(['table' => 'members; DROP TABLE members']);
        $this->assertSame(2, $status);
        $this->assertStringContainsString('not a plain column or table name', $output);
    }
}
