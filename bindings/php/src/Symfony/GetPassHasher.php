<?php

declare(strict_types=1);

namespace Korvan\Symfony;

use Symfony\Component\PasswordHasher\PasswordHasherInterface;

/**
 * Checks the GetPass values a site stored (32 hexadecimal digits), for Symfony's migrate_from: a
 * legacy user who logs in is verified here, and Symfony stores the password anew with the site's
 * own hasher, since every value here needs a rehash. It makes no values itself.
 */
final class GetPassHasher implements PasswordHasherInterface
{
    use LegacyHasher;

    public function verify(string $hashedPassword, string $plainPassword): bool
    {
        return !$this->isPasswordTooLong($plainPassword) && $this->legacy->verify($hashedPassword, $plainPassword);
    }
}
