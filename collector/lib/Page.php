<?php
declare(strict_types=1);

require_once __DIR__ . '/CollectorConfig.php';

/** The crash pages' common parts: escaping, the frame of every page, the database. */
final class Page
{
    /** @return string $text safe inside HTML text and attribute values. */
    public static function h(?string $text): string
    {
        return htmlspecialchars($text ?? '', ENT_QUOTES | ENT_SUBSTITUTE | ENT_HTML5, 'UTF-8');
    }

    /** @return string a query string built from $parameters, each value encoded. */
    public static function query(array $parameters): string
    {
        return http_build_query($parameters, '', '&', PHP_QUERY_RFC3986);
    }

    public static function database(): PDO
    {
        return CollectorConfig::fromServer($_SERVER)->connect();
    }

    /** Answers with a short page and ends the request. */
    public static function fail(int $status, string $message): never
    {
        http_response_code($status);
        self::start('Kelo crashes');
        echo '<p class="error">', self::h($message), "</p>\n";
        self::end();
        exit;
    }

    public static function start(string $title): void
    {
        header('Content-Type: text/html; charset=utf-8');
        // Nothing on these pages runs script or loads from elsewhere.
        header("Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'; form-action 'self'");
        header('X-Content-Type-Options: nosniff');
        header('Referrer-Policy: no-referrer');
        header('Cache-Control: no-store');
        echo "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n",
            '<title>', self::h($title), "</title>\n<style>\n",
            "body{font-family:'Noto Sans CJK SC',sans-serif;margin:1.5em;color:#16719c}\n",
            "a{color:#1D96DF}table{border-collapse:collapse;margin:.5em 0 1.5em}\n",
            "th,td{border:1px solid #1D96DF;padding:.25em .6em;text-align:left;vertical-align:top}\n",
            "th{background:#e8f4fb}td.n{text-align:right}pre{white-space:pre-wrap;background:#f4f9fc;padding:.5em}\n",
            ".error{color:#b00020}\n</style></head><body>\n",
            '<p><a href="index.php">Top crashes</a></p>', "\n",
            '<h1>', self::h($title), "</h1>\n";
    }

    public static function end(): void
    {
        echo "</body></html>\n";
    }

    /** @return string one table row of already escaped cells. */
    public static function row(array $cells, string $tag = 'td'): string
    {
        $html = '<tr>';
        foreach ($cells as $cell) {
            $html .= "<$tag>$cell</$tag>";
        }
        return $html . "</tr>\n";
    }

    /** @return string a timestamp from the database as "YYYY-MM-DD HH:MM UTC". */
    public static function time(?string $timestamp): string
    {
        return $timestamp === null ? '' : self::h(gmdate('Y-m-d H:i', strtotime($timestamp)) . ' UTC');
    }
}
