<?php
// One crash group: its stack and its reports.
declare(strict_types=1);
require dirname(__DIR__, 2) . '/lib/Page.php';

const REPORTS_SHOWN = 100;

$version = $_GET['version'] ?? null;
$signature = $_GET['signature'] ?? null;
$days = max(1, min(3650, (int)($_GET['days'] ?? 90)));
if (!is_string($version) || !is_string($signature)) {
    Page::fail(400, 'Which group? The link names no version and signature.');
}
try {
    $db = Page::database();
    $latest = $db->prepare("SELECT module, array_to_json(frames) AS frames FROM reports
        WHERE state = 'processed' AND version = ? AND signature = ?
        ORDER BY received_at DESC LIMIT 1");
    $latest->execute([$version, $signature]);
    $group = $latest->fetch(PDO::FETCH_ASSOC);
    $reports = $db->prepare("SELECT crash_id, received_at FROM reports
        WHERE state = 'processed' AND version = ? AND signature = ?
            AND received_at >= now() - make_interval(days => ?)
        ORDER BY received_at DESC LIMIT " . REPORTS_SHOWN);
    $reports->execute([$version, $signature, $days]);
    $rows = $reports->fetchAll(PDO::FETCH_ASSOC);
} catch (Throwable $error) {
    error_log('crash pages: ' . $error->getMessage());
    Page::fail(500, 'The crash database cannot be read right now.');
}
if ($group === false) {
    Page::fail(404, 'No such crash group.');
}

Page::start($signature);
echo '<p>Version ', Page::h($version), ', module ', Page::h($group['module']), "</p>\n",
    "<h2>Stack of the latest report</h2>\n<table class=\"frames\">\n", Page::row(['#', 'Frame'], 'th');
foreach (json_decode($group['frames'] ?? '[]', true) ?? [] as $index => $frame) {
    echo Page::row([(string)$index, Page::h((string)$frame)]);
}
echo "</table>\n<h2>Reports in the last ", $days, " days</h2>\n<table class=\"reports\">\n",
    Page::row(['Crash id', 'Received'], 'th');
foreach ($rows as $row) {
    $link = 'report.php?' . Page::query(['id' => $row['crash_id']]);
    echo Page::row(['<a href="' . Page::h($link) . '">' . Page::h($row['crash_id']) . '</a>',
        Page::time($row['received_at'])]);
}
echo "</table>\n";
Page::end();
