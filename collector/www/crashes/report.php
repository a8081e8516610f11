<?php
// One report: what the user wrote, what the processor found, the dump.
declare(strict_types=1);
require dirname(__DIR__, 2) . '/lib/Page.php';
require dirname(__DIR__, 2) . '/lib/CrashId.php';

$id = $_GET['id'] ?? '';
if (!is_string($id) || !CrashId::isWellFormed($id)) {
    Page::fail(400, 'That is not a crash id.');
}
try {
    $query = Page::database()->prepare("SELECT r.crash_id, r.received_at, r.passport_text,
            r.description_text, r.console_log_text, r.dump_name_text, r.dump_sha256, d.size,
            r.state, r.attempts, r.reason, r.version, r.module, r.signature,
            array_to_json(r.frames) AS frames
        FROM reports r LEFT JOIN dumps d ON d.sha256 = r.dump_sha256 WHERE r.crash_id = ?");
    $query->execute([$id]);
    $report = $query->fetch(PDO::FETCH_ASSOC);
} catch (Throwable $error) {
    error_log('crash pages: ' . $error->getMessage());
    Page::fail(500, 'The crash database cannot be read right now.');
}
if ($report === false) {
    Page::fail(404, 'No such crash report.');
}

Page::start($report['crash_id']);
$facts = [
    'Received' => Page::time($report['received_at']),
    'Account' => Page::h($report['passport_text']),
    'State' => Page::h($report['state']) . ($report['reason'] !== null
        ? ': ' . Page::h($report['reason']) : ''),
    'Version' => Page::h($report['version']),
    'Module' => Page::h($report['module']),
];
if ($report['signature'] !== null) {
    $link = 'group.php?' . Page::query(['version' => $report['version'],
        'signature' => $report['signature']]);
    $facts['Signature'] = '<a href="' . Page::h($link) . '">' . Page::h($report['signature']) . '</a>';
}
if ($report['dump_sha256'] !== null) {
    $link = 'dump.php?' . Page::query(['id' => $report['crash_id']]);
    $facts['Dump'] = '<a href="' . Page::h($link) . '">' . Page::h($report['dump_name_text']) .
        '</a> (' . (int)$report['size'] . ' bytes, SHA-256 ' . Page::h($report['dump_sha256']) . ')';
}
echo "<table class=\"facts\">\n";
foreach ($facts as $name => $value) {
    echo Page::row(['<b>' . Page::h($name) . '</b>', $value]);
}
echo "</table>\n<h2>Description</h2>\n<pre class=\"description\">",
    Page::h($report['description_text']), "</pre>\n";
if ($report['console_log_text'] !== '') {
    echo "<h2>Console log</h2>\n<pre>", Page::h($report['console_log_text']), "</pre>\n";
}
$frames = json_decode($report['frames'] ?? '[]', true) ?? [];
if ($frames !== []) {
    echo "<h2>Stack</h2>\n<table class=\"frames\">\n", Page::row(['#', 'Frame'], 'th');
    foreach ($frames as $index => $frame) {
        echo Page::row([(string)$index, Page::h((string)$frame)]);
    }
    echo "</table>\n";
}
Page::end();
