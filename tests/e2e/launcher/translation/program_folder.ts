<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>KeloMsgBox</name>
    <message>
        <source>提示</source>
        <translation>Hint from the program folder</translation>
    </message>
</context>
</TS>
