<?php
// The hashers' tests against Debian's Symfony PasswordHasher and Laravel, with the folder's own
// classes loaded as Composer's PSR-4 rule of composer.json loads them.
declare(strict_types=1);

if (!extension_loaded('korvan')) {
    fwrite(STDERR, "the korvan extension is not loaded: php -d extension=.../korvan.so /usr/bin/phpunit\n");
    exit(1);
}
require_once 'Symfony/Component/PasswordHasher/autoload.php';
require_once 'Illuminate/autoload.php';
spl_autoload_register(function (string $class): void {
    foreach (['Korvan\\Tests\\' => __DIR__ . '/', 'Korvan\\' => __DIR__ . '/../src/'] as $prefix => $dir) {
        if (str_starts_with($class, $prefix)) {
            $file = $dir . str_replace('\\', '/', substr($class, \strlen($prefix))) . '.php';
            if (is_file($file)) {
                require $file;
            }
            return;
        }
    }
});
require_once __DIR__ . '/../tests/tables.inc';
