<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>Backup</name>
    <message>
        <source>Issues:</source>
        <translation>Probleme:</translation>
    </message>
    <message>
        <source>Cannot continue.</source>
        <translation>Fortfahren nicht möglich.</translation>
    </message>
    <message>
        <source>Continue?</source>
        <translation>Fortfahren?</translation>
    </message>
    <message>
        <source>yes (assumed)</source>
        <translation>ja (angenommen)</translation>
    </message>
    <message>
        <source>no (nobody to confirm)</source>
        <translation>nein (niemand zum Bestätigen)</translation>
    </message>
    <message>
        <source>Document Type Declaration!</source>
        <translation>Dokumenttyp-Deklaration!</translation>
    </message>
    <message>
        <source>The document carries a document type declaration (DOCTYPE) and is refused.</source>
        <translation>Das Dokument enthält eine Dokumenttyp-Deklaration (DOCTYPE) und wird abgelehnt.</translation>
    </message>
    <message>
        <source>Malformed XML!</source>
        <translation>Fehlerhaftes XML!</translation>
    </message>
    <message>
        <source>%1 at offset %2</source>
        <translation>%1 an Position %2</translation>
    </message>
    <message>
        <source>Backup refused</source>
        <translation>Sicherung abgelehnt</translation>
    </message>
    <message>
        <source>Unable to read Backup!</source>
        <translation>Sicherung kann nicht gelesen werden!</translation>
    </message>
    <message>
        <source>%1: the file is too large for a backup</source>
        <translation>%1: Die Datei ist zu groß für eine Sicherung</translation>
    </message>
    <message>
        <source>Node &lt;%1&gt; not Found!</source>
        <translation>Knoten &lt;%1&gt; nicht gefunden!</translation>
    </message>
    <message>
        <source>COMMANDS Container not specified!</source>
        <translation>COMMANDS-Container nicht angegeben!</translation>
    </message>
    <message>
        <source>Unable to parse XML!</source>
        <translation>XML kann nicht gelesen werden!</translation>
    </message>
    <message>
        <source>This is Previous version of the XML Backup. Some incompatibilities might be ignored or converted! Upon saving, the XML Backup will be transformed to the latest compatible format. If considered necessary, create a backup copy in advance!</source>
        <translation>Dies ist eine frühere Version der XML-Sicherung. Einige Unverträglichkeiten werden möglicherweise übergangen oder umgewandelt! Beim Speichern wird die XML-Sicherung in das neueste kompatible Format umgewandelt. Legen Sie bei Bedarf vorher eine Sicherungskopie an!</translation>
    </message>
    <message>
        <source>Previous Version!</source>
        <translation>Frühere Version!</translation>
    </message>
    <message>
        <source>No content check</source>
        <translation>Keine Inhaltsprüfung</translation>
    </message>
    <message>
        <source>This backup was written without a content digest; damaged data cannot be detected.</source>
        <translation>Diese Sicherung wurde ohne Prüfsumme geschrieben; beschädigte Daten lassen sich nicht erkennen.</translation>
    </message>
    <message>
        <source>Param not loaded</source>
        <translation>Parameter nicht geladen</translation>
    </message>
    <message>
        <source>Param %1 not found</source>
        <translation>Parameter %1 nicht gefunden</translation>
    </message>
    <message>
        <source>Param %1.%2 not found</source>
        <translation>Parameter %1.%2 nicht gefunden</translation>
    </message>
    <message>
        <source>Finger not Found!</source>
        <translation>Kennung nicht gefunden!</translation>
    </message>
    <message>
        <source>Finger value not Found!</source>
        <translation>Kennungswert nicht gefunden!</translation>
    </message>
    <message>
        <source>Finger hash not Found!</source>
        <translation>Kennungs-Hash nicht gefunden!</translation>
    </message>
    <message>
        <source>Invalid Backup Identification!</source>
        <translation>Ungültige Kennung der Sicherung!</translation>
    </message>
    <message>
        <source>Unknown Hardware Version!</source>
        <translation>Unbekannte Hardware-Version!</translation>
    </message>
    <message>
        <source>Incompatible Backup Version!</source>
        <translation>Inkompatible Version der Sicherung!</translation>
    </message>
    <message>
        <source>Backup content damaged!</source>
        <translation>Inhalt der Sicherung beschädigt!</translation>
    </message>
    <message>
        <source>The data of the backup does not match its digest.</source>
        <translation>Die Daten der Sicherung passen nicht zu ihrer Prüfsumme.</translation>
    </message>
    <message>
        <source>Invalid Parameter %1!</source>
        <translation>Ungültiger Parameter %1!</translation>
    </message>
    <message>
        <source>Parameter Major Version Mismatch</source>
        <translation>Hauptversion des Parameters passt nicht</translation>
    </message>
    <message>
        <source>Parameter Minor Version Mismatch</source>
        <translation>Unterversion des Parameters passt nicht</translation>
    </message>
    <message>
        <source>Invalid Data in Parameter %1!</source>
        <translation>Ungültige Daten in Parameter %1!</translation>
    </message>
    <message>
        <source>Parameter Data size Mismatch</source>
        <translation>Datengröße des Parameters passt nicht</translation>
    </message>
</context>
<context>
    <name>COM_API</name>
    <message>
        <source>Virtual sign (%1)</source>
        <translation>Virtuelle Anzeige (%1)</translation>
    </message>
</context>
<context>
    <name>ConnStatus</name>
    <message>
        <source>Unknown</source>
        <translation>Unbekannt</translation>
    </message>
    <message>
        <source>Idle</source>
        <translation>Leerlauf</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>Verbindung wird aufgebaut</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>Verbunden</translation>
    </message>
    <message>
        <source>Already Connected</source>
        <translation>Bereits verbunden</translation>
    </message>
    <message>
        <source>Disconnecting</source>
        <translation>Verbindung wird getrennt</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>Getrennt</translation>
    </message>
    <message>
        <source>Not Connected</source>
        <translation>Nicht verbunden</translation>
    </message>
    <message>
        <source>Connection Timeout</source>
        <translation>Zeitüberschreitung beim Verbinden</translation>
    </message>
    <message>
        <source>Disconnected from Device</source>
        <translation>Vom Gerät getrennt</translation>
    </message>
    <message>
        <source>Unable to Connect</source>
        <translation>Verbindung nicht möglich</translation>
    </message>
    <message>
        <source>Invalid Connection Params</source>
        <translation>Ungültige Verbindungsparameter</translation>
    </message>
    <message>
        <source>Read Timeout</source>
        <translation>Zeitüberschreitung beim Lesen</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
</context>
<context>
    <name>FleetFile</name>
    <message>
        <source>is empty</source>
        <translation>ist leer</translation>
    </message>
    <message>
        <source>is not a file name</source>
        <translation>ist kein Dateiname</translation>
    </message>
    <message>
        <source>is longer than 200 bytes</source>
        <translation>ist länger als 200 Bytes</translation>
    </message>
    <message>
        <source>starts with &apos;-&apos;</source>
        <translation>beginnt mit &apos;-&apos;</translation>
    </message>
    <message>
        <source>contains &apos;/&apos;</source>
        <translation>enthält &apos;/&apos;</translation>
    </message>
    <message>
        <source>contains a control character</source>
        <translation>enthält ein Steuerzeichen</translation>
    </message>
    <message>
        <source>is not plain UTF-8 text</source>
        <translation>ist kein reiner UTF-8-Text</translation>
    </message>
    <message>
        <source>sign &quot;%1&quot; has no port= line</source>
        <translation>Anzeige „%1“ hat keine port=-Zeile</translation>
    </message>
    <message>
        <source>sign name %1 %2 (it names the sign&apos;s backup file)</source>
        <translation>Anzeigename %1 %2 (er benennt die Sicherungsdatei der Anzeige)</translation>
    </message>
    <message>
        <source>sign &quot;%1&quot; is listed twice (first at line %2)</source>
        <translation>Anzeige „%1“ ist doppelt aufgeführt (zuerst in Zeile %2)</translation>
    </message>
    <message>
        <source>%1= given twice for sign &quot;%2&quot;</source>
        <translation>%1= doppelt angegeben für Anzeige „%2“</translation>
    </message>
    <message>
        <source>port= is empty</source>
        <translation>port= ist leer</translation>
    </message>
    <message>
        <source>baud %1 is not a line speed of the sign (%2)</source>
        <translation>baud %1 ist keine Leitungsgeschwindigkeit der Anzeige (%2)</translation>
    </message>
    <message>
        <source>timeout %1 is not a number of milliseconds (1 to %2)</source>
        <translation>timeout %1 ist keine Anzahl Millisekunden (1 bis %2)</translation>
    </message>
    <message>
        <source>no signs: the file has no [sign name] section</source>
        <translation>keine Anzeigen: Die Datei hat keinen Abschnitt [Anzeigename]</translation>
    </message>
    <message>
        <source>%1: larger than 4 MB, not a fleet file</source>
        <translation>%1: größer als 4 MB, keine Flottendatei</translation>
    </message>
    <message>
        <source>sign name</source>
        <translation>Anzeigename</translation>
    </message>
    <message>
        <source>ca=, cert= and key= are for a TLS port (tls:// or rfc2217+tls://), and sign &quot;%1&quot; has none</source>
        <translation>ca=, cert= und key= gelten für einen TLS-Port (tls:// oder rfc2217+tls://), und die Anzeige „%1“ hat keinen</translation>
    </message>
    <message>
        <source>sign &quot;%1&quot; has a client certificate without its key, or a key without its certificate (cert= and key= go together)</source>
        <translation>die Anzeige „%1“ hat ein Client-Zertifikat ohne seinen Schlüssel oder einen Schlüssel ohne sein Zertifikat (cert= und key= gehören zusammen)</translation>
    </message>
    <message>
        <source>port %1 is not a valid network port (%2)</source>
        <translation>Port %1 ist kein gültiger Netzwerk-Port (%2)</translation>
    </message>
    <message>
        <source>%1= is empty</source>
        <translation>%1= ist leer</translation>
    </message>
    <message>
        <source>unknown key %1 (port, baud, timeout, ca, cert, key)</source>
        <translation>unbekannter Schlüssel %1 (port, baud, timeout, ca, cert, key)</translation>
    </message>
</context>
<context>
    <name>IniFile</name>
    <message>
        <source>Unable to write the settings file &quot;%1&quot;: %2</source>
        <translation>Die Einstellungsdatei „%1“ kann nicht geschrieben werden: %2</translation>
    </message>
</context>
<context>
    <name>IniSyntax</name>
    <message>
        <source>contains a NUL byte (not a text file?)</source>
        <translation>enthält ein NUL-Byte (keine Textdatei?)</translation>
    </message>
    <message>
        <source>is not UTF-8 text</source>
        <translation>ist kein UTF-8-Text</translation>
    </message>
    <message>
        <source>key %1 comes before the first [%2]</source>
        <translation>Schlüssel %1 steht vor dem ersten Abschnitt [%2]</translation>
    </message>
    <message>
        <source>a section header must end with &apos;]&apos;</source>
        <translation>eine Abschnittsüberschrift muss mit &apos;]&apos; enden</translation>
    </message>
    <message>
        <source>expected [%1] or key=value, found %2</source>
        <translation>[%1] oder Schlüssel=Wert erwartet, gefunden: %2</translation>
    </message>
    <message>
        <source>line %1: %2</source>
        <translation>Zeile %1: %2</translation>
    </message>
</context>
<context>
    <name>LED</name>
    <message>
        <source>Consecutive List</source>
        <translation>Fortlaufende Liste</translation>
    </message>
    <message>
        <source>Clock</source>
        <translation>Uhr</translation>
    </message>
    <message>
        <source>Text 1</source>
        <translation>Text 1</translation>
    </message>
    <message>
        <source>Text 2</source>
        <translation>Text 2</translation>
    </message>
    <message>
        <source>Text 3</source>
        <translation>Text 3</translation>
    </message>
    <message>
        <source>Text 4</source>
        <translation>Text 4</translation>
    </message>
    <message>
        <source>Text 5</source>
        <translation>Text 5</translation>
    </message>
    <message>
        <source>Text 6</source>
        <translation>Text 6</translation>
    </message>
    <message>
        <source>Text 7</source>
        <translation>Text 7</translation>
    </message>
    <message>
        <source>Text 8</source>
        <translation>Text 8</translation>
    </message>
    <message>
        <source>Text 9</source>
        <translation>Text 9</translation>
    </message>
    <message>
        <source>Text 10</source>
        <translation>Text 10</translation>
    </message>
    <message>
        <source>Graphic 1</source>
        <translation>Grafik 1</translation>
    </message>
    <message>
        <source>Graphic 2</source>
        <translation>Grafik 2</translation>
    </message>
    <message>
        <source>Graphic 3</source>
        <translation>Grafik 3</translation>
    </message>
    <message>
        <source>Graphic 4</source>
        <translation>Grafik 4</translation>
    </message>
    <message>
        <source>Very Slow</source>
        <translation>Sehr langsam</translation>
    </message>
    <message>
        <source>Slow</source>
        <translation>Langsam</translation>
    </message>
    <message>
        <source>Medium</source>
        <translation>Mittel</translation>
    </message>
    <message>
        <source>Fast</source>
        <translation>Schnell</translation>
    </message>
    <message>
        <source>Very Fast</source>
        <translation>Sehr schnell</translation>
    </message>
    <message>
        <source>Static</source>
        <translation>Statisch</translation>
    </message>
    <message>
        <source>Scroll left</source>
        <translation>Nach links</translation>
    </message>
