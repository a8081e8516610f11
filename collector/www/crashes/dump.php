<?php
// A report's dump, as a download.
declare(strict_types=1);
require dirname(__DIR__, 2) . '/lib/Page.php';
require dirname(__DIR__, 2) . '/lib/CrashId.php';
require dirname(__DIR__, 2) . '/lib/DumpStore.php';

$id = $_GET['id'] ?? '';
if (!is_string($id) || !CrashId::isWellFormed($id)) {
    Page::fail(400, 'That is not a crash id.');
}
try {
    $config = CollectorConfig::fromServer($_SERVER);
    $query = $config->connect()->prepare('SELECT dump_sha256 FROM reports WHERE crash_id = ?');
    $query->execute([$id]);
    $sha256 = $query->fetchColumn();
} catch (Throwable $error) {
    error_log('crash pages: ' . $error->getMessage());
    Page::fail(500, 'The crash database cannot be read right now.');
}
if (!is_string($sha256) || preg_match('/^[0-9a-f]{64}$/', $sha256) !== 1) {
    Page::fail(404, 'This report has no dump.');
}
$path = (new DumpStore($config->dumpStore))->path($sha256);
$size = @filesize($path);
if ($size === false) {
    Page::fail(404, 'The dump is no longer stored.');
}
header('Content-Type: application/octet-stream');
header('Content-Disposition: attachment; filename="' . $id . '.dmp"');
header('Content-Length: ' . $size);
header('X-Content-Type-Options: nosniff');
header('Cache-Control: no-store');
readfile($path);
