#pragma once
// A small INI file with the behaviour of the classic profile routines, in
// the syntax of IniSyntax.h (read tolerantly: lines that are not section
// headers or entries are passed over):
// - a read looks a key up in a section (both without regard to case) and
//   returns the caller's default when the file, the section or the key is
//   missing; values are trimmed of surrounding blanks and of one pair of
//   matching quotes;
// - a write changes the key's line in place and keeps every other line of
//   the file as it was; a new key goes after the last entry of its section,
//   a new section is appended at the end of the file; each write reaches the
//   file at once (the file is re-read, changed and replaced as a whole).
// Numbers are decimal; a value that is not a number reads as the default.
// Booleans are written as "1" / "0" and read as "non-zero is true".
//
// The file is opened only for one call; nothing is cached between calls, so
// several programs may share the file (the last writer of a key wins).
// Not thread-safe: use one object per thread.

#include "IniAccess.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace lumeno {

// Raised by a write that cannot reach the file (folder missing or not
// writable, disk full). The message names the file and the reason.
class EIniFileException : public std::runtime_error {
public:
    explicit EIniFileException(const std::string &message) : std::runtime_error(message) {}
};

class TIniFile : public IIniAccess {
public:
    explicit TIniFile(const QString &FileName);

    const QString &FileName() const { return FFileName; }

    // Texts are UTF-8.
    std::string ReadString(const std::string &Section, const std::string &Key, const std::string &Default) override;
    int32_t ReadInteger(const std::string &Section, const std::string &Key, int32_t Default) override;
    bool ReadBool(const std::string &Section, const std::string &Key, bool Default) override;

    // Each write throws EIniFileException when the file cannot be written.
    void WriteString(const std::string &Section, const std::string &Key, const std::string &Value) override;
    void WriteInteger(const std::string &Section, const std::string &Key, int32_t Value) override;
    void WriteBool(const std::string &Section, const std::string &Key, bool Value) override;

    // True when the section holds the key (tells "missing" from "empty").
    bool ValueExists(const std::string &Section, const std::string &Key);

    // Parses a whole decimal 32-bit integer (blanks around it allowed);
    // false for anything else, including values out of range.
    static bool ParseInteger(const QString &Text, int &Value);

private:
    // Returns false when the file cannot be read (missing, no permission).
    bool Load(QByteArray &Content) const;
    bool Lookup(const QString &Section, const QString &Key, QString &Value);

    QString FFileName;
};

} // namespace lumeno
