<?php

declare(strict_types=1);

namespace Korvan\Laravel;

use Illuminate\Support\ServiceProvider;

/**
 * Registers the hashing drivers "korvan" and "korvan-wrapped" with Laravel's hash manager; the
 * code page is config('hashing.korvan.codepage'), null for korvan.codepage.
 */
final class KorvanHashServiceProvider extends ServiceProvider
{
    public function boot(): void
    {
        $this->app->make('hash')->extend('korvan', fn ($app) => new GetPassHasher($this->codepage($app)));
        $this->app->make('hash')->extend('korvan-wrapped', fn ($app) => new GetPassHasher($this->codepage($app), true));
    }

    private function codepage($app): mixed
    {
        $codepage = $app['config']->get('hashing.korvan.codepage');
        // A number from env() is a string; anything else but an int is the constructor's TypeError.
        return \is_string($codepage) && ctype_digit($codepage) ? (int) $codepage : $codepage;
    }
}