</context>
<context>
    <name>Link</name>
    <message>
        <source>(not in the &quot;dialout&quot; group)</source>
        <translation>(nicht in der Gruppe „dialout“)</translation>
    </message>
    <message>
        <source>Access denied %1</source>
        <translation>Zugriff verweigert %1</translation>
    </message>
    <message>
        <source>the port</source>
        <translation>die Schnittstelle</translation>
    </message>
    <message>
        <source>Access to %1 was denied: the user is not allowed to use serial ports %2</source>
        <translation>Zugriff auf %1 verweigert: Der Benutzer darf keine seriellen Schnittstellen verwenden %2</translation>
    </message>
    <message>
        <source>%1 is in use by another program</source>
        <translation>%1 wird von einem anderen Programm verwendet</translation>
    </message>
    <message>
        <source>%1 does not exist</source>
        <translation>%1 existiert nicht</translation>
    </message>
    <message>
        <source>cannot open %1</source>
        <translation>%1 kann nicht geöffnet werden</translation>
    </message>
    <message>
        <source>cannot open %1: %2</source>
        <translation>%1 kann nicht geöffnet werden: %2</translation>
    </message>
    <message>
        <source>host name not found</source>
        <translation>Rechnername nicht gefunden</translation>
    </message>
    <message>
        <source>name lookup failed (name service not reachable)</source>
        <translation>Namensauflösung fehlgeschlagen (Namensdienst nicht erreichbar)</translation>
    </message>
    <message>
        <source>name lookup timed out</source>
        <translation>Zeitüberschreitung bei der Namensauflösung</translation>
    </message>
    <message>
        <source>the server refused RFC 2217 port control (not a telnet(rfc2217) port?)</source>
        <translation>der Server hat die Port-Steuerung nach RFC 2217 abgelehnt (kein telnet(rfc2217)-Port?)</translation>
    </message>
    <message>
        <source>no RFC 2217 answer from the server (not a telnet(rfc2217) port?)</source>
        <translation>keine Antwort nach RFC 2217 vom Server (kein telnet(rfc2217)-Port?)</translation>
    </message>
    <message>
        <source>connection refused</source>
        <translation>Verbindung abgelehnt</translation>
    </message>
    <message>
        <source>connection timed out</source>
        <translation>Zeitüberschreitung der Verbindung</translation>
    </message>
    <message>
        <source>network unreachable</source>
        <translation>Netzwerk nicht erreichbar</translation>
    </message>
    <message>
        <source>host unreachable</source>
        <translation>Rechner nicht erreichbar</translation>
    </message>
    <message>
        <source>host is down</source>
        <translation>Rechner ist nicht in Betrieb</translation>
    </message>
    <message>
        <source>connection reset by the server</source>
        <translation>Verbindung vom Server zurückgesetzt</translation>
    </message>
    <message>
        <source>connection closed by the server</source>
        <translation>Verbindung vom Server geschlossen</translation>
    </message>
    <message>
        <source>address not available</source>
        <translation>Adresse nicht verfügbar</translation>
    </message>
    <message>
        <source>cannot reach sign server %1: %2</source>
        <translation>Anzeigeserver %1 nicht erreichbar: %2</translation>
    </message>
    <message>
        <source>busy (used by another program)</source>
        <translation>belegt (von einem anderen Programm verwendet)</translation>
    </message>
    <message>
        <source>refused (no permission to use the port; is the user in the &quot;dialout&quot; group?)</source>
        <translation>abgelehnt (keine Berechtigung für die Schnittstelle; ist der Benutzer in der Gruppe „dialout“?)</translation>
    </message>
    <message>
        <source>not found (no such port)</source>
        <translation>nicht gefunden (keine solche Schnittstelle)</translation>
    </message>
    <message>
        <source>cannot be opened (%1)</source>
        <translation>lässt sich nicht öffnen (%1)</translation>
    </message>
    <message>
        <source>lost (the port stopped working during the search)</source>
        <translation>verloren (die Schnittstelle fiel während der Suche aus)</translation>
    </message>
    <message>
        <source>a client certificate needs its key, and a key its certificate</source>
        <translation>ein Client-Zertifikat braucht seinen Schlüssel und ein Schlüssel sein Zertifikat</translation>
    </message>
    <message>
        <source>larger than 1 MB</source>
        <translation>größer als 1 MB</translation>
    </message>
    <message>
        <source>not a valid network port (use %1)</source>
        <translation>kein gültiger Netzwerk-Port (%1 verwenden)</translation>
    </message>
    <message>
        <source>certificate of %1 is not trusted (self-signed)</source>
        <translation>dem Zertifikat von %1 wird nicht vertraut (selbstsigniert)</translation>
    </message>
    <message>
        <source>certificate of %1 is not trusted (unknown issuer)</source>
        <translation>dem Zertifikat von %1 wird nicht vertraut (unbekannter Aussteller)</translation>
    </message>
    <message>
        <source>certificate of %1 is not trusted (expired)</source>
        <translation>dem Zertifikat von %1 wird nicht vertraut (abgelaufen)</translation>
    </message>
    <message>
        <source>certificate of %1 is not trusted (not yet valid)</source>
        <translation>dem Zertifikat von %1 wird nicht vertraut (noch nicht gültig)</translation>
    </message>
    <message>
        <source>certificate of %1 is not trusted</source>
        <translation>dem Zertifikat von %1 wird nicht vertraut</translation>
    </message>
    <message>
        <source>certificate of %1 is for another host</source>
        <translation>das Zertifikat von %1 gilt für einen anderen Host</translation>
    </message>
    <message>
        <source>%1 requires a client certificate</source>
        <translation>%1 verlangt ein Client-Zertifikat</translation>
    </message>
    <message>
        <source>%1 refused the client certificate</source>
        <translation>%1 hat das Client-Zertifikat abgelehnt</translation>
    </message>
    <message>
        <source>TLS handshake with %1 timed out</source>
        <translation>TLS-Handshake mit %1: Zeitüberschreitung</translation>
    </message>
    <message>
        <source>TLS handshake with %1 failed</source>
        <translation>TLS-Handshake mit %1 gescheitert</translation>
    </message>
    <message>
        <source>the client key for %1 is refused: others can read it, or others than its owner can write it</source>
        <translation>der Client-Schlüssel für %1 wird abgelehnt: andere können ihn lesen, oder andere als sein Besitzer können ihn schreiben</translation>
    </message>
    <message>
        <source>the TLS files for %1 cannot be used (ca, cert, key)</source>
        <translation>die TLS-Dateien für %1 sind nicht verwendbar (ca, cert, key)</translation>
    </message>
    <message>
        <source>%1 or %2</source>
        <translation>%1 oder %2</translation>
    </message>
    <message>
        <source>a network address, not searched (the search is for serial ports)</source>
        <translation>eine Netzwerkadresse, nicht durchsucht (die Suche gilt seriellen Schnittstellen)</translation>
    </message>
</context>
<context>
    <name>LumenoCli</name>
    <message>
        <source>Run &quot;%1 --help&quot; for usage.</source>
        <translation>„%1 --help“ zeigt die Verwendung.</translation>
    </message>
    <message>
        <source>option --%1 takes no value</source>
        <translation>Option --%1 nimmt keinen Wert</translation>
    </message>
    <message>
        <source>unknown option --%1</source>
        <translation>unbekannte Option --%1</translation>
    </message>
    <message>
        <source>option --%1 needs a value</source>
        <translation>Option --%1 braucht einen Wert</translation>
    </message>
    <message>
        <source>option --%1 given twice</source>
        <translation>Option --%1 doppelt angegeben</translation>
    </message>
    <message>
        <source>unknown option %1</source>
        <translation>unbekannte Option %1</translation>
    </message>
    <message>
        <source>--port needs a port name</source>
        <translation>--port braucht einen Schnittstellennamen</translation>
    </message>
    <message>
        <source>no port given and none remembered in %1: use --port NAME (see &quot;lumeno-cli ports&quot;)</source>
        <translation>keine Schnittstelle angegeben und keine in %1 gemerkt: --port NAME verwenden (siehe „lumeno-cli ports“)</translation>
    </message>
    <message>
        <source>unsupported line speed &quot;%1&quot; (110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600, 115200, 128000 or 256000)</source>
        <translation>nicht unterstützte Leitungsgeschwindigkeit „%1“ (110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600, 115200, 128000 oder 256000)</translation>
    </message>
    <message>
        <source>invalid --timeout &quot;%1&quot; (milliseconds, 1 to 600000)</source>
        <translation>ungültiges --timeout „%1“ (Millisekunden, 1 bis 600000)</translation>
    </message>
    <message>
        <source>invalid --connect-timeout &quot;%1&quot; (milliseconds, 1 to 600000)</source>
        <translation>ungültiges --connect-timeout „%1“ (Millisekunden, 1 bis 600000)</translation>
    </message>
    <message>
        <source>%1 failed: %2</source>
        <translation>%1 fehlgeschlagen: %2</translation>
    </message>
    <message>
        <source>writing the sign failed: %1</source>
        <translation>Schreiben der Anzeige fehlgeschlagen: %1</translation>
    </message>
    <message>
        <source>no answer from the sign on %1 at %2 bit/s: check the port, the line speed and the cable (lumeno-cli find searches for the sign)</source>
        <translation>keine Antwort von der Anzeige an %1 bei %2 bit/s: Schnittstelle, Leitungsgeschwindigkeit und Kabel prüfen (lumeno-cli find sucht die Anzeige)</translation>
    </message>
    <message>
        <source>reading the sign failed: %1</source>
        <translation>Lesen der Anzeige fehlgeschlagen: %1</translation>
    </message>
    <message>
        <source>find: empty port name</source>
        <translation>find: leerer Schnittstellenname</translation>
    </message>
    <message>
        <source>cannot write %1: the folder does not exist</source>
        <translation>%1 kann nicht geschrieben werden: Der Ordner existiert nicht</translation>
    </message>
    <message>
        <source>no backup written</source>
        <translation>keine Sicherung geschrieben</translation>
    </message>
    <message>
        <source>cannot write the backup: %1</source>
        <translation>die Sicherung kann nicht geschrieben werden: %1</translation>
    </message>
    <message>
        <source>Backup written to %1</source>
        <translation>Sicherung geschrieben nach %1</translation>
    </message>
    <message>
        <source>the sign does not hold the backup&apos;s values after the restore:</source>
        <translation>die Anzeige enthält nach der Wiederherstellung nicht die Werte der Sicherung:</translation>
    </message>
    <message>
        <source>Restored %1 to the sign and checked it</source>
        <translation>%1 in die Anzeige zurückgeschrieben und geprüft</translation>
    </message>
    <message>
        <source>The sign holds the values of %1</source>
        <translation>Die Anzeige enthält die Werte von %1</translation>
    </message>
    <message>
        <source>invalid --time &quot;%1&quot; (YYYY-MM-DD HH:MM:SS, years 2000 to 2099)</source>
        <translation>ungültiges --time „%1“ (JJJJ-MM-TT HH:MM:SS, Jahre 2000 bis 2099)</translation>
    </message>
    <message>
        <source>Clock set to %1</source>
        <translation>Uhr gestellt auf %1</translation>
    </message>
    <message>
        <source>invalid --speed &quot;%1&quot; (very slow, slow, medium, fast, very fast, 0..4, default)</source>
        <translation>ungültiges --speed „%1“ (very slow, slow, medium, fast, very fast, 0..4, default)</translation>
    </message>
    <message>
        <source>invalid --brightness &quot;%1&quot; (10%, 20%, 40%, 60%, 80%, 100%, 0..99, default)</source>
        <translation>ungültiges --brightness „%1“ (10%, 20%, 40%, 60%, 80%, 100%, 0..99, default)</translation>
    </message>
    <message>
        <source>invalid --effect &quot;%1&quot; (static, scroll left, 0..1)</source>
        <translation>ungültiges --effect „%1“ (static, scroll left, 0..1)</translation>
    </message>
    <message>
        <source>invalid --show-time &quot;%1&quot; (seconds, 0..255)</source>
        <translation>ungültiges --show-time „%1“ (Sekunden, 0..255)</translation>
    </message>
    <message>
        <source>invalid --in-list &quot;%1&quot; (yes or no)</source>
        <translation>ungültiges --in-list „%1“ (yes oder no)</translation>
    </message>
    <message>
        <source>invalid %1 number &quot;%2&quot; (1 to %3)</source>
        <translation>ungültige Nummer für %1: „%2“ (1 bis %3)</translation>
    </message>
    <message>
        <source>Nothing to write: the sign already holds these values</source>
        <translation>Nichts zu schreiben: Die Anzeige enthält diese Werte bereits</translation>
    </message>
    <message>
        <source>Written: %1</source>
        <translation>Geschrieben: %1</translation>
    </message>
    <message>
        <source>unknown font family &quot;%1&quot; (&quot;fc-list : family&quot; lists the installed ones)</source>
        <translation>unbekannte Schriftfamilie „%1“ („fc-list : family“ listet die installierten auf)</translation>
    </message>
    <message>
        <source>invalid --size &quot;%1&quot; (pixels, %2 to %3)</source>
        <translation>ungültiges --size „%1“ (Pixel, %2 bis %3)</translation>
    </message>
    <message>
        <source>invalid --align &quot;%1&quot; (left, center or right)</source>
        <translation>ungültiges --align „%1“ (left, center oder right)</translation>
    </message>
    <message>
        <source>invalid --%1 &quot;%2&quot; (pixels, %3 to %4)</source>
        <translation>ungültiges --%1 „%2“ (Pixel, %3 bis %4)</translation>
    </message>
    <message>
        <source>cannot write %1: %2</source>
        <translation>%1 kann nicht geschrieben werden: %2</translation>
    </message>
    <message>
        <source>Picture written to %1</source>
        <translation>Bild geschrieben nach %1</translation>
    </message>
    <message>
        <source>set-graphic: missing argument FILE (or --text TEXT)</source>
        <translation>set-graphic: Argument DATEI fehlt (oder --text TEXT)</translation>
    </message>
    <message>
        <source>set-graphic: the text options need --text</source>
        <translation>set-graphic: Die Textoptionen brauchen --text</translation>
    </message>
    <message>
        <source>cannot use the picture %1: %2</source>
        <translation>das Bild %1 kann nicht verwendet werden: %2</translation>
    </message>
    <message>
        <source>set-graphic: give either FILE or --text, not both</source>
        <translation>set-graphic: entweder DATEI oder --text angeben, nicht beides</translation>
    </message>
    <message>
        <source>Graphic %1 saved to %2</source>
        <translation>Grafik %1 gespeichert nach %2</translation>
    </message>
    <message>
        <source>invalid mode &quot;%1&quot; (consecutive list, clock, text 1..text 10, graphic 1..graphic 4, 0..15)</source>
        <translation>ungültiger Modus „%1“ (consecutive list, clock, text 1..text 10, graphic 1..graphic 4, 0..15)</translation>
    </message>
    <message>
        <source>invalid --speed &quot;%1&quot; (very slow, slow, medium, fast, very fast, 0..4)</source>
        <translation>ungültiges --speed „%1“ (very slow, slow, medium, fast, very fast, 0..4)</translation>
    </message>
    <message>
        <source>invalid --brightness &quot;%1&quot; (10%, 20%, 40%, 60%, 80%, 100%, 0..99)</source>
        <translation>ungültiges --brightness „%1“ (10%, 20%, 40%, 60%, 80%, 100%, 0..99)</translation>
    </message>
    <message>
        <source>set-defaults needs --speed and/or --brightness</source>
        <translation>set-defaults braucht --speed und/oder --brightness</translation>
    </message>
    <message>
        <source>cannot write %1</source>
        <translation>%1 kann nicht geschrieben werden</translation>
    </message>
    <message>
        <source>preview: give either --at T OUT.png or --frames DIR --fps N --seconds S</source>
        <translation>preview: entweder --at T AUS.png oder --frames ORDNER --fps N --seconds S angeben</translation>
    </message>
    <message>
        <source>preview --at: give the picture file to write (OUT.png)</source>
        <translation>preview --at: die zu schreibende Bilddatei angeben (AUS.png)</translation>
    </message>
    <message>
        <source>preview --at takes no --fps or --seconds</source>
        <translation>preview --at nimmt kein --fps oder --seconds</translation>
    </message>
    <message>
        <source>invalid --at &quot;%1&quot; (seconds, 0 or more)</source>
        <translation>ungültiges --at „%1“ (Sekunden, 0 oder mehr)</translation>
    </message>
    <message>
        <source>preview --frames: unexpected argument &quot;%1&quot;</source>
        <translation>preview --frames: unerwartetes Argument „%1“</translation>
    </message>
    <message>
        <source>preview --frames needs --fps N and --seconds S</source>
        <translation>preview --frames braucht --fps N und --seconds S</translation>
    </message>
    <message>
        <source>invalid --fps &quot;%1&quot; (frames per second, 1 to 1000)</source>
        <translation>ungültiges --fps „%1“ (Bilder pro Sekunde, 1 bis 1000)</translation>
    </message>
    <message>
        <source>invalid --seconds &quot;%1&quot; (more than 0)</source>
        <translation>ungültiges --seconds „%1“ (mehr als 0)</translation>
    </message>
    <message>
        <source>cannot make the folder %1</source>
        <translation>der Ordner %1 kann nicht angelegt werden</translation>
    </message>
    <message>
        <source>Frame at %1 s (%2) written to %3</source>
        <translation>Bild bei %1 s (%2) geschrieben nach %3</translation>
    </message>
    <message>
        <source>fleet: unknown command &quot;%1&quot; (read, backup, restore, diff or set-clock)</source>
        <translation>fleet: unbekannter Befehl „%1“ (read, backup, restore, diff oder set-clock)</translation>
    </message>
    <message>
        <source>fleet %1: missing argument DIR</source>
        <translation>fleet %1: Argument ORDNER fehlt</translation>
    </message>
    <message>
        <source>fleet %1: unexpected argument &quot;%2&quot;</source>
        <translation>fleet %1: unerwartetes Argument „%2“</translation>
    </message>
    <message>
        <source>fleet %1 does not take --json</source>
        <translation>fleet %1 nimmt kein --json</translation>
    </message>
    <message>
        <source>fleet %1 does not take --yes</source>
        <translation>fleet %1 nimmt kein --yes</translation>
    </message>
    <message>
        <source>fleet %1 does not take --time</source>
        <translation>fleet %1 nimmt kein --time</translation>
    </message>
    <message>
        <source>invalid --jobs &quot;%1&quot; (1 to %2)</source>
        <translation>ungültiges --jobs „%1“ (1 bis %2)</translation>
    </message>
    <message>
        <source>unknown command &quot;%1&quot;</source>
        <translation>unbekannter Befehl „%1“</translation>
    </message>
    <message>
        <source>%1: missing argument (see &quot;lumeno-cli %2 --help&quot;)</source>
        <translation>%1: Argument fehlt (siehe „lumeno-cli %2 --help“)</translation>
    </message>
    <message>
        <source>%1: unexpected argument &quot;%2&quot;</source>
        <translation>%1: unerwartetes Argument „%2“</translation>
    </message>
    <message>
        <source>%1 does not take --%2</source>
        <translation>%1 nimmt kein --%2</translation>
    </message>
    <message>
        <source>
