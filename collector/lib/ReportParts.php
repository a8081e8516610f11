<?php
declare(strict_types=1);

/**
 * The four parts a crash reporter sends, checked: "passport", "crashDesc" and "console_log"
 * (texts no longer than the reporter's buffers hold), and optionally the dump as
 * "crash_dump_file0", both as a text naming the file and as the file itself.
 */
final class ReportParts
{
    /** Longest texts the reporter can send: its buffers less the terminating NUL. */
    public const TEXT_LIMITS = ['passport' => 259, 'crashDesc' => 1023, 'console_log' => 20479];
    public const DUMP_PART = 'crash_dump_file0';

    public string $passport = '';
    public string $description = '';
    public string $consoleLog = '';
    public ?string $dumpName = null;
    public ?string $dumpFile = null;
    public int $dumpSize = 0;

    /**
     * @return array{0: int, 1: string}|self the parts, or the HTTP status and the reason
     * ("malformed_..." for 400, "dump_too_large" for 413) to refuse the report with.
     */
    public static function read(array $post, array $files, int $maxDumpBytes): array|self
    {
        foreach ($post as $name => $value) {
            if (!is_string($value)) {
                return [400, 'malformed_nested_part'];
            }
            if (!array_key_exists((string)$name, self::TEXT_LIMITS) && $name !== self::DUMP_PART) {
                return [400, 'malformed_unknown_part'];
            }
        }
        foreach ($files as $name => $file) {
            if ($name !== self::DUMP_PART || !is_string($file['name'] ?? null)) {
                return [400, 'malformed_unknown_part'];
            }
        }
        $parts = new self();
        foreach (self::TEXT_LIMITS as $name => $limit) {
            if (!isset($post[$name])) {
                return [400, "malformed_missing_$name"];
            }
            if (strlen($post[$name]) > $limit) {
                return [400, "malformed_{$name}_too_long"];
            }
        }
        $parts->passport = $post['passport'];
        $parts->description = $post['crashDesc'];
        $parts->consoleLog = $post['console_log'];

        $file = $files[self::DUMP_PART] ?? null;
        $name = $post[self::DUMP_PART] ?? null;
        if ($file === null && $name === null) {
            return $parts;
        }
        if ($file === null || $name === null) {
            return [400, 'malformed_dump_parts'];
        }
        switch ($file['error']) {
            case UPLOAD_ERR_OK:
                break;
            case UPLOAD_ERR_INI_SIZE:
            case UPLOAD_ERR_FORM_SIZE:
                return [413, 'dump_too_large'];
            case UPLOAD_ERR_PARTIAL:
                return [400, 'malformed_dump_partial'];
            case UPLOAD_ERR_NO_FILE:
                return [400, 'malformed_dump_parts'];
            default:
                throw new RuntimeException('PHP could not take the upload: error ' . $file['error']);
        }
        // The text names the file without its folder, as the file part does.
        if ($name === '' || strlen($name) > 259 || strpbrk($name, "/\\\0") !== false ||
            $name !== $file['name']) {
            return [400, 'malformed_dump_name'];
        }
        $size = filesize($file['tmp_name']);
        if ($size === false) {
            throw new RuntimeException('cannot read the uploaded dump');
        }
        if ($size > $maxDumpBytes) {
            return [413, 'dump_too_large'];
        }
        $parts->dumpName = $name;
        $parts->dumpFile = $file['tmp_name'];
        $parts->dumpSize = $size;
        return $parts;
    }
}
