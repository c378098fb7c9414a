<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>LumenoCli</name>
    <message numerus="yes">
        <source>the text has %n characters; a text item holds at most %1</source>
        <translation>
            <numerusform>the text has %n character; a text item holds at most %1</numerusform>
            <numerusform>the text has %n characters; a text item holds at most %1</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>preview: %n frames asked for, at most %1</source>
        <translation>
            <numerusform>preview: %n frame asked for, at most %1</numerusform>
            <numerusform>preview: %n frames asked for, at most %1</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n frames written to %1 (frame-00000.png to %2)</source>
        <translation>
            <numerusform>%n frame written to %1 (frame-00000.png to %2)</numerusform>
            <numerusform>%n frames written to %1 (frame-00000.png to %2)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Searching %n ports for a sign: %1%</source>
        <translation>
            <numerusform>Searching %n port for a sign: %1%</numerusform>
            <numerusform>Searching %n ports for a sign: %1%</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>differs from %1 in %n items</source>
        <translation>
            <numerusform>differs from %1 in %n item</numerusform>
            <numerusform>differs from %1 in %n items</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>SignController</name>
    <message numerus="yes">
        <source> (%n commands failed)</source>
        <translation>
            <numerusform> (%n command failed)</numerusform>
            <numerusform> (%n commands failed)</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>lumeno::TActionsForm</name>
    <message numerus="yes">
        <source>Backup not written: %n commands of the sign&apos;s read failed (no answer, refused or not whole), so the backup would be incomplete.</source>
        <translation>
            <numerusform>Backup not written: %n command of the sign&apos;s read failed (no answer, refused or not whole), so the backup would be incomplete.</numerusform>
            <numerusform>Backup not written: %n commands of the sign&apos;s read failed (no answer, refused or not whole), so the backup would be incomplete.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>lumeno::TFindSignForm</name>
    <message numerus="yes">
        <source>Searching %n ports…</source>
        <translation>
            <numerusform>Searching %n port…</numerusform>
            <numerusform>Searching %n ports…</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n signs found: choose one.</source>
        <translation>
            <numerusform>%n sign found: choose it.</numerusform>
            <numerusform>%n signs found: choose one.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>lumeno::TMainForm</name>
    <message numerus="yes">
        <source>Texts %1 hold characters the sign cannot show; they will be sent as ?.</source>
        <translation>
            <numerusform>Text %1 holds characters the sign cannot show; they will be sent as ?.</numerusform>
            <numerusform>Texts %1 hold characters the sign cannot show; they will be sent as ?.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n commands failed</source>
        <translation>
            <numerusform>%n command failed</numerusform>
            <numerusform>%n commands failed</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Restore not verified: %1 differ</source>
        <translation>
            <numerusform>Restore not verified: %1 differs</numerusform>
            <numerusform>Restore not verified: %1 differ</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>lumeno::TPixelEditor</name>
    <message numerus="yes">
        <source>Data length: %n bytes</source>
        <translation>
            <numerusform>Data length: %n byte</numerusform>
            <numerusform>Data length: %n bytes</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>lumeno::TPreviewWindow</name>
    <message numerus="yes">
        <source>: %n items, one round %1</source>
        <translation>
            <numerusform>: %n item, one round %1</numerusform>
            <numerusform>: %n items, one round %1</numerusform>
        </translation>
    </message>
</context>
</TS>