Run &quot;lumeno-cli --help&quot; for the options every command takes and the exit status.
</source>
        <translation>
„lumeno-cli --help“ zeigt die Optionen aller Befehle und die Rückgabewerte.
</translation>
    </message>
    <message>
        <source>no command given</source>
        <translation>kein Befehl angegeben</translation>
    </message>
    <message>
        <source>%1: sign found at %2 bit/s, firmware %3</source>
        <translation>%1: Anzeige gefunden bei %2 bit/s, Firmware %3</translation>
    </message>
    <message>
        <source>%1: sign found at %2 bit/s, no firmware text in its answer</source>
        <translation>%1: Anzeige gefunden bei %2 bit/s, kein Firmware-Text in ihrer Antwort</translation>
    </message>
    <message>
        <source>%1: no sign at any speed</source>
        <translation>%1: bei keiner Geschwindigkeit eine Anzeige</translation>
    </message>
    <message>
        <source>%1: search not finished</source>
        <translation>%1: Suche nicht beendet</translation>
    </message>
    <message>
        <source>no serial ports found; name one: lumeno-cli find PORT</source>
        <translation>keine seriellen Schnittstellen gefunden; eine angeben: lumeno-cli find PORT</translation>
    </message>
    <message>
        <source>no backup file %1</source>
        <translation>keine Sicherungsdatei %1</translation>
    </message>
    <message>
        <source>the backup file %1 was refused</source>
        <translation>die Sicherungsdatei %1 wurde abgelehnt</translation>
    </message>
    <message>
        <source>the backup file %1 was refused: %2</source>
        <translation>die Sicherungsdatei %1 wurde abgelehnt: %2</translation>
    </message>
    <message>
        <source>setting the clock failed: %1</source>
        <translation>Stellen der Uhr fehlgeschlagen: %1</translation>
    </message>
    <message>
        <source>clock set to %1</source>
        <translation>Uhr gestellt auf %1</translation>
    </message>
    <message>
        <source>no answer from the sign on %1 at %2 bit/s</source>
        <translation>keine Antwort von der Anzeige an %1 bei %2 bit/s</translation>
    </message>
    <message>
        <source>read</source>
        <translation>gelesen</translation>
    </message>
    <message>
        <source>cannot write the backup %1: %2</source>
        <translation>die Sicherung %1 kann nicht geschrieben werden: %2</translation>
    </message>
    <message>
        <source>backup written</source>
        <translation>Sicherung geschrieben</translation>
    </message>
    <message>
        <source>holds the values of %1</source>
        <translation>enthält die Werte von %1</translation>
    </message>
    <message>
        <source>reading the sign back failed: %1</source>
        <translation>Zurücklesen der Anzeige fehlgeschlagen: %1</translation>
    </message>
    <message>
        <source>the sign does not hold the backup&apos;s values after the restore</source>
        <translation>die Anzeige enthält nach der Wiederherstellung nicht die Werte der Sicherung</translation>
    </message>
    <message>
        <source>restored and checked</source>
        <translation>wiederhergestellt und geprüft</translation>
    </message>
    <message>
        <source>%1 equal, %2 differ, %3 failed</source>
        <translation>%1 gleich, %2 abweichend, %3 fehlgeschlagen</translation>
    </message>
    <message>
        <source>%1 done, %2 failed</source>
        <translation>%1 erledigt, %2 fehlgeschlagen</translation>
    </message>
    <message>
        <source>the fleet file was refused: %1</source>
        <translation>die Flottendatei wurde abgelehnt: %1</translation>
    </message>
    <message>
        <source>%1 is not a folder</source>
        <translation>%1 ist kein Ordner</translation>
    </message>
    <message>
        <source>Reading clock</source>
        <translation>Uhr lesen</translation>
    </message>
    <message>
        <source>reading the clock</source>
        <translation>Lesen der Uhr</translation>
    </message>
    <message>
        <source>Setting clock</source>
        <translation>Uhr stellen</translation>
    </message>
    <message>
        <source>setting the clock</source>
        <translation>Stellen der Uhr</translation>
    </message>
    <message>
        <source>Reading graphic</source>
        <translation>Grafik lesen</translation>
    </message>
    <message>
        <source>reading graphic %1</source>
        <translation>Lesen von Grafik %1</translation>
    </message>
    <message>
        <source>Usage: lumeno-cli ports [--json]
Lists the serial ports of this computer and the running virtual signs, one a
line: the name to give to --port, then a tab and a description when one is
known. With --json: an array of {&quot;name&quot;, &quot;description&quot;}.
</source>
        <translation>Aufruf: lumeno-cli ports [--json]
Listet die seriellen Schnittstellen dieses Computers und die laufenden
virtuellen Anzeigen auf, eine pro Zeile: der Name für --port, dann ein
Tabulator und eine Beschreibung, wenn eine bekannt ist. Mit --json: ein Array
aus {&quot;name&quot;, &quot;description&quot;}.
</translation>
    </message>
    <message>
        <source>Usage: lumeno-cli read [--port NAME] [--baud N] [--timeout MS] [--json]
Reads the whole sign (firmware, clock, settings, ten texts, four graphics) and
prints its configuration. Nothing is printed on standard output when any
command of the read failed (exit 1).

With --json the output is one object:
  {&quot;firmware&quot;: text,
   &quot;clock&quot;: {&quot;sec&quot;, &quot;min&quot;, &quot;hour&quot;, &quot;day&quot;, &quot;month&quot;, &quot;year&quot;},  (year within the century)
   &quot;mode&quot;: number, &quot;default_speed&quot;: number, &quot;default_brightness&quot;: number,
   &quot;list_mask&quot;: number,
   &quot;texts&quot;: [{&quot;index&quot;, &quot;speed&quot;, &quot;brightness&quot;, &quot;effect&quot;, &quot;show_time&quot;, &quot;in_list&quot;,
              &quot;text&quot;} x 10],
   &quot;graphics&quot;: [{&quot;index&quot;, &quot;speed&quot;, &quot;brightness&quot;, &quot;effect&quot;, &quot;show_time&quot;, &quot;in_list&quot;,
                 &quot;length&quot;, &quot;data&quot;} x 4]}
&quot;index&quot; counts from 1 as the desktop tool numbers the items; speed and
brightness 255 mean &quot;use the default&quot;; &quot;data&quot; is the first &quot;length&quot; bytes of
the picture as upper-case hexadecimal.
</source>
        <translation>Aufruf: lumeno-cli read [--port NAME] [--baud N] [--timeout MS] [--json]
Liest die ganze Anzeige (Firmware, Uhr, Einstellungen, zehn Texte, vier
Grafiken) und gibt ihre Konfiguration aus. Auf der Standardausgabe erscheint
nichts, wenn ein Befehl des Lesens fehlgeschlagen ist (Rückgabewert 1).

Mit --json ist die Ausgabe ein Objekt:
  {&quot;firmware&quot;: Text,
   &quot;clock&quot;: {&quot;sec&quot;, &quot;min&quot;, &quot;hour&quot;, &quot;day&quot;, &quot;month&quot;, &quot;year&quot;},  (Jahr innerhalb des Jahrhunderts)
   &quot;mode&quot;: Zahl, &quot;default_speed&quot;: Zahl, &quot;default_brightness&quot;: Zahl,
   &quot;list_mask&quot;: Zahl,
   &quot;texts&quot;: [{&quot;index&quot;, &quot;speed&quot;, &quot;brightness&quot;, &quot;effect&quot;, &quot;show_time&quot;, &quot;in_list&quot;,
              &quot;text&quot;} x 10],
   &quot;graphics&quot;: [{&quot;index&quot;, &quot;speed&quot;, &quot;brightness&quot;, &quot;effect&quot;, &quot;show_time&quot;, &quot;in_list&quot;,
                 &quot;length&quot;, &quot;data&quot;} x 4]}
&quot;index&quot; zählt ab 1, wie das Desktop-Programm die Elemente nummeriert; speed
und brightness 255 bedeuten „Standard verwenden“; &quot;data&quot; sind die ersten
&quot;length&quot; Bytes des Bildes als hexadezimale Großbuchstaben.
</translation>
    </message>
    <message>
        <source>Usage: lumeno-cli backup [FILE] [--port NAME] [--baud N] [--timeout MS]
Reads the whole sign and writes the backup file (XML, as the desktop tool&apos;s
Backup writes it). Without FILE, or when FILE is a folder, the file is named
Backup_LED_dd_mmm_yyyy_hh_nn.xml after the current time. The file is written
only after a complete read, through a temporary file: a failed read (exit 1)
or a failed write (exit 3) leaves no file and does not touch an existing one.
</source>
        <translation>Aufruf: lumeno-cli backup [DATEI] [--port NAME] [--baud N] [--timeout MS]
Liest die ganze Anzeige und schreibt die Sicherungsdatei (XML, wie sie die
Sicherung des Desktop-Programms schreibt). Ohne DATEI, oder wenn DATEI ein
Ordner ist, heißt die Datei Backup_LED_dd_mmm_yyyy_hh_nn.xml nach der
aktuellen Zeit. Die Datei wird erst nach einem vollständigen Lesen über eine
temporäre Datei geschrieben: Ein gescheitertes Lesen (Rückgabewert 1) oder
Schreiben (Rückgabewert 3) hinterlässt keine Datei und lässt eine vorhandene
unberührt.
</translation>
    </message>
    <message>
        <source>Usage: lumeno-cli restore FILE [--yes] [--port NAME] [--baud N] [--timeout MS]
Loads and checks a backup file, then writes every value in it to the sign
(display mode, defaults and list, all ten texts, all four graphics; not the
clock), reads the sign back and checks that it holds what the file holds.
Issues of the file are printed on standard error: a file with a refusing issue
is not used (exit 3, nothing is sent); issues that ask for confirmation need
--yes. Exit 1 when a command failed or the sign reads back differently.
</source>
        <translation>Aufruf: lumeno-cli restore DATEI [--yes] [--port NAME] [--baud N] [--timeout MS]
Lädt und prüft eine Sicherungsdatei, schreibt dann jeden ihrer Werte in die
Anzeige (Anzeigemodus, Standardwerte und Liste, alle zehn Texte, alle vier
Grafiken; nicht die Uhr), liest die Anzeige zurück und prüft, dass sie
enthält, was die Datei enthält. Probleme der Datei werden auf der
Standardfehlerausgabe gezeigt: Eine Datei mit einem ablehnenden Problem wird
nicht verwendet (Rückgabewert 3, nichts wird gesendet); Probleme, die eine
Bestätigung verlangen, brauchen --yes. Rückgabewert 1, wenn ein Befehl
fehlgeschlagen ist oder die Anzeige anders zurückgelesen wird.
</translation>
    </message>
    <message>
        <source>Usage: lumeno-cli diff FILE [--yes] [--port NAME] [--baud N] [--timeout MS]
Reads the whole sign and prints every item that differs from the backup file,
compared as the desktop tool compares before saving (the clock is not
compared). Exit 0 when equal, 4 when different, 3 when the file is refused,
1 when the read failed.
</source>
        <translation>Aufruf: lumeno-cli diff DATEI [--yes] [--port NAME] [--baud N] [--timeout MS]
Liest die ganze Anzeige und gibt jedes Element aus, das von der
Sicherungsdatei abweicht, verglichen wie das Desktop-Programm vor dem
Speichern vergleicht (die Uhr wird nicht verglichen). Rückgabewert 0 bei
Gleichheit, 4 bei Abweichung, 3, wenn die Datei abgelehnt wird, 1, wenn das
Lesen fehlgeschlagen ist.
</translation>
    </message>
    <message>
        <source>Usage: lumeno-cli read-clock [--json] [--port NAME] [--baud N] [--timeout MS]
Reads the sign&apos;s clock and prints it as YYYY-MM-DD HH:MM:SS (the sign keeps
the year within the century; it is shown as 20YY). With --json:
{&quot;sec&quot;, &quot;min&quot;, &quot;hour&quot;, &quot;day&quot;, &quot;month&quot;, &quot;year&quot;} with the year within the century.
</source>
        <translation>Aufruf: lumeno-cli read-clock [--json] [--port NAME] [--baud N] [--timeout MS]
Liest die Uhr der Anzeige und gibt sie als YYYY-MM-DD HH:MM:SS aus (die
Anzeige speichert das Jahr innerhalb des Jahrhunderts; es wird als 20YY
gezeigt). Mit --json: {&quot;sec&quot;, &quot;min&quot;, &quot;hour&quot;, &quot;day&quot;, &quot;month&quot;, &quot;year&quot;} mit dem
Jahr innerhalb des Jahrhunderts.
</translation>
    </message>
    <message>
        <source>Usage: lumeno-cli set-clock [--time &quot;YYYY-MM-DD HH:MM:SS&quot;] [--port NAME] [--baud N] [--timeout MS]
Sets the sign&apos;s clock from this computer&apos;s local time, or to the time given
with --time (years 2000 to 2099).
</source>
        <translation>Aufruf: lumeno-cli set-clock [--time &quot;YYYY-MM-DD HH:MM:SS&quot;] [--port NAME] [--baud N] [--timeout MS]
