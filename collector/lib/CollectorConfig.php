<?php
declare(strict_types=1);

/**
 * Where the collector keeps its data, as nginx passes it to PHP (fastcgi_param):
 * KELO_COLLECTOR_DSN (a PDO pgsql DSN), KELO_DUMP_STORE (a folder) and
 * KELO_MAX_DUMP_BYTES (the largest dump taken; larger ones are answered 413).
 */
final class CollectorConfig
{
    private function __construct(
        public readonly string $dsn,
        public readonly string $dumpStore,
        public readonly int $maxDumpBytes,
    ) {
    }

    /** @throws RuntimeException when a setting is missing: the server is set up wrong. */
    public static function fromServer(array $server): self
    {
        foreach (['KELO_COLLECTOR_DSN', 'KELO_DUMP_STORE', 'KELO_MAX_DUMP_BYTES'] as $name) {
            if (!isset($server[$name]) || $server[$name] === '') {
                throw new RuntimeException("the server does not pass $name");
            }
        }
        return new self(
            (string)$server['KELO_COLLECTOR_DSN'],
            rtrim((string)$server['KELO_DUMP_STORE'], '/'),
            (int)$server['KELO_MAX_DUMP_BYTES'],
        );
    }

    /** @return PDO that throws on every error and never emulates prepared statements. */
    public function connect(): PDO
    {
        return new PDO($this->dsn, null, null, [
            PDO::ATTR_ERRMODE => PDO::ERRMODE_EXCEPTION,
            PDO::ATTR_EMULATE_PREPARES => false,
            PDO::ATTR_TIMEOUT => 5,
        ]);
    }
}
