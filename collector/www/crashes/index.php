<?php
// Top crash groups per version over a chosen period.
declare(strict_types=1);
require dirname(__DIR__, 2) . '/lib/Page.php';

const PERIODS = [1 => 'last day', 7 => 'last 7 days', 30 => 'last 30 days', 90 => 'last 90 days'];
const GROUPS_PER_VERSION = 20;

$days = (int)($_GET['days'] ?? 7);
if (!isset(PERIODS[$days])) {
    $days = 7;
}
$version = isset($_GET['version']) && is_string($_GET['version']) && $_GET['version'] !== ''
    ? $_GET['version'] : null;

try {
    $db = Page::database();
    $versions = $db->prepare("SELECT DISTINCT version FROM reports
        WHERE state = 'processed' AND received_at >= now() - make_interval(days => ?)
        ORDER BY version DESC");
    $versions->execute([$days]);
    $versionList = $versions->fetchAll(PDO::FETCH_COLUMN);

    $groups = $db->prepare("SELECT version, signature, reports, first_seen, last_seen FROM (
            SELECT version, signature, count(*) AS reports, min(received_at) AS first_seen,
                max(received_at) AS last_seen,
                row_number() OVER (PARTITION BY version ORDER BY count(*) DESC, signature) AS rank
            FROM reports
            WHERE state = 'processed' AND received_at >= now() - make_interval(days => :days)
                AND (CAST(:any AS text) IS NULL OR version = :version)
            GROUP BY version, signature) ranked
        WHERE rank <= :limit ORDER BY version DESC, reports DESC, signature");
    $groups->bindValue(':days', $days, PDO::PARAM_INT);
    foreach ([':any', ':version'] as $name) {
        $groups->bindValue($name, $version, $version === null ? PDO::PARAM_NULL : PDO::PARAM_STR);
    }
    $groups->bindValue(':limit', GROUPS_PER_VERSION, PDO::PARAM_INT);
    $groups->execute();
    $rows = $groups->fetchAll(PDO::FETCH_ASSOC);

    $waiting = $db->prepare("SELECT state, count(*) FROM reports
        WHERE state <> 'processed' AND received_at >= now() - make_interval(days => ?)
        GROUP BY state ORDER BY state");
    $waiting->execute([$days]);
    $others = $waiting->fetchAll(PDO::FETCH_KEY_PAIR);
} catch (Throwable $error) {
    error_log('crash pages: ' . $error->getMessage());
    Page::fail(500, 'The crash database cannot be read right now.');
}

Page::start('Top crashes');
echo '<form method="get" action="index.php"><label>Period <select name="days">';
foreach (PERIODS as $value => $label) {
    echo '<option value="', $value, '"', $value === $days ? ' selected' : '', '>',
        Page::h($label), '</option>';
}
echo '</select></label> <label>Version <select name="version"><option value="">all</option>';
foreach ($versionList as $listed) {
    echo '<option value="', Page::h($listed), '"', $listed === $version ? ' selected' : '', '>',
        Page::h($listed), '</option>';
}
echo "</select></label> <button type=\"submit\">Show</button></form>\n";

if ($rows === []) {
    echo "<p>No processed crash reports in this period.</p>\n";
}
$current = null;
foreach ($rows as $row) {
    if ($row['version'] !== $current) {
        if ($current !== null) {
            echo "</table>\n";
        }
        $current = $row['version'];
        echo '<h2>Version ', Page::h($current), "</h2>\n<table class=\"groups\">\n",
            Page::row(['Signature', 'Reports', 'First seen', 'Last seen'], 'th');
    }
    $link = 'group.php?' . Page::query(['version' => $row['version'],
        'signature' => $row['signature'], 'days' => $days]);
    echo Page::row(['<a href="' . Page::h($link) . '">' . Page::h($row['signature']) . '</a>',
        (string)(int)$row['reports'], Page::time($row['first_seen']), Page::time($row['last_seen'])]);
}
if ($current !== null) {
    echo "</table>\n";
}
if ($others !== []) {
    echo "<h2>Reports not in a group</h2>\n<table class=\"states\">\n", Page::row(['State', 'Reports'], 'th');
    foreach ($others as $state => $count) {
        echo Page::row([Page::h($state), (string)(int)$count]);
    }
    echo "</table>\n";
}
Page::end();