Stellt die Uhr der Anzeige nach der Ortszeit dieses Computers oder auf die mit
--time angegebene Zeit (Jahre 2000 bis 2099).
</translation>
    </message>
    <message>
        <source>Usage: lumeno-cli set-text N TEXT [--speed S] [--brightness B] [--effect E]
                          [--show-time T] [--in-list yes|no] [--port NAME] [--baud N] [--timeout MS]
Reads the sign, puts TEXT (at most 250 characters of the Windows-1252 set;
others become &quot;?&quot; and are listed on standard error) into text item N (1 to
10), changes the given settings of that item, and writes only what differs
from what the sign holds.
  --speed S        very slow .. very fast, 0..4, or default
  --brightness B   10% .. 100%, a value 0..99, or default
  --effect E       static or scroll left (0..1)
  --show-time T    seconds, 0..255
  --in-list yes|no whether the item is in the consecutive list
</source>
        <translation>Aufruf: lumeno-cli set-text N TEXT [--speed S] [--brightness B] [--effect E]
                          [--show-time T] [--in-list yes|no] [--port NAME] [--baud N] [--timeout MS]
Liest die Anzeige, setzt TEXT (höchstens 250 Zeichen des Zeichensatzes
Windows-1252; andere werden zu „?“ und auf der Standardfehlerausgabe
aufgeführt) in Textelement N (1 bis 10), ändert die angegebenen Einstellungen
dieses Elements und schreibt nur, was von dem abweicht, was die Anzeige
enthält.
  --speed S        very slow .. very fast, 0..4 oder default
  --brightness B   10% .. 100%, ein Wert 0..99 oder default
  --effect E       static oder scroll left (0..1)
  --show-time T    Sekunden, 0..255
  --in-list yes|no ob das Element in der fortlaufenden Liste steht
</translation>
    </message>
    <message>
        <source>Usage: lumeno-cli set-graphic N FILE [--speed S] [--brightness B] [--effect E]
                             [--show-time T] [--in-list yes|no] [--port NAME] [--baud N] [--timeout MS]
       lumeno-cli set-graphic N --text TEXT [--font FAMILY] [--size PX] [--align A]
                             [--offset-x N] [--offset-y N] [--bold] [the options above]
Reads the sign, loads the BMP or PNG picture FILE into graphic item N (1 to 4)
as the desktop tool does (drawn unscaled at the top left of 384 x 16 pixels,
reduced to black and white; white is a lit LED), changes the given settings
of that item (as for set-text), and writes only what differs.
Exit 3 when the picture cannot be read.
With --text, the picture is TEXT drawn as render-text draws it (see
&quot;lumeno-cli render-text --help&quot; for the text options); it is written exactly
as a loaded picture would be.
</source>
        <translation>Aufruf: lumeno-cli set-graphic N DATEI [--speed S] [--brightness B] [--effect E]
                             [--show-time T] [--in-list yes|no] [--port NAME] [--baud N] [--timeout MS]
        lumeno-cli set-graphic N --text TEXT [--font FAMILIE] [--size PX] [--align A]
                             [--offset-x N] [--offset-y N] [--bold] [die Optionen oben]
Liest die Anzeige, lädt das BMP- oder PNG-Bild DATEI in Grafikelement N (1 bis
4), wie es das Desktop-Programm tut (ungeskaliert oben links in 384 x 16
Pixel gezeichnet, auf Schwarz und Weiß reduziert; Weiß ist eine leuchtende
LED), ändert die angegebenen Einstellungen dieses Elements (wie bei set-text)
und schreibt nur, was abweicht.
Rückgabewert 3, wenn das Bild nicht gelesen werden kann.
Mit --text ist das Bild TEXT, gezeichnet wie render-text zeichnet (siehe
„lumeno-cli render-text --help“ für die Textoptionen); es wird genau wie ein
geladenes Bild geschrieben.
</translation>
    </message>
    <message>
        <source>Usage: lumeno-cli get-graphic N FILE [--port NAME] [--baud N] [--timeout MS]
Reads graphic item N (1 to 4) from the sign and saves its picture (384 x 16,
lit LEDs white) as FILE: PNG when the name ends in .png, BMP otherwise.
Exit 3 when the file cannot be written.
</source>
        <translation>Aufruf: lumeno-cli get-graphic N DATEI [--port NAME] [--baud N] [--timeout MS]
Liest Grafikelement N (1 bis 4) aus der Anzeige und speichert sein Bild
(384 x 16, leuchtende LEDs weiß) als DATEI: PNG, wenn der Name auf .png
endet, sonst BMP.
Rückgabewert 3, wenn die Datei nicht geschrieben werden kann.
</translation>
    </message>
    <message>
        <source>Usage: lumeno-cli set-mode MODE [--port NAME] [--baud N] [--timeout MS]
Reads the sign and sets its display mode: consecutive list, clock, text 1 ..
text 10, graphic 1 .. graphic 4, or the number 0..15. Writes only when the
mode differs.
</source>
        <translation>Aufruf: lumeno-cli set-mode MODUS [--port NAME] [--baud N] [--timeout MS]
Liest die Anzeige und setzt ihren Anzeigemodus: consecutive list, clock,
text 1 .. text 10, graphic 1 .. graphic 4 oder die Zahl 0..15. Schreibt nur,
wenn der Modus abweicht.
</translation>
    </message>
    <message>
        <source>Usage: lumeno-cli set-defaults [--speed S] [--brightness B] [--port NAME] [--baud N] [--timeout MS]
Reads the sign and sets its default speed (very slow .. very fast, 0..4)
and/or default brightness (10% .. 100%, a value 0..99). At least one of the
two options is needed. Writes only what differs.
</source>
        <translation>Aufruf: lumeno-cli set-defaults [--speed S] [--brightness B] [--port NAME] [--baud N] [--timeout MS]
Liest die Anzeige und setzt ihre Standardgeschwindigkeit (very slow .. very
fast, 0..4) und/oder Standardhelligkeit (10% .. 100%, ein Wert 0..99).
Mindestens eine der beiden Optionen ist nötig. Schreibt nur, was abweicht.
</translation>
    </message>
    <message>
        <source>Usage: lumeno-cli render-text TEXT FILE [--font FAMILY] [--size PX]
                             [--align left|center|right] [--offset-x N] [--offset-y N] [--bold]
Draws TEXT as one line into a 384 x 16 black and white picture (white is a
lit LED) and writes it as FILE: PNG when the name ends in .png, BMP
otherwise. Needs no sign and no display. Any script works: letters are
shaped and ordered as the text layout of the desktop tool does it (Arabic
joins, Hebrew and Arabic run right to left); characters the font lacks come
from another installed font.
  --font FAMILY    an installed font family (default Unifont, whose 16 px
                   glyphs fill the 16 rows exactly); &quot;fc-list : family&quot;
                   lists them. An unknown family exits 2.
  --size PX        pixel size, 4..64 (default 16)
  --align A        left, center or right (default left)
  --offset-x N     moves the text N pixels right (negative: left), -384..384
  --offset-y N     moves the text N pixels down (negative: up), -384..384
  --bold           bold (strokes one pixel wider when the font has no bold)
Text wider than 384 px is still written, cut at the right edge (at the left
edge when right-aligned), and &quot;text is N px wide, cut to 384&quot; is printed on
standard error; ink outside the 16 rows is clipped and reported too.
Exit 3 when the file cannot be written.
</source>
        <translation>Aufruf: lumeno-cli render-text TEXT DATEI [--font FAMILIE] [--size PX]
                             [--align left|center|right] [--offset-x N] [--offset-y N] [--bold]
Zeichnet TEXT als eine Zeile in ein Schwarz-Weiß-Bild mit 384 x 16 Pixeln
(Weiß ist eine leuchtende LED) und schreibt es als DATEI: PNG, wenn der Name
auf .png endet, sonst BMP. Braucht weder Anzeige noch Bildschirm. Jede Schrift
funktioniert: Buchstaben werden so geformt und angeordnet, wie es das
Textlayout des Desktop-Programms tut (arabische Verbindungen, Hebräisch und
Arabisch von rechts nach links); Zeichen, die der Schrift fehlen, kommen aus
einer anderen installierten Schrift.
  --font FAMILIE   eine installierte Schriftfamilie (Vorgabe Unifont, deren
                   16-px-Zeichen die 16 Zeilen genau füllen); „fc-list : family“
                   listet sie auf. Eine unbekannte Familie ergibt Rückgabewert 2.
  --size PX        Pixelgröße, 4..64 (Vorgabe 16)
  --align A        left, center oder right (Vorgabe left)
  --offset-x N     verschiebt den Text um N Pixel nach rechts (negativ:
                   links), -384..384
  --offset-y N     verschiebt den Text um N Pixel nach unten (negativ: oben),
                   -384..384
  --bold           fett (Striche ein Pixel breiter, wenn die Schrift keinen
                   Fettschnitt hat)
Text, der breiter als 384 px ist, wird trotzdem geschrieben, am rechten Rand
abgeschnitten (am linken bei Rechtsausrichtung), und „der Text ist N px
breit, auf 384 gekürzt“ erscheint auf der Standardfehlerausgabe; Tinte
außerhalb der 16 Zeilen wird abgeschnitten und ebenfalls gemeldet.
Rückgabewert 3, wenn die Datei nicht geschrieben werden kann.
</translation>
    </message>
    <message>
        <source>Usage: lumeno-cli preview [--backup FILE] --at T OUT.png
       lumeno-cli preview [--backup FILE] --frames DIR --fps N --seconds S
Plays a configuration as the sign would and writes what it shows: with --at,
the frame at T seconds after the start of playing into OUT.png; with
--frames, the frames at 0, 1/N, 2/N, ... seconds up to S seconds into DIR
(made when missing) as frame-00000.png, frame-00001.png, ... Each frame is a
384 x 16 grey PNG: one pixel per LED, its level as the grey value (0 dark,
255 fully lit). The configuration is the backup FILE, or else the sign on
--port, read first. The rules of the preview (item order, show times, scroll
speeds, brightness levels, the clock) are described in docs/preview.md.
Needs no display.
  --backup FILE    play this backup file instead of the sign (a refused file
                   exits 3, as restore does; --yes answers its questions)
  --at T           seconds, 0 or more (decimals allowed)
  --frames DIR     folder for the frames
  --fps N          frames per second, 1 to 1000
  --seconds S      seconds to write, more than 0; at most 100000 frames
Exit 3 when a file cannot be written.
</source>
        <translation>Aufruf: lumeno-cli preview [--backup DATEI] --at T AUS.png
        lumeno-cli preview [--backup DATEI] --frames ORDNER --fps N --seconds S
Spielt eine Konfiguration ab, wie es die Anzeige täte, und schreibt, was sie
zeigt: mit --at das Bild T Sekunden nach Beginn des Abspielens in AUS.png;
mit --frames die Bilder bei 0, 1/N, 2/N, ... Sekunden bis S Sekunden in
ORDNER (wird angelegt, wenn er fehlt) als frame-00000.png, frame-00001.png,
... Jedes Bild ist ein graues PNG mit 384 x 16 Pixeln: ein Pixel pro LED,
ihre Helligkeit als Grauwert (0 dunkel, 255 voll leuchtend). Die
Konfiguration ist die Sicherungsdatei DATEI, sonst die Anzeige an --port, die
zuerst gelesen wird. Die Regeln der Vorschau (Reihenfolge der Elemente,
Anzeigedauern, Laufgeschwindigkeiten, Helligkeitsstufen, die Uhr) beschreibt
docs/preview.md. Braucht keinen Bildschirm.
  --backup DATEI   diese Sicherungsdatei statt der Anzeige abspielen (eine
                   abgelehnte Datei ergibt Rückgabewert 3, wie bei restore;
                   --yes beantwortet ihre Fragen)
  --at T           Sekunden, 0 oder mehr (Dezimalzahlen erlaubt)
  --frames ORDNER  Ordner für die Bilder
  --fps N          Bilder pro Sekunde, 1 bis 1000
  --seconds S      zu schreibende Sekunden, mehr als 0; höchstens 100000 Bilder
Rückgabewert 3, wenn eine Datei nicht geschrieben werden kann.
</translation>
    </message>
    <message numerus="yes">
        <source>the text has %n characters; a text item holds at most %1</source>
        <translation>
            <numerusform>der Text hat %n Zeichen; ein Textelement fasst höchstens %1</numerusform>
            <numerusform>der Text hat %n Zeichen; ein Textelement fasst höchstens %1</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>preview: %n frames asked for, at most %1</source>
        <translation>
            <numerusform>preview: %n Bild verlangt, höchstens %1</numerusform>
            <numerusform>preview: %n Bilder verlangt, höchstens %1</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n frames written to %1 (frame-00000.png to %2)</source>
        <translation>
            <numerusform>%n Bild nach %1 geschrieben (frame-00000.png bis %2)</numerusform>
            <numerusform>%n Bilder nach %1 geschrieben (frame-00000.png bis %2)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Searching %n ports for a sign: %1%</source>
        <translation>
            <numerusform>Suche auf %n Anschluss nach einer Anzeige: %1%</numerusform>
            <numerusform>Suche auf %n Anschlüssen nach einer Anzeige: %1%</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>differs from %1 in %n items</source>
        <translation>
            <numerusform>weicht in %n Element von %1 ab</numerusform>
            <numerusform>weicht in %n Elementen von %1 ab</numerusform>
        </translation>
    </message>
    <message>
        <source>Usage: lumeno-cli [OPTION]... COMMAND [ARGUMENT]...
Reads and writes the configuration of a Lumeno LED sign over a serial port,
with the same protocol, model and backup files as the desktop tool.

Commands:
  ports                 list serial ports and running virtual signs
  find [PORT]...        search the ports for a sign at every line speed
  read                  read the whole sign and print its configuration
  backup [FILE]         read the whole sign and write a backup file
  restore FILE          write every value of a backup file to the sign, then
                        read the sign back and check it
  diff FILE             read the sign and show what differs from a backup file
  read-clock            read the sign&apos;s clock
  set-clock             set the sign&apos;s clock from this computer (or --time)
  set-text N TEXT       change text item N (1 to 10)
  set-graphic N FILE    load a BMP or PNG picture into graphic item N (1 to 4)
  set-graphic N --text TEXT
                        draw TEXT into graphic item N
  get-graphic N FILE    save graphic item N as a picture (.png: PNG, else BMP)
  set-mode MODE         change the display mode
  set-defaults          change the default speed and brightness
  render-text TEXT FILE draw TEXT into a 384 x 16 picture file (no sign needed)
  preview --at T FILE   write what the sign shows at T seconds as a 384 x 16
                        grey PNG (the sign&apos;s configuration, or --backup FILE)
  preview --frames DIR --fps N --seconds S
                        write the frames of S seconds as numbered PNG files
  fleet FILE CMD        run read, backup DIR, restore DIR, diff DIR or
                        set-clock on every sign of a fleet file at once
  schedule FILE         check the service&apos;s file (lumenod.ini) and list what
                        its schedules run when, per sign (no sign needed)

