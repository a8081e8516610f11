<?php
// Crash report intake. The reporter reads no answer, so this is the one place a report
// can be kept safe: the dump and the report's row are stored, durably and together,
// before the answer says so.
//   200 CrashID=bp-<uuid>              stored
//   400 Discarded=malformed_<reason>   not a report the reporter could have sent
//   413 Discarded=dump_too_large       the dump is over the configured bound
//   500 Error=storage_failed           nothing usable was stored; the database or the
//                                      dump store failed
declare(strict_types=1);

$lib = dirname(__DIR__, 2) . '/lib';
require "$lib/CollectorConfig.php";
require "$lib/CrashId.php";
require "$lib/DumpStore.php";
require "$lib/LocalText.php";
require "$lib/ReportParts.php";

function answer(int $status, string $text): never
{
    http_response_code($status);
    header('Content-Type: text/plain; charset=utf-8');
    echo $text, "\n";
    exit;
}

umask(0077);
try {
    $config = CollectorConfig::fromServer($_SERVER);
} catch (RuntimeException $error) {
    error_log('crash intake: ' . $error->getMessage());
    answer(500, 'Error=storage_failed');
}
if (($_SERVER['REQUEST_METHOD'] ?? '') !== 'POST') {
    header('Allow: POST');
    answer(405, 'Discarded=malformed_method');
}
// The three texts, the headers of five parts and the dump: the body is at most this long.
if ((int)($_SERVER['CONTENT_LENGTH'] ?? 0) > $config->maxDumpBytes + 65536) {
    answer(413, 'Discarded=dump_too_large');
}
if (stripos($_SERVER['CONTENT_TYPE'] ?? '', 'multipart/form-data') !== 0) {
    answer(400, 'Discarded=malformed_not_multipart');
}

try {
    $parts = ReportParts::read($_POST, $_FILES, $config->maxDumpBytes);
    if (is_array($parts)) {
        answer($parts[0], 'Discarded=' . $parts[1]);
    }
    $receivedAt = time();
    $crashId = CrashId::make($receivedAt);
    $db = $config->connect();
    $db->beginTransaction();
    $sha256 = null;
    if ($parts->dumpFile !== null) {
        $sha256 = hash_file('sha256', $parts->dumpFile);
        // The row first: its lock keeps pruning off this dump until the report is in.
        $db->prepare('INSERT INTO dumps (sha256, size) VALUES (?, ?)
                      ON CONFLICT (sha256) DO UPDATE SET last_received = now()')
            ->execute([$sha256, $parts->dumpSize]);
        (new DumpStore($config->dumpStore))->put($sha256, $parts->dumpFile, $parts->dumpSize);
    }
    $insert = $db->prepare(
        'INSERT INTO reports (crash_id, received_at, passport, passport_text, description,
             description_text, console_log, console_log_text, dump_name, dump_name_text,
             dump_sha256, state)
         VALUES (?, to_timestamp(?), ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)');
    $values = [
        [$crashId, PDO::PARAM_STR],
        [$receivedAt, PDO::PARAM_INT],
        [$parts->passport, PDO::PARAM_LOB],
        [LocalText::toUtf8($parts->passport), PDO::PARAM_STR],
        [$parts->description, PDO::PARAM_LOB],
        [LocalText::toUtf8($parts->description), PDO::PARAM_STR],
        [$parts->consoleLog, PDO::PARAM_LOB],
        [LocalText::toUtf8($parts->consoleLog), PDO::PARAM_STR],
        [$parts->dumpName, $parts->dumpName === null ? PDO::PARAM_NULL : PDO::PARAM_LOB],
        [$parts->dumpName === null ? null : LocalText::toUtf8($parts->dumpName),
            $parts->dumpName === null ? PDO::PARAM_NULL : PDO::PARAM_STR],
        [$sha256, $sha256 === null ? PDO::PARAM_NULL : PDO::PARAM_STR],
        [$sha256 === null ? 'no_dump' : 'new', PDO::PARAM_STR],
    ];
    foreach ($values as $index => [$value, $type]) {
        $insert->bindValue($index + 1, $value, $type);
    }
    $insert->execute();
    $db->commit();
} catch (Throwable $error) {
    error_log('crash intake: ' . $error->getMessage());
    answer(500, 'Error=storage_failed');
}
answer(200, "CrashID=$crashId");
