/*
 * Holds every help text of lumeno-cli and the function that prints one. Each text is wrapped in
 * QT_TRANSLATE_NOOP with the context "LumenoCli", so the translation tools collect it while the
 * constant keeps the untranslated source text. ShowHelp passes the stored text to
 * QCoreApplication::translate in that same context when it prints. The command table reaches a
 * command's text through its Help field, which ShowHelp looks up with FindCommand. A text marked
 * under any other context would not find its translation, and the help would print untranslated.
 */
#include "CliHelp.h"

#include <cstdio>

#include "CliCommands.h"
#include "CliOutput.h"

namespace lumeno {

// The tool-wide text, printed when no command is named. It carries the options that every sign
// command shares and the exit status table, which is why ShowHelp points here after each command's
// own text. Its line-speed list is typed again in ResolveLink's error message, so a change to the
// accepted speeds needs both. Its --timeout default of 5000 ms and --connect-timeout default of
// 3000 ms match TFleetOptions' defaults. The find and fleet lines exist because those two commands
// use exit codes of their own.
const char *const kHelp = QT_TRANSLATE_NOOP("LumenoCli", R"(Usage: lumeno-cli [OPTION]... COMMAND [ARGUMENT]...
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
  read-clock            read the sign's clock
  set-clock             set the sign's clock from this computer (or --time)
  set-text N TEXT       change text item N (1 to 10)
  set-graphic N FILE    load a BMP or PNG picture into graphic item N (1 to 4)
  set-graphic N --text TEXT
                        draw TEXT into graphic item N
  get-graphic N FILE    save graphic item N as a picture (.png: PNG, else BMP)
  set-mode MODE         change the display mode
  set-defaults          change the default speed and brightness
  render-text TEXT FILE draw TEXT into a 384 x 16 picture file (no sign needed)
  preview --at T FILE   write what the sign shows at T seconds as a 384 x 16
                        grey PNG (the sign's configuration, or --backup FILE)
  preview --frames DIR --fps N --seconds S
                        write the frames of S seconds as numbered PNG files
  fleet FILE CMD        run read, backup DIR, restore DIR, diff DIR or
                        set-clock on every sign of a fleet file at once
  schedule FILE         check the service's file (lumenod.ini) and list what
                        its schedules run when, per sign (no sign needed)

Options for every command that talks to the sign:
  --port NAME           serial port; a bare name (ttyUSB0) lives in /dev, a
                        path (/dev/pts/3, a virtual sign's link) is used as it
                        is; default: the port the desktop tool remembered in
                        its settings file. A sign behind a serial device
                        server: socket://HOST:PORT (or tcp://) for a raw TCP
                        port, where --baud does not reach the wire (the
                        server's own port settings decide); rfc2217://HOST:PORT
                        for a Telnet RFC 2217 port, which sets the remote
                        port's line to --baud, 8 data bits, no parity;
                        tls://HOST:PORT and rfc2217+tls://HOST:PORT for the
                        same inside TLS
  --baud N              line speed in bits per second (default 57600): 110,
                        300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400,
                        56000, 57600, 115200, 128000 or 256000
  --timeout MS          how long each command waits for its answer (default
                        5000 ms)
  --connect-timeout MS  how long finding and reaching a network port's server
                        may take, a TLS handshake included (default 3000 ms)
  --ca FILE             a TLS port's server certificate must chain to these CA
                        certificates (PEM; default: the system's trust store)
  --cert FILE           client certificate (PEM) for a TLS server that demands
                        one; with --key
  --key FILE            its private key (PEM, no pass phrase); refused when
                        others can read it or others than its owner can write it
  --json                data as JSON (ports, read, read-clock)
  --yes                 answer yes to the questions a backup file raises
  --help                show this help, or a command's help after the command
  --version             show the version

Items are numbered as the desktop tool numbers them: texts 1 to 10, graphics
1 to 4. Values are accepted as the tool's texts (any case) or as numbers:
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
fleet: see "lumeno-cli fleet --help".

Run "lumeno-cli COMMAND --help" for the details of a command.
)");

// Text for the ports command. The tab-separated line form and the {"name", "description"} JSON
// array it describes are the output formats that scripts read, so wording changes here should
// follow any change in that output.
const char *const kHelpPorts = QT_TRANSLATE_NOOP("LumenoCli", R"(Usage: lumeno-cli ports [--json]
Lists the serial ports of this computer and the running virtual signs, one a
line: the name to give to --port, then a tab and a description when one is
known. With --json: an array of {"name", "description"}.
)");

// Text for find. Unlike the other commands, its --timeout default is computed for each speed from
// the command and answer sizes plus 300 ms rather than being 5000 ms. Its exit codes count found
// signs rather than command failures, which kHelp repeats in one line. It also tells the user that
// network addresses are never connected to during a search.
const char *const kHelpFind = QT_TRANSLATE_NOOP("LumenoCli", R"(Usage: lumeno-cli find [PORT]... [--json] [--timeout MS]
Searches every port that "lumeno-cli ports" lists (running virtual signs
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
With --json: {"ports": [{"port": text, "baud": number or null,
"firmware": text or null, "error": text (only when the port could not be
used)}]}. Exit 0 when at least one sign was found, 1 when none.
)");

// Text for read. The JSON layout shown here is also what the fleet read embeds per sign as
// "config", as kHelpFleet states. A change to the read --json output therefore affects the
// documentation of both commands. The 255 value of speed and brightness, meaning "use the
// default", is the convention the other texts refer to with the word "default".
const char *const kHelpRead =
    QT_TRANSLATE_NOOP("LumenoCli", R"(Usage: lumeno-cli read [--port NAME] [--baud N] [--timeout MS] [--json]
Reads the whole sign (firmware, clock, settings, ten texts, four graphics) and
prints its configuration. Nothing is printed on standard output when any
command of the read failed (exit 1).

With --json the output is one object:
  {"firmware": text,
   "clock": {"sec", "min", "hour", "day", "month", "year"},  (year within the century)
   "mode": number, "default_speed": number, "default_brightness": number,
   "list_mask": number,
   "texts": [{"index", "speed", "brightness", "effect", "show_time", "in_list",
              "text"} x 10],
   "graphics": [{"index", "speed", "brightness", "effect", "show_time", "in_list",
                 "length", "data"} x 4]}
"index" counts from 1 as the desktop tool numbers the items; speed and
brightness 255 mean "use the default"; "data" is the first "length" bytes of
the picture as upper-case hexadecimal.
)");

// Text for backup. It promises a write through a temporary file, so that a failed read or write
// leaves any existing file untouched. It also gives the file-name pattern used when no FILE is
// given or FILE is a folder.
const char *const kHelpBackup =
    QT_TRANSLATE_NOOP("LumenoCli", R"(Usage: lumeno-cli backup [FILE] [--port NAME] [--baud N] [--timeout MS]
Reads the whole sign and writes the backup file (XML, as the desktop tool's
Backup writes it). Without FILE, or when FILE is a folder, the file is named
Backup_LED_dd_mmm_yyyy_hh_nn.xml after the current time. The file is written
only after a complete read, through a temporary file: a failed read (exit 1)
or a failed write (exit 3) leaves no file and does not touch an existing one.
)");

// Text for restore. It separates a refusing issue of the backup file (exit 3, nothing sent) from
// issues that only need --yes. The clock is the one part of the configuration that is not written.
const char *const kHelpRestore =
    QT_TRANSLATE_NOOP("LumenoCli", R"(Usage: lumeno-cli restore FILE [--yes] [--port NAME] [--baud N] [--timeout MS]
Loads and checks a backup file, then writes every value in it to the sign
(display mode, defaults and list, all ten texts, all four graphics; not the
clock), reads the sign back and checks that it holds what the file holds.
Issues of the file are printed on standard error: a file with a refusing issue
is not used (exit 3, nothing is sent); issues that ask for confirmation need
--yes. Exit 1 when a command failed or the sign reads back differently.
)");

// Text for diff. This is the one single-sign command whose help lists exit 4. The fleet text gives
// the same code for its diff command.
const char *const kHelpDiff =
    QT_TRANSLATE_NOOP("LumenoCli", R"(Usage: lumeno-cli diff FILE [--yes] [--port NAME] [--baud N] [--timeout MS]
Reads the whole sign and prints every item that differs from the backup file,
compared as the desktop tool compares before saving (the clock is not
compared). Exit 0 when equal, 4 when different, 3 when the file is refused,
1 when the read failed.
)");

// Text for read-clock. The sign stores only the year within the century: the plain output adds 20
// in front, for example a stored 26 shows as 2026, while the JSON output keeps the raw two-digit
// year.
const char *const kHelpReadClock =
    QT_TRANSLATE_NOOP("LumenoCli", R"(Usage: lumeno-cli read-clock [--json] [--port NAME] [--baud N] [--timeout MS]
Reads the sign's clock and prints it as YYYY-MM-DD HH:MM:SS (the sign keeps
the year within the century; it is shown as 20YY). With --json:
{"sec", "min", "hour", "day", "month", "year"} with the year within the century.
)");

// Text for set-clock. The --time range of 2000 to 2099 follows from the sign keeping the year
// within the century, as kHelpReadClock describes.
const char *const kHelpSetClock = QT_TRANSLATE_NOOP(
    "LumenoCli",
    R"(Usage: lumeno-cli set-clock [--time "YYYY-MM-DD HH:MM:SS"] [--port NAME] [--baud N] [--timeout MS]
Sets the sign's clock from this computer's local time, or to the time given
with --time (years 2000 to 2099).
)");

// Text for set-text. It describes a read-modify-write: only settings that differ from what the
// sign holds are sent. The speed, brightness and effect values it accepts are the ones kHelp lists
// under "Values are accepted".
const char *const kHelpSetText =
    QT_TRANSLATE_NOOP("LumenoCli", R"(Usage: lumeno-cli set-text N TEXT [--speed S] [--brightness B] [--effect E]
                          [--show-time T] [--in-list yes|no] [--port NAME] [--baud N] [--timeout MS]
Reads the sign, puts TEXT (at most 250 characters of the Windows-1252 set;
others become "?" and are listed on standard error) into text item N (1 to
10), changes the given settings of that item, and writes only what differs
from what the sign holds.
  --speed S        very slow .. very fast, 0..4, or default
  --brightness B   10% .. 100%, a value 0..99, or default
  --effect E       static or scroll left (0..1)
  --show-time T    seconds, 0..255
  --in-list yes|no whether the item is in the consecutive list
)");

// Text for set-graphic, with two usage forms: a picture file, or --text drawn the way render-text
// draws it. It points to kHelpRenderText for the text options rather than repeating them, so those
// options are documented in a single place.
const char *const kHelpSetGraphic =
    QT_TRANSLATE_NOOP("LumenoCli", R"(Usage: lumeno-cli set-graphic N FILE [--speed S] [--brightness B] [--effect E]
                             [--show-time T] [--in-list yes|no] [--port NAME] [--baud N] [--timeout MS]
       lumeno-cli set-graphic N --text TEXT [--font FAMILY] [--size PX] [--align A]
                             [--offset-x N] [--offset-y N] [--bold] [the options above]
Reads the sign, loads the BMP or PNG picture FILE into graphic item N (1 to 4)
as the desktop tool does (drawn unscaled at the top left of 384 x 16 pixels,
reduced to black and white; white is a lit LED), changes the given settings
of that item (as for set-text), and writes only what differs.
Exit 3 when the picture cannot be read.
With --text, the picture is TEXT drawn as render-text draws it (see
"lumeno-cli render-text --help" for the text options); it is written exactly
as a loaded picture would be.
)");

// Text for get-graphic. The file format is chosen only from the .png ending; any other name gives
// BMP, the same rule render-text uses.
const char *const kHelpGetGraphic =
    QT_TRANSLATE_NOOP("LumenoCli", R"(Usage: lumeno-cli get-graphic N FILE [--port NAME] [--baud N] [--timeout MS]
Reads graphic item N (1 to 4) from the sign and saves its picture (384 x 16,
lit LEDs white) as FILE: PNG when the name ends in .png, BMP otherwise.
Exit 3 when the file cannot be written.
)");

// Text for set-mode. The numbers 0..15 cover 16 modes: the consecutive list, the clock, 10 texts
// and 4 graphics, so 1 + 1 + 10 + 4 = 16.
const char *const kHelpSetMode =
    QT_TRANSLATE_NOOP("LumenoCli", R"(Usage: lumeno-cli set-mode MODE [--port NAME] [--baud N] [--timeout MS]
Reads the sign and sets its display mode: consecutive list, clock, text 1 ..
text 10, graphic 1 .. graphic 4, or the number 0..15. Writes only when the
mode differs.
)");

// Text for set-defaults. It requires at least one of --speed and --brightness, because a call with
// neither would have nothing to change.
const char *const kHelpSetDefaults = QT_TRANSLATE_NOOP(
    "LumenoCli",
    R"(Usage: lumeno-cli set-defaults [--speed S] [--brightness B] [--port NAME] [--baud N] [--timeout MS]
Reads the sign and sets its default speed (very slow .. very fast, 0..4)
and/or default brightness (10% .. 100%, a value 0..99). At least one of the
two options is needed. Writes only what differs.
)");

// Text for render-text. This command needs no sign. Its 384 x 16 size is the picture size that
// set-graphic loads, and the offset limits of -384..384 match that width. It also documents the
// stderr report that is printed when text is cut or ink is clipped.
const char *const kHelpRenderText =
    QT_TRANSLATE_NOOP("LumenoCli", R"(Usage: lumeno-cli render-text TEXT FILE [--font FAMILY] [--size PX]
                             [--align left|center|right] [--offset-x N] [--offset-y N] [--bold]
Draws TEXT as one line into a 384 x 16 black and white picture (white is a
lit LED) and writes it as FILE: PNG when the name ends in .png, BMP
otherwise. Needs no sign and no display. Any script works: letters are
shaped and ordered as the text layout of the desktop tool does it (Arabic
joins, Hebrew and Arabic run right to left); characters the font lacks come
from another installed font.
  --font FAMILY    an installed font family (default Unifont, whose 16 px
                   glyphs fill the 16 rows exactly); "fc-list : family"
                   lists them. An unknown family exits 2.
  --size PX        pixel size, 4..64 (default 16)
  --align A        left, center or right (default left)
  --offset-x N     moves the text N pixels right (negative: left), -384..384
  --offset-y N     moves the text N pixels down (negative: up), -384..384
  --bold           bold (strokes one pixel wider when the font has no bold)
Text wider than 384 px is still written, cut at the right edge (at the left
edge when right-aligned), and "text is N px wide, cut to 384" is printed on
standard error; ink outside the 16 rows is clipped and reported too.
Exit 3 when the file cannot be written.
)");

// Text for fleet. The custom raw-string delimiter "help" lets the text contain the sequence )", as
// in "(2.6 s)", without ending the literal. The --jobs range of 1 to 64 and the default of at most
// 16 match kFleetMaxJobs and kFleetDefaultJobs. The exit-status order (1 before 3 before 4)
// restates RunFleet's declared precedence, so the two must change together.
const char *const kHelpFleet = QT_TRANSLATE_NOOP("LumenoCli", R"help(Usage: lumeno-cli fleet FILE read [--json]
       lumeno-cli fleet FILE backup DIR
       lumeno-cli fleet FILE restore DIR [--yes]
       lumeno-cli fleet FILE diff DIR [--yes]
       lumeno-cli fleet FILE set-clock [--time "YYYY-MM-DD HH:MM:SS"]
Runs one command on every sign of the fleet file FILE, several signs at once.
FILE has one section per sign; the section name is the sign's name and names
its backup file DIR/NAME.xml:
  [lobby]
  port=ttyUSB0                  ; any form --port takes (socket://, rfc2217://, tls://, ...)
  baud=19200                    ; optional, default 57600
  timeout=2000                  ; optional, ms per command, default --timeout
  ca=/etc/lumeno/site-ca.crt    ; optional, a TLS port only: as --ca, --cert
  cert=... key=...              ; and --key (cert= and key= go together)
Commands (each as the command of the same name does it for one sign):
  read         reads every sign; prints each configuration under [NAME], or
               with --json {"signs": [{"name", "ok", "error" (when not ok),
               "config" (the "read --json" object, when ok)}]}
  backup DIR   writes DIR/NAME.xml for each sign after a complete read
               (through a temporary file: a failed sign leaves its old file)
  restore DIR  writes DIR/NAME.xml to each sign, reads it back and checks it
  diff DIR     compares each sign with DIR/NAME.xml
  set-clock    sets every sign's clock from this computer (or --time)
  --jobs N        signs at once (1 to 64; default: every sign, at most 16)
  --timeout MS    per command, for the signs whose section gives none
  --connect-timeout MS   bound of reaching a network port's server
One line per sign as it ends ("lobby: backup written (2.6 s)", "hall: no
answer to read text 3 (1 command failed) (5.3 s)"), then a summary ("11 done,
1 failed"); read puts these on standard error. A sign that fails never
stops the others.
Exit status: 0 every sign done (diff: every sign equal); 1 a sign failed on
the line (not answering, refused commands, lost port, a restore that does not
read back right), the others still done; 3 the fleet file was refused (the
message names the line), DIR is no folder, or, when no sign failed on the
line, a sign's backup file was refused or could not be written; 4 diff only:
a sign differs from its file and nothing failed; 2 bad command line.
)help");

// Text for schedule. It uses the same custom delimiter as the fleet text so that a quoted ")"
// sequence can never end the literal early. It describes the service's schedule file format, and
// no sign is contacted.
const char *const kHelpSchedule =
    QT_TRANSLATE_NOOP("LumenoCli", R"help(Usage: lumeno-cli schedule FILE [--from "YYYY-MM-DD HH:MM"] [--days N] [--json]
Reads FILE as the service lumenod reads it (its [schedule NAME] and [live NAME]
sections, the fleet file it names, every backup file a schedule restores) and
lists what the schedules will run when, per sign of the fleet, in this
computer's time zone. No sign is touched.
  --from "YYYY-MM-DD HH:MM"   start of the list, local time (default: now)
  --days N                    days listed, 1 to 366 (default 7)
  --json                      {"file", "time_zone", "from", "days", "signs":
                              [{"name", "runs": [{"at", "entry", "do"}]}]}
A schedule section:
  [schedule closing]
  signs=shop-window           sign names of the fleet file, or *
  at=18:30                    HH:MM
  days=mon-fri,sat            daily, or days and ranges (optional: daily)
  dates=2026-12-24..2026-12-31  days or ranges (optional)
  do=set text3.text="Closed" default_brightness=20%
     (or: restore FILE, message "TEXT" for 10m, set-clock)
The keys of set are those of "man 5 lumenod.ini" and docs/api.md.
Exit status: 0 the file is good; 3 it was refused (the message names the
line: an unknown key, a bad time, an unknown sign, a value out of range, a
backup file refused); 2 bad command line.
)help");

// Text for preview. The frame limit bounds --fps times --seconds: at --fps 1000, --seconds may be
// at most 100, giving 100000 frames. The configuration comes from the backup file when --backup is
// given, otherwise from the sign on --port.
const char *const kHelpPreview =
    QT_TRANSLATE_NOOP("LumenoCli", R"(Usage: lumeno-cli preview [--backup FILE] --at T OUT.png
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
)");

// Prints the translated tool help or one command's help, followed by a pointer to the tool help.
// It returns exDone after printing, or Usage's code when the command name is unknown.
int ShowHelp(const std::string &command)
{
    // An empty name means plain --help. Only the tool-wide text is printed, without the trailing
    // pointer line, since that line would point back to this same text.
    if (command.empty()) {
        std::fputs(QCoreApplication::translate("LumenoCli", kHelp).toStdString().c_str(), stdout);
        return exDone;
    }
    // FindCommand returns null for a name missing from the command table, and that case is
    // reported as a bad command line.
    const TCommand *c = FindCommand(command);
    if (c == nullptr)
        return Usage(LumenoCli::tr("unknown command \"%1\"").arg(Q(command)));
    // The per-command text is translated with the same "LumenoCli" context it was marked with,
    // then converted to std::string (UTF-8) for fputs.
    std::fputs(QCoreApplication::translate("LumenoCli", c->Help).toStdString().c_str(), stdout);
    // The command texts list only their own options, so this line sends the reader to kHelp for
    // the shared options and the exit status table.
    std::fputs(LumenoCli::tr("\nRun \"lumeno-cli --help\" for the options every command takes and the exit status.\n")
                   .toStdString()
                   .c_str(),
               stdout);
    return exDone;
}

} // namespace lumeno