Options for every command that talks to the sign:
  --port NAME           serial port; a bare name (ttyUSB0) lives in /dev, a
                        path (/dev/pts/3, a virtual sign&apos;s link) is used as it
                        is; default: the port the desktop tool remembered in
                        its settings file. A sign behind a serial device
                        server: socket://HOST:PORT (or tcp://) for a raw TCP
                        port, where --baud does not reach the wire (the
                        server&apos;s own port settings decide); rfc2217://HOST:PORT
                        for a Telnet RFC 2217 port, which sets the remote
                        port&apos;s line to --baud, 8 data bits, no parity;
                        tls://HOST:PORT and rfc2217+tls://HOST:PORT for the
                        same inside TLS
  --baud N              line speed in bits per second (default 57600): 110,
                        300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400,
                        56000, 57600, 115200, 128000 or 256000
  --timeout MS          how long each command waits for its answer (default
                        5000 ms)
  --connect-timeout MS  how long finding and reaching a network port&apos;s server
                        may take, a TLS handshake included (default 3000 ms)
  --ca FILE             a TLS port&apos;s server certificate must chain to these CA
                        certificates (PEM; default: the system&apos;s trust store)
  --cert FILE           client certificate (PEM) for a TLS server that demands
                        one; with --key
  --key FILE            its private key (PEM, no pass phrase); refused when
                        others can read it or others than its owner can write it
  --json                data as JSON (ports, read, read-clock)
  --yes                 answer yes to the questions a backup file raises
  --help                show this help, or a command&apos;s help after the command
  --version             show the version

Items are numbered as the desktop tool numbers them: texts 1 to 10, graphics
1 to 4. Values are accepted as the tool&apos;s texts (any case) or as numbers:
  speed       very slow, slow, medium, fast, very fast (0..4), default
  brightness  10%, 20%, 40%, 60%, 80%, 100% (a value 0..99), default
  effect      static, scroll left (0..1)
  mode        consecutive list, clock, text 1..text 10, graphic 1..graphic 4 (0..15)

Progress is shown on standard error while it is a terminal.

Exit status:
  0  done
  1  the sign or the line failed (no answer, an error acknowledge, the port was
     lost or cannot be opened); the message names the command
  2  bad command line
  3  a file was refused (backup file issues, unreadable picture) or could not
     be written
  4  diff only: the sign differs from the file
find: 0 when at least one sign was found, 1 when none, 2 bad command line.
fleet: see &quot;lumeno-cli fleet --help&quot;.

Run &quot;lumeno-cli COMMAND --help&quot; for the details of a command.
</source>
        <translation>Aufruf: lumeno-cli [OPTION]... BEFEHL [ARGUMENT]...
Liest und schreibt die Konfiguration einer Lumeno-LED-Anzeige über eine
serielle Schnittstelle, mit demselben Protokoll, Modell und denselben
Sicherungsdateien wie das Desktop-Programm.

Befehle:
  ports                 serielle Schnittstellen und laufende virtuelle
                        Anzeigen auflisten
  find [PORT]...        die Schnittstellen bei jeder Geschwindigkeit nach
                        einer Anzeige durchsuchen
  read                  die ganze Anzeige lesen und ihre Konfiguration ausgeben
  backup [DATEI]        die ganze Anzeige lesen und eine Sicherungsdatei schreiben
  restore DATEI         jeden Wert einer Sicherungsdatei in die Anzeige
                        schreiben, dann zurücklesen und prüfen
  diff DATEI            die Anzeige lesen und zeigen, was von einer
                        Sicherungsdatei abweicht
  read-clock            die Uhr der Anzeige lesen
  set-clock             die Uhr der Anzeige nach diesem Computer stellen
                        (oder --time)
  set-text N TEXT       Textelement N (1 bis 10) ändern
  set-graphic N DATEI   ein BMP- oder PNG-Bild in Grafikelement N (1 bis 4) laden
  set-graphic N --text TEXT
                        TEXT in Grafikelement N zeichnen
  get-graphic N DATEI   Grafikelement N als Bild speichern (.png: PNG, sonst BMP)
  set-mode MODUS        den Anzeigemodus ändern
  set-defaults          Standardgeschwindigkeit und -helligkeit ändern
  render-text TEXT DATEI
                        TEXT in eine Bilddatei mit 384 x 16 Pixeln zeichnen
                        (ohne Anzeige)
  preview --at T DATEI  das, was die Anzeige nach T Sekunden zeigt, als graues
                        PNG mit 384 x 16 Pixeln schreiben (die Konfiguration
                        der Anzeige oder --backup DATEI)
  preview --frames ORDNER --fps N --seconds S
                        die Bilder von S Sekunden als nummerierte PNG-Dateien
                        schreiben
  fleet DATEI BEFEHL    read, backup ORDNER, restore ORDNER, diff ORDNER oder
                        set-clock auf allen Anzeigen einer Flottendatei
                        gleichzeitig ausführen
  schedule DATEI        die Datei des Dienstes (lumenod.ini) prüfen und
                        auflisten, was ihre Zeitpläne wann ausführen, je
                        Anzeige (ohne Anzeige)

Optionen für jeden Befehl, der mit der Anzeige spricht:
  --port NAME           serielle Schnittstelle; ein bloßer Name (ttyUSB0) liegt
                        in /dev, ein Pfad (/dev/pts/3, die Verknüpfung einer
                        virtuellen Anzeige) wird so verwendet, wie er ist;
                        Vorgabe: die Schnittstelle, die sich das
                        Desktop-Programm in seiner Einstellungsdatei gemerkt
                        hat. Eine Anzeige hinter einem seriellen Geräteserver:
                        socket://HOST:PORT (oder tcp://) für einen rohen
                        TCP-Port, bei dem --baud die Leitung nicht erreicht
                        (es gelten die Port-Einstellungen des Servers);
                        rfc2217://HOST:PORT für einen Telnet-Port nach
                        RFC 2217, der die Leitung des entfernten Ports auf
                        --baud, 8 Datenbits, keine Parität stellt;
                        tls://HOST:PORT und rfc2217+tls://HOST:PORT für
                        dasselbe innerhalb von TLS
  --baud N              Leitungsgeschwindigkeit in Bit pro Sekunde (Vorgabe
                        57600): 110, 300, 600, 1200, 2400, 4800, 9600, 14400,
                        19200, 38400, 56000, 57600, 115200, 128000 oder 256000
  --timeout MS          wie lange jeder Befehl auf seine Antwort wartet
                        (Vorgabe 5000 ms)
  --connect-timeout MS  wie lange das Finden und Erreichen des Servers eines
                        Netzwerk-Ports dauern darf, ein TLS-Handshake
                        eingeschlossen (Vorgabe 3000 ms)
  --ca DATEI            das Zertifikat des Servers eines TLS-Ports muss zu
                        diesen CA-Zertifikaten führen (PEM; Vorgabe: der
                        Zertifikatsspeicher des Systems)
  --cert DATEI          Client-Zertifikat (PEM) für einen TLS-Server, der eines
                        verlangt; mit --key
  --key DATEI           sein privater Schlüssel (PEM, ohne Passphrase);
                        abgelehnt, wenn andere ihn lesen oder andere als sein
                        Besitzer ihn schreiben können
  --json                Daten als JSON (ports, read, read-clock)
  --yes                 die Fragen, die eine Sicherungsdatei aufwirft, mit Ja
                        beantworten
  --help                diese Hilfe zeigen, oder nach einem Befehl dessen Hilfe
  --version             die Version zeigen

Die Elemente sind wie im Desktop-Programm nummeriert: Texte 1 bis 10, Grafiken
1 bis 4. Werte werden als die (englischen) Texte des Programms (in beliebiger
Schreibweise) oder als Zahlen angenommen:
  speed       very slow, slow, medium, fast, very fast (0..4), default
  brightness  10%, 20%, 40%, 60%, 80%, 100% (ein Wert 0..99), default
  effect      static, scroll left (0..1)
  mode        consecutive list, clock, text 1..text 10, graphic 1..graphic 4 (0..15)

Der Fortschritt wird auf der Standardfehlerausgabe gezeigt, solange sie ein
Terminal ist.

Rückgabewert:
  0  erledigt
  1  die Anzeige oder die Leitung ist gescheitert (keine Antwort, eine
     Fehlerquittung, die Schnittstelle ging verloren oder lässt sich nicht
     öffnen); die Meldung nennt den Befehl
  2  fehlerhafte Befehlszeile
  3  eine Datei wurde abgelehnt (Probleme der Sicherungsdatei, unlesbares Bild)
     oder konnte nicht geschrieben werden
  4  nur diff: die Anzeige weicht von der Datei ab
find: 0, wenn mindestens eine Anzeige gefunden wurde, 1, wenn keine, 2 bei
fehlerhafter Befehlszeile.
fleet: siehe „lumeno-cli fleet --help“.

„lumeno-cli BEFEHL --help“ zeigt die Einzelheiten eines Befehls.
</translation>
    </message>
    <message>
        <source>Usage: lumeno-cli schedule FILE [--from &quot;YYYY-MM-DD HH:MM&quot;] [--days N] [--json]
Reads FILE as the service lumenod reads it (its [schedule NAME] and [live NAME]
sections, the fleet file it names, every backup file a schedule restores) and
lists what the schedules will run when, per sign of the fleet, in this
computer&apos;s time zone. No sign is touched.
  --from &quot;YYYY-MM-DD HH:MM&quot;   start of the list, local time (default: now)
  --days N                    days listed, 1 to 366 (default 7)
  --json                      {&quot;file&quot;, &quot;time_zone&quot;, &quot;from&quot;, &quot;days&quot;, &quot;signs&quot;:
                              [{&quot;name&quot;, &quot;runs&quot;: [{&quot;at&quot;, &quot;entry&quot;, &quot;do&quot;}]}]}
A schedule section:
  [schedule closing]
  signs=shop-window           sign names of the fleet file, or *
  at=18:30                    HH:MM
  days=mon-fri,sat            daily, or days and ranges (optional: daily)
  dates=2026-12-24..2026-12-31  days or ranges (optional)
  do=set text3.text=&quot;Closed&quot; default_brightness=20%
     (or: restore FILE, message &quot;TEXT&quot; for 10m, set-clock)
The keys of set are those of &quot;man 5 lumenod.ini&quot; and docs/api.md.
Exit status: 0 the file is good; 3 it was refused (the message names the
line: an unknown key, a bad time, an unknown sign, a value out of range, a
backup file refused); 2 bad command line.
</source>
        <translation>Aufruf: lumeno-cli schedule DATEI [--from &quot;JJJJ-MM-TT HH:MM&quot;] [--days N] [--json]
Liest DATEI, wie der Dienst lumenod sie liest (ihre Abschnitte [schedule NAME]
und [live NAME], die Flottendatei, die sie nennt, jede Sicherungsdatei, die ein
Zeitplan wiederherstellt), und listet auf, was die Zeitpläne wann ausführen,
je Anzeige der Flotte, in der Zeitzone dieses Computers. Keine Anzeige wird
angesprochen.
  --from &quot;JJJJ-MM-TT HH:MM&quot;   Beginn der Liste, Ortszeit (Vorgabe: jetzt)
  --days N                    aufgelistete Tage, 1 bis 366 (Vorgabe 7)
  --json                      {&quot;file&quot;, &quot;time_zone&quot;, &quot;from&quot;, &quot;days&quot;, &quot;signs&quot;:
                              [{&quot;name&quot;, &quot;runs&quot;: [{&quot;at&quot;, &quot;entry&quot;, &quot;do&quot;}]}]}
Ein Zeitplan-Abschnitt:
  [schedule closing]
  signs=shop-window           Anzeigenamen der Flottendatei, oder *
  at=18:30                    HH:MM
  days=mon-fri,sat            daily, oder Tage und Bereiche (optional: daily)
  dates=2026-12-24..2026-12-31  Tage oder Bereiche (optional)
  do=set text3.text=&quot;Closed&quot; default_brightness=20%
     (oder: restore DATEI, message &quot;TEXT&quot; for 10m, set-clock)
Die Schlüssel von set stehen in &quot;man 5 lumenod.ini&quot; und docs/api.md.
Rückgabewert: 0 die Datei ist in Ordnung; 3 sie wurde abgelehnt (die Meldung
nennt die Zeile: ein unbekannter Schlüssel, eine falsche Zeit, eine unbekannte
Anzeige, ein Wert außerhalb des Bereichs, eine abgelehnte Sicherungsdatei);
2 falsche Befehlszeile.
</translation>
    </message>
    <message>
        <source>invalid --from &quot;%1&quot; (&quot;YYYY-MM-DD HH:MM&quot;, local time)</source>
        <translation>ungültiges --from &quot;%1&quot; (&quot;JJJJ-MM-TT HH:MM&quot;, Ortszeit)</translation>
    </message>
    <message>
        <source>invalid --days &quot;%1&quot; (1 to %2)</source>
        <translation>ungültiges --days &quot;%1&quot; (1 bis %2)</translation>
    </message>
    <message>
        <source>schedules: %1, live sources: %2; from %3 to %4 (%5)</source>
        <translation>Zeitpläne: %1, Live-Quellen: %2; von %3 bis %4 (%5)</translation>
    </message>
    <message>
        <source>nothing runs</source>
        <translation>nichts wird ausgeführt</translation>
    </message>
    <message>
        <source>Usage: lumeno-cli fleet FILE read [--json]
       lumeno-cli fleet FILE backup DIR
       lumeno-cli fleet FILE restore DIR [--yes]
       lumeno-cli fleet FILE diff DIR [--yes]
       lumeno-cli fleet FILE set-clock [--time &quot;YYYY-MM-DD HH:MM:SS&quot;]
