<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>Backup</name>
    <message>
        <source>Issues:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot continue.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Continue?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>yes (assumed)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no (nobody to confirm)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Document Type Declaration!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The document carries a document type declaration (DOCTYPE) and is refused.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Malformed XML!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 at offset %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Backup refused</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unable to read Backup!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: the file is too large for a backup</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Node &lt;%1&gt; not Found!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>COMMANDS Container not specified!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unable to parse XML!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This is Previous version of the XML Backup. Some incompatibilities might be ignored or converted! Upon saving, the XML Backup will be transformed to the latest compatible format. If considered necessary, create a backup copy in advance!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Previous Version!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No content check</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This backup was written without a content digest; damaged data cannot be detected.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Param not loaded</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Param %1 not found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Param %1.%2 not found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Finger not Found!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Finger value not Found!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Finger hash not Found!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid Backup Identification!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown Hardware Version!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Incompatible Backup Version!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Backup content damaged!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The data of the backup does not match its digest.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid Parameter %1!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Parameter Major Version Mismatch</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Parameter Minor Version Mismatch</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid Data in Parameter %1!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Parameter Data size Mismatch</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>COM_API</name>
    <message>
        <source>Virtual sign (%1)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ConnStatus</name>
    <message>
        <source>Unknown</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Idle</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Already Connected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disconnecting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not Connected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection Timeout</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disconnected from Device</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unable to Connect</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid Connection Params</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Read Timeout</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FleetFile</name>
    <message>
        <source>is empty</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>is not a file name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>is longer than 200 bytes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>starts with &apos;-&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>contains &apos;/&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>contains a control character</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>is not plain UTF-8 text</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>line %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>sign &quot;%1&quot; has no port= line</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>contains a NUL byte (not a text file?)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>is not UTF-8 text</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>a section header must end with &apos;]&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>sign name %1 %2 (it names the sign&apos;s backup file)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>sign &quot;%1&quot; is listed twice (first at line %2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>expected [sign name] or key=value, found %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>key %1 comes before the first [sign name]</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1= given twice for sign &quot;%2&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>port= is empty</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>port %1 is not a valid network port (socket://HOST:PORT, tcp://HOST:PORT or rfc2217://HOST:PORT)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>baud %1 is not a line speed of the sign (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>timeout %1 is not a number of milliseconds (1 to %2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unknown key %1 (port, baud, timeout)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no signs: the file has no [sign name] section</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: larger than 4 MB, not a fleet file</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>IniFile</name>
    <message>
        <source>Unable to write the settings file &quot;%1&quot;: %2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LED</name>
    <message>
        <source>Consecutive List</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clock</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Text 1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Text 2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Text 3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Text 4</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Text 5</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Text 6</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Text 7</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Text 8</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Text 9</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Text 10</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Graphic 1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Graphic 2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Graphic 3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Graphic 4</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Very Slow</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Slow</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Medium</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fast</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Very Fast</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Static</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scroll left</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Link</name>
    <message>
        <source>(not in the &quot;dialout&quot; group)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Access denied %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the port</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Access to %1 was denied: the user is not allowed to use serial ports %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is in use by another program</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 does not exist</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot open %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot open %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not a valid network port (use socket://HOST:PORT or rfc2217://HOST:PORT)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>host name not found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>name lookup failed (name service not reachable)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>name lookup timed out</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the server refused RFC 2217 port control (not a telnet(rfc2217) port?)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no RFC 2217 answer from the server (not a telnet(rfc2217) port?)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>connection refused</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>connection timed out</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>network unreachable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>host unreachable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>host is down</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>connection reset by the server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>connection closed by the server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>address not available</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot reach sign server %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>busy (used by another program)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>refused (no permission to use the port; is the user in the &quot;dialout&quot; group?)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not found (no such port)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot be opened (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>lost (the port stopped working during the search)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LumenoCli</name>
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

Options for every command that talks to the sign:
  --port NAME           serial port; a bare name (ttyUSB0) lives in /dev, a
                        path (/dev/pts/3, a virtual sign&apos;s link) is used as it
                        is; default: the port the desktop tool remembered in
                        its settings file. A sign behind a serial device
                        server: socket://HOST:PORT (or tcp://) for a raw TCP
                        port, where --baud does not reach the wire (the
                        server&apos;s own port settings decide); rfc2217://HOST:PORT
                        for a Telnet RFC 2217 port, which sets the remote
                        port&apos;s line to --baud, 8 data bits, no parity
  --baud N              line speed in bits per second (default 57600): 110,
                        300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400,
                        56000, 57600, 115200, 128000 or 256000
  --timeout MS          how long each command waits for its answer (default
                        5000 ms)
  --connect-timeout MS  how long finding and reaching a network port&apos;s server
                        may take (default 3000 ms)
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
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Run &quot;%1 --help&quot; for usage.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>option --%1 takes no value</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unknown option --%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>option --%1 needs a value</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>option --%1 given twice</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unknown option %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--port needs a port name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no port given and none remembered in %1: use --port NAME (see &quot;lumeno-cli ports&quot;)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unsupported line speed &quot;%1&quot; (110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600, 115200, 128000 or 256000)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>invalid --timeout &quot;%1&quot; (milliseconds, 1 to 600000)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>invalid --connect-timeout &quot;%1&quot; (milliseconds, 1 to 600000)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 failed: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>writing the sign failed: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no answer from the sign on %1 at %2 bit/s: check the port, the line speed and the cable (lumeno-cli find searches for the sign)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>reading the sign failed: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>find: empty port name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot write %1: the folder does not exist</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no backup written</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot write the backup: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Backup written to %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the backup file %1 was refused%2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the sign does not hold the backup&apos;s values after the restore:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restored %1 to the sign and checked it</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The sign holds the values of %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>invalid --time &quot;%1&quot; (YYYY-MM-DD HH:MM:SS, years 2000 to 2099)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clock set to %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>invalid --speed &quot;%1&quot; (very slow, slow, medium, fast, very fast, 0..4, default)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>invalid --brightness &quot;%1&quot; (10%, 20%, 40%, 60%, 80%, 100%, 0..99, default)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>invalid --effect &quot;%1&quot; (static, scroll left, 0..1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>invalid --show-time &quot;%1&quot; (seconds, 0..255)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>invalid --in-list &quot;%1&quot; (yes or no)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>invalid %1 number &quot;%2&quot; (1 to %3)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nothing to write: the sign already holds these values</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Written: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unknown font family &quot;%1&quot; (&quot;fc-list : family&quot; lists the installed ones)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>invalid --size &quot;%1&quot; (pixels, %2 to %3)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>invalid --align &quot;%1&quot; (left, center or right)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>invalid --%1 &quot;%2&quot; (pixels, %3 to %4)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot write %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Picture written to %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>set-graphic: missing argument FILE (or --text TEXT)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>set-graphic: the text options need --text</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot use the picture %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>set-graphic: give either FILE or --text, not both</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the text has %1 characters; a text item holds at most %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Graphic %1 saved to %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>invalid mode &quot;%1&quot; (consecutive list, clock, text 1..text 10, graphic 1..graphic 4, 0..15)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>invalid --speed &quot;%1&quot; (very slow, slow, medium, fast, very fast, 0..4)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>invalid --brightness &quot;%1&quot; (10%, 20%, 40%, 60%, 80%, 100%, 0..99)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>set-defaults needs --speed and/or --brightness</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot write %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>preview: give either --at T OUT.png or --frames DIR --fps N --seconds S</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>preview --at: give the picture file to write (OUT.png)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>preview --at takes no --fps or --seconds</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>invalid --at &quot;%1&quot; (seconds, 0 or more)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>preview --frames: unexpected argument &quot;%1&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>preview --frames needs --fps N and --seconds S</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>invalid --fps &quot;%1&quot; (frames per second, 1 to 1000)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>invalid --seconds &quot;%1&quot; (more than 0)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>preview: %1 frames asked for, at most %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot make the folder %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Frame at %1 s (%2) written to %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 frames written to %2 (frame-00000.png to %3)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>fleet: unknown command &quot;%1&quot; (read, backup, restore, diff or set-clock)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>fleet %1: missing argument DIR</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>fleet %1: unexpected argument &quot;%2&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>fleet %1 does not take --json</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>fleet %1 does not take --yes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>fleet %1 does not take --time</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>invalid --jobs &quot;%1&quot; (1 to %2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unknown command &quot;%1&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: missing argument (see &quot;lumeno-cli %2 --help&quot;)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: unexpected argument &quot;%2&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 does not take --%2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>
Run &quot;lumeno-cli --help&quot; for the options every command takes and the exit status.
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no command given</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: sign found at %2 bit/s, firmware %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: sign found at %2 bit/s, no firmware text in its answer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: no sign at any speed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: search not finished</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Searching %1 port(s) for a sign: %2%</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no serial ports found; name one: lumeno-cli find PORT</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no backup file %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the backup file %1 was refused</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the backup file %1 was refused: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>setting the clock failed: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>clock set to %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no answer from the sign on %1 at %2 bit/s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>read</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot write the backup %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>backup written</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>holds the values of %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>differs from %1 in 1 item</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>differs from %1 in %2 items</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>reading the sign back failed: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the sign does not hold the backup&apos;s values after the restore</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>restored and checked</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 equal, %2 differ, %3 failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 done, %2 failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the fleet file was refused: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is not a folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot open %1: no answer from the connection within %2 s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the operation did not start</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Model</name>
    <message>
        <source>Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Text %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Graphic %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SignController</name>
    <message>
        <source>lost</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>marker %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>command</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>read firmware</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>read clock</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>read settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>reset</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>set clock</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>write settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>read text %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>read text</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>read graphic %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>read graphic</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>write text %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>write text</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>write graphic %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>write graphic</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>command %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>write graphic %1 (piece %2 of %3)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>; and %1 more</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> (1 command failed)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> (%1 commands failed)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not connected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reading</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Writing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reading clock</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Setting clock</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> while waiting for %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the port</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the port %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 was closed%2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 was lost (%2)%3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>a command</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the sign refused %1 (status %2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no answer to %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no answer from the sign</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no firmware answer arrived</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no clock answer arrived</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no settings answer arrived</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no valid answer for text %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no valid answer for graphic %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the line was lost</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the end</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the sign did not finish in time (waiting for %1)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>lumeno::TActionsForm</name>
    <message>
        <source>Serial port, or a sign server: socket://HOST:PORT (raw TCP: the speed chosen here does not
reach the line, the server&apos;s own port settings decide) or rfc2217://HOST:PORT (sets the
server&apos;s port to the speed chosen here)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refresh COM ports (right-click or Ctrl+F: Find Sign)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connect</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save Changes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Revert Changes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Backup</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restore</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Find Sign…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid COM Port!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>

Save anyway?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Changes Reverted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Backup before Restore?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Device disconnected. Restore Aborted!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Continue without Backup?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Backup not written: 1 command of the sign&apos;s read failed (no answer, refused or not whole), so the backup would be incomplete.</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>Backup not written: %n commands of the sign&apos;s read failed (no answer, refused or not whole), so the backup would be incomplete.</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>Backup not written: the sign&apos;s read was incomplete.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Backup not written: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Backup Done</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>eXtensible Markup Language (*.xml)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Port</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refresh COM ports</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Line speed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>To be allowed to use serial ports, add your user to that group:
    sudo usermod -aG dialout $USER
then log out and log in again.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>lumeno::TBaseForm</name>
    <message>
        <source>Warning</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Information</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Yes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Abort</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Retry</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ignore</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>lumeno::TDBM</name>
    <message>
        <source>The button glyph strip cannot be read: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>lumeno::TFindSignForm</name>
    <message>
        <source>Find Sign</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Every port is tried at every line speed. Choose a found sign to use its port and speed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Port</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Result</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use This Sign</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search Again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>waiting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>trying %1 bit/s (%2 of %3)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>sign found at %1 bit/s, </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>firmware </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no firmware text</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no sign at any speed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>search stopped</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>in use by this window</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>Searching %n port(s)…</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>Search stopped.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No sign answered. Check the cable and the sign&apos;s power.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>One sign found.</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%n signs found: choose one.</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ports and results</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>lumeno::TMainForm</name>
    <message>
        <source>Bitmap Image (*.bmp)|*.bmp</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>|PNG Image (*.png)|*.png</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edit…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Text to picture…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Load…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invert</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Preview this item</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Text %1 holds characters the sign cannot show; they will be sent as ?.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Texts %1 hold characters the sign cannot show; they will be sent as ?.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Make a picture of this text…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 command failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%n commands failed</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>All (*.png;*.bmp)|*.png;*.bmp|Portable Network Graphics (*.png)|*.png|Bitmaps (*.bmp)|*.bmp</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>FW: ??</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SW: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Idle</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>lumeno: the settings could not be written: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>FW: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reading Device</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save Changes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No answer from the sign</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>check port, speed and cable, or use Find Sign</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Read incomplete: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save failed: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ready</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restore verified</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restore not verified: %1 differ</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>After the restore the sign does not hold the backup&apos;s values of: %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restore not verified: read-back incomplete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The sign could not be read back completely after the restore: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>
Writing failed: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Changes Saved</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Global Display Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Display Mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Default Scroll Speed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Default Brightness</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clock</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Auto Refresh</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Read Clock</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set from Computer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set Clock from Computer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sign Preview (F5): see what the sign will play, as you edit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sign Preview</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No</source>
        <comment>column header: the row&apos;s number</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>In List</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Speed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Brightness</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Effect</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show Time</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Graphic</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Text</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Default</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 sec.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> sec.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The sign&apos;s clock</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Text items</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Graphic items</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Load picture</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invert picture</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save picture</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Click to load a BMP or PNG picture into this item</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Click to light the dark pixels and darken the lit ones</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Click to save this item&apos;s picture to a file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Picture</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The item&apos;s 384 x 16 picture; double-click to edit it</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>lumeno::TPixelEditor</name>
    <message>
        <source>Graphic %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Make a picture of this text</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Graphic item that gets the picture:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edit picture</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 (what leaves one edge comes in at the other)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invert</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Light the dark pixels and darken the lit ones</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clear</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Darken every pixel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Undo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Undo the last change</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Redo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Redo the change undone last</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Redo the change undone last (Ctrl+Shift+Z)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zoom −</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Smaller cells</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zoom +</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Larger cells</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Text</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Text in any script; drag it on the picture to move it</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> px</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Left</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Center</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Right</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bold</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Place text</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Font:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Align:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Offset x:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>y:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Text %1 px wide</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Column %1, row %2, tile %3   </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Data length: %1 bytes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pencil</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Draw pixels (right button: dark pixels)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Eraser</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Darken pixels</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Line</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Drag a straight line</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rectangle</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Drag a rectangle outline</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filled rectangle</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Drag a filled rectangle</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fill</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fill the area of one colour under the mouse</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Place text: type it below, drag it on the picture, then Place text (or OK)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shift the picture one pixel left</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shift the picture one pixel right</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shift the picture one pixel up</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shift the picture one pixel down</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shift left</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shift right</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shift up</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shift down</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>More tools</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The tools that do not fit into the toolbar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Picture</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The 384 x 16 pixels of the picture; draw with the chosen tool</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Font</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Align</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Offset x</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Offset y</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>lumeno::TPreflightForm</name>
    <message>
        <source>Issues</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Issue Description</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Continue?</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>lumeno::TPreviewWindow</name>
    <message>
        <source>%1 s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sign Preview</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>What the sign shows: one dot per LED, 384 x 16</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pause or go on playing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restart</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Play from the start again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Whole configuration</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop previewing one item; play what the display mode plays</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dark sign (unknown display mode)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>000.0 s of 000.0 s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Previewing %1 alone</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Display mode %1 (unknown)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>: no item in the list</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>: 1 item, one round %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>: %n items, one round %1</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>Pause</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Play</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>lumeno::TStatusPanels</name>
    <message>
        <source>Status bar</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
