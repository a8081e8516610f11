<?php
// A crash report server for tests and the demo: stores every report it receives in a
// folder of its own below "reports", beside the served tree, byte for byte:
//   fields/<name>   each text field's value
//   files/<field>   each uploaded file's bytes, files/<field>.name its name as sent
// and answers with the report's folder name.
$reports = dirname(__DIR__, 2) . '/reports';
$id = sprintf('%s-%04d', date('Ymd-His'), random_int(0, 9999));
$folder = "$reports/$id";
if (!mkdir("$folder/fields", 0777, true) || !mkdir("$folder/files", 0777, true)) {
    http_response_code(500);
    exit("cannot store the report\n");
}
foreach ($_POST as $name => $value) {
    file_put_contents("$folder/fields/" . basename((string)$name), $value);
}
foreach ($_FILES as $field => $file) {
    $target = "$folder/files/" . basename((string)$field);
    if ($file['error'] === UPLOAD_ERR_OK) {
        move_uploaded_file($file['tmp_name'], $target);
    } else {
        file_put_contents("$target.error", (string)$file['error']);
    }
    file_put_contents("$target.name", $file['name']);
}
header('Content-Type: text/plain');
echo "stored $id\n";
