#pragma once
// The INI syntax of the settings file, the fleet file and the service's
// configuration, read in one place. Pure functions; Qt Core only.
//
// ParseIniLines splits bytes into lines and says what each line is:
//   - a line ends at '\n'; a '\r' right before it belongs to the line end;
//   - a UTF-8 byte order mark at the start of the first line is skipped;
//   - a line that is blank or whose first non-blank character is ';' or '#'
//     is a comment (kind Blank);
//   - "[name]", blanks around it allowed, is a section header; a line that
//     starts with '[' but does not end with ']' is malformed;
//   - "key=value" is an entry: key and value lose the blanks around them, the
//     value also one pair of matching quotes ("..." or '...');
//   - anything else is malformed.
// Every line also says whether its bytes are text (UTF-8 without a NUL byte);
// they are decoded either way (a bad sequence becomes U+FFFD), so a tolerant
// reader can still use them.
//
// ReadIniSections is the strict reading on top of it: sections of key=value
// lines, each with its line number; any line that is not text, is malformed
// or is an entry before the first section refuses the whole file, with a
// message that names the line. A file format adds its own section and key
// rules on the result (the fleet file does; so can the service's own file).

#include <string>
#include <vector>

#include <QByteArray>
#include <QString>

namespace lumeno {

enum class TIniLineKind { Blank, Section, Entry, Malformed };
enum class TIniText { Ok, NulByte, NotUtf8 };

struct TIniLine {
    int Number = 0;   // 1-based
    QByteArray Bytes; // as in the file, without the line end (a first line's byte order mark included)
    QByteArray Eol;   // "\n", "\r\n", or empty for a last line without one
    TIniLineKind Kind = TIniLineKind::Blank;
    TIniText Text = TIniText::Ok;
    QString Trimmed; // the decoded line without the blanks around it
    QString Name;    // section name or key
    QString Value;   // entry value
};

extern const QByteArray kUtf8Bom;

std::vector<TIniLine> ParseIniLines(const QByteArray &content);
// The lines' bytes and line ends one after another: the file again, with
// whatever a writer changed.
QByteArray JoinIniLines(const std::vector<TIniLine> &lines);

// The strict reading's parts.
struct TIniEntry {
    QString Key; // in lower case: keys are the same in any case
    QString Value;
    int Line = 0;
};

struct TIniSection {
    QString Name;
    int Line = 0; // line of the header
    std::vector<TIniEntry> Entries;
};

struct TIniError {
    int Line = 0; // 1-based; 0 for an error about the whole file
    std::string Message;
};

// Reads `content` strictly into `sections`. `sectionWord` names what a
// section stands for in the messages ("sign name": "expected [sign name] or
// key=value"). False with `error` set on the first line that breaks the syntax.
bool ReadIniSections(const QByteArray &content, const std::string &sectionWord, std::vector<TIniSection> &sections,
                     TIniError &error);

// "line N: message" (just the message for an error about the whole file).
std::string IniErrorText(const TIniError &error);
// `text` in quotes for a message, cut after 60 characters.
std::string IniQuoted(const QString &text);

} // namespace lumeno
