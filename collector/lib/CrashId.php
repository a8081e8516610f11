<?php
declare(strict_types=1);

/** Crash ids as reporters' users quote them: "bp-" and a random UUID whose last six
 *  characters are the day it was received (yymmdd, UTC). */
final class CrashId
{
    public static function make(int $receivedAt): string
    {
        $bytes = random_bytes(16);
        $bytes[6] = chr((ord($bytes[6]) & 0x0f) | 0x40);
        $bytes[8] = chr((ord($bytes[8]) & 0x3f) | 0x80);
        $hex = bin2hex($bytes);
        $uuid = sprintf('%s-%s-%s-%s-%s', substr($hex, 0, 8), substr($hex, 8, 4),
            substr($hex, 12, 4), substr($hex, 16, 4), substr($hex, 20, 6));
        return 'bp-' . $uuid . gmdate('ymd', $receivedAt);
    }

    public static function isWellFormed(string $id): bool
    {
        return preg_match('/^bp-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{6}[0-9]{6}$/', $id) === 1;
    }
}
