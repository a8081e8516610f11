<?php
declare(strict_types=1);

/** The clients' 8-bit texts (GBK on the systems they run on) as UTF-8 for reading. */
final class LocalText
{
    private const REPLACEMENT = "\u{FFFD}";

    /**
     * @return string the text decoded as GB18030 (a superset of GBK); a byte sequence that
     * is no character there, and a NUL, which PostgreSQL's text cannot hold, each become
     * U+FFFD.
     */
    public static function toUtf8(string $bytes): string
    {
        $whole = @iconv('GB18030', 'UTF-8', $bytes);
        if ($whole === false) {
            $whole = self::decodeStepwise($bytes);
        }
        return str_replace("\0", self::REPLACEMENT, $whole);
    }

    // GB18030 characters are 1, 2 or 4 bytes long: take the shortest that decodes.
    private static function decodeStepwise(string $bytes): string
    {
        $text = '';
        $length = strlen($bytes);
        for ($at = 0; $at < $length;) {
            $decoded = false;
            foreach ([1, 2, 4] as $size) {
                if ($at + $size > $length) {
                    break;
                }
                $decoded = @iconv('GB18030', 'UTF-8', substr($bytes, $at, $size));
                if ($decoded !== false && $decoded !== '') {
                    $at += $size;
                    break;
                }
                $decoded = false;
            }
            if ($decoded === false) {
                $decoded = self::REPLACEMENT;
                ++$at;
            }
            $text .= $decoded;
        }
        return $text;
    }
}