Runs one command on every sign of the fleet file FILE, several signs at once.
FILE has one section per sign; the section name is the sign&apos;s name and names
its backup file DIR/NAME.xml:
  [lobby]
  port=ttyUSB0                  ; any form --port takes (socket://, rfc2217://, tls://, ...)
  baud=19200                    ; optional, default 57600
  timeout=2000                  ; optional, ms per command, default --timeout
  ca=/etc/lumeno/site-ca.crt    ; optional, a TLS port only: as --ca, --cert
  cert=... key=...              ; and --key (cert= and key= go together)
Commands (each as the command of the same name does it for one sign):
  read         reads every sign; prints each configuration under [NAME], or
               with --json {&quot;signs&quot;: [{&quot;name&quot;, &quot;ok&quot;, &quot;error&quot; (when not ok),
               &quot;config&quot; (the &quot;read --json&quot; object, when ok)}]}
  backup DIR   writes DIR/NAME.xml for each sign after a complete read
               (through a temporary file: a failed sign leaves its old file)
  restore DIR  writes DIR/NAME.xml to each sign, reads it back and checks it
  diff DIR     compares each sign with DIR/NAME.xml
  set-clock    sets every sign&apos;s clock from this computer (or --time)
  --jobs N        signs at once (1 to 64; default: every sign, at most 16)
  --timeout MS    per command, for the signs whose section gives none
  --connect-timeout MS   bound of reaching a network port&apos;s server
One line per sign as it ends (&quot;lobby: backup written (2.6 s)&quot;, &quot;hall: no
answer to read text 3 (1 command failed) (5.3 s)&quot;), then a summary (&quot;11 done,
1 failed&quot;); read puts these on standard error. A sign that fails never
stops the others.
Exit status: 0 every sign done (diff: every sign equal); 1 a sign failed on
the line (not answering, refused commands, lost port, a restore that does not
read back right), the others still done; 3 the fleet file was refused (the
message names the line), DIR is no folder, or, when no sign failed on the
line, a sign&apos;s backup file was refused or could not be written; 4 diff only:
a sign differs from its file and nothing failed; 2 bad command line.
</source>
        <translation>Aufruf: lumeno-cli fleet DATEI read [--json]
        lumeno-cli fleet DATEI backup ORDNER
        lumeno-cli fleet DATEI restore ORDNER [--yes]
        lumeno-cli fleet DATEI diff ORDNER [--yes]
        lumeno-cli fleet DATEI set-clock [--time &quot;YYYY-MM-DD HH:MM:SS&quot;]
Führt einen Befehl auf jeder Anzeige der Flottendatei DATEI aus, mehrere
Anzeigen gleichzeitig. DATEI hat einen Abschnitt pro Anzeige; der
Abschnittsname ist der Name der Anzeige und benennt ihre Sicherungsdatei
ORDNER/NAME.xml:
  [lobby]
  port=ttyUSB0                  ; jede Form, die --port annimmt (socket://, rfc2217://, tls://, ...)
  baud=19200                    ; optional, Vorgabe 57600
  timeout=2000                  ; optional, ms pro Befehl, Vorgabe --timeout
  ca=/etc/lumeno/site-ca.crt    ; optional, nur ein TLS-Port: wie --ca, --cert
  cert=... key=...              ; und --key (cert= und key= gehören zusammen)
Befehle (jeder so, wie ihn der gleichnamige Befehl für eine Anzeige ausführt):
  read           liest jede Anzeige; gibt jede Konfiguration unter [NAME] aus,
                 oder mit --json {&quot;signs&quot;: [{&quot;name&quot;, &quot;ok&quot;, &quot;error&quot; (wenn nicht
                 ok), &quot;config&quot; (das Objekt von „read --json“, wenn ok)}]}
  backup ORDNER  schreibt ORDNER/NAME.xml für jede Anzeige nach einem
                 vollständigen Lesen (über eine temporäre Datei: eine
                 gescheiterte Anzeige behält ihre alte Datei)
  restore ORDNER schreibt ORDNER/NAME.xml in jede Anzeige, liest sie zurück
                 und prüft sie
  diff ORDNER    vergleicht jede Anzeige mit ORDNER/NAME.xml
  set-clock      stellt die Uhr jeder Anzeige nach diesem Computer (oder
                 --time)
  --jobs N        Anzeigen gleichzeitig (1 bis 64; Vorgabe: jede Anzeige,
                  höchstens 16)
  --timeout MS    pro Befehl, für die Anzeigen, deren Abschnitt keinen angibt
  --connect-timeout MS   Grenze für das Erreichen des Servers eines
                  Netzwerk-Ports
Eine Zeile pro Anzeige, sobald sie fertig ist („lobby: Sicherung geschrieben
(2.6 s)“, „hall: keine Antwort auf Text 3 lesen (1 Befehl fehlgeschlagen)
(5.3 s)“), dann eine Zusammenfassung („11 erledigt, 1 fehlgeschlagen“); read
gibt diese auf der Standardfehlerausgabe aus. Eine scheiternde Anzeige hält
die anderen nie auf.
Rückgabewert: 0 jede Anzeige erledigt (diff: jede Anzeige gleich); 1 eine
Anzeige ist auf der Leitung gescheitert (antwortet nicht, abgelehnte Befehle,
verlorene Schnittstelle, eine Wiederherstellung, die nicht richtig
zurückgelesen wird), die anderen trotzdem erledigt; 3 die Flottendatei wurde
abgelehnt (die Meldung nennt die Zeile), ORDNER ist kein Ordner, oder, wenn
keine Anzeige auf der Leitung gescheitert ist, die Sicherungsdatei einer
Anzeige wurde abgelehnt oder konnte nicht geschrieben werden; 4 nur diff:
eine Anzeige weicht von ihrer Datei ab und nichts ist gescheitert; 2
fehlerhafte Befehlszeile.
</translation>
    </message>
    <message>
        <source>--%1 needs a file name</source>
        <translation>--%1 braucht einen Dateinamen</translation>
    </message>
    <message>
        <source>--%1 is for a TLS port (tls://HOST:PORT or rfc2217+tls://HOST:PORT)</source>
        <translation>--%1 gilt für einen TLS-Port (tls://HOST:PORT oder rfc2217+tls://HOST:PORT)</translation>
    </message>
    <message>
        <source>--cert and --key go together</source>
        <translation>--cert und --key gehören zusammen</translation>
    </message>
    <message>
        <source>Usage: lumeno-cli find [PORT]... [--json] [--timeout MS]
Searches every port that &quot;lumeno-cli ports&quot; lists (running virtual signs
included), plus the ports given, for a sign: each port is opened and tried at
57600, 9600, 19200, 38400 and 115200 bit/s, then at the other speeds of the
--baud list, with one read-firmware command per speed; the search of a port
stops at the first speed where a sign answers. Ports are searched at the same
time. A port that is busy or may not be opened is reported and not tried; a
network address (socket://, rfc2217://, tls://, ...) is never connected to.
  --timeout MS   wait this long for the answer at each speed (default: the
                 time the command and a 32-byte answer take on the line at
                 that speed, plus 300 ms)
One line per port:
  ttyUSB0: sign found at 19200 bit/s, firmware LMN-SIGN 4.11a
  ttyS0: no sign at any speed
  ttyUSB1: busy (used by another program)
With --json: {&quot;ports&quot;: [{&quot;port&quot;: text, &quot;baud&quot;: number or null,
&quot;firmware&quot;: text or null, &quot;error&quot;: text (only when the port could not be
used)}]}. Exit 0 when at least one sign was found, 1 when none.
</source>
        <translation>Aufruf: lumeno-cli find [PORT]... [--json] [--timeout MS]
Durchsucht jede Schnittstelle, die „lumeno-cli ports“ auflistet (laufende
virtuelle Anzeigen eingeschlossen), und die angegebenen Schnittstellen nach
einer Anzeige: Jede Schnittstelle wird geöffnet und bei 57600, 9600, 19200,
38400 und 115200 bit/s versucht, dann bei den übrigen Geschwindigkeiten der
--baud-Liste, mit einem Firmware-Lesebefehl je Geschwindigkeit; die Suche an
einer Schnittstelle endet bei der ersten Geschwindigkeit, bei der eine Anzeige
antwortet. Die Schnittstellen werden gleichzeitig durchsucht. Eine belegte
Schnittstelle oder eine, die nicht geöffnet werden darf, wird gemeldet und
nicht versucht; mit einer Netzwerkadresse (socket://, rfc2217://, tls://, ...)
wird nie eine Verbindung aufgebaut.
  --timeout MS   so lange bei jeder Geschwindigkeit auf die Antwort warten
                 (Vorgabe: die Zeit, die der Befehl und eine 32-Byte-Antwort
                 bei dieser Geschwindigkeit auf der Leitung brauchen, plus
                 300 ms)
Eine Zeile pro Schnittstelle:
  ttyUSB0: Anzeige gefunden bei 19200 bit/s, Firmware LMN-SIGN 4.11a
  ttyS0: bei keiner Geschwindigkeit eine Anzeige
  ttyUSB1: belegt (von einem anderen Programm verwendet)
Mit --json: {&quot;ports&quot;: [{&quot;port&quot;: Text, &quot;baud&quot;: Zahl oder null,
&quot;firmware&quot;: Text oder null, &quot;error&quot;: Text (nur, wenn die Schnittstelle nicht
verwendet werden konnte)}]}. Rückgabewert 0, wenn mindestens eine Anzeige
gefunden wurde, 1, wenn keine.
</translation>
    </message>
</context>
<context>
    <name>Model</name>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Text %1</source>
        <translation>Text %1</translation>
    </message>
    <message>
        <source>Graphic %1</source>
        <translation>Grafik %1</translation>
    </message>
</context>
<context>
    <name>SignController</name>
    <message>
        <source>lost</source>
        <translation>verloren</translation>
    </message>
    <message>
        <source>marker %1</source>
        <translation>Marke %1</translation>
    </message>
    <message>
        <source>command</source>
        <translation>Befehl</translation>
    </message>
    <message>
        <source>read firmware</source>
        <translation>Firmware lesen</translation>
    </message>
    <message>
        <source>read clock</source>
        <translation>Uhr lesen</translation>
    </message>
    <message>
        <source>read settings</source>
        <translation>Einstellungen lesen</translation>
    </message>
    <message>
        <source>reset</source>
        <translation>Zurücksetzen</translation>
    </message>
    <message>
        <source>set clock</source>
        <translation>Uhr stellen</translation>
    </message>
    <message>
        <source>write settings</source>
        <translation>Einstellungen schreiben</translation>
    </message>
    <message>
        <source>read text %1</source>
        <translation>Text %1 lesen</translation>
    </message>
    <message>
        <source>read text</source>
        <translation>Text lesen</translation>
    </message>
    <message>
        <source>read graphic %1</source>
        <translation>Grafik %1 lesen</translation>
    </message>
    <message>
        <source>read graphic</source>
        <translation>Grafik lesen</translation>
    </message>
    <message>
        <source>write text %1</source>
        <translation>Text %1 schreiben</translation>
    </message>
    <message>
        <source>write text</source>
        <translation>Text schreiben</translation>
    </message>
    <message>
        <source>write graphic %1</source>
        <translation>Grafik %1 schreiben</translation>
    </message>
    <message>
        <source>write graphic</source>
        <translation>Grafik schreiben</translation>
    </message>
    <message>
        <source>command %1</source>
        <translation>Befehl %1</translation>
    </message>
    <message>
        <source>write graphic %1 (piece %2 of %3)</source>
        <translation>Grafik %1 schreiben (Teil %2 von %3)</translation>
    </message>
    <message>
        <source>; and %1 more</source>
        <translation>; und %1 weitere</translation>
    </message>
    <message>
        <source>not connected</source>
        <translation>nicht verbunden</translation>
    </message>
    <message>
        <source>Reading</source>
        <translation>Lesen</translation>
    </message>
    <message>
        <source>Writing</source>
        <translation>Schreiben</translation>
    </message>
    <message>
        <source>Reading clock</source>
        <translation>Uhr lesen</translation>
    </message>
    <message>
        <source>Setting clock</source>
        <translation>Uhr stellen</translation>
    </message>
    <message>
        <source> while waiting for %1</source>
        <translation> beim Warten auf %1</translation>
    </message>
    <message>
        <source>the port</source>
        <translation>die Schnittstelle</translation>
    </message>
    <message>
        <source>the port %1</source>
        <translation>die Schnittstelle %1</translation>
    </message>
    <message>
        <source>%1 was closed%2</source>
        <translation>%1 wurde geschlossen%2</translation>
    </message>
    <message>
        <source>%1 was lost (%2)%3</source>
        <translation>%1 ging verloren (%2)%3</translation>
    </message>
    <message>
        <source>a command</source>
        <translation>ein Befehl</translation>
    </message>
    <message>
        <source>the sign refused %1 (status %2)</source>
        <translation>die Anzeige hat %1 abgelehnt (Status %2)</translation>
    </message>
    <message>
        <source>no answer to %1</source>
        <translation>keine Antwort auf %1</translation>
    </message>
    <message>
        <source>no answer from the sign</source>
        <translation>keine Antwort von der Anzeige</translation>
    </message>
    <message>
        <source>no firmware answer arrived</source>
        <translation>keine Firmware-Antwort erhalten</translation>
    </message>
    <message>
        <source>no clock answer arrived</source>
        <translation>keine Uhr-Antwort erhalten</translation>
    </message>
    <message>
        <source>no settings answer arrived</source>
        <translation>keine Einstellungs-Antwort erhalten</translation>
    </message>
    <message>
        <source>no valid answer for text %1</source>
        <translation>keine gültige Antwort für Text %1</translation>
    </message>
    <message>
        <source>no valid answer for graphic %1</source>
        <translation>keine gültige Antwort für Grafik %1</translation>
    </message>
    <message>
        <source>the line was lost</source>
        <translation>die Leitung ging verloren</translation>
    </message>
    <message>
        <source>the end</source>
        <translation>das Ende</translation>
    </message>
    <message>
        <source>the sign did not finish in time (waiting for %1)</source>
        <translation>die Anzeige wurde nicht rechtzeitig fertig (Warten auf %1)</translation>
    </message>
    <message numerus="yes">
        <source> (%n commands failed)</source>
        <translation>
            <numerusform> (%n Befehl fehlgeschlagen)</numerusform>
            <numerusform> (%n Befehle fehlgeschlagen)</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>SignSession</name>
    <message>
        <source>the port %1 was closed</source>
        <translation>die Schnittstelle %1 wurde geschlossen</translation>
    </message>
    <message>
        <source>not connected</source>
        <translation>nicht verbunden</translation>
    </message>
    <message>
        <source>cannot open %1: no answer from the connection within %2 s</source>
        <translation>%1 kann nicht geöffnet werden: keine Antwort der Verbindung innerhalb von %2 s</translation>
    </message>
    <message>
        <source>the operation did not start</source>
        <translation>der Vorgang hat nicht begonnen</translation>
    </message>
</context>
<context>
    <name>TextRenderer</name>
    <message>
        <source>text is %1 px wide, cut to %2</source>
        <translation>der Text ist %1 px breit, auf %2 gekürzt</translation>
    </message>
    <message>
        <source>text runs past the edge of the %1 columns and is cut</source>
        <translation>der Text reicht über den Rand der %1 Spalten hinaus und wird gekürzt</translation>
    </message>
    <message>
        <source>text does not fit in the %1 rows and is clipped</source>
        <translation>der Text passt nicht in die %1 Zeilen und wird beschnitten</translation>
    </message>
</context>
<context>
    <name>lumeno::TActionsForm</name>
    <message>
        <source>Refresh COM ports (right-click or Ctrl+F: Find Sign)</source>
        <translation>COM-Schnittstellen aktualisieren (Rechtsklick oder Strg+F: Anzeige suchen)</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Verbinden</translation>
    </message>
    <message>
        <source>Save Changes</source>
        <translation>Speichern</translation>
    </message>
    <message>
        <source>Revert Changes</source>
        <translation>Verwerfen</translation>
    </message>
    <message>
        <source>Backup</source>
        <translation>Sicherung</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>Einspielen</translation>
    </message>
    <message>
        <source>Find Sign…</source>
        <translation>Anzeige suchen…</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>Trennen</translation>
    </message>
    <message>
        <source>Invalid COM Port!</source>
        <translation>Ungültige COM-Schnittstelle!</translation>
    </message>
    <message>
        <source>

Save anyway?</source>
        <translation>

Trotzdem speichern?</translation>
    </message>
    <message>
        <source>Changes Reverted</source>
        <translation>Änderungen verworfen</translation>
    </message>
    <message>
        <source>Backup before Restore?</source>
        <translation>Vor dem Wiederherstellen sichern?</translation>
    </message>
    <message>
        <source>Device disconnected. Restore Aborted!</source>
        <translation>Gerät getrennt. Wiederherstellen abgebrochen!</translation>
    </message>
    <message>
        <source>Continue without Backup?</source>
        <translation>Ohne Sicherung fortfahren?</translation>
    </message>
    <message numerus="yes">
        <source>Backup not written: %n commands of the sign&apos;s read failed (no answer, refused or not whole), so the backup would be incomplete.</source>
        <translation>
            <numerusform>Sicherung nicht geschrieben: %n Befehl beim Lesen der Anzeige ist fehlgeschlagen (keine Antwort, abgelehnt oder unvollständig), die Sicherung wäre also unvollständig.</numerusform>
            <numerusform>Sicherung nicht geschrieben: %n Befehle beim Lesen der Anzeige sind fehlgeschlagen (keine Antwort, abgelehnt oder unvollständig), die Sicherung wäre also unvollständig.</numerusform>
        </translation>
    </message>
    <message>
        <source>Backup not written: the sign&apos;s read was incomplete.</source>
        <translation>Sicherung nicht geschrieben: Das Lesen der Anzeige war unvollständig.</translation>
    </message>
    <message>
        <source>Backup not written: </source>
        <translation>Sicherung nicht geschrieben: </translation>
    </message>
    <message>
        <source>Backup Done</source>
        <translation>Sicherung fertig</translation>
    </message>
    <message>
        <source>eXtensible Markup Language (*.xml)</source>
        <translation>XML-Dateien (*.xml)</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Schnittstelle</translation>
    </message>
    <message>
        <source>Refresh COM ports</source>
        <translation>COM-Schnittstellen aktualisieren</translation>
    </message>
    <message>
        <source>Line speed</source>
        <translation>Geschwindigkeit</translation>
    </message>
    <message>
        <source>To be allowed to use serial ports, add your user to that group:
    sudo usermod -aG dialout $USER
then log out and log in again.</source>
        <translation>Um serielle Schnittstellen verwenden zu dürfen, fügen Sie Ihren Benutzer dieser Gruppe hinzu:
    sudo usermod -aG dialout $USER
und melden Sie sich danach ab und wieder an.</translation>
    </message>
    <message>
        <source>Backup…</source>
        <translation>Sicherung…</translation>
    </message>
    <message>
        <source>Restore…</source>
        <translation>Einspielen…</translation>
    </message>
    <message>
        <source>Read Again</source>
        <translation>Neu lesen</translation>
    </message>
    <message>
        <source>Read the whole sign again</source>
        <translation>Die ganze Anzeige noch einmal lesen</translation>
    </message>
    <message>
        <source>Save the changes to the sign before switching to another port?</source>
        <translation>Die Änderungen vor dem Wechsel des Anschlusses in die Anzeige speichern?</translation>
    </message>
    <message>
        <source>Save the changes to the sign before disconnecting?</source>
        <translation>Die Änderungen vor dem Trennen in die Anzeige speichern?</translation>
    </message>
    <message>
        <source>Save the changes to the sign before reading it again?</source>
        <translation>Die Änderungen vor dem erneuten Lesen in die Anzeige speichern?</translation>
    </message>
    <message>
        <source>Serial port, or a sign server: socket://HOST:PORT (raw TCP: the speed chosen here does not
reach the line, the server&apos;s own port settings decide) or rfc2217://HOST:PORT (sets the
server&apos;s port to the speed chosen here); tls://HOST:PORT and rfc2217+tls://HOST:PORT for
the same inside TLS (right-click: Secure Connection…)</source>
        <translation>Serielle Schnittstelle oder ein Anzeigeserver: socket://HOST:PORT (rohes TCP: die hier gewählte
Geschwindigkeit erreicht die Leitung nicht, es gelten die Port-Einstellungen des Servers) oder
rfc2217://HOST:PORT (stellt den Port des Servers auf die hier gewählte Geschwindigkeit);
tls://HOST:PORT und rfc2217+tls://HOST:PORT für dasselbe innerhalb von TLS (Rechtsklick: Sichere Verbindung…)</translation>
    </message>
    <message>
        <source>Secure Connection…</source>
        <translation>Sichere Verbindung…</translation>
    </message>
    <message>
        <source>CA certificates, client certificate and key of a TLS address</source>
        <translation>CA-Zertifikate, Client-Zertifikat und Schlüssel einer TLS-Adresse</translation>
    </message>
    <message>
        <source>Secure Connection settings are for TLS addresses: tls://HOST:PORT or rfc2217+tls://HOST:PORT.</source>
        <translation>Einstellungen für eine sichere Verbindung gelten für TLS-Adressen: tls://HOST:PORT oder rfc2217+tls://HOST:PORT.</translation>
    </message>
</context>
<context>
    <name>lumeno::TBaseForm</name>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Bestätigen</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Ja</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Nein</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Abort</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Wiederholen</translation>
    </message>
    <message>
        <source>Ignore</source>
        <translation>Ignorieren</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Speichern</translation>
    </message>
    <message>
        <source>Discard</source>
        <translation>Verwerfen</translation>
    </message>
</context>
<context>
    <name>lumeno::TDBM</name>
    <message>
        <source>The button glyph strip cannot be read: %1</source>
        <translation>Der Streifen der Schaltflächensymbole kann nicht gelesen werden: %1</translation>
    </message>
</context>
<context>
    <name>lumeno::TFindSignForm</name>
    <message>
        <source>Find Sign</source>
        <translation>Anzeige suchen</translation>
    </message>
    <message>
        <source>Every port is tried at every line speed. Choose a found sign to use its port and speed.</source>
        <translation>Jede Schnittstelle wird bei jeder Geschwindigkeit versucht. Wählen Sie eine gefundene Anzeige, um ihre Schnittstelle und Geschwindigkeit zu übernehmen.</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Schnittstelle</translation>
    </message>
    <message>
        <source>Result</source>
        <translation>Ergebnis</translation>
    </message>
    <message>
        <source>Use This Sign</source>
        <translation>Diese Anzeige verwenden</translation>
    </message>
    <message>
        <source>Search Again</source>
        <translation>Erneut suchen</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>waiting</source>
        <translation>wartet</translation>
    </message>
    <message>
        <source>trying %1 bit/s (%2 of %3)</source>
        <translation>versuche %1 bit/s (%2 von %3)</translation>
    </message>
    <message>
        <source>sign found at %1 bit/s, </source>
        <translation>Anzeige gefunden bei %1 bit/s, </translation>
    </message>
    <message>
        <source>firmware </source>
        <translation>Firmware </translation>
    </message>
    <message>
        <source>no firmware text</source>
        <translation>kein Firmware-Text</translation>
    </message>
    <message>
        <source>no sign at any speed</source>
        <translation>bei keiner Geschwindigkeit eine Anzeige</translation>
    </message>
    <message>
        <source>search stopped</source>
        <translation>Suche angehalten</translation>
    </message>
    <message>
        <source>in use by this window</source>
        <translation>von diesem Fenster belegt</translation>
    </message>
    <message>
        <source>Search stopped.</source>
        <translation>Suche angehalten.</translation>
    </message>
    <message>
        <source>No sign answered. Check the cable and the sign&apos;s power.</source>
        <translation>Keine Anzeige hat geantwortet. Prüfen Sie das Kabel und die Stromversorgung der Anzeige.</translation>
    </message>
    <message>
        <source>One sign found.</source>
        <translation>Eine Anzeige gefunden.</translation>
    </message>
    <message numerus="yes">
        <source>%n signs found: choose one.</source>
        <translation>
            <numerusform>%n Anzeige gefunden: Bitte wählen.</numerusform>
            <numerusform>%n Anzeigen gefunden: Bitte eine wählen.</numerusform>
        </translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Ports and results</source>
        <translation>Schnittstellen und Ergebnisse</translation>
    </message>
    <message numerus="yes">
        <source>Searching %n ports…</source>
        <translation>
            <numerusform>Durchsuche %n Anschluss…</numerusform>
            <numerusform>Durchsuche %n Anschlüsse…</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>lumeno::TMainForm</name>
    <message>
        <source>Bitmap Image (*.bmp)|*.bmp</source>
        <translation>Bitmap-Bild (*.bmp)|*.bmp</translation>
    </message>
    <message>
        <source>|PNG Image (*.png)|*.png</source>
        <translation>|PNG-Bild (*.png)|*.png</translation>
    </message>
    <message>
        <source>Edit…</source>
        <translation>Bearbeiten…</translation>
    </message>
    <message>
        <source>Text to picture…</source>
        <translation>Text als Bild…</translation>
    </message>
    <message>
        <source>Load…</source>
        <translation>Laden…</translation>
    </message>
    <message>
        <source>Invert</source>
        <translation>Invertieren</translation>
    </message>
    <message>
        <source>Save…</source>
        <translation>Speichern…</translation>
    </message>
    <message>
        <source>Preview this item</source>
        <translation>Vorschau dieses Elements</translation>
    </message>
    <message numerus="yes">
        <source>Texts %1 hold characters the sign cannot show; they will be sent as ?.</source>
        <translation>
            <numerusform>Text %1 enthält Zeichen, die die Anzeige nicht darstellen kann; sie werden als ? gesendet.</numerusform>
            <numerusform>Texte %1 enthalten Zeichen, die die Anzeige nicht darstellen kann; sie werden als ? gesendet.</numerusform>
        </translation>
    </message>
    <message>
        <source>Make a picture of this text…</source>
        <translation>Bild aus diesem Text machen…</translation>
    </message>
    <message numerus="yes">
        <source>%n commands failed</source>
        <translation>
            <numerusform>%n Befehl fehlgeschlagen</numerusform>
            <numerusform>%n Befehle fehlgeschlagen</numerusform>
        </translation>
    </message>
    <message>
        <source>All (*.png;*.bmp)|*.png;*.bmp|Portable Network Graphics (*.png)|*.png|Bitmaps (*.bmp)|*.bmp</source>
        <translation>Alle (*.png;*.bmp)|*.png;*.bmp|Portable Network Graphics (*.png)|*.png|Bitmaps (*.bmp)|*.bmp</translation>
    </message>
    <message>
        <source>FW: ??</source>
        <translation>FW: ??</translation>
    </message>
    <message>
        <source>SW: </source>
        <translation>SW: </translation>
    </message>
    <message>
        <source>Idle</source>
        <translation>Leerlauf</translation>
    </message>
    <message>
        <source>lumeno: the settings could not be written: %1</source>
        <translation>lumeno: Die Einstellungen konnten nicht geschrieben werden: %1</translation>
    </message>
    <message>
        <source>FW: </source>
        <translation>FW: </translation>
    </message>
    <message>
        <source>Save failed</source>
        <translation>Speichern fehlgeschlagen</translation>
    </message>
    <message>
        <source>Reading Device</source>
        <translation>Anzeige wird gelesen</translation>
    </message>
    <message>
        <source>Save Changes</source>
        <translation>Änderungen werden gespeichert</translation>
    </message>
    <message>
        <source>No answer from the sign</source>
        <translation>Keine Antwort von der Anzeige</translation>
    </message>
    <message>
        <source>check port, speed and cable, or use Find Sign</source>
        <translation>Schnittstelle, Geschwindigkeit und Kabel prüfen oder „Anzeige suchen“ verwenden</translation>
    </message>
    <message>
        <source>Read incomplete: </source>
        <translation>Lesen unvollständig: </translation>
    </message>
    <message>
        <source>Save failed: </source>
        <translation>Speichern fehlgeschlagen: </translation>
    </message>
    <message>
        <source>Ready</source>
        <translation>Bereit</translation>
    </message>
    <message>
        <source>Restore verified</source>
        <translation>Wiederherstellung geprüft</translation>
    </message>
    <message numerus="yes">
        <source>Restore not verified: %1 differ</source>
        <translation>
            <numerusform>Einspielen nicht bestätigt: %1 weicht ab</numerusform>
            <numerusform>Einspielen nicht bestätigt: %1 weichen ab</numerusform>
        </translation>
    </message>
    <message>
        <source>After the restore the sign does not hold the backup&apos;s values of: %1.</source>
        <translation>Nach der Wiederherstellung enthält die Anzeige nicht die Werte der Sicherung für: %1.</translation>
    </message>
    <message>
        <source>Restore not verified: read-back incomplete</source>
        <translation>Wiederherstellung nicht bestätigt: Zurücklesen unvollständig</translation>
    </message>
    <message>
        <source>The sign could not be read back completely after the restore: </source>
        <translation>Die Anzeige konnte nach der Wiederherstellung nicht vollständig zurückgelesen werden: </translation>
    </message>
    <message>
        <source>
Writing failed: </source>
        <translation>
Schreiben fehlgeschlagen: </translation>
    </message>
    <message>
        <source>Changes Saved</source>
        <translation>Änderungen gespeichert</translation>
    </message>
    <message>
        <source>Global Display Settings</source>
        <translation>Globale Anzeigeeinstellungen</translation>
    </message>
    <message>
        <source>Display Mode</source>
        <translation>Anzeigemodus</translation>
    </message>
    <message>
        <source>Default Scroll Speed</source>
        <translation>Standardgeschwindigkeit</translation>
    </message>
    <message>
        <source>Default Brightness</source>
        <translation>Standardhelligkeit</translation>
    </message>
    <message>
        <source>Clock</source>
        <translation>Uhr</translation>
    </message>
    <message>
        <source>Auto Refresh</source>
        <translation>Auto-Abruf</translation>
    </message>
    <message>
        <source>Read Clock</source>
        <translation>Uhr lesen</translation>
    </message>
    <message>
        <source>Set from Computer</source>
        <translation>Vom Computer stellen</translation>
    </message>
    <message>
        <source>Set Clock from Computer</source>
        <translation>Uhr vom Computer stellen</translation>
    </message>
    <message>
        <source>Sign Preview (F5): see what the sign will play, as you edit</source>
        <translation>Anzeigevorschau (F5): sehen, was die Anzeige abspielen wird, während Sie bearbeiten</translation>
    </message>
    <message>
        <source>Sign Preview</source>
        <translation>Anzeigevorschau</translation>
    </message>
    <message>
        <source>No</source>
        <comment>column header: the row&apos;s number</comment>
        <translation>Nr.</translation>
    </message>
    <message>
        <source>In List</source>
        <translation>Liste</translation>
    </message>
    <message>
        <source>Speed</source>
        <translation>Tempo</translation>
    </message>
    <message>
        <source>Brightness</source>
        <translation>Helligkeit</translation>
    </message>
    <message>
        <source>Effect</source>
        <translation>Effekt</translation>
    </message>
    <message>
        <source>Show Time</source>
        <translation>Dauer</translation>
    </message>
    <message>
        <source>Graphic</source>
        <translation>Grafik</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>Text</translation>
    </message>
    <message>
        <source>Default</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>%1 sec.</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source> sec.</source>
        <translation> s</translation>
    </message>
    <message>
        <source>The sign&apos;s clock</source>
        <translation>Die Uhr der Anzeige</translation>
    </message>
    <message>
        <source>Text items</source>
        <translation>Textelemente</translation>
    </message>
    <message>
        <source>Graphic items</source>
        <translation>Grafikelemente</translation>
    </message>
    <message>
        <source>Load picture</source>
        <translation>Bild laden</translation>
    </message>
    <message>
        <source>Invert picture</source>
        <translation>Bild invertieren</translation>
    </message>
    <message>
        <source>Save picture</source>
        <translation>Bild speichern</translation>
    </message>
    <message>
        <source>Click to load a BMP or PNG picture into this item</source>
        <translation>Klicken, um ein BMP- oder PNG-Bild in dieses Element zu laden</translation>
    </message>
    <message>
        <source>Click to light the dark pixels and darken the lit ones</source>
        <translation>Klicken, um dunkle Pixel zu erleuchten und leuchtende abzudunkeln</translation>
    </message>
    <message>
        <source>Click to save this item&apos;s picture to a file</source>
        <translation>Klicken, um das Bild dieses Elements in einer Datei zu speichern</translation>
    </message>
    <message>
        <source>Picture</source>
        <translation>Bild</translation>
    </message>
    <message>
        <source>The item&apos;s 384 x 16 picture; double-click to edit it</source>
        <translation>Das Bild des Elements mit 384 x 16 Pixeln; Doppelklick zum Bearbeiten</translation>
    </message>
    <message>
        <source>Save the changes to the sign before closing?</source>
        <translation>Die Änderungen vor dem Schließen in die Anzeige speichern?</translation>
    </message>
    <message>
        <source>Menu bar</source>
        <translation>Menüleiste</translation>
    </message>
    <message>
        <source>Load Picture into Graphic…</source>
        <translation>Bild in Grafik laden…</translation>
    </message>
    <message>
        <source>Load a BMP or PNG picture into the selected graphic item</source>
        <translation>Ein BMP- oder PNG-Bild in das gewählte Grafikelement laden</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Auto Refresh Clock</source>
        <translation>Uhr automatisch abrufen</translation>
    </message>
    <message>
        <source>Lumeno Manual</source>
        <translation>Lumeno-Handbuch</translation>
    </message>
    <message>
        <source>About Lumeno</source>
        <translation>Über Lumeno</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>&amp;Sign</source>
        <translation>&amp;Anzeige</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>A&amp;nsicht</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>The manual was not found: %1 does not exist.</source>
        <translation>Das Handbuch wurde nicht gefunden: %1 gibt es nicht.</translation>
    </message>
    <message>
        <source>The manual %1 could not be opened: the desktop has no viewer for it.</source>
        <translation>Das Handbuch %1 konnte nicht geöffnet werden: Die Arbeitsumgebung hat kein Programm zum Anzeigen.</translation>
    </message>
    <message>
        <source>no sign connected</source>
        <translation>keine Anzeige verbunden</translation>
    </message>
    <message>
        <source>not read yet</source>
        <translation>noch nicht gelesen</translation>
    </message>
    <message>
        <source>Lumeno %1
Configures LED message signs over a serial port.

Copyright (c) 2026 The Lumeno maintainers
Licence: MIT
Qt: %2
Sign firmware: %3</source>
        <translation>Lumeno %1
Konfiguriert LED-Laufschriftanzeigen über eine serielle Schnittstelle.

Copyright (c) 2026 The Lumeno maintainers
Lizenz: MIT
Qt: %2
Firmware der Anzeige: %3</translation>
    </message>
</context>
<context>
    <name>lumeno::TPixelEditor</name>
    <message>
        <source>Graphic %1</source>
        <translation>Grafik %1</translation>
    </message>
    <message>
        <source>Make a picture of this text</source>
        <translation>Bild aus diesem Text machen</translation>
    </message>
    <message>
        <source>Graphic item that gets the picture:</source>
        <translation>Grafikelement, das das Bild erhält:</translation>
    </message>
    <message>
        <source>Edit picture</source>
        <translation>Bild bearbeiten</translation>
    </message>
    <message>
        <source>%1 (what leaves one edge comes in at the other)</source>
        <translation>%1 (was an einem Rand herausgeht, kommt am anderen wieder herein)</translation>
    </message>
    <message>
        <source>Invert</source>
        <translation>Invertieren</translation>
    </message>
    <message>
        <source>Light the dark pixels and darken the lit ones</source>
        <translation>Dunkle Pixel erleuchten und leuchtende abdunkeln</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Leeren</translation>
    </message>
    <message>
        <source>Darken every pixel</source>
        <translation>Alle Pixel abdunkeln</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>Rückgängig</translation>
    </message>
    <message>
        <source>Undo the last change</source>
        <translation>Letzte Änderung rückgängig machen</translation>
    </message>
    <message>
        <source>Redo</source>
        <translation>Wiederholen</translation>
    </message>
    <message>
        <source>Redo the change undone last</source>
        <translation>Zuletzt rückgängig gemachte Änderung wiederholen</translation>
    </message>
    <message>
        <source>Redo the change undone last (Ctrl+Shift+Z)</source>
        <translation>Zuletzt rückgängig gemachte Änderung wiederholen (Strg+Umschalt+Z)</translation>
    </message>
    <message>
        <source>Zoom −</source>
        <translation>Zoom −</translation>
    </message>
    <message>
        <source>Smaller cells</source>
        <translation>Kleinere Zellen</translation>
    </message>
    <message>
        <source>Zoom +</source>
        <translation>Zoom +</translation>
    </message>
    <message>
        <source>Larger cells</source>
        <translation>Größere Zellen</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>Text</translation>
    </message>
    <message>
        <source>Text in any script; drag it on the picture to move it</source>
        <translation>Text in beliebiger Schrift; zum Verschieben auf dem Bild ziehen</translation>
    </message>
    <message>
        <source> px</source>
        <translation> px</translation>
    </message>
    <message>
        <source>Left</source>
        <translation>Links</translation>
    </message>
    <message>
        <source>Center</source>
        <translation>Mitte</translation>
    </message>
    <message>
        <source>Right</source>
        <translation>Rechts</translation>
    </message>
    <message>
        <source>Bold</source>
        <translation>Fett</translation>
    </message>
    <message>
        <source>Place text</source>
        <translation>Text setzen</translation>
    </message>
    <message>
        <source>Font:</source>
        <translation>Schrift:</translation>
    </message>
    <message>
        <source>Align:</source>
        <translation>Ausrichtung:</translation>
    </message>
    <message>
        <source>Offset x:</source>
        <translation>Versatz x:</translation>
    </message>
    <message>
        <source>y:</source>
        <translation>y:</translation>
    </message>
    <message>
        <source>Text %1 px wide</source>
        <translation>Text %1 px breit</translation>
    </message>
    <message>
        <source>Column %1, row %2, tile %3   </source>
        <translation>Spalte %1, Zeile %2, Kachel %3   </translation>
    </message>
    <message>
        <source>Pencil</source>
        <translation>Stift</translation>
    </message>
    <message>
        <source>Draw pixels (right button: dark pixels)</source>
        <translation>Pixel zeichnen (rechte Taste: dunkle Pixel)</translation>
    </message>
    <message>
        <source>Eraser</source>
        <translation>Radierer</translation>
    </message>
    <message>
        <source>Darken pixels</source>
        <translation>Pixel abdunkeln</translation>
    </message>
    <message>
        <source>Line</source>
        <translation>Linie</translation>
    </message>
    <message>
        <source>Drag a straight line</source>
        <translation>Eine gerade Linie ziehen</translation>
    </message>
    <message>
        <source>Rectangle</source>
        <translation>Rechteck</translation>
    </message>
    <message>
        <source>Drag a rectangle outline</source>
        <translation>Einen Rechteckrahmen ziehen</translation>
    </message>
    <message>
        <source>Filled rectangle</source>
        <translation>Gefülltes Rechteck</translation>
    </message>
    <message>
        <source>Drag a filled rectangle</source>
        <translation>Ein gefülltes Rechteck ziehen</translation>
    </message>
    <message>
        <source>Fill</source>
        <translation>Füllen</translation>
    </message>
    <message>
        <source>Fill the area of one colour under the mouse</source>
        <translation>Die einfarbige Fläche unter der Maus füllen</translation>
    </message>
    <message>
        <source>Place text: type it below, drag it on the picture, then Place text (or OK)</source>
        <translation>Text setzen: unten eingeben, auf dem Bild ziehen, dann „Text setzen“ (oder OK)</translation>
    </message>
    <message>
        <source>Shift the picture one pixel left</source>
        <translation>Das Bild um ein Pixel nach links schieben</translation>
    </message>
    <message>
        <source>Shift the picture one pixel right</source>
        <translation>Das Bild um ein Pixel nach rechts schieben</translation>
    </message>
    <message>
        <source>Shift the picture one pixel up</source>
        <translation>Das Bild um ein Pixel nach oben schieben</translation>
    </message>
    <message>
        <source>Shift the picture one pixel down</source>
        <translation>Das Bild um ein Pixel nach unten schieben</translation>
    </message>
    <message>
        <source>Shift left</source>
        <translation>Nach links schieben</translation>
    </message>
    <message>
        <source>Shift right</source>
        <translation>Nach rechts schieben</translation>
    </message>
    <message>
        <source>Shift up</source>
        <translation>Nach oben schieben</translation>
    </message>
    <message>
        <source>Shift down</source>
        <translation>Nach unten schieben</translation>
    </message>
    <message>
        <source>More tools</source>
        <translation>Weitere Werkzeuge</translation>
    </message>
    <message>
        <source>The tools that do not fit into the toolbar</source>
        <translation>Die Werkzeuge, die nicht in die Werkzeugleiste passen</translation>
    </message>
    <message>
        <source>Picture</source>
        <translation>Bild</translation>
    </message>
    <message>
        <source>The 384 x 16 pixels of the picture; draw with the chosen tool</source>
        <translation>Die 384 x 16 Pixel des Bildes; mit dem gewählten Werkzeug zeichnen</translation>
    </message>
    <message>
        <source>Font</source>
        <translation>Schrift</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Größe</translation>
    </message>
    <message>
        <source>Align</source>
        <translation>Ausrichtung</translation>
    </message>
    <message>
        <source>Offset x</source>
        <translation>Versatz x</translation>
    </message>
    <message>
        <source>Offset y</source>
        <translation>Versatz y</translation>
    </message>
    <message numerus="yes">
        <source>Data length: %n bytes</source>
        <translation>
            <numerusform>Datenlänge: %n Byte</numerusform>
            <numerusform>Datenlänge: %n Byte</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>lumeno::TPreflightForm</name>
    <message>
        <source>Issues</source>
        <translation>Probleme</translation>
    </message>
    <message>
        <source>Issue Description</source>
        <translation>Beschreibung des Problems</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Speichern</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Continue?</source>
        <translation>Fortfahren?</translation>
    </message>
</context>
<context>
    <name>lumeno::TPreviewWindow</name>
    <message>
        <source>%1 s</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>Sign Preview</source>
        <translation>Anzeigevorschau</translation>
    </message>
    <message>
        <source>What the sign shows: one dot per LED, 384 x 16</source>
        <translation>Was die Anzeige zeigt: ein Punkt pro LED, 384 x 16</translation>
    </message>
    <message>
        <source>Pause or go on playing</source>
        <translation>Anhalten oder weiter abspielen</translation>
    </message>
    <message>
        <source>Restart</source>
        <translation>Neu starten</translation>
    </message>
    <message>
        <source>Play from the start again</source>
        <translation>Wieder von vorn abspielen</translation>
    </message>
    <message>
        <source>Whole configuration</source>
        <translation>Ganze Konfiguration</translation>
    </message>
    <message>
        <source>Stop previewing one item; play what the display mode plays</source>
        <translation>Vorschau eines einzelnen Elements beenden; abspielen, was der Anzeigemodus abspielt</translation>
    </message>
    <message>
        <source>Dark sign (unknown display mode)</source>
        <translation>Dunkle Anzeige (unbekannter Anzeigemodus)</translation>
    </message>
    <message>
        <source>000.0 s of 000.0 s</source>
        <translation>000,0 s von 000,0 s</translation>
    </message>
    <message>
        <source>Previewing %1 alone</source>
        <translation>Vorschau nur von %1</translation>
    </message>
    <message>
        <source>Display mode %1 (unknown)</source>
        <translation>Anzeigemodus %1 (unbekannt)</translation>
    </message>
    <message>
        <source>: no item in the list</source>
        <translation>: kein Element in der Liste</translation>
    </message>
    <message numerus="yes">
        <source>: %n items, one round %1</source>
        <translation>
            <numerusform>: %n Element, eine Runde %1</numerusform>
            <numerusform>: %n Elemente, eine Runde %1</numerusform>
        </translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Abspielen</translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation>%1 von %2</translation>
    </message>
</context>
<context>
    <name>lumeno::TSecureConnectionForm</name>
    <message>
        <source>Secure Connection</source>
        <translation>Sichere Verbindung</translation>
    </message>
    <message>
        <source>TLS settings for %1.

The server&apos;s certificate must chain to the CA certificates given here (or to the
system&apos;s trust store when none are given) and must name the server&apos;s host.
A client certificate and its key are needed only when the server demands one;
the key file must not be readable by others.</source>
        <translation>TLS-Einstellungen für %1.

Das Zertifikat des Servers muss zu den hier angegebenen CA-Zertifikaten führen (oder zum
Zertifikatsspeicher des Systems, wenn keine angegeben sind) und den Host des Servers nennen.
Ein Client-Zertifikat und sein Schlüssel werden nur gebraucht, wenn der Server eines verlangt;
die Schlüsseldatei darf für andere nicht lesbar sein.</translation>
    </message>
    <message>
        <source>Certificates (*.pem *.crt);;All files (*)</source>
        <translation>Zertifikate (*.pem *.crt);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>CA certificates:</source>
        <translation>CA-Zertifikate:</translation>
    </message>
    <message>
        <source>the system&apos;s trust store</source>
        <translation>der Zertifikatsspeicher des Systems</translation>
    </message>
    <message>
        <source>Client certificate:</source>
        <translation>Client-Zertifikat:</translation>
    </message>
    <message>
        <source>none</source>
        <translation>keines</translation>
    </message>
    <message>
        <source>Client key:</source>
        <translation>Client-Schlüssel:</translation>
    </message>
    <message>
        <source>Keys (*.pem *.key);;All files (*)</source>
        <translation>Schlüssel (*.pem *.key);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Browse…</source>
        <translation>Durchsuchen…</translation>
    </message>
    <message>
        <source>A client certificate needs its key, and a key its certificate.</source>
        <translation>Ein Client-Zertifikat braucht seinen Schlüssel und ein Schlüssel sein Zertifikat.</translation>
    </message>
    <message>
        <source>%1 cannot be read: %2</source>
        <translation>%1 kann nicht gelesen werden: %2</translation>
    </message>
    <message>
        <source>The key file %1 is refused: others can read it, or others than its owner can write it (chmod 600 or 640).</source>
        <translation>Die Schlüsseldatei %1 wird abgelehnt: andere können sie lesen, oder andere als ihr Besitzer können sie schreiben (chmod 600 oder 640).</translation>
    </message>
    <message>
        <source>The key file cannot be used: %1</source>
        <translation>Die Schlüsseldatei ist nicht verwendbar: %1</translation>
    </message>
</context>
<context>
    <name>lumeno::TStatusPanels</name>
    <message>
        <source>Status bar</source>
        <translation>Statusleiste</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Configures a Lumeno LED message sign over a serial port (see lumeno(1)).</source>
        <translation>Konfiguriert eine Lumeno-LED-Anzeige über eine serielle Schnittstelle (siehe lumeno(1)).</translation>
    </message>
    <message>
        <source>NAME</source>
        <translation>NAME</translation>
    </message>
    <message>
        <source>lumeno: unexpected argument &quot;%1&quot; (see --help)</source>
        <translation>lumeno: unerwartetes Argument &quot;%1&quot; (siehe --help)</translation>
    </message>
    <message>
        <source>Select NAME in the port list at start when the settings remember no port (a tty name such as ttyUSB0, a path such as a virtual sign&apos;s link, or %1).</source>
        <translation>Wählt beim Start NAME in der Schnittstellenliste, wenn die Einstellungen keine Schnittstelle kennen (ein tty-Name wie ttyUSB0, ein Pfad wie die Verknüpfung einer virtuellen Anzeige, oder %1).</translation>
    </message>
</context>
</TS>
