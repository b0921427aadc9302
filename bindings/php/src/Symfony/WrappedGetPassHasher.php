<?php

declare(strict_types=1);

namespace Korvan\Symfony;

use Symfony\Component\PasswordHasher\PasswordHasherInterface;

/**
 * Checks GetPass values wrapped in a slow hash, password_hash(GetPass value) with Argon2id or
 * bcrypt, as bin/korvan-wrap-passwords writes them for a whole table at once, so that the table no
 * longer holds bare MD5 chains while its users have not logged in yet. Like GetPassHasher it is
 * for migrate_from: every value needs a rehash, and it makes no values itself.
 */
final class WrappedGetPassHasher implements PasswordHasherInterface
{
    use LegacyHasher;

    public function verify(string $hashedPassword, string $plainPassword): bool
    {
        return !$this->isPasswordTooLong($plainPassword)
            && $this->legacy->verifyWrapped($hashedPassword, $plainPassword);
    }
}
