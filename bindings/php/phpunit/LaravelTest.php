<?php

declare(strict_types=1);

namespace Korvan\Tests;

use Illuminate\Config\Repository;
use Illuminate\Container\Container;
use Illuminate\Hashing\HashServiceProvider;
use Illuminate\Support\Facades\Facade;
use Illuminate\Support\Facades\Hash;
use Korvan\Laravel\KorvanHashServiceProvider;
use Korvan\LegacyPassword;
use PHPUnit\Framework\TestCase;

final class LaravelTest extends TestCase
{
    /** An application with Laravel's hashing and the provider, config/hashing.php as the README has it. */
    private static function boot(mixed $codepage): void
    {
        $app = new Container();
        $app->instance('config', new Repository(['hashing' => [
            'driver' => 'bcrypt',
            'bcrypt' => ['rounds' => 4],
            'korvan' => ['codepage' => $codepage],
        ]]));
        Container::setInstance($app);
        Facade::clearResolvedInstances();
        Facade::setFacadeApplication($app);
        foreach ([HashServiceProvider::class, KorvanHashServiceProvider::class] as $class) {
            $provider = new $class($app);
            $provider->register();
            if (method_exists($provider, 'boot')) {
                $provider->boot();
            }
        }
    }

    /** @dataProvider legacyUsers */
    public function testLegacyUserLogsInAndIsStoredAnew(string $password, string $stored, int $codepage): void
    {
        // config('hashing.korvan.codepage') as env() gives it, a string.
        self::boot((string) $codepage);
        $wrapped = (new LegacyPassword($codepage, PASSWORD_BCRYPT, ['cost' => 4]))->wrap($stored);
        foreach (['korvan' => $stored, 'korvan-wrapped' => $wrapped] as $driver => $value) {
            // The README's login: the legacy driver checks, the default driver stores anew.
            $this->assertTrue(Hash::driver($driver)->check($password, $value), $driver);
            $this->assertFalse(Hash::driver($driver)->check(Legacy::wrong($password), $value), $driver);
            $this->assertTrue(Hash::driver($driver)->needsRehash($value));
        }
        $this->assertFalse(Hash::driver('korvan')->check($password, $wrapped));
        $this->assertFalse(Hash::driver('korvan-wrapped')->check($password, $stored));
        $upgraded = Hash::make($password);
        $this->assertTrue(Hash::check($password, $upgraded));
        $this->assertFalse(Hash::needsRehash($upgraded));
        $this->assertFalse(Hash::check($password, $stored), 'the default driver takes no GetPass value');
    }

    public static function legacyUsers(): array
    {
        return Legacy::users();
    }

    public function testTheDriversMakeNoValuesAndSayWhatTheyCheck(): void
    {
        self::boot(null);
        foreach (['korvan', 'korvan-wrapped'] as $driver) {
            try {
                Hash::driver($driver)->make('abc');
                $this->fail("$driver made a value");
            } catch (\RuntimeException $e) {
                $this->assertSame(LegacyPassword::NO_NEW_VALUES, $e->getMessage());
            }
        }
        $this->assertSame('getpass', Hash::driver('korvan')->info('474D81672214616C54497CB60DFF1F76')['algoName']);
        $this->assertSame((int) ini_get('korvan.codepage'), Hash::driver('korvan')->info('')['options']['codepage']);
        $this->assertFalse(Hash::driver('korvan')->check("\xFF", '474D81672214616C54497CB60DFF1F76'));
        $this->assertFalse(Hash::driver('korvan')->check('abc', null));
    }
}
