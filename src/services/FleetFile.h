#pragma once
// TFleetFile: the list of signs one command runs on, read from a file in the
// settings file's INI syntax (IniSyntax.h, read strictly). One section per sign; the section name is the
// sign's name (it also names the sign's backup file, so it must be usable as
// a file name). Keys:
//   port=     required; any port form (ttyUSB0, /dev/..., or a network port:
//             NetworkPortForms() in PortAddress.h)
//   baud=     optional, one of the sign's line speeds; default 57600
//   timeout=  optional, milliseconds each command waits for its answer
//   ca=, cert=, key=  optional, only with a TLS port: the CA certificates
//             the server's certificate must chain to (default: the system's
//             trust store), the client certificate and its key (both or
//             neither); file paths, read when the port is opened
// Blank lines and lines starting with ';' or '#' are skipped; values lose
// surrounding blanks and one pair of matching quotes, as in the settings
// file. Unlike the settings reader this one is strict: an unknown key, a key
// given twice, a key outside a section, a duplicate sign name (any case), a
// missing port, a bad number, an unusable name or a line that is not UTF-8
// text refuses the whole file with a message that names the line.
//
// Not thread-safe: one object per thread.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

#include "CPDrv.h"
#include "IniSyntax.h"

namespace lumeno {

struct TFleetSign {
    std::string Name;
    std::string Port;
    TBaudRate Rate = br57600;
    int TimeoutMs = 0; // 0: not given (the command's own default applies)
    TTlsFiles Tls;
    int Line = 0;      // line of the section header
};

class TFleetFile {
public:
    // Reads the file; false with Error() set ("FILE: line N: ...").
    bool Load(const QString &FileName);
    // Parses file content; false with Error() set ("line N: ...").
    bool Parse(const QByteArray &Content);

    const std::vector<TFleetSign> &Signs() const { return FSigns; }
    const std::string &Error() const { return FError; }
    // Line the error is about (1-based); 0 for an error about the whole file.
    int ErrorLine() const { return FErrorLine; }
    // Whether the file was refused only because it names no sign (lumenod
    // takes such a file as a fleet with no signs yet).
    bool HasNoSigns() const { return FNoSigns; }

    // Whether a sign name can name its backup file: not empty, not "." or
    // "..", no '/', no control characters (nor a byte order mark), no leading
    // '-', valid UTF-8, at most 200 bytes.
    // `Why` gets the reason when it cannot.
    static bool UsableAsFileName(const std::string &Name, std::string *Why = nullptr);

    static constexpr int kMaxTimeoutMs = 600000;

private:
    bool Fail(int Line, const std::string &Message);
    // Keys a section has had.
    struct TSeen {
        bool Port = false, Baud = false, Timeout = false, Ca = false, Cert = false, Key = false;
        int TlsLine = 0; // the first of ca=, cert=, key=
    };
    // One key=value line of `sign`'s section.
    bool ParseEntry(const TIniEntry &Entry, TFleetSign &sign, TSeen &seen);

    std::vector<TFleetSign> FSigns;
    std::string FError;
    int FErrorLine = 0;
    bool FNoSigns = false;
};

} // namespace lumeno
