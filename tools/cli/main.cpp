// lumeno-cli: the sign's configuration from the command line. The same link,
// model and backup document as the window, without a window: read a sign,
// back it up, restore it, compare it with a backup, set its clock, change one
// item, load and save pictures of graphic items, draw text into pictures.

#include <algorithm>
#include <cctype>
#include <climits>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ctime>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "CliFind.h"
#include "CliFleet.h"
#include "CliSession.h"
#include "CliValues.h"
#include "COM_API.h"
#include "DBModuleINI.h"
#include "DataValidator.h"
#include "GraphicConvert.h"
#include "PreviewEngine.h"
#include "TextCodec.h"
#include "TextRenderer.h"
#include "ToolMessages.h"
#include "Translations.h"

using namespace lumeno;

namespace {

enum TExit : int {
    exDone = 0,
    exSign = 1,    // the sign or the line failed
    exUsage = 2,   // bad command line
    exFile = 3,    // a file was refused, or could not be read or written
    exDiffers = 4, // diff: the sign differs from the file
};

const char *const kProgram = "lumeno-cli";

// ---------------------------------------------------------------------------
// Help texts.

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

Options for every command that talks to the sign:
  --port NAME           serial port; a bare name (ttyUSB0) lives in /dev, a
                        path (/dev/pts/3, a virtual sign's link) is used as it
                        is; default: the port the desktop tool remembered in
                        its settings file. A sign behind a serial device
                        server: socket://HOST:PORT (or tcp://) for a raw TCP
                        port, where --baud does not reach the wire (the
                        server's own port settings decide); rfc2217://HOST:PORT
                        for a Telnet RFC 2217 port, which sets the remote
                        port's line to --baud, 8 data bits, no parity
  --baud N              line speed in bits per second (default 57600): 110,
                        300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400,
                        56000, 57600, 115200, 128000 or 256000
  --timeout MS          how long each command waits for its answer (default
                        5000 ms)
  --connect-timeout MS  how long finding and reaching a network port's server
                        may take (default 3000 ms)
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

struct TCommandHelp {
    const char *Name;
    const char *Text;
};

const TCommandHelp kCommandHelp[] = {
    {"ports", QT_TRANSLATE_NOOP("LumenoCli", R"(Usage: lumeno-cli ports [--json]
Lists the serial ports of this computer and the running virtual signs, one a
line: the name to give to --port, then a tab and a description when one is
known. With --json: an array of {"name", "description"}.
)")},
    {"find", QT_TRANSLATE_NOOP("LumenoCli", R"(Usage: lumeno-cli find [PORT]... [--json] [--timeout MS]
Searches every port that "lumeno-cli ports" lists (running virtual signs
included), plus the ports given, for a sign: each port is opened and tried at
57600, 9600, 19200, 38400 and 115200 bit/s, then at the other speeds of the
--baud list, with one read-firmware command per speed; the search of a port
stops at the first speed where a sign answers. Ports are searched at the same
time. A port that is busy or may not be opened is reported and not tried.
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
)")},
    {"read", QT_TRANSLATE_NOOP("LumenoCli", R"(Usage: lumeno-cli read [--port NAME] [--baud N] [--timeout MS] [--json]
Reads the whole sign (firmware, clock, settings, ten texts, four graphics) and
prints its configuration. Nothing is printed on standard output when any
command of the read failed (exit 1).

With --json the output is one object:
  {"firmware": text,
   "clock": {"sec", "min", "hour", "day", "month", "year"},  (year within the century)
   "mode": number, "default_speed": number, "default_brightness": number,
   "list_mask": number,
   "texts": [{"index", "speed", "brightness", "effect", "show_time", "text"} x 10],
   "graphics": [{"index", "speed", "brightness", "effect", "show_time", "length",
                 "data"} x 4]}
"index" counts from 1 as the desktop tool numbers the items; speed and
brightness 255 mean "use the default"; "data" is the first "length" bytes of
the picture as upper-case hexadecimal.
)")},
    {"backup", QT_TRANSLATE_NOOP("LumenoCli", R"(Usage: lumeno-cli backup [FILE] [--port NAME] [--baud N] [--timeout MS]
Reads the whole sign and writes the backup file (XML, as the desktop tool's
Backup writes it). Without FILE, or when FILE is a folder, the file is named
Backup_LED_dd_mmm_yyyy_hh_nn.xml after the current time. The file is written
only after a complete read, through a temporary file: a failed read (exit 1)
or a failed write (exit 3) leaves no file and does not touch an existing one.
)")},
    {"restore",
     QT_TRANSLATE_NOOP("LumenoCli", R"(Usage: lumeno-cli restore FILE [--yes] [--port NAME] [--baud N] [--timeout MS]
Loads and checks a backup file, then writes every value in it to the sign
(display mode, defaults and list, all ten texts, all four graphics; not the
clock), reads the sign back and checks that it holds what the file holds.
Issues of the file are printed on standard error: a file with a refusing issue
is not used (exit 3, nothing is sent); issues that ask for confirmation need
--yes. Exit 1 when a command failed or the sign reads back differently.
)")},
    {"diff",
     QT_TRANSLATE_NOOP("LumenoCli", R"(Usage: lumeno-cli diff FILE [--yes] [--port NAME] [--baud N] [--timeout MS]
Reads the whole sign and prints every item that differs from the backup file,
compared as the desktop tool compares before saving (the clock is not
compared). Exit 0 when equal, 4 when different, 3 when the file is refused,
1 when the read failed.
)")},
    {"read-clock",
     QT_TRANSLATE_NOOP("LumenoCli", R"(Usage: lumeno-cli read-clock [--json] [--port NAME] [--baud N] [--timeout MS]
Reads the sign's clock and prints it as YYYY-MM-DD HH:MM:SS (the sign keeps
the year within the century; it is shown as 20YY). With --json:
{"sec", "min", "hour", "day", "month", "year"} with the year within the century.
)")},
    {"set-clock",
     QT_TRANSLATE_NOOP(
         "LumenoCli",
         R"(Usage: lumeno-cli set-clock [--time "YYYY-MM-DD HH:MM:SS"] [--port NAME] [--baud N] [--timeout MS]
Sets the sign's clock from this computer's local time, or to the time given
with --time (years 2000 to 2099).
)")},
    {"set-text",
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
)")},
    {"set-graphic",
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
)")},
    {"get-graphic",
     QT_TRANSLATE_NOOP("LumenoCli", R"(Usage: lumeno-cli get-graphic N FILE [--port NAME] [--baud N] [--timeout MS]
Reads graphic item N (1 to 4) from the sign and saves its picture (384 x 16,
lit LEDs white) as FILE: PNG when the name ends in .png, BMP otherwise.
Exit 3 when the file cannot be written.
)")},
    {"set-mode",
     QT_TRANSLATE_NOOP("LumenoCli", R"(Usage: lumeno-cli set-mode MODE [--port NAME] [--baud N] [--timeout MS]
Reads the sign and sets its display mode: consecutive list, clock, text 1 ..
text 10, graphic 1 .. graphic 4, or the number 0..15. Writes only when the
mode differs.
)")},
    {"set-defaults",
     QT_TRANSLATE_NOOP(
         "LumenoCli",
         R"(Usage: lumeno-cli set-defaults [--speed S] [--brightness B] [--port NAME] [--baud N] [--timeout MS]
Reads the sign and sets its default speed (very slow .. very fast, 0..4)
and/or default brightness (10% .. 100%, a value 0..99). At least one of the
two options is needed. Writes only what differs.
)")},
    {"render-text",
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
)")},
    {"fleet", QT_TRANSLATE_NOOP("LumenoCli", R"help(Usage: lumeno-cli fleet FILE read [--json]
       lumeno-cli fleet FILE backup DIR
       lumeno-cli fleet FILE restore DIR [--yes]
       lumeno-cli fleet FILE diff DIR [--yes]
       lumeno-cli fleet FILE set-clock [--time "YYYY-MM-DD HH:MM:SS"]
Runs one command on every sign of the fleet file FILE, several signs at once.
FILE has one section per sign; the section name is the sign's name and names
its backup file DIR/NAME.xml:
  [lobby]
  port=ttyUSB0                  ; any form --port takes (socket://, rfc2217://)
  baud=19200                    ; optional, default 57600
  timeout=2000                  ; optional, ms per command, default --timeout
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
)help")},
    {"preview", QT_TRANSLATE_NOOP("LumenoCli", R"(Usage: lumeno-cli preview [--backup FILE] --at T OUT.png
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
)")},
};

const char *CommandHelp(const std::string &cmd)
{
    for (const TCommandHelp &h : kCommandHelp)
        if (cmd == h.Name)
            return h.Text;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Command line.

struct TArgs {
    std::string Command;
    std::vector<std::string> Positional;
    std::map<std::string, std::string> Values; // options with a value
    std::set<std::string> Flags;               // options without one
    bool Help = false;
    bool Version = false;
    // A bad command line: the message, made once the language is known.
    std::function<QString()> Error;
};

const std::set<std::string> kValueOptions = {"port",     "baud",      "timeout", "speed",  "brightness",
                                             "effect",   "show-time", "in-list", "time",   "connect-timeout",
                                             "text",     "font",      "size",    "align",  "offset-x",
                                             "offset-y", "backup",    "at",      "frames", "fps",
                                             "seconds",  "jobs"};
const std::set<std::string> kFlagOptions = {"json", "yes", "bold"};
const std::set<std::string> kLinkOptions = {"port", "baud", "timeout", "connect-timeout"};

struct TCommandSpec {
    const char *Name;
    size_t MinArgs;
    size_t MaxArgs;
    std::set<std::string> Options; // beyond the link options
    bool Link;                     // talks to the sign
};

const std::vector<TCommandSpec> kCommands = {
    {"ports", 0, 0, {"json"}, false},
    {"find", 0, 1000, {"json", "timeout"}, false},
    {"read", 0, 0, {"json"}, true},
    {"backup", 0, 1, {}, true},
    {"restore", 1, 1, {"yes"}, true},
    {"diff", 1, 1, {"yes"}, true},
    {"read-clock", 0, 0, {"json"}, true},
    {"set-clock", 0, 0, {"time"}, true},
    {"set-text", 2, 2, {"speed", "brightness", "effect", "show-time", "in-list"}, true},
    {"set-graphic",
     1,
     2,
     {"speed", "brightness", "effect", "show-time", "in-list", "text", "font", "size", "align", "offset-x", "offset-y",
      "bold"},
     true},
    {"get-graphic", 2, 2, {}, true},
    {"set-mode", 1, 1, {}, true},
    {"set-defaults", 0, 0, {"speed", "brightness"}, true},
    {"render-text", 2, 2, {"font", "size", "align", "offset-x", "offset-y", "bold"}, false},
    {"preview", 0, 1, {"backup", "at", "frames", "fps", "seconds", "yes"}, true},
    {"fleet", 2, 3, {"jobs", "json", "yes", "time", "timeout", "connect-timeout"}, false},
};

// The messages of the tool are shown in the language of the locale; what
// scripts read (values, key names, JSON, file formats) stays as it is.
struct LumenoCli {
    Q_DECLARE_TR_FUNCTIONS(LumenoCli)
};

QString Q(const std::string &text)
{
    return QString::fromStdString(text);
}
QString Q(const char *text)
{
    return QString::fromUtf8(text);
}

void Err(const std::string &text)
{
    std::cerr << kProgram << ": " << text << std::endl;
}
void Err(const QString &text)
{
    Err(text.toStdString());
}

int Usage(const QString &text)
{
    Err(text);
    std::cerr << LumenoCli::tr("Run \"%1 --help\" for usage.").arg(QLatin1String(kProgram)).toStdString() << std::endl;
    return exUsage;
}

int Fail(TArgs &a, std::function<QString()> message)
{
    a.Error = std::move(message);
    return exUsage;
}

// Returns -1 when parsing went well, else the exit code.
int ParseArgs(int argc, char **argv, TArgs &a)
{
    bool onlyPositional = false;
    for (int i = 1; i < argc; ++i) {
        std::string s = argv[i];
        if (!onlyPositional && s == "--") {
            onlyPositional = true;
            continue;
        }
        if (!onlyPositional && (s == "--help" || s == "-h")) {
            a.Help = true;
            continue;
        }
        if (!onlyPositional && s == "--version") {
            a.Version = true;
            continue;
        }
        if (!onlyPositional && s.size() > 2 && s.compare(0, 2, "--") == 0) {
            std::string name = s.substr(2);
            std::string value;
            bool hasValue = false;
            const size_t eq = name.find('=');
            if (eq != std::string::npos) {
                value = name.substr(eq + 1);
                name = name.substr(0, eq);
                hasValue = true;
            }
            if (kFlagOptions.count(name)) {
                if (hasValue)
                    return Fail(a, [=] { return LumenoCli::tr("option --%1 takes no value").arg(Q(name)); });
                a.Flags.insert(name);
                continue;
            }
            if (!kValueOptions.count(name))
                return Fail(a, [=] { return LumenoCli::tr("unknown option --%1").arg(Q(name)); });
            if (!hasValue) {
                if (i + 1 >= argc)
                    return Fail(a, [=] { return LumenoCli::tr("option --%1 needs a value").arg(Q(name)); });
                value = argv[++i];
            }
            if (a.Values.count(name))
                return Fail(a, [=] { return LumenoCli::tr("option --%1 given twice").arg(Q(name)); });
            a.Values[name] = value;
            continue;
        }
        if (!onlyPositional && s.size() > 1 && s[0] == '-' &&
            !(s.size() > 1 && std::isdigit(static_cast<unsigned char>(s[1]))))
            return Fail(a, [=] { return LumenoCli::tr("unknown option %1").arg(Q(s)); });
        if (a.Command.empty())
            a.Command = s;
        else
            a.Positional.push_back(s);
    }
    return -1;
}

// ---------------------------------------------------------------------------
// Progress on standard error, only when it is a terminal.

class TProgressBar {
public:
    TProgressBar() : FOn(::isatty(2) == 1) {}
    ~TProgressBar() { Clear(); }
    void Show(int done, int total, const std::string &label)
    {
        if (!FOn || total <= 0)
            return;
        constexpr int width = 30;
        const int filled = std::min(width, done * width / total);
        std::string bar(static_cast<size_t>(filled), '#');
        bar.append(static_cast<size_t>(width - filled), '-');
        std::fprintf(stderr, "\r%s [%s] %d/%d", label.c_str(), bar.c_str(), done, total);
        std::fflush(stderr);
        FShown = true;
    }
    void Clear()
    {
        if (FOn && FShown) {
            std::fputs("\r\033[K", stderr);
            std::fflush(stderr);
            FShown = false;
        }
    }

private:
    bool FOn;
    bool FShown = false;
};

// ---------------------------------------------------------------------------
// Model helpers.

QString TextOf(const TTextRecord &rec)
{
    return Cp1252ToQString(rec.data() + LED_REC_TEXT, TextLength(rec));
}

std::string Utf8(const QString &s)
{
    return s.toUtf8().toStdString();
}

std::string ClockText(const TLED_Clock &c)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "20%02u-%02u-%02u %02u:%02u:%02u", unsigned(c.Year % 100), unsigned(c.Month),
                  unsigned(c.Day), unsigned(c.Hour), unsigned(c.Min), unsigned(c.Sec));
    return buf;
}

QJsonObject ClockJson(const TLED_Clock &c)
{
    QJsonObject o;
    o["sec"] = c.Sec;
    o["min"] = c.Min;
    o["hour"] = c.Hour;
    o["day"] = c.Day;
    o["month"] = c.Month;
    o["year"] = c.Year;
    return o;
}

bool InList(const THWDataValidator &m, int bit)
{
    return (m.ListMask >> bit) & 1u;
}

QJsonObject ModelJson(const THWDataValidator &m, const QString &firmware)
{
    QJsonObject o;
    o["firmware"] = firmware;
    o["clock"] = ClockJson(m.Clock);
    o["mode"] = m.DisplayMode;
    o["default_speed"] = m.DefaultSpeed;
    o["default_brightness"] = m.DefaultBrightness;
    o["list_mask"] = m.ListMask;
    QJsonArray texts;
    for (int i = 0; i < LED_TEXT_COUNT; ++i) {
        const TTextRecord &r = m.Texts[static_cast<size_t>(i)];
        QJsonObject t;
        t["index"] = i + 1;
        t["speed"] = r[LED_REC_SPEED];
        t["brightness"] = r[LED_REC_BRIGHTNESS];
        t["effect"] = r[LED_REC_EFFECT];
        t["show_time"] = r[LED_REC_SHOWTIME];
        t["text"] = TextOf(r);
        texts.append(t);
    }
    o["texts"] = texts;
    QJsonArray graphs;
    for (int i = 0; i < LED_GRAPH_COUNT; ++i) {
        const TGraphRecord &r = m.Graphs[static_cast<size_t>(i)];
        const size_t len = GraphLength(r);
        QJsonObject g;
        g["index"] = i + 1;
        g["speed"] = r[LED_REC_SPEED];
        g["brightness"] = r[LED_REC_BRIGHTNESS];
        g["effect"] = r[LED_REC_EFFECT];
        g["show_time"] = r[LED_REC_SHOWTIME];
        g["length"] = static_cast<int>(len);
        g["data"] = QString::fromLatin1(
            QByteArray(reinterpret_cast<const char *>(r.data() + LED_REC_BITMAP), static_cast<int>(len))
                .toHex()
                .toUpper());
        graphs.append(g);
    }
    o["graphics"] = graphs;
    return o;
}

std::string ItemSettingsText(const uint8_t *r)
{
    return "speed " + SpeedText(r[LED_REC_SPEED]) + ", brightness " + BrightnessText(r[LED_REC_BRIGHTNESS]) +
           ", effect " + EffectText(r[LED_REC_EFFECT]) + ", show time " + std::to_string(r[LED_REC_SHOWTIME]) + " s";
}

std::string TextItemLine(const THWDataValidator &m, int i)
{
    const TTextRecord &r = m.Texts[static_cast<size_t>(i)];
    return ItemSettingsText(r.data()) + ", in list " + (InList(m, i) ? "yes" : "no") + ", text \"" + Utf8(TextOf(r)) +
           "\"";
}

std::string GraphItemLine(const THWDataValidator &m, int i)
{
    const TGraphRecord &r = m.Graphs[static_cast<size_t>(i)];
    return ItemSettingsText(r.data()) + ", in list " + (InList(m, 10 + i) ? "yes" : "no") + ", picture " +
           std::to_string(GraphLength(r)) + " bytes";
}

std::string ListText(const THWDataValidator &m)
{
    std::string s;
    for (int i = 0; i < LED_TEXT_COUNT + LED_GRAPH_COUNT; ++i) {
        if (!InList(m, i))
            continue;
        if (!s.empty())
            s += ", ";
        s += i < LED_TEXT_COUNT ? "text " + std::to_string(i + 1) : "graphic " + std::to_string(i - 9);
    }
    return s.empty() ? std::string("(empty)") : s;
}

void PrintModel(const THWDataValidator &m, const QString &firmware)
{
    std::cout << "Firmware: " << Utf8(firmware) << "\n"
              << "Clock: " << ClockText(m.Clock) << "\n"
              << "Display mode: " << ModeText(m.DisplayMode) << "\n"
              << "Default speed: " << SpeedText(m.DefaultSpeed) << "\n"
              << "Default brightness: " << BrightnessText(m.DefaultBrightness) << " (" << unsigned(m.DefaultBrightness)
              << ")\n"
              << "Consecutive list: " << ListText(m) << "\n";
    for (int i = 0; i < LED_TEXT_COUNT; ++i)
        std::cout << "Text " << (i + 1) << ": " << TextItemLine(m, i) << "\n";
    for (int i = 0; i < LED_GRAPH_COUNT; ++i)
        std::cout << "Graphic " << (i + 1) << ": " << GraphItemLine(m, i) << "\n";
    std::cout.flush();
}

// The items of `file` that differ from `sign` (the model's comparison), each
// described with both sides' values.
std::vector<std::string> DiffItems(const THWDataValidator &sign, const THWDataValidator &file)
{
    std::vector<std::string> out;
    for (const TItemRef &item : sign.DifferingItems(file)) {
        const size_t k = static_cast<size_t>(item.Slot);
        switch (item.Kind) {
        case TItemRef::Settings:
            if (sign.DisplayMode != file.DisplayMode)
                out.push_back("display mode: sign " + ModeText(sign.DisplayMode) + ", file " +
                              ModeText(file.DisplayMode));
            if (sign.DefaultSpeed != file.DefaultSpeed)
                out.push_back("default speed: sign " + SpeedText(sign.DefaultSpeed) + ", file " +
                              SpeedText(file.DefaultSpeed));
            if (sign.DefaultBrightness != file.DefaultBrightness)
                out.push_back("default brightness: sign " + std::to_string(sign.DefaultBrightness) + ", file " +
                              std::to_string(file.DefaultBrightness));
            if (sign.ListMask != file.ListMask)
                out.push_back("consecutive list: sign " + ListText(sign) + ", file " + ListText(file));
            break;
        case TItemRef::Text:
            out.push_back("text " + std::to_string(item.Slot + 1) +
                          ":\n    sign: " + ItemSettingsText(sign.Texts[k].data()) + ", text \"" +
                          Utf8(TextOf(sign.Texts[k])) + "\"\n    file: " + ItemSettingsText(file.Texts[k].data()) +
                          ", text \"" + Utf8(TextOf(file.Texts[k])) + "\"");
            break;
        case TItemRef::Graphic: {
            const size_t ls = GraphLength(sign.Graphs[k]), lf = GraphLength(file.Graphs[k]);
            const std::string pic = ls == lf && std::equal(sign.Graphs[k].begin() + LED_REC_BITMAP,
                                                           sign.Graphs[k].begin() + LED_REC_BITMAP + ls,
                                                           file.Graphs[k].begin() + LED_REC_BITMAP)
                                        ? ""
                                        : " (pictures differ)";
            out.push_back("graphic " + std::to_string(item.Slot + 1) + pic +
                          ":\n    sign: " + ItemSettingsText(sign.Graphs[k].data()) + ", picture " +
                          std::to_string(ls) + " bytes\n    file: " + ItemSettingsText(file.Graphs[k].data()) +
                          ", picture " + std::to_string(lf) + " bytes");
            break;
        }
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// Connecting.

struct TLinkSettings {
    std::string Port;
    TBaudRate Rate = br57600;
    int TimeoutMs = 5000;
    int ConnectTimeoutMs = 3000;
};

int ResolveLink(const TArgs &a, TLinkSettings &l)
{
    auto it = a.Values.find("port");
    if (it != a.Values.end()) {
        l.Port = it->second;
        if (l.Port.empty())
            return Usage(LumenoCli::tr("--port needs a port name"));
    } else {
        TDBMINI settings;
        const QString stored = settings.ReadSettings().ComPort().trimmed();
        if (stored.isEmpty() || stored == QLatin1String("N/A"))
            return Usage(
                LumenoCli::tr("no port given and none remembered in %1: use --port NAME (see \"lumeno-cli ports\")")
                    .arg(Q(Utf8(settings.FileName()))));
        l.Port = Utf8(stored);
    }
    it = a.Values.find("baud");
    if (it != a.Values.end()) {
        long n = 0;
        const bool found =
            ParseNumber(it->second, 1, 4000000, n) && BaudRateFromValue(static_cast<uint32_t>(n), l.Rate);
        if (!found)
            return Usage(LumenoCli::tr("unsupported line speed \"%1\" (110, 300, 600, 1200, 2400, 4800, 9600, 14400, "
                                       "19200, 38400, 56000, 57600, 115200, 128000 or 256000)")
                             .arg(Q(it->second)));
    }
    it = a.Values.find("timeout");
    if (it != a.Values.end()) {
        long n = 0;
        if (!ParseNumber(it->second, 1, 600000, n))
            return Usage(LumenoCli::tr("invalid --timeout \"%1\" (milliseconds, 1 to 600000)").arg(Q(it->second)));
        l.TimeoutMs = static_cast<int>(n);
    }
    it = a.Values.find("connect-timeout");
    if (it != a.Values.end()) {
        long n = 0;
        if (!ParseNumber(it->second, 1, 600000, n))
            return Usage(
                LumenoCli::tr("invalid --connect-timeout \"%1\" (milliseconds, 1 to 600000)").arg(Q(it->second)));
        l.ConnectTimeoutMs = static_cast<int>(n);
    }
    return -1;
}

class TRunner {
public:
    explicit TRunner(const TLinkSettings &l) : FLink(l)
    {
        FSession.SetProgress([this](int done, int total, const std::string &label) { FBar.Show(done, total, label); });
    }

    bool Open()
    {
        FSession.SetConnectTimeout(FLink.ConnectTimeoutMs);
        if (FSession.Connect(FLink.Port, FLink.Rate, FLink.TimeoutMs))
            return true;
        FBar.Clear();
        Err(FSession.Error());
        return false;
    }

    // The whole sign into Model(); false (message printed) when any part failed.
    bool Read()
    {
        const bool ok = FSession.FullRead();
        FBar.Clear();
        if (!ok)
            Err(ReadFailure());
        return ok;
    }

    // Runs steps through the controller; false (message printed) on any failure.
    bool Run(const std::vector<TSignStep> &steps, TSignOpKind kind, const std::string &label, const std::string &doing)
    {
        const bool ok = FSession.Run(steps, kind, label);
        FBar.Clear();
        if (!ok)
            Err(LumenoCli::tr("%1 failed: %2").arg(Q(doing), Q(FSession.FailureText())));
        return ok;
    }

    bool Write(const TDVCommandList &list)
    {
        const bool ok = FSession.Write(list);
        FBar.Clear();
        if (!ok)
            Err(LumenoCli::tr("writing the sign failed: %1").arg(Q(FSession.FailureText())));
        return ok;
    }

    THWDataValidator &Model() { return FSession.Model(); }
    TCliSession &Session() { return FSession; }

    // The message for a failed read: a line that never answered gets advice.
    std::string ReadFailure() const
    {
        const TSignResult &r = FSession.Result();
        if (r.Silent)
            return LumenoCli::tr("no answer from the sign on %1 at %2 bit/s: check the port, the line speed and the "
                                 "cable (lumeno-cli find searches for the sign)")
                .arg(Q(FLink.Port))
                .arg(BaudRateToValue(FLink.Rate))
                .toStdString();
        return LumenoCli::tr("reading the sign failed: %1").arg(Q(r.FailureText())).toStdString();
    }

private:
    TLinkSettings FLink;
    TCliSession FSession;
    TProgressBar FBar;
};

// ---------------------------------------------------------------------------
// Commands.

int CmdPorts(const TArgs &a)
{
    const QList<TSerialPortEntry> ports = ListSerialPortEntries(false);
    if (a.Flags.count("json")) {
        QJsonArray arr;
        for (const TSerialPortEntry &p : ports) {
            QJsonObject o;
            o["name"] = p.Name;
            o["description"] = p.Description;
            arr.append(o);
        }
        std::cout << QJsonDocument(arr).toJson(QJsonDocument::Indented).toStdString();
        return exDone;
    }
    for (const TSerialPortEntry &p : ports) {
        std::cout << Utf8(p.Name);
        if (!p.Description.isEmpty())
            std::cout << '\t' << Utf8(p.Description);
        std::cout << '\n';
    }
    std::cout.flush();
    return exDone;
}

int CmdFind(const TArgs &a)
{
    long timeout = 0;
    auto it = a.Values.find("timeout");
    if (it != a.Values.end() && !ParseNumber(it->second, 1, 600000, timeout))
        return Usage(LumenoCli::tr("invalid --timeout \"%1\" (milliseconds, 1 to 600000)").arg(Q(it->second)));
    for (const std::string &p : a.Positional)
        if (p.empty())
            return Usage(LumenoCli::tr("find: empty port name"));
    return RunFind(FindPortList(a.Positional), a.Flags.count("json") > 0, static_cast<uint32_t>(timeout));
}

int CmdRead(const TArgs &a, const TLinkSettings &l)
{
    TRunner r(l);
    if (!r.Open())
        return exSign;
    if (!r.Read())
        return exSign;
    const THWDataValidator &model = r.Model();
    if (a.Flags.count("json"))
        std::cout
            << QJsonDocument(ModelJson(model, r.Session().Firmware())).toJson(QJsonDocument::Indented).toStdString();
    else
        PrintModel(model, r.Session().Firmware());
    std::cout.flush();
    return exDone;
}

// "Backup_LED_dd_mmm_yyyy_hh_nn.xml" for the current local time.
QString BackupFileName()
{
    return lumeno::BackupFileName(QDateTime::currentDateTime());
}

int CmdBackup(const TArgs &a, const TLinkSettings &l)
{
    QString path = a.Positional.empty() ? QString() : QString::fromLocal8Bit(a.Positional[0].c_str());
    if (path.isEmpty())
        path = BackupFileName();
    else if (QFileInfo(path).isDir())
        path = QDir(path).filePath(BackupFileName());
    const QFileInfo target(path);
    if (!target.absoluteDir().exists()) {
        Err(LumenoCli::tr("cannot write %1: the folder does not exist").arg(Q(Utf8(path))));
        return exFile;
    }
    TRunner r(l);
    if (!r.Open())
        return exSign;
    if (!r.Read()) {
        Err(LumenoCli::tr("no backup written"));
        return exSign;
    }
    std::string error;
    if (!SaveBackupFile(path, r.Model(), BACKUP_ROOT, &error)) {
        Err(LumenoCli::tr("cannot write the backup: %1").arg(Q(error)));
        return exFile;
    }
    std::cout << LumenoCli::tr("Backup written to %1").arg(path).toStdString() << std::endl;
    return exDone;
}

// Loads and checks a backup file; issues go to standard error.
bool LoadFile(const std::string &file, bool yes, THWDataValidator &model)
{
    TTextAlertPresenter presenter(std::cerr, yes);
    model.SetPresenter(&presenter);
    std::string error;
    bool ok = LoadBackupFile(QString::fromLocal8Bit(file.c_str()), model, BACKUP_ROOT, &error);
    if (ok)
        ok = model.isValid(nullptr, true);
    model.SetPresenter(nullptr);
    if (!ok)
        Err(LumenoCli::tr("the backup file %1 was refused%2")
                .arg(Q(file), Q((error.empty() ? std::string() : ": " + error))));
    return ok;
}

int CmdRestore(const TArgs &a, const TLinkSettings &l)
{
    THWDataValidator fileModel;
    if (!LoadFile(a.Positional[0], a.Flags.count("yes") > 0, fileModel))
        return exFile;
    TRunner r(l);
    if (!r.Open())
        return exSign;
    const bool ok = r.Session().Restore(fileModel);
    const TSignResult &result = r.Session().Result();
    if (!result.WriteFailures.empty()) {
        TSignResult w;
        w.Failures = result.WriteFailures;
        w.FailedSteps = static_cast<int>(result.WriteFailures.size());
        Err(LumenoCli::tr("writing the sign failed: %1").arg(Q(w.FailureText())));
        return exSign;
    }
    if (!result.Complete()) {
        Err(r.ReadFailure());
        return exSign;
    }
    const std::vector<std::string> diffs = DiffItems(r.Model(), fileModel);
    if (!ok || !diffs.empty()) {
        Err(LumenoCli::tr("the sign does not hold the backup's values after the restore:"));
        for (const std::string &d : diffs)
            std::cerr << "  " << d << "\n";
        return exSign;
    }
    std::cout << LumenoCli::tr("Restored %1 to the sign and checked it").arg(Q(a.Positional[0])).toStdString()
              << std::endl;
    return exDone;
}

int CmdDiff(const TArgs &a, const TLinkSettings &l)
{
    THWDataValidator fileModel;
    if (!LoadFile(a.Positional[0], a.Flags.count("yes") > 0, fileModel))
        return exFile;
    TRunner r(l);
    if (!r.Open())
        return exSign;
    if (!r.Read())
        return exSign;
    const std::vector<std::string> diffs = DiffItems(r.Model(), fileModel);
    if (diffs.empty()) {
        std::cout << LumenoCli::tr("The sign holds the values of %1").arg(Q(a.Positional[0])).toStdString()
                  << std::endl;
        return exDone;
    }
    for (const std::string &d : diffs)
        std::cout << d << "\n";
    std::cout.flush();
    return exDiffers;
}

int CmdReadClock(const TArgs &a, const TLinkSettings &l)
{
    TRunner r(l);
    if (!r.Open())
        return exSign;
    if (!r.Run(StepsOf(ReadClockPlan()), TSignOpKind::Clock, TrText("LumenoCli", "Reading clock"),
               TrText("LumenoCli", "reading the clock")))
        return exSign;
    const THWDataValidator &model = r.Model();
    if (a.Flags.count("json"))
        std::cout << QJsonDocument(ClockJson(model.Clock)).toJson(QJsonDocument::Indented).toStdString();
    else
        std::cout << ClockText(model.Clock) << "\n";
    std::cout.flush();
    return exDone;
}

// The time --time gives, else this computer's local time. -1 or the exit code.
int ClockTimeFromArgs(const TArgs &a, std::tm &tm)
{
    tm = std::tm{};
    auto it = a.Values.find("time");
    if (it != a.Values.end()) {
        const QDateTime t =
            QDateTime::fromString(QString::fromStdString(it->second).trimmed(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (!t.isValid() || t.date().year() < 2000 || t.date().year() > 2099)
            return Usage(
                LumenoCli::tr("invalid --time \"%1\" (YYYY-MM-DD HH:MM:SS, years 2000 to 2099)").arg(Q(it->second)));
        tm.tm_year = t.date().year() - 1900;
        tm.tm_mon = t.date().month() - 1;
        tm.tm_mday = t.date().day();
        tm.tm_hour = t.time().hour();
        tm.tm_min = t.time().minute();
        tm.tm_sec = t.time().second();
    } else {
        const std::time_t now = std::time(nullptr);
        localtime_r(&now, &tm);
    }
    return -1;
}

int CmdSetClock(const TArgs &a, const TLinkSettings &l)
{
    std::tm tm{};
    if (int rc = ClockTimeFromArgs(a, tm); rc >= 0)
        return rc;
    TRunner r(l);
    if (!r.Open())
        return exSign;
    if (!r.Run(StepsOf(SetClockPlan(tm)), TSignOpKind::Clock, TrText("LumenoCli", "Setting clock"),
               TrText("LumenoCli", "setting the clock")))
        return exSign;
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    std::cout << LumenoCli::tr("Clock set to %1").arg(QString::fromLatin1(buf)).toStdString() << std::endl;
    return exDone;
}

// Item options shared by set-text and set-graphic, applied to record `rec`
// and list bit `bit`. Returns -1 or a usage exit code.
struct TItemOptions {
    int Speed = -1, Brightness = -1, Effect = -1, ShowTime = -1, InList = -1;
};

int ParseItemOptions(const TArgs &a, TItemOptions &o)
{
    uint8_t v = 0;
    long n = 0;
    bool b = false;
    auto it = a.Values.find("speed");
    if (it != a.Values.end()) {
        if (!ParseSpeed(it->second, true, v))
            return Usage(
                LumenoCli::tr("invalid --speed \"%1\" (very slow, slow, medium, fast, very fast, 0..4, default)")
                    .arg(Q(it->second)));
        o.Speed = v;
    }
    it = a.Values.find("brightness");
    if (it != a.Values.end()) {
        if (!ParseBrightness(it->second, true, v))
            return Usage(LumenoCli::tr("invalid --brightness \"%1\" (10%, 20%, 40%, 60%, 80%, 100%, 0..99, default)")
                             .arg(Q(it->second)));
        o.Brightness = v;
    }
    it = a.Values.find("effect");
    if (it != a.Values.end()) {
        if (!ParseEffect(it->second, v))
            return Usage(LumenoCli::tr("invalid --effect \"%1\" (static, scroll left, 0..1)").arg(Q(it->second)));
        o.Effect = v;
    }
    it = a.Values.find("show-time");
    if (it != a.Values.end()) {
        if (!ParseNumber(it->second, 0, 255, n))
            return Usage(LumenoCli::tr("invalid --show-time \"%1\" (seconds, 0..255)").arg(Q(it->second)));
        o.ShowTime = static_cast<int>(n);
    }
    it = a.Values.find("in-list");
    if (it != a.Values.end()) {
        if (!ParseYesNo(it->second, b))
            return Usage(LumenoCli::tr("invalid --in-list \"%1\" (yes or no)").arg(Q(it->second)));
        o.InList = b ? 1 : 0;
    }
    return -1;
}

void ApplyItemOptions(const TItemOptions &o, const TItemRef &item, THWDataValidator &m)
{
    const uint8_t *rec = item.Kind == TItemRef::Text ? m.Texts[static_cast<size_t>(item.Slot)].data()
                                                     : m.Graphs[static_cast<size_t>(item.Slot)].data();
    const auto pick = [](int option, uint8_t held) { return option >= 0 ? static_cast<uint8_t>(option) : held; };
    m.SetItemSettings(item, pick(o.Speed, rec[LED_REC_SPEED]), pick(o.Brightness, rec[LED_REC_BRIGHTNESS]),
                      pick(o.Effect, rec[LED_REC_EFFECT]), pick(o.ShowTime, rec[LED_REC_SHOWTIME]));
    if (o.InList >= 0)
        m.SetInList(item, o.InList == 1);
}

int ParseItemNumber(const std::string &text, int count, const char *what, int &out)
{
    long n = 0;
    if (!ParseNumber(text, 1, count, n))
        return Usage(
            LumenoCli::tr("invalid %1 number \"%2\" (1 to %3)").arg(Q(what), Q(text), Q(std::to_string(count))));
    out = static_cast<int>(n);
    return -1;
}

// Reads the sign, lets `edit` change a copy, writes what differs.
template <typename Edit>
int ReadEditWrite(const TLinkSettings &l, Edit edit)
{
    TRunner r(l);
    if (!r.Open())
        return exSign;
    if (!r.Read())
        return exSign;
    const THWDataValidator &sign = r.Model();
    THWDataValidator edited;
    edited.AssignValues(sign);
    edit(edited);
    TDVCommandList list;
    if (!sign.isDifferent(&edited, &list)) {
        std::cout << LumenoCli::tr("Nothing to write: the sign already holds these values").toStdString() << std::endl;
        return exDone;
    }
    if (!r.Write(list))
        return exSign;
    std::string what;
    for (const TSignStep &s : StepsOfChangeList(list)) {
        if (s.Item.IsMarker || (!what.empty() && what.find(s.What) != std::string::npos))
            continue;
        what += (what.empty() ? "" : ", ") + s.What;
    }
    std::cout << LumenoCli::tr("Written: %1").arg(Q(what)).toStdString() << std::endl;
    return exDone;
}

// ---------------------------------------------------------------------------
// Text drawn into pictures (render-text, set-graphic --text).

const char *const kTextOptions[] = {"font", "size", "align", "offset-x", "offset-y", "bold"};

bool HasTextOption(const TArgs &a)
{
    for (const char *name : kTextOptions)
        if (a.Values.count(name) || a.Flags.count(name))
            return true;
    return false;
}

// A whole number with an optional sign, within [-limit, limit].
bool ParseOffset(const std::string &text, long limit, long &out)
{
    const bool negative = !text.empty() && text[0] == '-';
    const bool sign = negative || (!text.empty() && text[0] == '+');
    long n = 0;
    if (!ParseNumber(text.substr(sign ? 1 : 0), 0, limit, n))
        return false;
    out = negative ? -n : n;
    return true;
}

// The renderer's options from the command line. Returns -1 or the exit code
// (2 for a bad value or a font family that is not installed).
int ParseTextOptions(const TArgs &a, TTextRenderOptions &o)
{
    long n = 0;
    auto it = a.Values.find("font");
    if (it != a.Values.end()) {
        o.Family = QString::fromLocal8Bit(it->second.c_str()).trimmed();
        if (!TTextRenderer::FamilyInstalled(o.Family))
            return Usage(LumenoCli::tr("unknown font family \"%1\" (\"fc-list : family\" lists the installed ones)")
                             .arg(Q(it->second)));
    }
    it = a.Values.find("size");
    if (it != a.Values.end()) {
        if (!ParseNumber(it->second, TextMinPixelSize, TextMaxPixelSize, n))
            return Usage(
                LumenoCli::tr("invalid --size \"%1\" (pixels, %2 to %3)")
                    .arg(Q(it->second), Q(std::to_string(TextMinPixelSize)), Q(std::to_string(TextMaxPixelSize))));
        o.PixelSize = static_cast<int>(n);
    }
    it = a.Values.find("align");
    if (it != a.Values.end()) {
        const QString v = QString::fromStdString(it->second).trimmed().toLower();
        if (v == QLatin1String("left"))
            o.Align = TTextAlign::taLeft;
        else if (v == QLatin1String("center") || v == QLatin1String("centre"))
            o.Align = TTextAlign::taCenter;
        else if (v == QLatin1String("right"))
            o.Align = TTextAlign::taRight;
        else
            return Usage(LumenoCli::tr("invalid --align \"%1\" (left, center or right)").arg(Q(it->second)));
    }
    for (const char *name : {"offset-x", "offset-y"}) {
        it = a.Values.find(name);
        if (it == a.Values.end())
            continue;
        if (!ParseOffset(it->second, TextMaxOffset, n))
            return Usage(
                LumenoCli::tr("invalid --%1 \"%2\" (pixels, %3 to %4)")
                    .arg(Q(name), Q(it->second), Q(std::to_string(-TextMaxOffset)), Q(std::to_string(TextMaxOffset))));
        int &offset = std::strcmp(name, "offset-x") == 0 ? o.OffsetX : o.OffsetY;
        offset = static_cast<int>(n);
    }
    o.Bold = a.Flags.count("bold") > 0;
    return -1;
}

// Draws `text` and tells on standard error what did not fit.
QImage RenderTextPicture(const std::string &text, const TTextRenderOptions &o)
{
    const TRenderedText r = TTextRenderer::Render(QString::fromLocal8Bit(text.c_str()), o);
    const QString report = TTextRenderer::CutReport(r);
    if (!report.isEmpty())
        Err(Utf8(report));
    return r.Picture;
}

int CmdRenderText(const TArgs &a)
{
    TTextRenderOptions o;
    if (int rc = ParseTextOptions(a, o); rc >= 0)
        return rc;
    const QString file = QString::fromLocal8Bit(a.Positional[1].c_str());
    if (!QFileInfo(file).absoluteDir().exists()) {
        Err(LumenoCli::tr("cannot write %1: the folder does not exist").arg(Q(a.Positional[1])));
        return exFile;
    }
    const QImage bitmap = RenderTextPicture(a.Positional[0], o);
    QString error;
    if (!SaveGraphicPicture(bitmap, file, PictureFormatForFile(file), error)) {
        Err(LumenoCli::tr("cannot write %1: %2").arg(Q(a.Positional[1]), Q(Utf8(error))));
        return exFile;
    }
    std::cout << LumenoCli::tr("Picture written to %1").arg(Q(a.Positional[1])).toStdString() << std::endl;
    return exDone;
}

// The picture for set-graphic: the FILE argument, or --text drawn.
int GraphicFromArgs(const TArgs &a, QImage &bitmap)
{
    const auto text = a.Values.find("text");
    if (text == a.Values.end()) {
        if (a.Positional.size() < 2)
            return Usage(LumenoCli::tr("set-graphic: missing argument FILE (or --text TEXT)"));
        if (HasTextOption(a))
            return Usage(LumenoCli::tr("set-graphic: the text options need --text"));
        QString error;
        if (!LoadGraphicPicture(QString::fromLocal8Bit(a.Positional[1].c_str()), bitmap, error)) {
            Err(LumenoCli::tr("cannot use the picture %1: %2").arg(Q(a.Positional[1]), Q(Utf8(error))));
            return exFile;
        }
        return -1;
    }
    if (a.Positional.size() > 1)
        return Usage(LumenoCli::tr("set-graphic: give either FILE or --text, not both"));
    TTextRenderOptions o;
    if (int rc = ParseTextOptions(a, o); rc >= 0)
        return rc;
    bitmap = RenderTextPicture(text->second, o);
    return -1;
}

int CmdSetText(const TArgs &a, const TLinkSettings &l)
{
    int n = 0;
    if (int rc = ParseItemNumber(a.Positional[0], LED_TEXT_COUNT, "text", n); rc >= 0)
        return rc;
    TItemOptions o;
    if (int rc = ParseItemOptions(a, o); rc >= 0)
        return rc;
    const QString text = QString::fromLocal8Bit(a.Positional[1].c_str());
    const std::vector<uint8_t> bytes = QStringToCp1252(text);
    if (bytes.size() > LED_MAX_TEXT_LEN)
        return Usage(LumenoCli::tr("the text has %n characters; a text item holds at most %1", nullptr,
                                   static_cast<int>(bytes.size()))
                         .arg(LED_MAX_TEXT_LEN));
    if (const QString hint = UnsupportedCharactersHint(text); !hint.isEmpty())
        Err(Utf8(hint));
    return ReadEditWrite(l, [&](THWDataValidator &m) {
        m.SetText(n - 1, text);
        ApplyItemOptions(o, {TItemRef::Text, n - 1}, m);
    });
}

int CmdSetGraphic(const TArgs &a, const TLinkSettings &l)
{
    int n = 0;
    if (int rc = ParseItemNumber(a.Positional[0], LED_GRAPH_COUNT, "graphic", n); rc >= 0)
        return rc;
    TItemOptions o;
    if (int rc = ParseItemOptions(a, o); rc >= 0)
        return rc;
    QImage bitmap;
    if (int rc = GraphicFromArgs(a, bitmap); rc >= 0)
        return rc;
    return ReadEditWrite(l, [&](THWDataValidator &m) {
        m.SetGraphicPicture(n - 1, bitmap);
        ApplyItemOptions(o, {TItemRef::Graphic, n - 1}, m);
    });
}

int CmdGetGraphic(const TArgs &a, const TLinkSettings &l)
{
    int n = 0;
    if (int rc = ParseItemNumber(a.Positional[0], LED_GRAPH_COUNT, "graphic", n); rc >= 0)
        return rc;
    const QString file = QString::fromLocal8Bit(a.Positional[1].c_str());
    if (!QFileInfo(file).absoluteDir().exists()) {
        Err(LumenoCli::tr("cannot write %1: the folder does not exist").arg(Q(a.Positional[1])));
        return exFile;
    }
    TRunner r(l);
    if (!r.Open())
        return exSign;
    const std::vector<TLEDQueueItem> plan = {MakeReadItem(cmdReadGraph, n - 1)};
    if (!r.Run(StepsOf(plan), TSignOpKind::Other, TrText("LumenoCli", "Reading graphic"),
               FillText(TrText("LumenoCli", "reading graphic %1"), {std::to_string(n)})))
        return exSign;
    const QImage bitmap = r.Model().GraphicPicture(n - 1);
    QString error;
    if (!SaveGraphicPicture(bitmap, file, PictureFormatForFile(file), error)) {
        Err(LumenoCli::tr("cannot write %1: %2").arg(Q(a.Positional[1]), Q(Utf8(error))));
        return exFile;
    }
    std::cout << LumenoCli::tr("Graphic %1 saved to %2").arg(n).arg(Q(a.Positional[1])).toStdString() << std::endl;
    return exDone;
}

int CmdSetMode(const TArgs &a, const TLinkSettings &l)
{
    uint8_t mode = 0;
    if (!ParseMode(a.Positional[0], mode))
        return Usage(
            LumenoCli::tr("invalid mode \"%1\" (consecutive list, clock, text 1..text 10, graphic 1..graphic 4, 0..15)")
                .arg(Q(a.Positional[0])));
    return ReadEditWrite(l, [&](THWDataValidator &m) { m.DisplayMode = mode; });
}

int CmdSetDefaults(const TArgs &a, const TLinkSettings &l)
{
    int speed = -1, brightness = -1;
    uint8_t v = 0;
    auto it = a.Values.find("speed");
    if (it != a.Values.end()) {
        if (!ParseSpeed(it->second, false, v))
            return Usage(LumenoCli::tr("invalid --speed \"%1\" (very slow, slow, medium, fast, very fast, 0..4)")
                             .arg(Q(it->second)));
        speed = v;
    }
    it = a.Values.find("brightness");
    if (it != a.Values.end()) {
        if (!ParseBrightness(it->second, false, v))
            return Usage(
                LumenoCli::tr("invalid --brightness \"%1\" (10%, 20%, 40%, 60%, 80%, 100%, 0..99)").arg(Q(it->second)));
        brightness = v;
    }
    if (speed < 0 && brightness < 0)
        return Usage(LumenoCli::tr("set-defaults needs --speed and/or --brightness"));
    return ReadEditWrite(l, [&](THWDataValidator &m) {
        if (speed >= 0)
            m.DefaultSpeed = static_cast<uint8_t>(speed);
        if (brightness >= 0)
            m.DefaultBrightness = static_cast<uint8_t>(brightness);
    });
}

// ---------------------------------------------------------------------------
// preview: frames of the preview engine as grey PNG files.

bool ParseSeconds(const std::string &text, double min, double max, double &out)
{
    if (text.empty())
        return false;
    char *end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    if (errno != 0 || end == text.c_str() || *end != '\0' || !std::isfinite(v) || v < min || v > max)
        return false;
    out = v;
    return true;
}

bool WriteFrame(const QImage &frame, const QString &path)
{
    if (frame.save(path, "PNG"))
        return true;
    Err(LumenoCli::tr("cannot write %1").arg(Q(Utf8(path))));
    return false;
}

int CmdPreview(const TArgs &a)
{
    constexpr double kMaxSeconds = 1.0e7;
    constexpr long kMaxFrames = 100000;
    const bool at = a.Values.count("at") > 0;
    const bool frames = a.Values.count("frames") > 0;
    if (at == frames)
        return Usage(LumenoCli::tr("preview: give either --at T OUT.png or --frames DIR --fps N --seconds S"));
    double t = 0, seconds = 0;
    long fps = 0, count = 0;
    QString out;
    if (at) {
        if (a.Positional.size() != 1)
            return Usage(LumenoCli::tr("preview --at: give the picture file to write (OUT.png)"));
        if (a.Values.count("fps") || a.Values.count("seconds"))
            return Usage(LumenoCli::tr("preview --at takes no --fps or --seconds"));
        if (!ParseSeconds(a.Values.at("at"), 0, kMaxSeconds, t))
            return Usage(LumenoCli::tr("invalid --at \"%1\" (seconds, 0 or more)").arg(Q(a.Values.at("at"))));
        out = QString::fromLocal8Bit(a.Positional[0].c_str());
        if (!QFileInfo(out).absoluteDir().exists()) {
            Err(LumenoCli::tr("cannot write %1: the folder does not exist").arg(Q(a.Positional[0])));
            return exFile;
        }
    } else {
        if (!a.Positional.empty())
            return Usage(LumenoCli::tr("preview --frames: unexpected argument \"%1\"").arg(Q(a.Positional[0])));
        if (!a.Values.count("fps") || !a.Values.count("seconds"))
            return Usage(LumenoCli::tr("preview --frames needs --fps N and --seconds S"));
        if (!ParseNumber(a.Values.at("fps"), 1, 1000, fps))
            return Usage(
                LumenoCli::tr("invalid --fps \"%1\" (frames per second, 1 to 1000)").arg(Q(a.Values.at("fps"))));
        if (!ParseSeconds(a.Values.at("seconds"), 0, kMaxSeconds, seconds) || seconds <= 0)
            return Usage(LumenoCli::tr("invalid --seconds \"%1\" (more than 0)").arg(Q(a.Values.at("seconds"))));
        count = std::max(1L, static_cast<long>(std::llround(seconds * static_cast<double>(fps))));
        if (count > kMaxFrames)
            return Usage(LumenoCli::tr("preview: %n frames asked for, at most %1", nullptr,
                                       static_cast<int>(std::min<long>(count, INT_MAX)))
                             .arg(kMaxFrames));
        out = QString::fromLocal8Bit(a.Values.at("frames").c_str());
        if (out.isEmpty() || !QDir().mkpath(out)) {
            Err(LumenoCli::tr("cannot make the folder %1").arg(Q(a.Values.at("frames"))));
            return exFile;
        }
    }

    // The configuration: the backup file, or the sign read first.
    TPreviewConfig config;
    const auto backup = a.Values.find("backup");
    if (backup != a.Values.end()) {
        THWDataValidator fileModel;
        if (!LoadFile(backup->second, a.Flags.count("yes") > 0, fileModel))
            return exFile;
        config = TPreviewConfig::FromModel(fileModel);
    } else {
        TLinkSettings l;
        if (int rc = ResolveLink(a, l); rc >= 0)
            return rc;
        TRunner r(l);
        if (!r.Open() || !r.Read())
            return exSign;
        config = TPreviewConfig::FromModel(r.Model());
    }

    TPreviewEngine engine;
    engine.SetConfig(config);
    QImage frame;
    if (at) {
        TPreviewPosition where;
        engine.Render(t, frame, &where);
        if (!WriteFrame(frame, out))
            return exFile;
        std::cout << LumenoCli::tr("Frame at %1 s (%2) written to %3")
                         .arg(t)
                         .arg(where.Name, Q(a.Positional[0]))
                         .toStdString()
                  << std::endl;
        return exDone;
    }
    const QDir dir(out);
    for (long i = 0; i < count; ++i) {
        engine.Render(static_cast<double>(i) / static_cast<double>(fps), frame);
        if (!WriteFrame(frame, dir.filePath(QString::asprintf("frame-%05ld.png", i))))
            return exFile;
    }
    std::cout << LumenoCli::tr("%n frames written to %1 (frame-00000.png to %2)", nullptr, static_cast<int>(count))
                     .arg(Q(a.Values.at("frames")), QString::asprintf("frame-%05ld.png", count - 1))
                     .toStdString()
              << std::endl;
    return exDone;
}

// ---------------------------------------------------------------------------
// fleet: one command on every sign of a fleet file (CliFleet).

int CmdFleet(const TArgs &a)
{
    TFleetOptions o;
    o.File = a.Positional[0];
    const std::string &cmd = a.Positional[1];
    const std::map<std::string, TFleetCommand> commands = {{"read", TFleetCommand::Read},
                                                           {"backup", TFleetCommand::Backup},
                                                           {"restore", TFleetCommand::Restore},
                                                           {"diff", TFleetCommand::Diff},
                                                           {"set-clock", TFleetCommand::SetClock}};
    const auto found = commands.find(cmd);
    if (found == commands.end())
        return Usage(
            LumenoCli::tr("fleet: unknown command \"%1\" (read, backup, restore, diff or set-clock)").arg(Q(cmd)));
    o.Command = found->second;
    const bool needsDir =
        o.Command == TFleetCommand::Backup || o.Command == TFleetCommand::Restore || o.Command == TFleetCommand::Diff;
    if (needsDir && a.Positional.size() < 3)
        return Usage(LumenoCli::tr("fleet %1: missing argument DIR").arg(Q(cmd)));
    if (!needsDir && a.Positional.size() > 2)
        return Usage(LumenoCli::tr("fleet %1: unexpected argument \"%2\"").arg(Q(cmd), Q(a.Positional[2])));
    if (needsDir)
        o.Dir = a.Positional[2];
    if (a.Flags.count("json") && o.Command != TFleetCommand::Read)
        return Usage(LumenoCli::tr("fleet %1 does not take --json").arg(Q(cmd)));
    if (a.Flags.count("yes") && o.Command != TFleetCommand::Restore && o.Command != TFleetCommand::Diff)
        return Usage(LumenoCli::tr("fleet %1 does not take --yes").arg(Q(cmd)));
    if (a.Values.count("time") && o.Command != TFleetCommand::SetClock)
        return Usage(LumenoCli::tr("fleet %1 does not take --time").arg(Q(cmd)));
    o.Json = a.Flags.count("json") > 0;
    o.Yes = a.Flags.count("yes") > 0;
    if (const auto it = a.Values.find("jobs"); it != a.Values.end()) {
        long n = 0;
        if (!ParseNumber(it->second, 1, kFleetMaxJobs, n))
            return Usage(
                LumenoCli::tr("invalid --jobs \"%1\" (1 to %2)").arg(Q(it->second), Q(std::to_string(kFleetMaxJobs))));
        o.Jobs = static_cast<int>(n);
    }
    // The link options a fleet takes: a port comes from the file, never --port.
    TArgs link = a;
    link.Values["port"] = "fleet";
    TLinkSettings l;
    if (int rc = ResolveLink(link, l); rc >= 0)
        return rc;
    o.TimeoutMs = l.TimeoutMs;
    o.ConnectTimeoutMs = l.ConnectTimeoutMs;
    if (o.Command == TFleetCommand::SetClock)
        if (int rc = ClockTimeFromArgs(a, o.Time); rc >= 0)
            return rc;
    TFleetHooks hooks;
    hooks.ConfigJson = ModelJson;
    hooks.PrintConfig = PrintModel;
    hooks.Diff = DiffItems;
    return RunFleet(o, hooks);
}

int Dispatch(const TArgs &a)
{
    const TCommandSpec *def = nullptr;
    for (const TCommandSpec &c : kCommands)
        if (a.Command == c.Name)
            def = &c;
    if (def == nullptr)
        return Usage(LumenoCli::tr("unknown command \"%1\"").arg(Q(a.Command)));
    if (a.Positional.size() < def->MinArgs)
        return Usage(LumenoCli::tr("%1: missing argument (see \"lumeno-cli %2 --help\")")
                         .arg(Q(std::string(def->Name)), Q(def->Name)));
    if (a.Positional.size() > def->MaxArgs)
        return Usage(LumenoCli::tr("%1: unexpected argument \"%2\"")
                         .arg(Q(std::string(def->Name)), Q(a.Positional[def->MaxArgs])));
    auto allowed = [&](const std::string &opt) {
        return def->Options.count(opt) || (def->Link && kLinkOptions.count(opt));
    };
    for (const auto &kv : a.Values)
        if (!allowed(kv.first))
            return Usage(LumenoCli::tr("%1 does not take --%2").arg(Q(std::string(def->Name)), Q(kv.first)));
    for (const std::string &f : a.Flags)
        if (!allowed(f))
            return Usage(LumenoCli::tr("%1 does not take --%2").arg(Q(std::string(def->Name)), Q(f)));
    if (!def->Link) {
        if (a.Command == "render-text")
            return CmdRenderText(a);
        if (a.Command == "fleet")
            return CmdFleet(a);
        return a.Command == "find" ? CmdFind(a) : CmdPorts(a);
    }
    if (a.Command == "preview")
        return CmdPreview(a); // reads the sign only without --backup

    // Checks of the arguments that need no sign come before connecting.
    TLinkSettings l;
    if (int rc = ResolveLink(a, l); rc >= 0)
        return rc;
    const std::string &c = a.Command;
    if (c == "read")
        return CmdRead(a, l);
    if (c == "backup")
        return CmdBackup(a, l);
    if (c == "restore")
        return CmdRestore(a, l);
    if (c == "diff")
        return CmdDiff(a, l);
    if (c == "read-clock")
        return CmdReadClock(a, l);
    if (c == "set-clock")
        return CmdSetClock(a, l);
    if (c == "set-text")
        return CmdSetText(a, l);
    if (c == "set-graphic")
        return CmdSetGraphic(a, l);
    if (c == "get-graphic")
        return CmdGetGraphic(a, l);
    if (c == "set-mode")
        return CmdSetMode(a, l);
    return CmdSetDefaults(a, l);
}

// Commands that draw text need the font database of a QGuiApplication. They
// run without a display (SSH, cron, systemd timers): Qt's offscreen platform
// unless QT_QPA_PLATFORM chooses another.
bool NeedsFonts(const TArgs &a)
{
    return !a.Help && (a.Command == "render-text" || a.Command == "preview" ||
                       (a.Command == "set-graphic" && a.Values.count("text")));
}

} // namespace

int main(int argc, char **argv)
{
    // Standard error holds the tool's own lines (scripts, cron and systemd
    // read it): Qt's notes about the environment stay out of it.
    InstallToolMessageHandler(kProgram);
    TArgs a;
    const int parsed = ParseArgs(argc, argv, a);
    std::unique_ptr<QCoreApplication> app;
    if (parsed < 0 && NeedsFonts(a)) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    InstallTranslations();
    if (parsed >= 0)
        return a.Error ? Usage(a.Error()) : parsed;
    if (a.Version) {
        std::printf("%s %d.%d.%d.%d\n", kProgram, LUMENO_VERSION_MAJOR, LUMENO_VERSION_MINOR, LUMENO_VERSION_PATCH,
                    LUMENO_VERSION_TWEAK);
        return exDone;
    }
    if (a.Help) {
        if (a.Command.empty()) {
            std::fputs(QCoreApplication::translate("LumenoCli", kHelp).toStdString().c_str(), stdout);
            return exDone;
        }
        const char *text = CommandHelp(a.Command);
        if (text == nullptr)
            return Usage(LumenoCli::tr("unknown command \"%1\"").arg(Q(a.Command)));
        std::fputs(QCoreApplication::translate("LumenoCli", text).toStdString().c_str(), stdout);
        std::fputs(
            LumenoCli::tr("\nRun \"lumeno-cli --help\" for the options every command takes and the exit status.\n")
                .toStdString()
                .c_str(),
            stdout);
        return exDone;
    }
    if (a.Command.empty())
        return Usage(LumenoCli::tr("no command given"));
    return Dispatch(a);
}
