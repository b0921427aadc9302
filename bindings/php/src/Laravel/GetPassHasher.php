<?php

declare(strict_types=1);

namespace Korvan\Laravel;

use Illuminate\Contracts\Hashing\Hasher;
use Korvan\LegacyPassword;

/**
 * The hashing drivers "korvan" (stored GetPass values, 32 hexadecimal digits) and "korvan-wrapped"
 * (GetPass values wrapped by bin/korvan-wrap-passwords): a legacy user's login is checked here and
 * the password is then stored with the site's default driver, since every value here needs a
 * rehash. No values are made here.
 */
final class GetPassHasher implements Hasher
{
    private readonly LegacyPassword $legacy;

    /** @param bool $wrapped whether the stored values are wrapped */
    public function __construct(?int $codepage = null, private readonly bool $wrapped = false)
    {
        $this->legacy = new LegacyPassword($codepage);
    }

    public function info($hashedValue)
    {
        $name = $this->wrapped ? password_get_info((string) $hashedValue)['algoName'] . '(getpass)' : 'getpass';
        return ['algo' => $name, 'algoName' => $name, 'options' => ['codepage' => $this->legacy->codepage]];
    }

    public function make($value, array $options = [])
    {
        throw new \RuntimeException(LegacyPassword::NO_NEW_VALUES);
    }

    public function check($value, $hashedValue, array $options = [])
    {
        if (!\is_string($value) || !\is_string($hashedValue) || $hashedValue === '') {
            return false;
        }
        return $this->wrapped ? $this->legacy->verifyWrapped($hashedValue, $value)
            : $this->legacy->verify($hashedValue, $value);
    }

    public function needsRehash($hashedValue, array $options = [])
    {
        return true;
    }
}
