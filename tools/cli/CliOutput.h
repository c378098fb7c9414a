#pragma once
// What every lumeno-cli command shares in its output: the exit codes, the
// translation context of its messages, the one-line error on standard error,
// and the progress line. Main thread only.

#include <ctime>
#include <string>

#include <QCoreApplication>
#include <QString>

namespace lumeno {

// The exit codes of every command, fleet included.
enum TExit : int {
    exDone = 0,    // done (diff: equal; find: a sign found; fleet: every sign done)
    exSign = 1,    // the sign or the line failed (find: no sign; fleet: a sign failed)
    exUsage = 2,   // bad command line
    exFile = 3,    // a file was refused, or could not be read or written
    exDiffers = 4, // diff: the sign differs from the file
};

extern const char *const kProgram; // "lumeno-cli"

// The messages of the tool are shown in the language of the locale; what
// scripts read (values, key names, JSON, file formats) stays as it is.
struct LumenoCli {
    Q_DECLARE_TR_FUNCTIONS(LumenoCli)
};

QString Q(const std::string &text);
QString Q(const char *text);
std::string Utf8(const QString &text);

// "2026-12-13 18:10:20".
std::string ClockTimeText(const std::tm &tm);

// The file `name` (as given on the command line) that a command is about to
// write, as a path in `file`: -1 when its folder exists, else exFile with the
// message printed.
int CheckTargetFolder(const std::string &name, QString &file);

// One line on standard error, prefixed with the program's name.
void Err(const std::string &text);
void Err(const QString &text);

// A line of progress on standard error, shown only while it is a terminal:
// each Show() redraws the line, Clear() wipes it (also on destruction).
class TProgressLine {
public:
    TProgressLine();
    ~TProgressLine();
    TProgressLine(const TProgressLine &) = delete;
    TProgressLine &operator=(const TProgressLine &) = delete;

    bool On() const { return FOn; }
    void Show(const std::string &text);
    void Clear();
    // "[#########---------------------]": `done` of `total` as a bar of 30.
    static std::string Bar(double done, int total);

private:
    bool FOn;
    bool FShown = false;
};

} // namespace lumeno
