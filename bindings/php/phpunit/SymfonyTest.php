<?php

declare(strict_types=1);

namespace Korvan\Tests;

use Korvan\LegacyPassword;
use Korvan\Symfony\GetPassHasher;
use Korvan\Symfony\WrappedGetPassHasher;
use PHPUnit\Framework\Attributes\DataProvider;
use PHPUnit\Framework\TestCase;
use Symfony\Component\PasswordHasher\Exception\LogicException;
use Symfony\Component\PasswordHasher\Hasher\PasswordHasherFactory;
use Symfony\Component\PasswordHasher\PasswordHasherInterface;

final class SymfonyTest extends TestCase
{
    /** The factory as security.yaml's password_hashers of the README configure it, for a code page. */
    private static function site(int $codepage): PasswordHasherInterface
    {
        $factory = new PasswordHasherFactory([
            'App\Entity\User' => ['algorithm' => 'auto', 'cost' => 4, 'migrate_from' => ['korvan', 'korvan_wrapped']],
            'korvan' => ['class' => GetPassHasher::class, 'arguments' => [$codepage]],
            'korvan_wrapped' => ['class' => WrappedGetPassHasher::class, 'arguments' => [$codepage]],
        ]);
        return $factory->getPasswordHasher('App\Entity\User');
    }

    /** @dataProvider legacyUsers */
    public function testLegacyUserLogsInAndIsStoredAnew(string $password, string $stored, int $codepage): void
    {
        $site = self::site($codepage);
        // Wrapped with another algorithm than the site's own (bcrypt here): Symfony tries
        // migrate_from only for a value that its own hasher would rehash.
        $wrapped = (new LegacyPassword($codepage, PASSWORD_ARGON2ID, Legacy::FAST_ARGON2ID))->wrap($stored);
        foreach ([$stored, strtolower($stored), $wrapped] as $value) {
            $this->assertTrue($site->verify($value, $password), $value);
            $this->assertFalse($site->verify($value, Legacy::wrong($password)), $value);
            // What Symfony's login does next: the value needs a rehash, which the site's hasher makes.
            $this->assertTrue($site->needsRehash($value));
        }
        $upgraded = $site->hash($password);
        $this->assertFalse(LegacyPassword::isGetPass($upgraded));
        $this->assertTrue($site->verify($upgraded, $password));
        $this->assertFalse($site->needsRehash($upgraded));
    }

    public static function legacyUsers(): array
    {
        return Legacy::users();
    }

    public function testTheLegacyHashersMakeNoValues(): void
    {
        foreach ([new GetPassHasher(936), new WrappedGetPassHasher(936)] as $hasher) {
            try {
                $hasher->hash('abc');
                $this->fail(\get_class($hasher) . ' made a value');
            } catch (LogicException $e) {
                $this->assertSame(LegacyPassword::NO_NEW_VALUES, $e->getMessage());
            }
        }
    }

    public function testPasswordsNoValueCanBeMadeFromAreNoMatch(): void
    {
        $hasher = new GetPassHasher(936);
        // Not UTF-8, and longer than Symfony takes: false, not an exception in the login.
        $this->assertFalse($hasher->verify('474D81672214616C54497CB60DFF1F76', "ab\xFF"));
        $long = str_repeat('a', PasswordHasherInterface::MAX_PASSWORD_LENGTH + 1);
        $this->assertFalse($hasher->verify(korvan_getpass($long, 936), $long));
        $this->assertFalse($hasher->verify('', 'abc'));
    }

    public function testACodePageTheLibraryRefusesIsRefusedWhenTheHasherIsMade(): void
    {
        $this->expectException(\ValueError::class);
        $this->expectExceptionMessage('code page 437 is not supported');
        new GetPassHasher(437);
    }
}
