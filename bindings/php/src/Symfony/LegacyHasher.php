<?php

declare(strict_types=1);

namespace Korvan\Symfony;

use Korvan\LegacyPassword;
use Symfony\Component\PasswordHasher\Exception\LogicException;
use Symfony\Component\PasswordHasher\Hasher\CheckPasswordLengthTrait;

/**
 * What the two legacy hashers share: they are for migrate_from, so every value they check needs a
 * rehash, and they make no values.
 */
trait LegacyHasher
{
    use CheckPasswordLengthTrait;

    private readonly LegacyPassword $legacy;

    /** @param ?int $codepage the code page the values were made with; null for korvan.codepage */
    public function __construct(?int $codepage = null)
    {
        $this->legacy = new LegacyPassword($codepage);
    }

    public function hash(string $plainPassword): string
    {
        throw new LogicException(LegacyPassword::NO_NEW_VALUES);
    }

    public function needsRehash(string $hashedPassword): bool
    {
        return true;
    }
}
