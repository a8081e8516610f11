<?php
declare(strict_types=1);

/**
 * Dumps by the SHA-256 of their bytes, in a folder laid out as object-store keys:
 * <store>/ab/cd/abcd....dmp. Readable by the collector's user only.
 */
final class DumpStore
{
    public function __construct(private readonly string $root)
    {
    }

    /** @return string the key of a dump, which is also its path below the store. */
    public static function key(string $sha256): string
    {
        return substr($sha256, 0, 2) . '/' . substr($sha256, 2, 2) . '/' . $sha256 . '.dmp';
    }

    public function path(string $sha256): string
    {
        return $this->root . '/' . self::key($sha256);
    }

    /**
     * Makes sure the store holds the dump: copied from $source to a temporary name, flushed
     * to disk, renamed into place and the rename flushed too, so a stored dump is whole.
     * A dump already there with the right size is kept as it is.
     * @throws RuntimeException when the dump could not be stored whole.
     */
    public function put(string $sha256, string $source, int $size): void
    {
        $target = $this->path($sha256);
        clearstatcache(true, $target);
        if (is_file($target) && filesize($target) === $size) {
            return;
        }
        $folder = dirname($target);
        if (!is_dir($folder) && !@mkdir($folder, 0700, true) && !is_dir($folder)) {
            throw new RuntimeException("cannot make the folder $folder");
        }
        $temporary = $target . '.tmp-' . bin2hex(random_bytes(8));
        try {
            $this->copyDurably($source, $temporary, $size);
            if (!@rename($temporary, $target)) {
                throw new RuntimeException("cannot rename $temporary");
            }
        } catch (Throwable $error) {
            @unlink($temporary);
            throw $error;
        }
        $this->syncFolder($folder);
    }

    private function copyDurably(string $source, string $temporary, int $size): void
    {
        $in = @fopen($source, 'rb');
        $out = @fopen($temporary, 'xb');
        try {
            if ($in === false || $out === false) {
                throw new RuntimeException("cannot open $source or $temporary");
            }
            @chmod($temporary, 0600);
            $copied = @stream_copy_to_stream($in, $out);
            if ($copied !== $size || !@fflush($out) || !@fsync($out)) {
                throw new RuntimeException("cannot write $temporary whole");
            }
        } finally {
            if ($in !== false) {
                fclose($in);
            }
            if ($out !== false && !@fclose($out)) {
                throw new RuntimeException("cannot close $temporary");
            }
        }
    }

    private function syncFolder(string $folder): void
    {
        $handle = @fopen($folder, 'r');
        if ($handle === false || !@fsync($handle)) {
            throw new RuntimeException("cannot flush the folder $folder");
        }
        fclose($handle);
    }
}
