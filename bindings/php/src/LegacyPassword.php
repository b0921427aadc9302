<?php

declare(strict_types=1);

namespace Korvan;

/**
 * The rules every framework's hasher follows for the passwords a site stored as GetPass values,
 * as they are (32 hexadecimal digits) or wrapped (password_hash of the GetPass value, for a table
 * wrapped at once). Values and comparisons are the korvan extension's.
 *
 * A legacy value is only ever checked: new passwords go to the site's own hasher, and a user who
 * logs in with a legacy value is moved to it at once.
 */
final class LegacyPassword
{
    /** The algorithms a GetPass value may be wrapped with. */
    public const WRAP_ALGORITHMS = [PASSWORD_ARGON2ID, PASSWORD_BCRYPT];

    public readonly int $codepage;

    /**
     * @param ?int $codepage the code page the values were made with; null for korvan.codepage
     * @param string $algorithm PASSWORD_ARGON2ID or PASSWORD_BCRYPT, for wrapped values
     * @param array<string, int> $options password_hash's options for that algorithm
     */
    public function __construct(
        ?int $codepage = null,
        public readonly string $algorithm = PASSWORD_ARGON2ID,
        public readonly array $options = [],
    ) {
        // Refused here, with the library's sentence, rather than at a user's login.
        $this->codepage = (new URL($codepage))->codepage;
        if (!\in_array($algorithm, self::WRAP_ALGORITHMS, true)) {
            throw new \ValueError('a GetPass value is wrapped with PASSWORD_ARGON2ID or PASSWORD_BCRYPT, not ' . var_export($algorithm, true));
        }
    }

    /** Whether the stored value is the GetPass value of the password (compared in constant time). */
    public function verify(string $stored, string $password): bool
    {
        return $this->passwordCall(fn () => korvan_check_password($password, $stored, $this->codepage));
    }

    /** Whether the stored value is the wrapped GetPass value of the password. */
    public function verifyWrapped(string $stored, string $password): bool
    {
        return $this->passwordCall(fn () => password_verify(korvan_getpass($password, $this->codepage), $stored));
    }

    /** Whether the stored value has the form of a GetPass value: 32 hexadecimal digits. */
    public static function isGetPass(string $stored): bool
    {
        return preg_match('/^[0-9A-Fa-f]{32}$/D', $stored) === 1;
    }

    /**
     * The wrapped form of a stored GetPass value, which verifyWrapped checks. A stored value of any
     * other form is refused: wrapping it would lock its user out without a word.
     */
    public function wrap(string $getPass): string
    {
        if (!self::isGetPass($getPass)) {
            throw new \ValueError('not a GetPass value (32 hexadecimal digits): ' . json_encode($getPass));
        }
        return password_hash(strtoupper($getPass), $this->algorithm, $this->options);
    }

    /** Why a legacy hasher makes no new values, for the framework's own exception. */
    public const NO_NEW_VALUES = 'GetPass values are only checked, to log legacy users in: new passwords are hashed by the site\'s own hasher';

    /**
     * A check of a password, false where the password is not UTF-8: no stored value was made from
     * such a text, and a login form's bad bytes are no reason to fail the request.
     */
    private function passwordCall(\Closure $check): bool
    {
        try {
            return $check();
        } catch (\ValueError) {
            // The code page was checked when this object was made: only the password is at fault.
            return false;
        }
    }
}
