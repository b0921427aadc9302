<?php

/**
 * @generate-class-entries
 * @undocumentable
 */

namespace {
    /** Base64 of the text's bytes in the ANSI code page, as URL.EnText. */
    function korvan_entext(string $text, ?int $codepage = null): string {}

    /** The text whose ANSI bytes the Base64 text encodes, as URL.DeText; strict: only a value EnText writes. */
    function korvan_detext(string $base64, ?int $codepage = null, bool $strict = false): string {}

    /** The 32 upper-case hexadecimal digits of URL.GetPass. */
    function korvan_getpass(string $text, ?int $codepage = null): string {}

    /** Whether GetPass of the password is the stored value, in constant time. */
    function korvan_check_password(string $password, string $stored, ?int $codepage = null): bool {}

    /** The component's version, "1.0". */
    function korvan_version(): string {}

    /** @return array<int, int> */
    function korvan_codepages(): array {}
}

namespace Korvan {
    /**
     * @strict-properties
     * @not-serializable
     */
    final class URL
    {
        public readonly int $codepage;

        public function __construct(?int $codepage = null) {}

        public function EnText(string $text): string {}

        public function DeText(string $base64): string {}

        public function GetPass(string $text): string {}

        public function Version(): string {}
    }
}
